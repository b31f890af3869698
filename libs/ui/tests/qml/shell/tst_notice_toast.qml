import QtQuick
import QtTest
import Zorvel.Ui

// The notice toast in the real main window: when it exists, its box around the text, its place
// near the bottom, wrapping of long texts, precedence of its two sources, its colours, and that a
// screen reader hears each text as it appears.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    SignalSpy {
        id: said
        target: Announcer
        signalName: "said"
    }

    TestCase {
        name: "NoticeToast"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            window = createTemporaryObject(main_window, root)
            window.show()
            tryVerify(() => window.contentItem.width === window.width, 5000, "the window is laid out")
        }

        function find(name) {
            return findChild(window.contentItem, name)
        }

        function test_no_text_no_toast() {
            compare(find("NoticeToast"), null)
            MainWindow.toast_text = "已复制"
            verify(find("NoticeToast") !== null)
            MainWindow.toast_text = ""
            compare(find("NoticeToast"), null)
        }

        function test_one_word_box_data() {
            return [{ tag: "1180 x 780", w: 1180, h: 780 }, { tag: "1000 x 900", w: 1000, h: 900 }]
        }
        function test_one_word_box(data) {
            window.width = data.w
            window.height = data.h
            tryVerify(() => window.contentItem.width === data.w && window.contentItem.height === data.h)
            MainWindow.toast_text = "Copied"
            const box = find("NoticeToastBox")
            const text = find("NoticeToastText")
            compare(box.width, text.implicitWidth + 28)
            compare(box.height, text.implicitHeight + 16)
            compare(box.x, (data.w - box.width) / 2)
            compare(box.y + box.height, data.h - 96)
            compare(text.x, 14)
            compare(text.y, 8)
            compare(text.line_count, 1)
        }

        function test_a_long_text_wraps_in_a_box_32_px_from_each_side() {
            MainWindow.toast_text = "A long notice ".repeat(30)
            const box = find("NoticeToastBox")
            compare(box.width, window.width - 64)
            compare(box.x, 32)
            verify(find("NoticeToastText").line_count > 1)
            compare(box.y + box.height, window.height - 96)
            window.width = 1000
            tryCompare(box, "width", 1000 - 64)
            compare(box.y + box.height, window.height - 96)
        }

        function test_sources_data() {
            return [
                { tag: "toast text wins", page: 1, toast: "已复制", notice: "已删除", shown: "已复制" },
                { tag: "record notice on the history page", page: 1, toast: "", notice: "已删除", shown: "已删除" },
                { tag: "record notice elsewhere", page: 0, toast: "", notice: "已删除", shown: null },
            ]
        }
        function test_sources(data) {
            MainWindow.current_page = data.page
            MainWindow.record_notice = data.notice
            MainWindow.toast_text = data.toast
            const text = find("NoticeToastText")
            if (data.shown === null)
                compare(text, null)
            else
                compare(text.text, data.shown)
        }

        function test_a_language_switch_retranslates_in_place() {
            Harness.install_stand_in_translator("T")
            Harness.set_translator_enabled(true)
            MainWindow.toast_text = "已复制"
            compare(find("NoticeToastText").text, "T(已复制)→zh")
            MainWindow.english_ui = true
            compare(find("NoticeToastText").text, "T(已复制)→en")
        }

        function test_colours_follow_the_theme() {
            MainWindow.toast_text = "已复制"
            verify(Qt.colorEqual(find("NoticeToastBox").color, "#111111"))
            verify(Qt.colorEqual(find("NoticeToastText").color, "#FAFAFA"))
            Harness.set_dark_mode(true)
            verify(Qt.colorEqual(find("NoticeToastBox").color, "#ECECEC"))
            verify(Qt.colorEqual(find("NoticeToastText").color, "#1F1F1F"))
            compare(Harness.accessible_nodes(find("NoticeToast")).map(n => n.role + ":" + n.name), ["text:已复制"])
        }

        function test_a_screen_reader_hears_each_toast_as_it_appears_over_a_dialog_too() {
            MainWindow.settings_open = true
            said.clear()
            MainWindow.toast_text = "已复制"
            wait(0)
            MainWindow.toast_text = ""
            MainWindow.current_page = 1
            MainWindow.record_notice = "已导出到 /home/a/Downloads/zorvel.srt"
            wait(0)
            MainWindow.toast_text = "设置未能保存，已保留本次更改，稍后会自动重试"
            wait(0)
            compare(said.signalArguments.map(args => args[0]),
                    ["已复制", "已导出到 /home/a/Downloads/zorvel.srt", "设置未能保存，已保留本次更改，稍后会自动重试"])
        }
    }
}
