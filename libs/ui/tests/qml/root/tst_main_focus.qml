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
                  picker: Root.language_picker },
                { tag: "language picker dismissed", opener: "RightSelector", keys: [Qt.Key_Escape],
                  picker: Root.language_picker },
                { tag: "service picker dismissed", opener: "ServiceButton", keys: [Qt.Key_Escape],
                  picker: Root.service_picker },
            ]
        }
        function test_a_closed_picker_gives_the_focus_back(data) {
            MainWindow.signed_in = true
            fill_meeting_languages()
            tab_to(data.opener)
            keyClick(Qt.Key_Space)
            verify(data.picker.open, "Space opens the picker")
            for (const key of data.keys)
                keyClick(key)
            verify(!data.picker.open)
            tryCompare(find(data.opener), "focused", true)
            // Space acts on the same control again: the picker opens once more.
            keyClick(Qt.Key_Space)
            verify(data.picker.open, "Space on the control that opened the picker opens it again")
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

        // ---- One shown control holds the focus whenever a key has been handled ----

        // The control the focus is on, or why none is: the focus item is a Tab stop that is shown
        // and enabled (no guard, no scope, no dialog box), inside the topmost dialog; and the
        // accessibility tree has exactly one shown node that says it is focused.
        function focus_fault() {
            const item = window.activeFocusItem
            if (!item)
                return "nothing holds the focus"
            if (!item.activeFocusOnTab || item.focus_guard === true)
                return "the focus is on " + item + " (" + item.objectName + "), no control"
            if (!item.visible || !item.enabled)
                return "the focus is on a hidden or disabled " + item
            if (window.focus_layer && !inside(item, window.focus_layer))
                return "the focus is outside the topmost dialog, on " + item
            const focused = Harness.accessible_tree(window).filter(node => node.shown && node.focused)
            if (focused.length !== 1)
                return focused.length + " shown nodes say they are focused: " + focused.map(node => node.name)
            return ""
        }
        function verify_one_control_focused(what) {
            tryVerify(() => focus_fault() === "", 1000, what + ": " + focus_fault())
        }
        // The control `name` (AppButton, NavIcon, InputField...) holds the focus.
        function holds_focus(name) {
            const item = find(name)
            return item !== null && (item.activeFocus || item.focused === true || item.has_focus === true)
        }
        function verify_focus_on(name, what) {
            tryVerify(() => holds_focus(name), 1000, what + ": the focus is on " + window.activeFocusItem + " < "
                      + (window.activeFocusItem && window.activeFocusItem.parent))
            verify_one_control_focused(what)
        }

        function history_rows(count) {
            const rows = []
            for (let i = 0; i < count; ++i)
                rows.push({ day_label: "Day", record_id: "rec-" + i, title: "Session " + i, subtitle: "14:00",
                            new_day: i === 0 })
            return rows
        }
        // The history page with `count` sessions, the first one shown.
        function open_history(count) {
            set_rows("history_rows", history_rows(count))
            MainWindow.current_page = 1
            MainWindow.record_title = "Session 0"
            MainWindow.selected_record_id = "rec-0"
            tryVerify(() => find("HistoryDeleteButton") !== null)
        }
        // The application's answer to a deletion: the record and its row are gone, nothing is
        // selected.
        function delete_like_the_application() {
            Harness.set_effect("delete_record", args => {
                const left = Root.rows.row_count(MainWindow.history_rows) - 1
                MainWindow.selected_record_id = ""
                set_rows("history_rows", history_rows(left))
            })
        }

        // Each dialog, opened by keyboard, puts the focus on its first control, a confirmation on
        // its safe answer; that answer by keyboard closes it with nothing done, and the focus is
        // back on the control that opened it.
        function test_a_dialog_opens_with_the_focus_on_its_first_control_data() {
            return [
                { tag: "sign-in", opener: "SignInChip", first: "GoogleContinueButton", closes: Qt.Key_Escape },
                { tag: "settings", opener: "SettingsEntry", first: "SettingsCloseButton", closes: Qt.Key_Escape },
                { tag: "create virtual devices in the settings", signed_in: true, settings_tab: 1,
                  opener: "InstallVirtualDevicesButton", first: "InstallDevicesLaterButton", closes: Qt.Key_Space,
                  never: "install_virtual_devices" },
                { tag: "create virtual devices in the wizard", wizard_step: 2, opener: "WizardInstallButton",
                  first: "InstallDevicesLaterButton", closes: Qt.Key_Return, never: "install_virtual_devices" },
                { tag: "delete a record", history: true, opener: "HistoryDeleteButton",
                  first: "DeleteRecordDialogButtonA", closes: Qt.Key_Space, never: "delete_record" },
            ]
        }
        function test_a_dialog_opens_with_the_focus_on_its_first_control(data) {
            MainWindow.signed_in = !!data.signed_in
            MainWindow.sms_login_available = true
            MainWindow.virtual_devices_missing = true
            MainWindow.virtual_mic_missing = true
            MainWindow.meeting_bus_missing = true
            if (data.settings_tab !== undefined) {
                MainWindow.settings_tab = data.settings_tab
                MainWindow.settings_open = true
            }
            if (data.wizard_step !== undefined) {
                MainWindow.show_onboarding = true
                Root.onboarding_step = data.wizard_step
            }
            if (data.history)
                open_history(3)
            tryVerify(() => find(data.opener) !== null, 2000, data.opener)
            tab_to(data.opener)
            keyClick(Qt.Key_Space)
            verify_focus_on(data.first, "the dialog opened by " + data.opener)
            const dialog = window.focus_layer
            verify(dialog !== null)
            keyClick(data.closes)
            tryVerify(() => window.focus_layer !== dialog, 1000, "the key closes the dialog")
            if (data.never)
                compare(Harness.count(data.never), 0)
            verify_focus_on(data.opener, "the focus is back on " + data.opener)
        }

        // Where a key takes away the focused control or its page, the focus goes on to the next
        // control of the page; a page switch keeps it on the entry that made it.
        function test_the_focus_goes_on_when_its_control_goes_data() {
            return [
                { tag: "the wizard's Back to the first step", wizard_step: 1, control: "WizardBackButton",
                  next: "WizardPrimaryButton" },
                { tag: "the wizard's Continue disabled on the devices step", wizard_step: 1, missing: true,
                  control: "WizardPrimaryButton", next: "WizardInstallButton" },
                { tag: "the wizard finished", wizard_step: 4, control: "WizardPrimaryButton", next: "MeetingEntry",
                  effect: "onboarding_finished" },
                { tag: "a record deleted", history: 3, control: "HistoryDeleteButton", keys: [Qt.Key_Tab],
                  confirm: "DeleteRecordDialogButtonB", next: "HistorySearchField" },
                { tag: "the last record deleted", history: 1, control: "HistoryDeleteButton", keys: [Qt.Key_Tab],
                  confirm: "DeleteRecordDialogButtonB", next: "HistoryStartButton" },
                { tag: "a page switch by the side bar", control: "HistoryEntry", next: "HistoryEntry" },
                { tag: "a page switch from the page", history: 0, control: "HistoryStartButton" },
                // (The account page's sign-in card takes the place of the signed-in sections.)
                { tag: "signed out in the settings", signed_in: true, settings_tab: 3, control: "AccountCardButton",
                  effect: "sign_out", next_in: "SignInCard" },
            ]
        }
        function test_the_focus_goes_on_when_its_control_goes(data) {
            MainWindow.signed_in = !!data.signed_in
            MainWindow.virtual_devices_missing = !!data.missing
            if (data.wizard_step !== undefined) {
                MainWindow.show_onboarding = true
                Root.onboarding_step = data.wizard_step
            }
            if (data.history !== undefined) {
                if (data.history > 0) {
                    open_history(data.history)
                    delete_like_the_application()
                } else {
                    MainWindow.current_page = 1
                }
            }
            if (data.settings_tab !== undefined) {
                MainWindow.settings_tab = data.settings_tab
                MainWindow.settings_open = true
            }
            if (data.effect === "sign_out")
                Harness.set_effect("sign_out", args => { MainWindow.signed_in = false })
            tryVerify(() => find(data.control) !== null, 2000, data.control)
            if (data.control === "AccountCardButton") {
                // The sign-out card's button.
                const card = find("SignOutCard")
                verify(card !== null)
                const button = findChild(card, "AccountCardButton")
                for (let i = 0; i < 60 && !button.focused; ++i)
                    keyClick(Qt.Key_Tab)
                verify(button.focused, "Tab reaches the sign-out button")
            } else {
                tab_to(data.control)
            }
            keyClick(Qt.Key_Space)
            if (data.confirm) {
                for (const key of data.keys)
                    keyClick(key)
                tryVerify(() => holds_focus(data.confirm), 1000, data.confirm)
                keyClick(Qt.Key_Space)
                tryVerify(() => !Root.delete_dialog_open, 1000, "the dialog closed")
            }
            if (data.effect === "onboarding_finished")
                tryVerify(() => !MainWindow.show_onboarding && find("AppShell") !== null, 2000, "the wizard finished")
            if (data.effect === "sign_out")
                tryVerify(() => !MainWindow.signed_in && Harness.count("sign_out") === 1, 1000, "signed out")
            if (data.next)
                verify_focus_on(data.next, data.tag)
            else
                verify_one_control_focused(data.tag)
            if (data.next_in)
                verify(inside(window.activeFocusItem, find(data.next_in)), data.tag + ": the focus is in " + data.next_in
                       + ", not on " + window.activeFocusItem)
        }

        // Upload and create by keyboard: the button keeps the focus while the creation it started
        // runs (a second Return acts on nothing else, not the window's close); once the creation
        // ends, the focus goes to the voice library where it went through, stays on the button
        // where it failed and can be tried again, else goes on to the footer's next control.
        function test_the_create_button_keeps_the_focus_while_its_creation_runs_data() {
            return [
                { tag: "Qwen, created", doubao: false, end: { create_progress: 2 }, next: "VoiceCreateLibraryButton" },
                { tag: "Qwen, not saved", doubao: false, end: { create_state: 4 }, next: "VoiceCreateSubmitButton" },
                { tag: "Qwen, refused", doubao: false, end: { create_state: 10 }, next: "VoiceCreateSubmitButton" },
                { tag: "Qwen, result unknown", doubao: false, end: { create_state: 9 }, next: "VoiceCreateLibraryButton" },
                { tag: "Doubao, training", doubao: true, end: { create_progress: 3 }, next: "VoiceCreateLibraryButton" },
                { tag: "Doubao, result unknown", doubao: true, end: { create_state: 9 }, next: "QueryTrainingStatusButton" },
            ]
        }
        function test_the_create_button_keeps_the_focus_while_its_creation_runs(data) {
            MainWindow.signed_in = true
            MainWindow.mic_ready = true
            MainWindow.voice_tools_doubao = data.doubao
            MainWindow.voice_windows_allowed = true
            MainWindow.reference_has_file = true
            MainWindow.voice_library_open = true
            MainWindow.reference_audio_open = true
            MainWindow.voice_create_open = true
            // The application starts the creation as the button asks.
            Harness.set_effect("create_voice", args => { Harness.write_property("create_has_reference", true) })
            tryVerify(() => find("VoiceCreateSubmitButton") !== null, 2000)
            tab_to("VoiceCreateSubmitButton")
            keyClick(Qt.Key_Return)
            compare(Harness.count("create_voice"), 1)
            verify(MainWindow.create_has_reference)
            wait(50)
            verify_focus_on("VoiceCreateSubmitButton", "while the creation runs")
            keyClick(Qt.Key_Return)
            compare(Harness.count("create_voice"), 1, "a second Return starts nothing")
            verify(MainWindow.voice_create_open, "a second Return leaves the window open")
            // As the application ends a creation: the attempt over, then its result.
            verify(Harness.write_property("create_has_reference", false))
            for (const name in data.end)
                verify(Harness.write_property(name, data.end[name]), name)
            wait(50)
            verify_focus_on(data.next, "after the creation")
        }

        // The focus taken elsewhere while the creation runs stays there when it ends.
        function test_the_focus_moved_during_a_creation_stays_where_it_was_put() {
            MainWindow.signed_in = true
            MainWindow.reference_has_file = true
            MainWindow.voice_library_open = true
            MainWindow.reference_audio_open = true
            MainWindow.voice_create_open = true
            Harness.set_effect("create_voice", args => { Harness.write_property("create_has_reference", true) })
            tryVerify(() => find("VoiceCreateSubmitButton") !== null, 2000)
            tab_to("VoiceCreateSubmitButton")
            keyClick(Qt.Key_Return)
            verify(MainWindow.create_has_reference)
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            tryVerify(() => !holds_focus("VoiceCreateSubmitButton"), 1000, "Shift+Tab moves on from the busy button")
            const put = window.activeFocusItem
            verify(Harness.write_property("create_has_reference", false))
            verify(Harness.write_property("create_progress", 2))
            wait(50)
            compare(window.activeFocusItem, put, "the focus stays where the user put it")
        }

        // Tab and Shift+Tab go round inside each dialog from control to control: at no moment does
        // the focus rest outside the dialog or on nothing between its last and first control.
        function test_tab_goes_round_a_dialog_without_leaving_it_data() {
            const rows = []
            for (const key of [{ name: "Tab", key: Qt.Key_Tab, mods: Qt.NoModifier },
                               { name: "Shift+Tab", key: Qt.Key_Backtab, mods: Qt.ShiftModifier }]) {
                rows.push({ tag: "sign-in, " + key.name, key: key, open: () => { MainWindow.login_dialog_open = true } })
                rows.push({ tag: "settings, " + key.name, key: key, signed_in: true,
                            open: () => { MainWindow.settings_tab = 2; MainWindow.settings_open = true } })
                rows.push({ tag: "create virtual devices, " + key.name, key: key,
                            open: () => { Root.install_dialog_open = true } })
                rows.push({ tag: "delete a record, " + key.name, key: key, history: true,
                            open: () => { Root.delete_dialog_open = true } })
                rows.push({ tag: "the wizard, " + key.name, key: key, signed_in: true,
                            open: () => { Root.onboarding_step = 2; MainWindow.show_onboarding = true } })
                rows.push({ tag: "the voice library, " + key.name, key: key, voices: true,
                            open: () => { MainWindow.voice_library_open = true } })
                rows.push({ tag: "the reference audio, " + key.name, key: key, voices: true,
                            open: () => { MainWindow.voice_library_open = true; MainWindow.reference_audio_open = true } })
                rows.push({ tag: "the voice creation, " + key.name, key: key, voices: true,
                            open: () => {
                                MainWindow.voice_library_open = true
                                MainWindow.reference_audio_open = true
                                MainWindow.voice_create_open = true
                            } })
            }
            return rows
        }
        function test_tab_goes_round_a_dialog_without_leaving_it(data) {
            MainWindow.signed_in = !!data.signed_in
            MainWindow.sms_login_available = true
            MainWindow.virtual_devices_missing = true
            if (data.history)
                open_history(2)
            if (data.voices) {
                MainWindow.mic_ready = true
                MainWindow.reference_has_file = true
                set_rows("voice_library_rows", [
                    { detail: "a", entry_id: "a", name: "A", needs_fee_confirmation: false, usable: true, in_use: false },
                    { detail: "b", entry_id: "b", name: "B", needs_fee_confirmation: false, usable: true, in_use: true }])
            }
            data.open()
            tryVerify(() => window.focus_layer !== null && inside(window.activeFocusItem, window.focus_layer), 2000,
                      "the dialog opens with the focus inside")
            const dialog = window.focus_layer
            // Every item the focus passes through on the way, as a screen reader is told of each.
            const passed = []
            const note = () => passed.push(window.activeFocusItem)
            window.activeFocusItemChanged.connect(note)
            const seen = []
            const stops = new Set()
            for (let i = 0; i < 24; ++i) {
                passed.length = 0
                keyClick(data.key.key, data.key.mods)
                const outside = passed.filter(item => !inside(item, dialog))
                verify(outside.length === 0, "press " + i + " passed outside the dialog, over " + outside
                       + ", after " + seen)
                const item = window.activeFocusItem
                verify(item.activeFocusOnTab && item.focus_guard !== true, "press " + i + " stopped on " + item
                       + " (" + item.objectName + "), no control, after " + seen)
                seen.push(item.parent ? item.parent.objectName || item.objectName : item.objectName)
                stops.add(item)
                verify_one_control_focused(data.tag + ", press " + i)
            }
            window.activeFocusItemChanged.disconnect(note)
            verify(stops.size > 1, "the keys move the focus round the dialog: " + seen)
        }

        // The control bar's device list: Tab and Shift+Tab go round its list and its refresh
        // button, the list stays open, its keys still move the highlight; Escape gives the focus
        // back to the device button.
        function test_tab_goes_round_a_device_list_data() {
            return [
                { tag: "microphone", opener: "ControlBarMicButton", rows: "mic_options" },
                { tag: "speaker", opener: "ControlBarSpeakerButton", rows: "speaker_options" },
            ]
        }
        function test_tab_goes_round_a_device_list(data) {
            set_rows(data.rows, ["Off", "USB", "Headset", "Dock"])
            MainWindow.mic_index = 1
            MainWindow.speaker_index = 1
            MainWindow.audio_route_ready = true
            tab_to(data.opener)
            keyClick(Qt.Key_Space)
            tryVerify(() => find("DeviceListDialog") !== null, 1000, "the list opens")
            const list_keys = () => find("device_dialog_keys").activeFocus
            tryVerify(list_keys, 1000, "the list's keys take the focus")
            const refresh = () => find("DeviceListRefreshButton").focused
            for (const step of [
                     { key: Qt.Key_Tab, mods: Qt.NoModifier, on: refresh, what: "Tab reaches Refresh" },
                     { key: Qt.Key_Tab, mods: Qt.NoModifier, on: list_keys, what: "Tab goes back to the list" },
                     { key: Qt.Key_Backtab, mods: Qt.ShiftModifier, on: refresh, what: "Shift+Tab reaches Refresh" },
                     { key: Qt.Key_Backtab, mods: Qt.ShiftModifier, on: list_keys, what: "and back to the list" } ]) {
                keyClick(step.key, step.mods)
                tryVerify(step.on, 1000, step.what + ", not " + window.activeFocusItem)
                verify(Root.device_dialog.open, step.what + ": the list stays open")
            }
            compare(Root.device_dialog.highlight, 1)
            keyClick(Qt.Key_Down)
            compare(Root.device_dialog.highlight, 2, "the list's keys still move the highlight")
            keyClick(Qt.Key_Escape)
            verify(!Root.device_dialog.open)
            verify_focus_on(data.opener, "Escape gives the focus back to the device button")
            compare(MainWindow.current_page, 0)
        }

        // A device list used and closed leaves no claim on the focus: whatever rebuilds its opener
        // later (the ready panel shown again by a stop or by a start the program refused, the live
        // page built again by a page switch) or gives the focus back (the settings closed) leaves
        // the focus on the control the user acted on, and the next key acts there.
        function test_a_closed_device_list_claims_the_focus_no_more_data() {
            return [
                { tag: "stop, after the ready panel's speakers", opener: "ReadySpeakerField", then: "stop" },
                { tag: "stop, after the ready panel's microphone", opener: "ReadyMicField", then: "stop" },
                { tag: "stop, after a chosen speaker", opener: "ReadySpeakerField", chooses: true, then: "stop" },
                { tag: "a start refused for a sign-in, after the ready panel's speakers",
                  opener: "ReadySpeakerField", then: "refused start" },
                { tag: "the settings closed, after the ready panel's speakers", opener: "ReadySpeakerField",
                  then: "settings" },
                { tag: "a page switch, after the control bar's microphone", opener: "ControlBarMicButton",
                  then: "page switch" },
                { tag: "the settings closed, after the control bar's speakers", opener: "ControlBarSpeakerButton",
                  then: "settings" },
            ]
        }
        function test_a_closed_device_list_claims_the_focus_no_more(data) {
            MainWindow.signed_in = data.then !== "refused start"
            MainWindow.audio_route_ready = true
            MainWindow.mic_ready = true
            MainWindow.speaker_ready = true
            set_rows("mic_options", ["Off", "USB"])
            set_rows("speaker_options", ["System default", "Dock"])
            MainWindow.mic_index = 1
            MainWindow.speaker_index = 0
            // As the program answers a start it refuses for want of a sign-in.
            if (data.then === "refused start")
                Harness.set_effect("start_translation", args => {
                    MainWindow.translating = false
                    MainWindow.login_dialog_open = true
                })
            tab_to(data.opener)
            keyClick(Qt.Key_Return)
            tryVerify(() => Root.device_dialog.open && find("DeviceListDialog") !== null, 1000, "the list opens")
            if (data.chooses) {
                keyClick(Qt.Key_Down)
                keyClick(Qt.Key_Return)
            } else {
                keyClick(Qt.Key_Escape)
            }
            verify(!Root.device_dialog.open)
            verify_focus_on(data.opener, "the list closed")

            let acted = "LiveControlBarMainButton"
            if (data.then === "stop") {
                tab_to(acted)
                keyClick(Qt.Key_Return)
                verify(MainWindow.translating, "Return starts")
                tryVerify(() => find("ReadyPanel") === null, 1000, "the session replaces the ready panel")
                keyClick(Qt.Key_Return)
                verify(!MainWindow.translating, "Return stops")
                tryVerify(() => find("ReadyPanel") !== null, 1000, "the ready panel is back")
                verify_focus_on(acted, "after the stop")
                keyClick(Qt.Key_Return)
                compare(Harness.count("start_translation"), 2, "the next Return starts again")
                verify(!Root.device_dialog.open, "and opens no list")
            } else if (data.then === "refused start") {
                tab_to(acted)
                keyClick(Qt.Key_Return)
                compare(Harness.count("start_translation"), 1)
                verify_focus_on("GoogleContinueButton", "the sign-in opened by the refused start")
                keyClick(Qt.Key_Escape)
                verify(!MainWindow.login_dialog_open)
                verify_focus_on(acted, "the sign-in closed")
            } else if (data.then === "settings") {
                acted = "SettingsEntry"
                tab_to(acted)
                keyClick(Qt.Key_Return)
                verify_focus_on("SettingsCloseButton", "the settings opened")
                keyClick(Qt.Key_Escape)
                verify(!MainWindow.settings_open)
                verify_focus_on(acted, "the settings closed")
            } else {
                tab_to("HistoryEntry")
                keyClick(Qt.Key_Return)
                compare(MainWindow.current_page, 1)
                acted = "MeetingEntry"
                tab_to(acted)
                keyClick(Qt.Key_Return)
                compare(MainWindow.current_page, 0)
                tryVerify(() => find(data.opener) !== null, 1000, "the live page is back")
                verify_focus_on(acted, "after the page switch")
            }
            wait(50)
            verify_focus_on(acted, data.tag + ", a moment later")
        }

        // The start/stop button that holds the focus keeps it while it cannot act: a session the
        // sound server's loss ends (the button named for the server meanwhile), devices gone
        // before a start. It reads unavailable and takes no key meanwhile, and acts once it can
        // (the server back: "重新开始"); nothing of the window around it is said.
        function test_the_start_button_keeps_the_focus_while_it_cannot_act_data() {
            return [
                { tag: "the sound server lost in a session", running: true, server: true,
                  meanwhile: "声音服务未连接", then: "重新开始" },
                { tag: "the sound server lost in a session, English", english: true, running: true, server: true,
                  meanwhile: "No sound server", then: "Start again" },
                { tag: "the devices gone before a start", devices: true, meanwhile: "选择音频来源", then: "开始翻译" },
            ]
        }
        function test_the_start_button_keeps_the_focus_while_it_cannot_act(data) {
            MainWindow.english_ui = !!data.english
            MainWindow.signed_in = true
            MainWindow.audio_route_ready = true
            const name = "LiveControlBarMainButton"
            tab_to(name)
            if (data.running) {
                keyClick(Qt.Key_Return)
                verify(MainWindow.translating)
                MainWindow.session_status_code = 0
                MainWindow.session_live = true
            }
            const starts = Harness.count("start_translation")
            const spoken = []
            const note = text => spoken.push(text)
            Announcer.said.connect(note)
            // As the program writes the loss: the server first, then the session ended for it.
            if (data.server) {
                MainWindow.sound_server_reachable = false
                MainWindow.translating = false
                MainWindow.session_status_code = 2
                MainWindow.session_lost_sound_server = true
            } else {
                MainWindow.audio_route_ready = false
            }
            wait(50)
            const button = find(name)
            compare(button.text, data.meanwhile)
            verify_focus_on(name, "the button can no longer act")
            const node = Harness.accessible_nodes(button).find(entry => entry.role === "button")
            verify(!node.enabled, "it reads unavailable")
            verify(node.focused, "and says it holds the focus")
            keyClick(Qt.Key_Return)
            compare(Harness.count("start_translation"), starts, "Return acts on nothing meanwhile")
            const entries = ["ServiceButton", "MeetingEntry", "SettingsEntry"].map(entry => find(entry).text)
            verify(!spoken.some(text => entries.indexOf(text) >= 0), "a control around it was said: " + spoken)
            if (data.server)
                MainWindow.sound_server_reachable = true
            else
                MainWindow.audio_route_ready = true
            wait(50)
            compare(button.text, data.then)
            verify_focus_on(name, "the button can act again")
            verify(Harness.accessible_nodes(button).find(entry => entry.role === "button").enabled)
            keyClick(Qt.Key_Return)
            compare(Harness.count("start_translation"), starts + 1, "Return acts again")
            Announcer.said.disconnect(note)
        }

        // In the device lists of the control bar and of the settings, exactly one node says it is
        // focused whatever Tab and Shift+Tab did: the highlighted row while the list has the keys,
        // the button ("刷新", "完成") once Tab moved to it, and the row again when the focus comes
        // back to the list.
        function test_one_node_is_focused_in_a_device_list_data() {
            return [
                { tag: "control bar", open: () => {
                    tab_to("ControlBarMicButton")
                    keyClick(Qt.Key_Space)
                }, dialog: "DeviceListDialog" },
                { tag: "settings", open: () => {
                    MainWindow.settings_tab = 1
                    MainWindow.settings_open = true
                    tryVerify(() => find("SettingsWindow") !== null)
                    Root.device_dialog.open_select_form(true, false)
                }, dialog: "DeviceSelectDialog" },
            ]
        }
        function test_one_node_is_focused_in_a_device_list(data) {
            set_rows("mic_options", ["Off", "USB", "Headset", "Dock"])
            MainWindow.mic_index = 1
            MainWindow.audio_route_ready = true
            data.open()
            tryVerify(() => find(data.dialog) !== null && find("device_dialog_keys").activeFocus, 1000, "the list opens")
            const focused_nodes = () => Harness.accessible_tree(window).filter(node => node.shown && node.focused)
            const expect_one = (what) => {
                tryVerify(() => focused_nodes().length === 1, 1000, what + ": " + focused_nodes().length
                          + " nodes say they are focused: " + focused_nodes().map(node => node.role + " " + node.name))
                return focused_nodes()[0]
            }
            compare(expect_one("the list open").role, "list item")
            const seen = []
            for (const key of [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Backtab, Qt.Key_Backtab]) {
                keyClick(key, key === Qt.Key_Backtab ? Qt.ShiftModifier : Qt.NoModifier)
                const node = expect_one("after " + seen.length + " keys")
                const on_list = find("device_dialog_keys").activeFocus
                compare(node.role, on_list ? "list item" : "button", "the focused node is the focus's own")
                seen.push(node.name)
                verify(Root.device_dialog.open)
            }
            verify(seen.some(name => name === "刷新" || name === "完成"), "Tab reached a button: " + seen)
        }

        // Tab once round a page whose lists hold rows: at every stop exactly one shown node says
        // it is focused, a session row of History alone, not with the list around it; the same
        // for the caption lists, whose current caption speaks for their keys.
        function test_every_stop_round_a_page_with_lists_is_the_one_node_focused_data() {
            const caption = { source_text: "你好", translated_text: "hello", source_final: true, mine: true }
            return [
                { tag: "the live page's captions", rows: "transcript_rows", captions: [caption], translating: true,
                  reaches: ["我 你好 EN hello"] },
                { tag: "History's sessions and a record's captions", history: 2, rows: "record_rows",
                  captions: [{ source_text: "line", translated_text: "行", mine: true, time_text: "",
                               first_language: "", second_language: "", venue: false }],
                  reaches: ["Session 0, 14:00", "Session 1, 14:00", "我 line EN 行"] },
            ]
        }
        function test_every_stop_round_a_page_with_lists_is_the_one_node_focused(data) {
            MainWindow.signed_in = true
            set_rows(data.rows, data.captions)
            MainWindow.translating = !!data.translating
            if (data.history)
                open_history(data.history)
            const focused_nodes = () => Harness.accessible_tree(window).filter(node => node.shown && node.focused)
            const stops = []
            for (let i = 0; i < 40; ++i) {
                keyClick(Qt.Key_Tab)
                verify_one_control_focused(data.tag + ", after " + stops)
                const name = focused_nodes()[0].name
                if (stops.indexOf(name) >= 0)
                    break
                stops.push(name)
            }
            for (const name of data.reaches)
                verify(stops.indexOf(name) >= 0, "Tab reaches " + name + ": " + stops)
        }

        // A press on a control moves the keyboard focus to it: the next Tab goes on from there.
        function test_a_click_moves_the_focus_to_the_control() {
            MainWindow.signed_in = true
            tab_to("MeetingEntry")
            mouseClick(find("SettingsEntry"))
            verify(MainWindow.settings_open)
            verify_focus_on("SettingsCloseButton", "the settings opened by a click")
            keyClick(Qt.Key_Escape)
            verify_focus_on("SettingsEntry", "the focus comes back to the clicked entry")
            keyClick(Qt.Key_Tab)
            verify_focus_on("LanguageToggle", "Tab goes on from the clicked entry")
        }

        // ---- The focus outline is for keyboard focus alone ----

        // The focused control draws its outline (every control's outline follows this).
        function outline_shown() {
            const item = window.activeFocusItem
            return item !== null && item.shows_focus === true
        }

        // After the pointer alone, no outline shows, not even where the focus was given back (the
        // settings closed, a language picked, a page changed by the side bar); the next key shows
        // it on the control that then holds the focus.
        function test_no_outline_after_the_pointer_data() {
            return [
                { tag: "a side bar entry", click: ["HistoryEntry"], on: "HistoryEntry", page: 1 },
                { tag: "the meeting entry from the history", start_page: 1, click: ["MeetingEntry"], on: "MeetingEntry" },
                { tag: "the venue entry", click: ["VenueEntry"], on: "VenueEntry", page: 2 },
                { tag: "the settings closed by a click", click: ["SettingsEntry", "SettingsCloseButton"], on: "SettingsEntry" },
                { tag: "a language picked", click: ["LeftSelector", "LanguagePickerRow3"], on: "LeftSelector",
                  languages: true },
            ]
        }
        function test_no_outline_after_the_pointer(data) {
            MainWindow.signed_in = true
            if (data.languages)
                fill_meeting_languages()
            if (data.start_page !== undefined)
                MainWindow.current_page = data.start_page
            tryVerify(() => window.activeFocusItem !== null, 1000)
            for (const name of data.click) {
                tryVerify(() => find(name) !== null && find(name).visible, 1000, name)
                mouseClick(find(name))
            }
            if (data.page !== undefined)
                compare(MainWindow.current_page, data.page)
            verify_focus_on(data.on, data.tag)
            wait(0)
            verify(!outline_shown(), data.tag + ": no outline after the pointer")
            keyClick(Qt.Key_Tab)
            verify_one_control_focused("Tab")
            verify(outline_shown(), "the keyboard shows the outline on " + window.activeFocusItem)
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify_focus_on(data.on, "Shift+Tab back")
            verify(outline_shown(), "and on the control it came back to")
        }

        // At start the window's first control holds the focus, which a screen reader reads; it
        // shows no outline until the keyboard is used.
        function test_the_window_starts_with_its_first_control_focused() {
            verify_focus_on("MeetingEntry", "at start")
            const node = Harness.accessible_nodes(find("MeetingEntry"))[0]
            verify(node.focused, "the entry says it is focused")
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
