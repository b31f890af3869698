import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The push button: colours of every variant in every state and theme, activation by click,
// keys and the accessibility action, the disabled button, and keys it leaves to its parent.
Item {
    id: root
    width: 400
    height: 200

    Item {
        id: parent_scope
        anchors.fill: parent
        property var passed: []
        Keys.onPressed: event => passed.push(event.key)

        AppButton {
            id: button
            x: 40
            y: 40
            width: 120
            height: 30
            text: "Retry"
        }
        AppButton {
            id: other
            x: 200
            y: 40
            width: 100
            height: 30
            text: "Other"
        }
    }

    SignalSpy { id: clicks; target: button; signalName: "clicked" }

    TestCase {
        name: "AppButton"
        when: windowShown

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            mouseMove(root, 390, 190)
            mouseMove(root, 392, 192)
            button.enabled = true
            button.busy = false
            button.unavailable = false
            button.variant = "ghost"
            button.icon = ""
            parent_scope.forceActiveFocus()
            tryVerify(() => !button.hovered, 3000)
            clicks.clear()
            parent_scope.passed = []
        }

        function body() { return findChild(button, "AppButtonBody") }

        // variant: [rest, hover, pressed, foreground, border width] per theme (light, dark).
        readonly property var table: ({
            "primary": [["#2F6FEB", "#2963D2", "#255AC0", "#FFFFFF", 0], ["#5A8CF0", "#6A98F3", "#77A2F4", "#0E1A33", 0]],
            "secondary": [["#FFFFFF", "#F4F4F4", "#F4F4F4", "#111111", 1], ["#2A2A2A", "#313131", "#313131", "#ECECEC", 1]],
            "danger": [["#DC2626", "#C12825", "#C12825", "#FAFAFA", 0], ["#F06363", "#F27673", "#F27673", "#1F1F1F", 0]],
            "dark": [["#111111", "#2B2B2B", "#2B2B2B", "#FAFAFA", 0], ["#ECECEC", "#CCCCCC", "#CCCCCC", "#1F1F1F", 0]],
            "link": [["transparent", "#2F6FEB1A", "#2F6FEB1A", "#2F6FEB", 0], ["transparent", "#5A8CF01A", "#5A8CF01A", "#5A8CF0", 0]],
            "danger-ghost": [["transparent", "#1111110D", "#11111117", "#DC2626", 0], ["transparent", "#ECECEC0D", "#ECECEC17", "#F06363", 0]],
            "ghost": [["transparent", "#1111110D", "#11111117", "#111111", 0], ["transparent", "#ECECEC0D", "#ECECEC17", "#ECECEC", 0]],
            "unknown-variant": [["transparent", "#1111110D", "#11111117", "#111111", 0], ["transparent", "#ECECEC0D", "#ECECEC17", "#ECECEC", 0]]
        })

        function test_colours_data() {
            let rows = []
            for (const variant in table) {
                for (const dark of [false, true]) {
                    for (const state of ["rest", "hover", "pressed", "dragged off", "disabled"])
                        rows.push({ tag: variant + " " + state + (dark ? " dark" : " light"),
                                    variant: variant, dark: dark, state: state })
                }
            }
            return rows
        }
        function test_colours(data) {
            const row = table[data.variant][data.dark ? 1 : 0]
            Harness.set_dark_mode(data.dark)
            button.variant = data.variant
            if (data.state === "disabled")
                button.enabled = false
            if (data.state !== "rest")
                mouseMove(button, 10, 10)
            if (data.state === "pressed" || data.state === "dragged off")
                mousePress(button, 10, 10)
            // Held and moved off the button: a look with a pressed colour of its own keeps it,
            // the others ("secondary", "danger", "dark", "link") fall back to their rest fill.
            if (data.state === "dragged off")
                mouseMove(root, 390, 190)
            const own_pressed = ["secondary", "danger", "dark", "link"].indexOf(data.variant) < 0
            const expected = data.state === "hover" ? row[1]
                           : data.state === "pressed" || (data.state === "dragged off" && own_pressed) ? row[2]
                           : row[0]
            tryVerify(() => Colours.same(body().color, Colours.design(expected)), 3000,
                      "fill " + Colours.text(body().color) + " want " + expected)
            compare(body().border.width, row[4])
            if (row[4] > 0)
                verify(Colours.same(body().border.color, Colours.design(data.dark ? "#363636" : "#E5E5E5")))
            const label = findChild(button, "AppButtonLabel")
            verify(Colours.same(label.color, Colours.design(row[3])), "foreground " + Colours.text(label.color))
            compare(button.opacity, data.state === "disabled" ? 0.45 : 1)
            const shadow = findChild(button, "AppButtonShadow")
            compare(shadow.visible, data.variant === "primary")
            if (data.state === "pressed")
                mouseRelease(button, 10, 10)
            if (data.state === "dragged off")
                mouseRelease(root, 390, 190)
        }

        function test_activation_once_each_data() {
            return [
                { tag: "click", how: "click" },
                { tag: "space", how: "key", key: Qt.Key_Space, text: " " },
                { tag: "return", how: "key", key: Qt.Key_Return, text: "\r" },
                { tag: "enter", how: "key", key: Qt.Key_Enter, text: "\r" },
                { tag: "accessible action", how: "accessible" },
            ]
        }
        function test_activation_once_each(data) {
            if (data.how === "click") {
                mouseMove(button, 10, 10)
                mouseClick(button, 10, 10)
            } else if (data.how === "key") {
                keyClick(Qt.Key_Tab)
                verify(button.focused)
                parent_scope.passed = []
                Harness.send_key(button, data.key, data.text, false)
                compare(parent_scope.passed, [])
            } else {
                verify(Harness.accessible_press(body()))
            }
            compare(clicks.count, 1)
        }

        function test_a_held_space_acts_once() {
            keyClick(Qt.Key_Tab)
            verify(button.focused)
            parent_scope.passed = []
            Harness.send_key(button, Qt.Key_Space, " ", true)
            compare(clicks.count, 0)
            Harness.send_key(button, Qt.Key_Space, " ", false)
            for (let i = 0; i < 5; ++i)
                Harness.send_key(button, Qt.Key_Space, " ", true)
            compare(clicks.count, 1)
            compare(parent_scope.passed, [])
        }

        // A press takes the keyboard focus, as the toolkit's buttons do, without the focus ring; the
        // ring is for focus the keyboard gave.
        function test_a_click_takes_the_focus_without_the_ring() {
            mouseMove(button, 10, 10)
            mouseClick(button, 10, 10)
            verify(button.focused, "the clicked button holds the keyboard focus")
            verify(!findChild(button, "AppButtonFocusRing").visible)
            keyClick(Qt.Key_Tab)
            verify(other.focused, "Tab goes on from the clicked button")
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(button.focused)
            verify(findChild(button, "AppButtonFocusRing").visible, "focus by the keyboard shows the ring")
        }

        function test_focus_ring_while_focused() {
            keyClick(Qt.Key_Tab)
            const ring = findChild(button, "AppButtonFocusRing")
            verify(ring.visible)
            compare([ring.x, ring.y, ring.width, ring.height, ring.radius], [-3, -3, 126, 36, 12])
            keyClick(Qt.Key_Tab)
            verify(other.focused)
            verify(!ring.visible)
        }

        function test_disabled_fires_nothing_and_takes_no_focus() {
            button.enabled = false
            mouseMove(button, 10, 10)
            mouseClick(button, 10, 10)
            verify(!Harness.accessible_press(body()) || clicks.count === 0)
            keyClick(Qt.Key_Tab)
            verify(!button.focused)
            verify(other.focused)
            compare(clicks.count, 0)
        }

        // A focused button that its own action or its host disables (a job starts) says nothing
        // on the console; focus moves on with Tab, and the button takes it again once enabled.
        function test_disabled_while_focused_data() {
            return [
                { tag: "by its host", by_click: false },
                { tag: "by its own action", by_click: true },
            ]
        }
        function test_disabled_while_focused(data) {
            failOnWarning(/activeFocusOnTab/)
            const disable = () => { button.enabled = false }
            keyClick(Qt.Key_Tab)
            verify(button.focused)
            if (data.by_click) {
                button.clicked.connect(disable)
                keyClick(Qt.Key_Space)
                button.clicked.disconnect(disable)
            } else {
                disable()
            }
            verify(!button.enabled)
            keyClick(Qt.Key_Tab)
            verify(!button.focused)
            button.enabled = true
            other.forceActiveFocus()
            keyClick(Qt.Key_Backtab)
            verify(button.focused)
        }

        // A focused button that cannot act (its action runs: busy; what it acts on is gone:
        // unavailable) keeps the focus, reads disabled and takes no activation; its ring stays as
        // plain to see as on a button that can act, though the button is dimmed; Tab moves on and
        // passes over it until it can act again.
        function test_a_focused_button_that_cannot_act_keeps_the_focus_data() {
            return [
                { tag: "busy", state: "busy", busy: true },
                { tag: "unavailable", state: "unavailable", busy: false },
            ]
        }
        function test_a_focused_button_that_cannot_act_keeps_the_focus(data) {
            keyClick(Qt.Key_Tab)
            verify(button.focused)
            const ring = findChild(button, "AppButtonFocusRing")
            const seen = alpha => alpha * ring.border.color.a
            const plain = seen(button.opacity)
            button[data.state] = true
            verify(button.focused, "it keeps the focus")
            compare(button.opacity, 0.45)
            verify(ring.visible)
            verify(seen(button.opacity) >= plain, "the ring of the dimmed button shows as plainly: "
                   + seen(button.opacity) + " < " + plain)
            const node = Harness.accessible_nodes(button)[0]
            compare([node.enabled, node.focused], [false, true])
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            verify(!Harness.accessible_press(body()) || clicks.count === 0)
            compare(clicks.count, 0, "no activation")
            keyClick(Qt.Key_Tab)
            verify(other.focused)
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(!button.focused, "Shift+Tab passes over it")
            button[data.state] = false
            other.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(button.focused, "a stop again once it can act")
            keyClick(Qt.Key_Space)
            compare(clicks.count, 1)
        }

        function test_other_keys_reach_the_parent() {
            keyClick(Qt.Key_Tab)
            verify(button.focused)
            parent_scope.passed = []
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Escape)
            compare(parent_scope.passed, [Qt.Key_A, Qt.Key_Escape])
            compare(clicks.count, 0)
        }

        function test_accessible_tree() {
            const nodes = Harness.accessible_nodes(button)
            compare(nodes.map(n => n.role + ":" + n.name), ["button:Retry", "text:Retry"])
            button.accessible_label = "Appearance"
            compare(Harness.accessible_nodes(button)[0].name, "Appearance")
            button.accessible_label = Qt.binding(() => button.text)
            button.icon = "refresh"
            compare(Harness.accessible_nodes(button).map(n => n.role + ":" + n.name), ["button:Retry", "text:Retry"])
        }

        function test_accessible_enabled_state() {
            const node = () => Harness.accessible_nodes(button)[0]
            compare([node().enabled, node().focusable], [true, true])
            button.enabled = false
            compare([node().enabled, node().focusable], [false, false])
            button.enabled = true
            compare([node().enabled, node().focusable], [true, true])
        }
    }
}
