import QtQuick
import QtTest
import Zorvel.Ui

// Every control of the program takes the keyboard focus when it is pressed, as the toolkit's
// controls do, and shows its focus outline only for focus the keyboard gave: a press on one
// control moves the focus from another, and Tab goes on from the pressed control.
Item {
    id: root
    width: 900
    height: 300

    Item {
        id: host
        anchors.fill: parent
    }

    Component { id: app_button; AppButton { width: 120; height: 30; text: "Retry" } }
    Component { id: nav_icon; NavIcon { width: 232; height: 36; name: "wave"; text: "会议翻译" } }
    Component { id: dropdown_field; DropdownField { width: 200; height: 36; title: "我说"; value: "中文" } }
    Component { id: anchored_dropdown; AnchoredDropdownField { width: 260; height: 36; label: "USB" } }
    Component {
        id: segmented_choice
        SegmentedChoice { first_label: "中文"; second_label: "English" }
    }
    Component { id: sign_in_chip; SignInChip {} }
    Component {
        id: device_button
        ControlBarDeviceButton { width: 200; height: 40; glyph: "mic"; caption: "麦克风"; device_name: "USB" }
    }
    Component { id: hosted_row; HostedServiceRow { width: 500 } }
    Component { id: dropdown_row; DropdownSettingRow { width: 500; caption: "界面语言"; value_text: "中文" } }
    Component { id: value_select; LabeledValueSelect { width: 500; caption: "麦克风"; value: "USB" } }
    Component { id: provider_row; ProviderChoiceRow { width: 500; index: 1; provider_name: "Gemini Live" } }
    Component { id: anchored_row; AnchoredSettingRow { width: 500; caption: "翻译音色"; value_text: "Tina" } }

    TestCase {
        name: "PressFocus"
        when: windowShown

        function init() {
            Harness.reset()
            MainWindow.signed_in = true
            MainWindow.translating = false
            MainWindow.venue_active = false
        }

        function inside(item, ancestor) {
            for (let up = item; up; up = up.parent) {
                if (up === ancestor)
                    return true
            }
            return false
        }

        function test_a_press_takes_the_focus_data() {
            return [
                { tag: "AppButton", component: app_button, outline: "AppButtonFocusRing" },
                { tag: "NavIcon", component: nav_icon, outline: "NavIconFocusOutline" },
                { tag: "DropdownField", component: dropdown_field, outline: "DropdownFieldFocusOutline" },
                { tag: "AnchoredDropdownField", component: anchored_dropdown,
                  outline: "AnchoredDropdownFieldFocusOutline" },
                { tag: "SegmentedChoice", component: segmented_choice, part: "SecondSegment",
                  outline: "SegmentFocusOutline" },
                { tag: "SignInChip", component: sign_in_chip, outline: "SignInChipFocusRing" },
                { tag: "ControlBarDeviceButton", component: device_button, outline: "ControlBarDeviceButtonFocusRing" },
                { tag: "HostedServiceRow", component: hosted_row, outline: "HostedServiceFocusOutline" },
                { tag: "DropdownSettingRow", component: dropdown_row, part: "DropdownSettingRowBox",
                  outline: "DropdownSettingRowFocusOutline" },
                { tag: "LabeledValueSelect", component: value_select, part: "LabeledValueSelectBox",
                  outline: "LabeledValueSelectFocusOutline" },
                { tag: "ProviderChoiceRow", component: provider_row, outline: "ProviderChoiceFocusOutline" },
                // (Its host takes its Tab and decides where the focus goes.)
                { tag: "AnchoredSettingRow", component: anchored_row, part: "AnchoredSettingRowBox", host_tab: true },
            ]
        }
        function test_a_press_takes_the_focus(data) {
            const before = createTemporaryObject(app_button, host, { x: 10, y: 10, text: "Before" })
            const control = createTemporaryObject(data.component, host, { x: 10, y: 80 })
            const after = createTemporaryObject(app_button, host, { x: 10, y: 240, text: "After" })
            verify(control !== null)
            const target = data.part ? findChild(control, data.part) : control
            verify(target !== null, data.part)
            before.forceActiveFocus(Qt.TabFocusReason)
            verify(before.focused)
            mousePress(target, Math.min(20, target.width / 2), target.height / 2)
            verify(inside(root.Window.activeFocusItem, control), "the pressed control holds the focus, not "
                   + root.Window.activeFocusItem)
            verify(!before.focused, "the focus left the other control")
            mouseRelease(target, Math.min(20, target.width / 2), target.height / 2)
            if (data.outline) {
                const outline = findChild(control, data.outline)
                verify(outline !== null, data.outline)
                verify(!outline.visible, "a press shows no focus outline")
            }
            // Tab goes on from the pressed control, to the control after it.
            if (data.host_tab)
                return
            keyClick(Qt.Key_Tab)
            verify(after.focused, "Tab goes on from the pressed control, not to " + root.Window.activeFocusItem)
        }

        function test_a_disabled_control_takes_no_focus_by_a_press() {
            const before = createTemporaryObject(app_button, host, { x: 10, y: 10, text: "Before" })
            const control = createTemporaryObject(app_button, host, { x: 10, y: 80, enabled: false })
            before.forceActiveFocus(Qt.TabFocusReason)
            mouseClick(control, 10, 10)
            verify(before.focused)
            verify(!control.focused)
        }
    }
}
