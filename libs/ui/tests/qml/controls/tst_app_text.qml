import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The text element: one-line minimum, line height independent of the font, the caret.
Item {
    id: root
    width: 400
    height: 400

    AppText { id: empty; font_size: 14 }
    Text { id: mg; text: "Mg"; font.pixelSize: 14; visible: false }
    AppText {
        id: three
        y: 40
        width: 300
        text: "one\ntwo\nthree"
        font_size: 13
    }
    AppText {
        id: caret_text
        y: 200
        text: "Hello"
        font_size: 14
        height: implicitHeight
    }

    TestCase {
        name: "AppText"
        when: windowShown

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            AnimationClock.time_ms = 0
            caret_text.show_caret = false
            three.font_size = 13
            three.line_height = Qt.binding(() => three.font_size * 1.5)
        }

        function test_empty_text_keeps_one_line_of_mg() {
            compare(empty.implicitWidth, mg.implicitWidth)
            compare(empty.implicitHeight, mg.implicitHeight)
            verify(empty.implicitHeight > 0)
            empty.font_size = 24
            mg.font.pixelSize = 24
            compare(empty.implicitHeight, mg.implicitHeight)
            empty.font_size = 14
        }

        function test_default_line_height_follows_the_size() {
            compare(three.line_height, 19.5)
            compare(three.implicitHeight, 3 * 19.5)
            three.font_size = 24
            compare(three.line_height, 36)
            compare(three.implicitHeight, 3 * 36)
        }

        function test_explicit_line_height_holds() {
            three.line_height = 21
            three.font_size = 14
            compare(three.implicitHeight, 63)
            three.font_size = 12
            compare(three.implicitHeight, 63)
        }

        function test_caret_blinks_with_the_clock_data() {
            return [
                { tag: "0 ms", t: 0, shown: true },
                { tag: "499 ms", t: 499, shown: true },
                { tag: "500 ms", t: 500, shown: false },
                { tag: "999 ms", t: 999, shown: false },
                { tag: "1000 ms", t: 1000, shown: true },
                { tag: "12345 ms", t: 12345, shown: true },
                { tag: "12600 ms", t: 12600, shown: false },
            ]
        }
        function test_caret_blinks_with_the_clock(data) {
            caret_text.show_caret = true
            const caret = findCaret()
            AnimationClock.time_ms = data.t
            compare(caret.opacity, data.shown ? 1 : 0)
        }

        function findCaret() {
            return findChild(caret_text, "AppTextCaret")
        }

        function test_caret_geometry_and_colour() {
            caret_text.show_caret = true
            const caret = findCaret()
            verify(caret !== null)
            compare(caret.x, caret_text.implicitWidth + 3)
            compare(caret.y, (caret_text.height - 14) / 2 + 2)
            compare([caret.width, caret.height], [2, 14])
            verify(Colours.same(caret.color, Colours.design("#6B6B6B")))
            Harness.set_dark_mode(true)
            verify(Colours.same(caret.color, Colours.design("#A1A1A1")))
            const before = caret.x
            caret_text.text = "Hello, world"
            verify(caret.x > before)
            compare(caret.x, caret_text.implicitWidth + 3)
            caret_text.text = "Hello"
        }

        function test_the_clock_runs_only_while_a_caret_exists() {
            compare(AnimationClock.running, false)
            caret_text.show_caret = true
            compare(AnimationClock.running, true)
            caret_text.show_caret = false
            compare(AnimationClock.running, false)
        }

        function test_accessible_text() {
            const nodes = Harness.accessible_nodes(caret_text)
            compare(nodes.map(n => n.role + ":" + n.name), ["text:Hello"])
        }
    }
}
