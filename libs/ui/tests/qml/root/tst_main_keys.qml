import QtQuick
import QtTest
import Zorvel.Ui

// Keyboard handling of the main window: the popup key tables with focus moving into each scope
// and back, Escape closing one thing per press, and Control/Super+Return per page and state.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    // A focusable element inside the window: what it receives is what the shortcuts let through.
    Component {
        id: focused_probe
        Item {
            property var keys: []
            width: 10
            height: 10
            Keys.onPressed: event => {
                if (event.key !== Qt.Key_Control && event.key !== Qt.Key_Meta)
                    keys.push(event.key)
                event.accepted = true
            }
        }
    }

    TestCase {
        name: "MainKeys"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
        }

        function scope(name) {
            return findChild(window.contentItem, name)
        }

        // Where the keys go: a popup's key scope, an open layer (a dialog, the settings), or the
        // window itself (its scope or a control of its pages); "" for nowhere.
        function focused_scope() {
            const names = ["service_picker_keys", "language_picker_keys", "device_dialog_keys", "option_list_keys"]
            const popup = names.find(name => scope(name).activeFocus)
            if (popup)
                return popup
            const item = window.activeFocusItem
            if (!item)
                return ""
            if (window.focus_layer && inside(item, window.focus_layer))
                return "layer"
            return inside(item, scope("window_keys")) ? "window_keys" : ""
        }
        function inside(item, ancestor) {
            for (let up = item; up; up = up.parent) {
                if (up === ancestor)
                    return true
            }
            return false
        }
        // Puts the focus on an element of the page that is no control (as a text field or a
        // list is), where the start/stop chord is the window's: a focused control takes it as its
        // own activation.
        function focus_no_control() {
            const probe = createTemporaryObject(focused_probe, scope("window_keys"))
            probe.forceActiveFocus()
            verify(probe.activeFocus)
            return probe
        }

        function set_rows(name, rows) {
            verify(Harness.write_rows(name, rows), name)
        }

        function language(code, source_row, target_row) {
            return { name_zh: code, code: code, name_en: code, name_native: code + "-native",
                     source_row: source_row, target_row: target_row }
        }

        // At start the window's first control holds the focus (so a screen reader says where it
        // is): the side bar's first entry.
        function test_focus_starts_on_the_first_control() {
            tryVerify(() => inside(window.activeFocusItem, scope("MeetingEntry")), 1000,
                      "the focus is on " + window.activeFocusItem)
            compare(focused_scope(), "window_keys")
        }

        // ---- Service picker ----

        function test_service_picker_keys_data() {
            return [
                { tag: "Up from 0", from: 0, key: Qt.Key_Up, to: 5 },
                { tag: "Down from 5", from: 5, key: Qt.Key_Down, to: 0 },
                { tag: "Down from 2", from: 2, key: Qt.Key_Down, to: 3 },
                { tag: "Up from 3", from: 3, key: Qt.Key_Up, to: 2 },
            ]
        }
        function test_service_picker_keys(data) {
            Root.service_picker.open = true
            compare(focused_scope(), "service_picker_keys")
            Root.service_picker.highlight = data.from
            keyClick(data.key)
            compare(Root.service_picker.highlight, data.to)
            verify(Root.service_picker.open)
        }

        function test_service_picker_opens_on_the_current_choice_data() {
            return [
                { tag: "hosted service", managed: true, venue: false, to: 4 },
                { tag: "own key", managed: false, venue: false, to: 3 },
                { tag: "venue provider", managed: false, venue: true, to: 1 },
            ]
        }
        function test_service_picker_opens_on_the_current_choice(data) {
            MainWindow.managed_mode = data.managed
            MainWindow.provider_index = 3
            MainWindow.venue_provider_index = 1
            Root.service_picker.toggle(data.venue, false)
            verify(Root.service_picker.open)
            compare(Root.service_picker.highlight, data.to)
        }

        function test_service_picker_activation_data() {
            return [
                { tag: "provider row", row: 2, key: Qt.Key_Return, translating: false,
                  calls: ["provider_selected"], provider: 2 },
                { tag: "provider row by Space", row: 3, key: Qt.Key_Space, translating: false,
                  calls: ["provider_selected"], provider: 3 },
                { tag: "hosted service", row: 4, key: Qt.Key_Enter, translating: false,
                  calls: ["service_mode_selected"], provider: 0 },
                { tag: "hosted service while translating", row: 4, key: Qt.Key_Return, translating: true,
                  calls: [], provider: 0 },
                { tag: "settings entry", row: 5, key: Qt.Key_Return, translating: false, calls: [], provider: 0 },
            ]
        }
        function test_service_picker_activation(data) {
            MainWindow.signed_in = true
            MainWindow.settings_tab = 2
            MainWindow.translating = data.translating
            Root.service_picker.open = true
            Root.service_picker.highlight = data.row
            Harness.clear()
            keyClick(data.key)
            verify(!Root.service_picker.open, "the picker closes")
            compare(Harness.names().filter(name => name !== "finish_session_record"), data.calls)
            compare(MainWindow.provider_index, data.provider)
            compare(MainWindow.settings_open, data.row === 5)
            if (data.row === 5)
                compare(MainWindow.settings_tab, 0)
            if (data.row === 4 && !data.translating)
                compare(Harness.last("service_mode_selected").args, [true])
        }

        function test_closing_the_service_picker_returns_focus_except_over_settings() {
            Root.service_picker.open = true
            keyClick(Qt.Key_Escape)
            verify(!Root.service_picker.open)
            compare(focused_scope(), "window_keys")

            MainWindow.settings_open = true
            Root.service_picker.open = true
            compare(focused_scope(), "service_picker_keys")
            Root.service_picker.open = false
            verify(focused_scope() !== "window_keys", "the settings window keeps the focus")
        }

        // ---- Language picker ----

        function fill_meeting_languages() {
            // Rows 0-3; row 2 cannot be my language; navigation on side 0 visits 0, 1, 3.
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

        function test_language_picker_keys_walk_the_navigation_rows_data() {
            return [
                { tag: "Down", key: Qt.Key_Down, mods: Qt.NoModifier, highlight: 3, pos: 2 },
                { tag: "Tab", key: Qt.Key_Tab, mods: Qt.NoModifier, highlight: 3, pos: 2 },
                { tag: "Up", key: Qt.Key_Up, mods: Qt.NoModifier, highlight: 0, pos: 0 },
                { tag: "Shift+Tab", key: Qt.Key_Backtab, mods: Qt.ShiftModifier, highlight: 0, pos: 0 },
            ]
        }
        function test_language_picker_keys_walk_the_navigation_rows(data) {
            fill_meeting_languages()
            Root.language_picker.open_for(0)
            compare(focused_scope(), "language_picker_keys")
            compare(Root.language_picker.highlight, 1)
            compare(Root.language_picker.nav_pos, 1)
            keyClick(data.key, data.mods)
            compare(Root.language_picker.highlight, data.highlight)
            compare(Root.language_picker.nav_pos, data.pos)
        }

        function test_language_picker_wraps_and_chooses() {
            fill_meeting_languages()
            Root.language_picker.open_for(0)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(Root.language_picker.highlight, 0, "Down from the last navigation row wraps to the first")
            keyClick(Qt.Key_Return)
            compare(Harness.last("meeting_language_selected").args, [0, 0])
            verify(!Root.language_picker.open)
            compare(focused_scope(), "window_keys")
        }

        function test_a_language_the_side_cannot_choose_keeps_the_picker_open() {
            fill_meeting_languages()
            Root.language_picker.open_for(0)
            Root.language_picker.choose_row(2)
            verify(Root.language_picker.open)
            compare(Harness.count("meeting_language_selected"), 0)
            keyClick(Qt.Key_Escape)
            verify(!Root.language_picker.open)
            compare(focused_scope(), "window_keys")
        }

        // ---- Option list ----

        function test_option_list_up_and_down_data() {
            return [
                { tag: "two rows, Up from 0", rows: ["a", "b"], from: 0, key: Qt.Key_Up, to: 1 },
                { tag: "two rows, Down from 0", rows: ["a", "b"], from: 0, key: Qt.Key_Down, to: 1 },
                { tag: "three rows, Down from 2", rows: ["a", "b", "c"], from: 2, key: Qt.Key_Down, to: 0 },
                { tag: "empty list, Up", rows: [], from: 0, key: Qt.Key_Up, to: 0 },
                { tag: "empty list, Down", rows: [], from: 0, key: Qt.Key_Down, to: 0 },
            ]
        }
        function test_option_list_up_and_down(data) {
            MainWindow.provider_index = 3
            set_rows("qwen_voice_labels", data.rows)
            Root.option_list.mode = 1
            Root.option_list.open = true
            compare(focused_scope(), "option_list_keys")
            Root.option_list.highlight = data.from
            keyClick(data.key)
            compare(Root.option_list.highlight, data.to)
        }

        function test_option_list_opens_on_the_chosen_voice_within_the_rows_data() {
            return [
                { tag: "inside", index: 3, to: 3 },
                { tag: "past the end", index: 40, to: 6 },
                { tag: "unavailable saved voice", index: -1, to: 0 },
            ]
        }
        function test_option_list_opens_on_the_chosen_voice_within_the_rows(data) {
            MainWindow.provider_index = 3
            MainWindow.qwen_voice_index = data.index
            Root.option_list.scroll = -80
            Root.option_list.toggle(0)
            verify(Root.option_list.open)
            compare(Root.option_list.highlight, data.to)
            verify(Root.option_list.scroll <= 0)
        }

        // The voice list is named as the field that opened it names its voice, as the other
        // popups are named; in both languages.
        function test_the_voice_list_is_named_data() {
            return [
                { tag: "settings voice", mode: 0, name: "翻译音色", english_name: "Voice" },
                { tag: "Qwen voice", mode: 1, name: "千问音色", english_name: "Qwen voice" },
                { tag: "Doubao voice", mode: 2, name: "豆包音色", english_name: "Doubao voice" },
                { tag: "meeting voice", mode: 3, name: "音色", english_name: "Voice" },
                { tag: "venue voice", mode: 4, name: "音色", english_name: "Voice" },
            ]
        }
        function test_the_voice_list_is_named(data) {
            verify(Harness.write_rows("qwen_voice_labels", ["系统音色 · Cherry", "系统音色 · Serena"]))
            verify(Harness.write_rows("doubao_voice_labels", ["Tina", "Ben"]))
            Root.option_list.toggle(data.mode)
            verify(Root.option_list.open)
            tryVerify(() => findChild(window.contentItem, "OptionList") !== null, 1000)
            const list = () => Harness.accessible_nodes(findChild(window.contentItem, "OptionList"))[0]
            compare(list().role, "list")
            compare(list().name, data.name)
            MainWindow.english_ui = true
            compare(list().name, data.english_name)
            MainWindow.english_ui = false
            Root.option_list.open = false
        }

        function test_option_list_tab_leaves_the_list() {
            MainWindow.settings_open = true
            MainWindow.settings_tab = 1
            Root.option_list.toggle(0)
            verify(Root.option_list.in_settings)
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(!Root.option_list.open)
            verify(!Root.option_list.in_settings)
            verify(Root.option_list.tab_back)
            compare(Root.option_list.tab_moves, 1)
            Root.option_list.toggle(0)
            keyClick(Qt.Key_Tab)
            verify(!Root.option_list.tab_back)
            compare(Root.option_list.tab_moves, 2)
        }

        function test_closing_the_option_list_hands_focus_back_by_its_mode_data() {
            return [
                { tag: "live page voice", mode: 0, settings: false, focus: "window_keys", refocus: 0 },
                { tag: "venue voice", mode: 4, settings: false, focus: "window_keys", refocus: 1 },
                { tag: "inside settings", mode: 0, settings: true, focus: "layer", refocus: 0 },
            ]
        }
        function test_closing_the_option_list_hands_focus_back_by_its_mode(data) {
            MainWindow.settings_open = data.settings
            Root.option_list.mode = data.mode
            Root.option_list.open = true
            keyClick(Qt.Key_Escape)
            verify(!Root.option_list.open)
            compare(Root.option_list.refocus, data.refocus)
            tryVerify(() => focused_scope() === data.focus, 1000, "the keys go to " + focused_scope())
        }

        function test_option_list_return_chooses_the_highlighted_voice() {
            MainWindow.provider_index = 0
            Root.option_list.open = true
            Root.option_list.highlight = 2
            keyClick(Qt.Key_Space)
            compare(MainWindow.doubao_voice_index, 2)
            compare(Harness.last("voice_option_selected").args, [2])
            verify(!Root.option_list.open)
        }

        // Space on the entry a picker opened on, the one in force, closes the picker and chooses
        // nothing again (no callback); Space on another entry chooses it.
        function test_space_on_the_entry_in_force_closes_a_picker_data() {
            return [
                { tag: "service picker", open: () => Root.service_picker.toggle(false, false),
                  picker: () => Root.service_picker, keys: "service_picker_keys",
                  chose: () => Harness.last("provider_selected").args[0] === 2 },
                { tag: "service picker, hosted service", managed: true, open: () => Root.service_picker.toggle(false, false),
                  picker: () => Root.service_picker, keys: "service_picker_keys", chose: () => Harness.last("provider_selected").args[0] === 3 },
                { tag: "language picker", languages: true, open: () => Root.language_picker.open_for(0),
                  picker: () => Root.language_picker, keys: "language_picker_keys",
                  chose: () => Harness.last("meeting_language_selected").args[1] === 0 },
                { tag: "device list", open: () => Root.device_dialog.open_list(true, 3),
                  picker: () => Root.device_dialog, keys: "device_dialog_keys",
                  chose: () => Harness.last("microphone_selected").args[0] === 0 },
                { tag: "voice list", open: () => Root.option_list.toggle(3),
                  picker: () => Root.option_list, keys: "option_list_keys",
                  chose: () => Harness.last("voice_changed").args[0] === 0 },
            ]
        }
        function test_space_on_the_entry_in_force_closes_a_picker(data) {
            MainWindow.signed_in = true
            MainWindow.managed_mode = !!data.managed
            MainWindow.provider_index = 3
            set_rows("mic_options", ["关闭", "USB", "Headset"])
            MainWindow.mic_index = 1
            set_rows("qwen_voice_labels", ["a", "b", "c"])
            MainWindow.qwen_voice_index = 1
            if (data.languages)
                fill_meeting_languages()
            data.open()
            const picker = data.picker()
            verify(picker.open)
            compare(focused_scope(), data.keys)
            Harness.clear()
            keyClick(Qt.Key_Space)
            verify(!picker.open, "Space closes the picker")
            compare(Harness.names().filter(name => name !== "refresh_audio_devices"), [], "nothing is chosen again")
            data.open()
            verify(picker.open)
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Space)
            verify(!picker.open)
            verify(data.chose(), "Space on the entry above chooses it: " + Harness.names())
        }

        // ---- Device dialog scope ----

        function test_device_dialog_opening_moves_focus_and_highlights_the_current_device() {
            set_rows("mic_options", ["关闭", "USB", "Headset"])
            MainWindow.mic_index = 2
            Root.device_dialog.scroll = -40
            Root.device_dialog.open_select_form(true, false)
            compare(focused_scope(), "device_dialog_keys")
            compare(Root.device_dialog.highlight, 2)
            compare(Root.device_dialog.scroll, 0)
            Root.device_dialog.open = false
            compare(focused_scope(), "window_keys")
        }

        // ---- Escape ----

        function open_everything() {
            MainWindow.login_dialog_open = true
            MainWindow.voice_confirm_open = true
            MainWindow.voice_create_open = true
            MainWindow.reference_audio_open = true
            MainWindow.voice_library_open = true
            Root.settings_open_menu = 2
            Root.delete_dialog_open = true
            MainWindow.api_key_dialog_open = true
            Root.install_dialog_open = true
            Root.option_list.open = true
            Root.device_dialog.open = true
            Root.language_picker.open = true
            Root.service_picker.open = true
            MainWindow.settings_open = true
        }

        function open_things() {
            return [
                MainWindow.login_dialog_open, MainWindow.voice_confirm_open, MainWindow.voice_create_open,
                MainWindow.reference_audio_open, MainWindow.voice_library_open, Root.settings_open_menu >= 0,
                Root.delete_dialog_open, MainWindow.api_key_dialog_open, Root.install_dialog_open,
                Root.option_list.open, Root.device_dialog.open, Root.language_picker.open,
                Root.service_picker.open, MainWindow.settings_open,
            ].filter(open => open).length
        }

        function test_escape_closes_one_thing_per_press_in_order() {
            open_everything()
            Root.api_key_dialog.key = "typed"
            const expected_closed = [
                () => !MainWindow.login_dialog_open, () => !MainWindow.voice_confirm_open,
                () => !MainWindow.voice_create_open, () => !MainWindow.reference_audio_open,
                () => !MainWindow.voice_library_open, () => Root.settings_open_menu === -1,
                () => !Root.delete_dialog_open, () => !MainWindow.api_key_dialog_open && Root.api_key_dialog.key === "",
                () => !Root.install_dialog_open, () => !Root.option_list.open, () => !Root.device_dialog.open,
                () => !Root.language_picker.open, () => !Root.service_picker.open, () => !MainWindow.settings_open,
            ]
            for (let i = 0; i < expected_closed.length; ++i) {
                keyClick(Qt.Key_Escape)
                verify(expected_closed[i](), "press " + (i + 1))
                compare(open_things(), 13 - i, "press " + (i + 1) + " closes exactly one thing")
            }
            compare(Root.escape_enabled, false)
        }

        function test_escape_cancels_sign_in_or_binding_by_dialog_mode_data() {
            return [
                { tag: "sign-in", mode: 0, call: "cancel_sign_in" },
                { tag: "phone binding", mode: 2, call: "cancel_binding" },
            ]
        }
        function test_escape_cancels_sign_in_or_binding_by_dialog_mode(data) {
            MainWindow.login_dialog_mode = data.mode
            MainWindow.login_dialog_open = true
            keyClick(Qt.Key_Escape)
            compare(Harness.names(), [data.call])
            verify(!MainWindow.login_dialog_open)
            compare(MainWindow.login_dialog_mode, 0)
        }

        function test_escape_closes_the_creation_or_reference_window_alone_data() {
            return [
                { tag: "creation window", open: () => { MainWindow.voice_create_open = true },
                  closed: () => !MainWindow.voice_create_open },
                { tag: "reference window", open: () => { MainWindow.reference_audio_open = true },
                  closed: () => !MainWindow.reference_audio_open },
            ]
        }
        function test_escape_closes_the_creation_or_reference_window_alone(data) {
            data.open()
            verify(Root.escape_enabled)
            keyClick(Qt.Key_Escape)
            verify(data.closed())
        }

        function test_escape_with_nothing_open_reaches_the_focused_element() {
            // The focused element is in the dialog on top, where the focus stays.
            const probe = createTemporaryObject(focused_probe, window.modal_layer || window.contentItem)
            probe.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(probe.keys, [Qt.Key_Escape])
        }

        // ---- Control/Super + Return ----

        function ready_to_start() {
            MainWindow.audio_route_ready = true
            MainWindow.managed_mode = true
        }

        function test_start_shortcut_starts_with_the_connecting_state_already_set_data() {
            return [
                { tag: "Control+Return, Chinese", key: Qt.Key_Return, mods: Qt.ControlModifier, english: false,
                  text: "正在连接" },
                { tag: "Super+Return, English", key: Qt.Key_Return, mods: Qt.MetaModifier, english: true,
                  text: "Connecting" },
                { tag: "Control+keypad Enter", key: Qt.Key_Enter, mods: Qt.ControlModifier | Qt.KeypadModifier,
                  english: false, text: "正在连接" },
            ]
        }
        function test_start_shortcut_starts_with_the_connecting_state_already_set(data) {
            ready_to_start()
            focus_no_control()
            MainWindow.english_ui = data.english
            MainWindow.notice_text = "old notice"
            keyClick(data.key, data.mods)
            const call = Harness.last("start_translation")
            verify(call !== undefined, "start_translation was invoked")
            compare(call.state.translating, true)
            compare(call.state.session_status_code, 1)
            compare(call.state.status_text, data.text)
            compare(call.state.notice_text, "")
            verify(Root.page.connecting)
        }

        function test_start_shortcut_stops_a_running_session() {
            ready_to_start()
            focus_no_control()
            MainWindow.translating = true
            MainWindow.notice_text = "x"
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(Harness.count("stop_translation"), 1)
            compare(Harness.count("finish_session_record"), 1, "the session's record is finished")
            compare(Harness.count("start_translation"), 0)
            verify(!MainWindow.translating)
            compare(MainWindow.notice_text, "")
            compare(Harness.last("stop_translation").state.translating, false)
        }

        function test_start_shortcut_without_audio_routes_asks_to_check_the_devices_data() {
            return [
                { tag: "Chinese", english: false, notice: "请检查音频设备" },
                { tag: "English", english: true, notice: "Check audio devices" },
            ]
        }
        function test_start_shortcut_without_audio_routes_asks_to_check_the_devices(data) {
            focus_no_control()
            MainWindow.english_ui = data.english
            MainWindow.audio_route_ready = false
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(MainWindow.notice_text, data.notice)
            compare(Harness.count("start_translation"), 0)
            verify(!MainWindow.translating)
        }

        function test_start_shortcut_without_a_key_opens_the_setup_prompt() {
            focus_no_control()
            MainWindow.audio_route_ready = true
            MainWindow.managed_mode = false
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            verify(MainWindow.login_dialog_open, "signed out: the sign-in dialog")
            compare(Harness.names(), ["fetch_login_methods"])
        }

        function test_start_shortcut_on_the_venue_page_toggles_the_venue_session() {
            focus_no_control()
            MainWindow.current_page = 2
            MainWindow.venue_active = false
            Root.service_picker.open = true
            Harness.clear()
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(Harness.names(), ["venue_start"])
            verify(!Root.service_picker.open)
        }

        function test_a_held_start_key_toggles_once() {
            ready_to_start()
            const keys = focus_no_control()
            Harness.press_key_with_shortcuts(keys, Qt.Key_Return, Qt.ControlModifier, false)
            for (let i = 0; i < 3; ++i)
                Harness.press_key_with_shortcuts(keys, Qt.Key_Return, Qt.ControlModifier, true)
            keyRelease(Qt.Key_Return, Qt.ControlModifier)
            compare(Harness.count("start_translation"), 1)
            compare(Harness.count("stop_translation"), 0)
            verify(MainWindow.translating)
        }

        function test_start_shortcut_is_refused_and_the_key_reaches_the_focused_element_data() {
            return [
                { tag: "history page", set: () => { MainWindow.current_page = 1 } },
                { tag: "settings open", set: () => { MainWindow.settings_open = true } },
                { tag: "sign-in dialog", set: () => { MainWindow.login_dialog_open = true } },
                { tag: "voice library", set: () => { MainWindow.voice_library_open = true } },
                { tag: "installing devices", set: () => { MainWindow.virtual_devices_installing = true } },
            ]
        }
        function test_start_shortcut_is_refused_and_the_key_reaches_the_focused_element(data) {
            ready_to_start()
            data.set()
            // The focused element is in the dialog on top, where the focus stays.
            const probe = createTemporaryObject(focused_probe, window.modal_layer || window.contentItem)
            probe.forceActiveFocus()
            Harness.clear()
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(probe.keys, [Qt.Key_Return])
            compare(Harness.count("start_translation"), 0)
            verify(!MainWindow.translating)
        }
    }
}
