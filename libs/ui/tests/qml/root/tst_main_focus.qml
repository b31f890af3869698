import QtQuick
import QtTest
import Zorvel.Ui

// Where the keyboard focus goes in the main window by keyboard alone: it stays inside the
// topmost dialog, comes back to the control that opened a picker or a dialog, moves on when the
// focused control is disabled; and what a screen reader learns of it: the focused control says
// it is focused, and a dialog hides the rest of the window.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "MainFocus"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
        }

        function find(name) {
            return findChild(window.contentItem, name)
        }

        // The named control (an AppButton, NavIcon, field...) that holds the focus, or "".
        function focused_control(names) {
            return names.find(name => {
                const item = find(name)
                return item && (item.activeFocus || item.focused === true || item.has_focus === true)
            }) || ""
        }

        // Tab until the control `name` holds the focus (at most `limit` presses).
        function tab_to(name, limit) {
            for (let i = 0; i < (limit || 40); ++i) {
                if (focused_control([name]) === name)
                    return
                keyClick(Qt.Key_Tab)
            }
            fail("Tab never reached " + name)
        }

        function inside(item, ancestor) {
            for (let up = item; up; up = up.parent) {
                if (up === ancestor)
                    return true
            }
            return false
        }

        function set_rows(name, rows) {
            verify(Harness.write_rows(name, rows), name)
        }

        function fill_meeting_languages() {
            const language = (code, source_row, target_row) => ({
                name_zh: code, code: code, name_en: code, name_native: code + "-native",
                source_row: source_row, target_row: target_row })
            set_rows("meeting_language_options", [language("zh", 0, 0), language("en", 1, 1), language("ja", -1, 2),
                                                  language("ko", 3, 3)])
            set_rows("meeting_source_choice_rows", [0, 1, 3])
            set_rows("meeting_target_choice_rows", [0, 1, 2, 3])
            set_rows("meeting_language_row_offsets", [0, 55, 110, 165])
            MainWindow.meeting_source_index = 1
            MainWindow.meeting_source_choice_index = 1
            MainWindow.language_index = 2
            MainWindow.meeting_target_choice_index = 2
            MainWindow.meeting_languages_ready = true
        }

        // ---- A closed picker gives the focus back to the control that opened it ----

        function test_a_closed_picker_gives_the_focus_back_data() {
            return [
                { tag: "language chosen", opener: "LeftSelector", keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Return],
                  open: "language_picker_open" },
                { tag: "language picker dismissed", opener: "RightSelector", keys: [Qt.Key_Escape],
                  open: "language_picker_open" },
                { tag: "service picker dismissed", opener: "ServiceButton", keys: [Qt.Key_Escape],
                  open: "service_picker_open" },
            ]
        }
        function test_a_closed_picker_gives_the_focus_back(data) {
            MainWindow.signed_in = true
            fill_meeting_languages()
            tab_to(data.opener)
            keyClick(Qt.Key_Space)
            verify(Root[data.open], "Space opens the picker")
            for (const key of data.keys)
                keyClick(key)
            verify(!Root[data.open])
            tryCompare(find(data.opener), "focused", true)
            // Space acts on the same control again: the picker opens once more.
            keyClick(Qt.Key_Space)
            verify(Root[data.open], "Space on the control that opened the picker opens it again")
        }

        // ---- Focus stays inside the topmost dialog ----

        function open_translation_settings() {
            MainWindow.signed_in = true
            MainWindow.settings_tab = 0
            tab_to("SettingsEntry")
            keyClick(Qt.Key_Space)
            verify(MainWindow.settings_open)
            wait(0)
        }

        function test_closing_the_key_dialog_returns_the_focus_to_settings() {
            open_translation_settings()
            tab_to("ApiKeyButton")
            keyClick(Qt.Key_Space)
            tryVerify(() => MainWindow.api_key_dialog_open && find("ApiKeyDialog") !== null)
            keyClick(Qt.Key_Escape)
            verify(!MainWindow.api_key_dialog_open)
            verify(MainWindow.settings_open, "Escape closes the key dialog alone")
            tryCompare(find("ApiKeyButton"), "focused", true)
            // Tab and Space never reach the page behind the settings.
            for (let i = 0; i < 30; ++i) {
                keyClick(Qt.Key_Tab)
                verify(inside(window.activeFocusItem, find("SettingsWindow")), "press " + i + " left the settings")
            }
            compare(MainWindow.current_page, 0)
        }

        function test_tab_and_shift_tab_cycle_inside_the_key_dialog_data() {
            return [
                { tag: "Tab", key: Qt.Key_Tab, mods: Qt.NoModifier },
                { tag: "Shift+Tab", key: Qt.Key_Backtab, mods: Qt.ShiftModifier },
            ]
        }
        function test_tab_and_shift_tab_cycle_inside_the_key_dialog(data) {
            open_translation_settings()
            tab_to("ApiKeyButton")
            keyClick(Qt.Key_Space)
            tryVerify(() => find("ApiKeyDialog") !== null)
            const dialog = find("ApiKeyDialog")
            for (let i = 0; i < 12; ++i) {
                keyClick(data.key, data.mods)
                tryVerify(() => inside(window.activeFocusItem, dialog), 1000, "press " + i + " left the key dialog")
            }
        }

        function test_a_disabled_send_button_hands_the_focus_to_the_code_field() {
            MainWindow.sms_login_available = true
            MainWindow.login_dialog_open = true
            tryVerify(() => find("SignInDialog") !== null)
            tab_to("SendCodeButton")
            // The program starts the countdown once the code is on its way.
            MainWindow.sms_resend_seconds = 59
            verify(!find("SendCodeButton").enabled)
            tryCompare(find("SmsCodeField"), "has_focus", true)
            keyClick(Qt.Key_Tab)
            verify(inside(window.activeFocusItem, find("SignInDialog")))
            compare(focused_control(["SignInSubmitButton"]), "SignInSubmitButton")
        }

        function test_a_closed_dialog_gives_the_focus_back_to_its_opener() {
            MainWindow.signed_in = true
            tab_to("SettingsEntry")
            keyClick(Qt.Key_Space)
            verify(MainWindow.settings_open)
            keyClick(Qt.Key_Escape)
            verify(!MainWindow.settings_open)
            tryCompare(find("SettingsEntry"), "focused", true)
        }

        // ---- What a screen reader learns ----

        function node_of(item) {
            return Harness.accessible_nodes(item)[0]
        }

        function test_the_focused_button_reports_the_focus() {
            MainWindow.signed_in = true
            for (const name of ["MeetingEntry", "SettingsEntry", "ServiceButton", "SwapButton"]) {
                tab_to(name)
                verify(node_of(find(name)).focused, name + " says it is focused")
                keyClick(Qt.Key_Tab)
                verify(!node_of(find(name)).focused, name + " no longer says it is focused")
            }
        }

        function test_a_dialog_hides_the_rest_of_the_window() {
            const names = () => Harness.accessible_tree(window).filter(node => node.shown).map(node => node.name)
            const entry = node_of(find("SettingsEntry")).item
            verify(names().indexOf(find("SettingsEntry").text) >= 0, "the side bar is there before")
            MainWindow.login_dialog_open = true
            tryVerify(() => find("SignInDialog") !== null)
            const shown = names()
            compare(shown.indexOf(find("SettingsEntry").text), -1, "the side bar under the dialog is hidden")
            verify(shown.indexOf(find("SignInCancelButton").text) >= 0, "the dialog is there")
            // An accessibility press on the covered settings entry does nothing.
            verify(!Harness.accessible_press(entry), "the covered entry is not shown")
            verify(!MainWindow.settings_open)
            MainWindow.login_dialog_open = false
            tryVerify(() => names().indexOf(find("SettingsEntry").text) >= 0, 1000, "the side bar is back")
        }
    }
}
