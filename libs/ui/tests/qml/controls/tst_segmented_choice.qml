import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The two-option switch: activation by every path, width, radio buttons, the fill animation.
Item {
    id: root
    width: 500
    height: 200

    Item {
        id: keys_parent
        anchors.fill: parent
        SegmentedChoice {
            id: choice
            x: 20
            y: 20
            first_label: "浅色"
            second_label: "深色"
            property var chosen: []
            onOption_chosen: second => chosen.push(second)
        }
    }
    Text { id: m13; visible: false; font.pixelSize: 13; font.weight: 500 }

    TestCase {
        name: "SegmentedChoice"
        when: windowShown

        function init() {
            Harness.set_dark_mode(false)
            choice.second_selected = false
            choice.first_label = "浅色"
            choice.second_label = "深色"
            choice.chosen = []
            keys_parent.forceActiveFocus()
        }

        function segment(name) { return findChild(choice, name) }

        function test_width_and_layout() {
            m13.text = "浅色"
            const w1 = m13.implicitWidth
            m13.text = "深色"
            const w2 = m13.implicitWidth
            compare(choice.width, w1 + w2 + 56)
            compare(choice.height, 36)
            compare([segment("FirstSegment").x, segment("FirstSegment").width], [3, w1 + 24])
            compare([segment("SecondSegment").x, segment("SecondSegment").width], [w1 + 29, w2 + 24])
            choice.first_label = ""
            choice.second_label = ""
            compare(choice.width, 56)
        }

        function test_activation_data() {
            return [
                { tag: "click first (chosen)", how: "click", second: false },
                { tag: "click second", how: "click", second: true },
                { tag: "space second", how: "space", second: true },
                { tag: "return first", how: "return", second: false },
                { tag: "accessible second", how: "accessible", second: true },
                { tag: "accessible first", how: "accessible", second: false },
            ]
        }
        function test_activation(data) {
            const target = segment(data.second ? "SecondSegment" : "FirstSegment")
            if (data.how === "click") {
                mouseMove(target)
                mouseClick(target)
            } else if (data.how === "accessible") {
                verify(Harness.accessible_press(target))
            } else {
                keyClick(Qt.Key_Tab)
                if (data.second)
                    keyClick(Qt.Key_Tab)
                verify(target.keyboard_focused)
                keyClick(data.how === "space" ? Qt.Key_Space : Qt.Key_Return)
            }
            compare(choice.chosen, [data.second])
            compare(choice.second_selected, false)
        }

        function test_two_radio_buttons_one_checked() {
            let radios = Harness.accessible_nodes(choice).filter(n => n.role === "radio button")
            compare(radios.map(n => n.name), ["浅色", "深色"])
            compare(radios.map(n => n.checked), [true, false])
            choice.second_selected = true
            radios = Harness.accessible_nodes(choice).filter(n => n.role === "radio button")
            compare(radios.map(n => n.checked), [false, true])
        }

        function test_fill_animates_label_switches_at_once() {
            const first_fill = findChild(segment("FirstSegment"), "SegmentFill")
            const second_fill = findChild(segment("SecondSegment"), "SegmentFill")
            const second_label = findChild(segment("SecondSegment"), "SegmentLabel")
            tryVerify(() => Colours.same(first_fill.color, Colours.design("#FFFFFF")), 3000)
            verify(findChild(segment("FirstSegment"), "SegmentEdge").visible)
            choice.second_selected = true
            verify(Colours.same(second_label.color, Colours.design("#111111")))
            verify(!findChild(segment("FirstSegment"), "SegmentEdge").visible)
            verify(findChild(segment("SecondSegment"), "SegmentEdge").visible)
            // The fill is still on its way.
            verify(!Colours.same(second_fill.color, Colours.design("#FFFFFF")))
            tryVerify(() => Colours.same(second_fill.color, Colours.design("#FFFFFF")), 3000)
            compare(ThemePalette.animation_short, 150)
            Harness.set_dark_mode(true)
            tryVerify(() => Colours.same(second_fill.color, Colours.design("#373737")), 3000)
            verify(!findChild(segment("SecondSegment"), "SegmentEdge").visible)
            verify(Colours.same(findChild(segment("FirstSegment"), "SegmentLabel").color, Colours.design("#A1A1A1")))
        }
    }
}
