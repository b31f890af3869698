import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The navigation entry: tints, label place, weight, activation and focus outline.
Item {
    id: root
    width: 400
    height: 200

    Item {
        id: keys_parent
        anchors.fill: parent
        property var passed: []
        Keys.onPressed: event => passed.push(event.key)
        NavIcon { id: nav; x: 10; y: 10; width: 232; name: "wave"; text: "会议翻译" }
    }
    SignalSpy { id: clicks; target: nav; signalName: "clicked" }

    TestCase {
        name: "NavIcon"
        when: windowShown

        function init() {
            Harness.set_dark_mode(false)
            nav.active = false
            nav.name = "wave"
            nav.height = 36
            keys_parent.passed = []
            keys_parent.forceActiveFocus()
            mouseMove(root, 390, 190)
            mouseMove(root, 392, 192)
            tryVerify(() => !nav.hovered, 3000)
            clicks.clear()
        }

        function test_tints_data() {
            return [
                { tag: "rest light", dark: false, active: false, hover: false, fill: "transparent" },
                { tag: "hover light", dark: false, active: false, hover: true, fill: "#1111110D" },
                { tag: "active light", dark: false, active: true, hover: false, fill: "#11111117" },
                { tag: "active hovered light", dark: false, active: true, hover: true, fill: "#11111117" },
                { tag: "hover dark", dark: true, active: false, hover: true, fill: "#ECECEC0D" },
                { tag: "active dark", dark: true, active: true, hover: false, fill: "#ECECEC17" },
            ]
        }
        function test_tints(data) {
            Harness.set_dark_mode(data.dark)
            nav.active = data.active
            if (data.hover)
                mouseMove(nav, 20, 10)
            const background = findChild(nav, "NavIconBackground")
            tryVerify(() => Colours.same(background.color, Colours.design(data.fill)), 3000, Colours.text(background.color))
            const label = findChild(nav, "NavIconLabel")
            verify(Colours.same(label.color, Colours.design(data.dark ? "#ECECEC" : "#111111")))
            compare(label.font.weight, data.active ? 500 : 400)
        }

        function test_label_place_data() {
            return [
                { tag: "icon", name: "wave", x: 38, width: 232 - 48 },
                { tag: "no icon", name: "", x: 10, width: 232 - 20 },
                { tag: "unknown icon", name: "Wave", x: 38, width: 232 - 48 },
            ]
        }
        function test_label_place(data) {
            nav.name = data.name
            const label = findChild(nav, "NavIconLabel")
            compare([label.x, label.width], [data.x, data.width])
            compare(findChild(nav, "NavIconIcon").visible, data.name === "wave")
        }

        function test_icon_stays_centred_in_a_short_row() {
            nav.height = 34
            compare(findChild(nav, "NavIconIcon").y, 8)
        }

        function test_activation() {
            mouseMove(nav)
            mouseClick(nav)
            compare(clicks.count, 1)
            // The click takes the keyboard focus, without the outline.
            verify(nav.focused)
            verify(!findChild(nav, "NavIconFocusOutline").visible)
            keys_parent.forceActiveFocus()
            verify(Harness.accessible_press(findChild(nav, "NavIconBackground")))
            compare(clicks.count, 2)
            keyClick(Qt.Key_Tab)
            verify(nav.focused)
            verify(findChild(nav, "NavIconFocusOutline").visible)
            keys_parent.passed = []
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Up)
            compare(clicks.count, 4)
            compare(keys_parent.passed, [Qt.Key_Up])
            const outline = findChild(nav, "NavIconFocusOutline")
            verify(Colours.same(outline.border.color, Colours.design("#2F6FEBA6")))
            compare(outline.border.width, 2)
        }

        function test_accessible_nodes() {
            compare(Harness.accessible_nodes(nav).map(n => n.role + ":" + n.name), ["button:会议翻译", "text:会议翻译"])
            // The label beside the entry's element is not reached: the element says its name.
            compare(Harness.accessible_tree(nav.Window.window).filter(n => n.name === "会议翻译").map(n => n.role),
                    ["button"])
        }

        // The entry of the page shown says so (a button has no selected state a screen reader
        // reads); the others say nothing of it.
        function test_the_current_entry_says_it_is_selected() {
            const button = () => Harness.accessible_nodes(nav).find(n => n.role === "button")
            compare(button().description, "")
            nav.active = true
            compare(button().description, "已选择")
        }
    }
}
