import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The connection-error banner: height from the wrapped texts, action widths in both
// languages, the two actions by click and by key.
Item {
    id: root
    width: 900
    height: 400

    ConnectionErrorBanner {
        id: banner
        x: 20
        y: 20
        width: 696
        service_name: "Gemini Live"
    }
    Text { id: measure; visible: false; font.pixelSize: 13; font.weight: 500 }
    SignalSpy { id: retries; target: banner; signalName: "retry" }
    SignalSpy { id: checks; target: banner; signalName: "check_service" }

    TestCase {
        name: "ConnectionErrorBanner"
        when: windowShown

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            banner.width = 696
            banner.message = ""
            banner.service_name = "Gemini Live"
            retries.clear()
            checks.clear()
        }

        function title() { return findChild(banner, "ConnectionErrorBannerTitle") }
        function sentence() { return findChild(banner, "ConnectionErrorBannerMessage") }

        function test_texts_by_language() {
            compare(title().text, "无法连接到 Gemini Live")
            compare(sentence().text, "网络中断或服务暂时不可用，翻译已停止，已出现的字幕会保留。")
            MainWindow.english_ui = true
            compare(title().text, "Couldn't connect to Gemini Live")
            compare(sentence().text, "The network dropped or the service is unavailable. Translation stopped; captions so far are kept.")
            banner.service_name = ""
            compare(title().text, "Couldn't connect to ")
            banner.message = " "
            compare(sentence().text, " ")
        }

        function test_height_follows_the_wrapped_texts_data() {
            return [
                { tag: "wide", width: 1200, message: "" },
                { tag: "narrow", width: 260, message: "" },
                { tag: "long message", width: 500, message: "服务返回了错误：" + "连接被对端重置。".repeat(12) },
            ]
        }
        function test_height_follows_the_wrapped_texts(data) {
            banner.width = data.width
            banner.message = data.message
            const lines_title = title().line_count
            const lines_sentence = sentence().line_count
            if (data.tag === "wide")
                compare([lines_title, lines_sentence], [1, 1])
            else
                verify(lines_sentence > 1)
            compare(banner.height, 15 + 21 * lines_title + 2 + 18 * lines_sentence + 10 + 30 + 15)
            compare(title().width, data.width - 64)
            const icon = findChild(banner, "ConnectionErrorBannerIcon")
            compare([icon.x, icon.y, icon.width, icon.height], [17, 16, 18, 18])
        }

        function test_action_widths_data() {
            return [
                { tag: "Chinese", english: false, retry: "重试", check: "检查服务与密钥" },
                { tag: "English", english: true, retry: "Retry", check: "Check service and key" },
            ]
        }
        function test_action_widths(data) {
            MainWindow.english_ui = data.english
            const retry = findChild(banner, "ErrorBannerRetryButton")
            const check = findChild(banner, "ErrorBannerCheckButton")
            measure.text = data.retry
            compare(retry.width, measure.implicitWidth + 50)
            measure.text = data.check
            compare(check.width, measure.implicitWidth + 26)
            compare(check.x, retry.width + 8)
            compare([retry.variant, retry.icon, check.variant, check.icon], ["secondary", "refresh", "ghost", ""])
            compare(Harness.accessible_nodes(banner).filter(n => n.role === "button").map(n => n.name),
                    [data.retry, data.check])
        }

        function test_actions_by_click_and_key() {
            const retry = findChild(banner, "ErrorBannerRetryButton")
            const check = findChild(banner, "ErrorBannerCheckButton")
            mouseMove(retry)
            mouseClick(retry)
            compare([retries.count, checks.count], [1, 0])
            mouseMove(check)
            mouseClick(check)
            compare([retries.count, checks.count], [1, 1])
            retry.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(check.focused)
            keyClick(Qt.Key_Space)
            compare([retries.count, checks.count], [1, 2])
            keyClick(Qt.Key_Backtab)
            verify(retry.focused)
            keyClick(Qt.Key_Return)
            compare([retries.count, checks.count], [2, 2])
        }

        function test_colours_follow_the_theme() {
            const frame = findChild(banner, "ConnectionErrorBannerFrame")
            verify(Colours.same(frame.color, Colours.design("#DC26261A")))
            verify(Colours.same(frame.border.color, Colours.design("#DC26264D")))
            compare(frame.radius, 12)
            Harness.set_dark_mode(true)
            verify(Colours.same(frame.color, Colours.design("#F063631A")))
            verify(Colours.same(title().color, Colours.design("#ECECEC")))
            verify(Colours.same(sentence().color, Colours.design("#A1A1A1")))
        }
    }
}
