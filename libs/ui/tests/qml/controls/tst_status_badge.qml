import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The status badge: natural width, label place and colours by tone, the detail text.
Rectangle {
    id: root
    width: 400
    height: 100
    color: "#FFFFFF"

    StatusBadge { id: badge; label: "未开始" }
    Text { id: measure; visible: false; font.pixelSize: 12 }
    Text { id: measure_mono; visible: false; font.pixelSize: 12; font.family: "monospace" }

    TestCase {
        name: "StatusBadge"
        when: windowShown

        function init() {
            Harness.set_dark_mode(false)
            badge.tone = "idle"
            badge.label = "未开始"
            badge.show_detail = false
            badge.detail_text = ""
            badge.badge_width = Qt.binding(() => badge.natural_width)
        }

        // tone, label x, extra width, pill, label colour, mark (light; dark)
        function test_tones_data() {
            return [
                { tag: "idle", tone: "idle", x: 10, extra: 20, pill: ["#1111110D", "#ECECEC0D"], fg: ["#6B6B6B", "#A1A1A1"], mark: "" },
                { tag: "connecting", tone: "connecting", x: 28, extra: 38, pill: ["#1111110D", "#ECECEC0D"], fg: ["#6B6B6B", "#A1A1A1"], mark: "busy" },
                { tag: "live", tone: "live", x: 22, extra: 32, pill: ["#2F6FEB1A", "#5A8CF01A"], fg: ["#2F6FEB", "#5A8CF0"], mark: "dot" },
                { tag: "danger", tone: "danger", x: 22, extra: 32, pill: ["#DC26261A", "#F063631A"], fg: ["#DC2626", "#F06363"], mark: "dot" },
                { tag: "success", tone: "success", x: 22, extra: 32, pill: ["#17A34A1F", "#3EC46D1F"], fg: ["#17A34A", "#3EC46D"], mark: "dot" },
                { tag: "unknown", tone: "warning", x: 22, extra: 32, pill: ["#1111110D", "#ECECEC0D"], fg: ["#6B6B6B", "#A1A1A1"], mark: "" },
            ]
        }
        function test_tones(data) {
            badge.tone = data.tone
            measure.text = badge.label
            compare(badge.natural_width, measure.implicitWidth + data.extra)
            compare(badge.width, badge.natural_width)
            const label = findChild(badge, "StatusBadgeLabel")
            compare(label.x, data.x)
            compare(label.horizontalAlignment, data.tone === "idle" ? Text.AlignHCenter : Text.AlignLeft)
            compare(label.width, measure.implicitWidth)
            for (const dark of [false, true]) {
                Harness.set_dark_mode(dark)
                const i = dark ? 1 : 0
                verify(Colours.same(findChild(badge, "StatusBadgePill").color, Colours.design(data.pill[i])),
                       "pill " + Colours.text(findChild(badge, "StatusBadgePill").color))
                verify(Colours.same(label.color, Colours.design(data.fg[i])))
                const dot = findChild(badge, "StatusBadgeDot").item
                compare(dot !== null, data.mark === "dot")
                if (dot) {
                    verify(Colours.same(dot.color, Colours.design(data.fg[i])))
                    compare([dot.parent.x, dot.parent.y, dot.width, dot.height], [10, 9, 6, 6])
                }
                const busy = findChild(badge, "StatusBadgeBusyIndicator").item
                compare(busy !== null, data.mark === "busy")
                if (busy) {
                    compare([busy.parent.x, busy.parent.y, busy.width], [10, 6, 12])
                    verify(Colours.same(busy.color, Colours.design(data.fg[i])))
                }
            }
        }

        function test_detail_text() {
            badge.tone = "live"
            badge.label = "翻译中"
            badge.detail_text = "03:25"
            badge.show_detail = true
            measure.text = "翻译中"
            measure_mono.text = "03:25"
            compare(badge.natural_width, measure.implicitWidth + 32 + measure_mono.implicitWidth + 6)
            const detail = findChild(badge, "StatusBadgeDetail")
            compare(detail.parent.x, badge.width - measure_mono.implicitWidth - 10)
            verify(Colours.same(detail.color, Colours.design("#2F6FEB")))
            badge.tone = "danger"
            verify(Colours.same(detail.color, Colours.design("#2F6FEB")))
        }

        function test_an_empty_detail_shown_still_takes_six() {
            const without = badge.natural_width
            badge.show_detail = true
            compare(badge.natural_width, without + 6)
        }

        function test_empty_defaults() {
            badge.label = ""
            compare(badge.natural_width, 20)
            compare(badge.height, 24)
        }

        function test_connecting_to_live_narrows_by_six() {
            badge.tone = "connecting"
            const w = badge.natural_width
            badge.tone = "live"
            compare(badge.natural_width, w - 6)
        }

        // What is drawn: the tinted pill over the white page and the opaque dot, by theme.
        function test_drawn_colours_data() {
            return [
                { tag: "live light", tone: "live", dark: false, pill: "#EAF0FD", dot: "#2F6FEB" },
                { tag: "danger light", tone: "danger", dark: false, pill: "#FBEAEA", dot: "#DC2626" },
                { tag: "success light", tone: "success", dark: false, pill: "#E5F4EA", dot: "#17A34A" },
                { tag: "live dark", tone: "live", dark: true, pill: "#EEF3FD", dot: "#5A8CF0" },
            ]
        }
        function test_drawn_colours(data) {
            Harness.set_dark_mode(data.dark)
            badge.tone = data.tone
            badge.label = ""
            waitForRendering(badge)
            const image = grabImage(badge)
            const near = (a, b) => Math.abs(a.r - b.r) < 4 / 255 && Math.abs(a.g - b.g) < 4 / 255 && Math.abs(a.b - b.b) < 4 / 255
            verify(near(image.pixel(18, 4), Colours.design(data.pill)), "pill " + Colours.text(image.pixel(18, 4)))
            verify(near(image.pixel(13, 12), Colours.design(data.dot)), "dot " + Colours.text(image.pixel(13, 12)))
        }

        function test_texts_are_exposed() {
            badge.tone = "live"
            badge.label = "翻译中"
            badge.detail_text = "00:01"
            badge.show_detail = true
            compare(Harness.accessible_nodes(badge).map(n => n.role + ":" + n.name), ["text:翻译中", "text:00:01"])
        }
    }
}
