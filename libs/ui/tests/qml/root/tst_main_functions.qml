import QtQuick
import QtTest
import Zorvel.Ui

// The root functions that the pages and overlays call: the key dialog's save step, voice,
// provider and language choices, the setup prompt and the session toggle.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "MainFunctions"
        when: windowShown

        function init() {
            Harness.reset()
            verify(createTemporaryObject(main_window, root) !== null)
            Harness.clear()
        }

        function set_rows(name, rows) {
            verify(Harness.write_rows(name, rows), name)
        }

        function repeat(text, times) {
            let out = ""
            for (let i = 0; i < times; ++i)
                out += text
            return out
        }

        // ---- validate_workspace_and_key ----

        function open_key_dialog(provider, key) {
            MainWindow.signed_in = true
            MainWindow.provider_index = provider
            MainWindow.api_key_dialog_open = true
            Root.api_key_dialog.key = key
            Harness.clear()
        }

        function test_key_length_counts_what_the_user_sees_data() {
            const e_acute = "e\u0301"                                // e + combining acute
            const family = "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}"  // three people joined by ZWJ
            const flag = "\u{1F1E8}\u{1F1F3}"                         // regional indicator pair
            return [
                { tag: "11 letters", key: repeat("a", 11), saved: false },
                { tag: "12 letters", key: repeat("a", 12), saved: true },
                { tag: "11 combining sequences", key: repeat(e_acute, 11), saved: false },
                { tag: "12 combining sequences", key: repeat(e_acute, 12), saved: true },
                { tag: "11 ZWJ sequences", key: repeat(family, 11), saved: false },
                { tag: "12 ZWJ sequences", key: repeat(family, 12), saved: true },
                { tag: "6 letters and 5 flags", key: "abcdef" + repeat(flag, 5), saved: false },
            ]
        }
        function test_key_length_counts_what_the_user_sees(data) {
            open_key_dialog(0, data.key)
            Root.api_key_dialog.validate_workspace_and_key()
            if (data.saved) {
                compare(Harness.names(), ["save_provider_key"])
                compare(Harness.last("save_provider_key").args, [0, data.key])
                verify(!MainWindow.api_key_dialog_open)
                compare(Root.api_key_dialog.key, "")
            } else {
                compare(Harness.names(), [])
                compare(Root.api_key_dialog.error, "密钥看起来不完整，请检查是否整段粘贴")
                verify(MainWindow.api_key_dialog_open, "the dialog stays open")
                compare(Root.api_key_dialog.key, data.key, "with the typed key kept")
            }
        }

        function test_incomplete_key_message_in_english() {
            MainWindow.english_ui = true
            open_key_dialog(1, "short")
            Root.api_key_dialog.validate_workspace_and_key()
            compare(Root.api_key_dialog.error, "This key looks incomplete. Check that you pasted all of it.")
        }

        function test_nothing_happens_signed_out_or_with_an_empty_key_data() {
            return [
                { tag: "signed out", signed_in: false, provider: 0, key: repeat("k", 20) },
                { tag: "empty key, not Qwen", signed_in: true, provider: 2, key: "" },
            ]
        }
        function test_nothing_happens_signed_out_or_with_an_empty_key(data) {
            open_key_dialog(data.provider, data.key)
            MainWindow.signed_in = data.signed_in
            Harness.clear()
            Root.api_key_dialog.validate_workspace_and_key()
            compare(Harness.names(), [])
            verify(MainWindow.api_key_dialog_open)
            compare(Root.api_key_dialog.error, "")
        }

        function test_qwen_workspace_outcomes_data() {
            const key = repeat("q", 16)
            return [
                { tag: "empty key and workspace clear the workspace", key: "", typed: "", extracted: "", mode: 0,
                  calls: ["extract_workspace_id", "workspace_id_entered"], entered: "", closed: true, error: "" },
                { tag: "workspace only", key: "", typed: "ws-1", extracted: "ws-1", mode: 0,
                  calls: ["extract_workspace_id", "workspace_id_entered"], entered: "ws-1", closed: true, error: "" },
                { tag: "key and workspace URL", key: key, typed: "https://x/api/ws-2", extracted: "ws-2", mode: 0,
                  calls: ["extract_workspace_id", "workspace_id_entered", "save_provider_key"], entered: "ws-2",
                  closed: true, error: "" },
                { tag: "unextractable workspace", key: key, typed: "not a workspace", extracted: "", mode: 0,
                  calls: ["extract_workspace_id"], closed: false, error: "请输入北京业务空间 ID 或完整 API URL" },
                { tag: "workspace refused", key: key, typed: "ws-3", extracted: "ws-3", mode: 1,
                  calls: ["extract_workspace_id", "workspace_id_entered"], entered: "ws-3", closed: false,
                  error: "业务空间 ID 或北京 API URL 无效" },
                { tag: "workspace not saved", key: key, typed: "ws-4", extracted: "ws-4", mode: 2,
                  calls: ["extract_workspace_id", "workspace_id_entered"], entered: "ws-4", closed: false,
                  error: "业务空间保存失败，请重新保存" },
            ]
        }
        function test_qwen_workspace_outcomes(data) {
            open_key_dialog(3, data.key)
            MainWindow.workspace_id = "old"
            MainWindow.api_key_dialog_workspace = data.typed
            MainWindow.workspace_mode = data.mode  // what the application's handler leaves behind
            Harness.set_result("extract_workspace_id", data.extracted)
            Harness.clear()
            Root.api_key_dialog.validate_workspace_and_key()
            compare(Harness.names(), data.calls)
            if (data.entered !== undefined)
                compare(Harness.last("workspace_id_entered").args, [data.entered])
            compare(!MainWindow.api_key_dialog_open, data.closed)
            compare(Root.api_key_dialog.error, data.error)
            if (data.closed) {
                compare(MainWindow.workspace_id, data.extracted)
                compare(MainWindow.api_key_dialog_workspace, data.extracted)
            } else {
                compare(MainWindow.workspace_id, "old")
            }
        }

        function test_the_venue_key_dialog_saves_for_the_venue_provider() {
            MainWindow.current_page = 2
            MainWindow.signed_in = true
            MainWindow.managed_mode = false
            MainWindow.venue_provider_index = 2
            MainWindow.provider_index = 0
            Root.toggle_session()
            verify(MainWindow.api_key_dialog_open)
            verify(Root.api_key_dialog.venue)
            Root.api_key_dialog.key = repeat("v", 12)
            Root.api_key_dialog.validate_workspace_and_key()
            compare(Harness.last("save_provider_key").args, [2, repeat("v", 12)])
        }

        // ---- choose_voice_row ----

        function fill_voices() {
            set_rows("qwen_voice_ids", ["Tina", "Serena", "Cindy", "Ethan", "Raymond", "Harvey", "@realtime", "mine-1"])
            set_rows("qwen_voice_labels", ["t", "s", "c", "e", "r", "h", "clone", "我的预先音色 · 一号", "beyond ids"])
            set_rows("doubao_voice_ids", ["", "vv", "kanye", "saved-1"])
            set_rows("doubao_voice_labels", ["clone", "vv", "kanye", "saved"])
        }

        function test_choose_voice_row_data() {
            return [
                { tag: "Qwen row 6 is still a fixed voice", provider: 3, row: 6, calls: ["voice_changed"], qwen: 6,
                  doubao: 0 },
                { tag: "Qwen row 7 is the first saved voice", provider: 3, row: 7, calls: ["apply_voice_choice"],
                  choice: { kind: false, id: "mine-1", confirmed: false }, qwen: 0, doubao: 0 },
                { tag: "Qwen row without an id applies nothing", provider: 3, row: 8, calls: [], qwen: 0, doubao: 0 },
                { tag: "Doubao row 2 is a fixed voice", provider: 0, row: 2, calls: ["voice_option_selected"], qwen: 0,
                  doubao: 2 },
                { tag: "Doubao row 3 is the first saved voice", provider: 0, row: 3, calls: ["apply_voice_choice"],
                  choice: { kind: true, id: "saved-1", confirmed: false }, qwen: 0, doubao: 0 },
            ]
        }
        function test_choose_voice_row(data) {
            fill_voices()
            MainWindow.provider_index = data.provider
            Root.option_list.open = true
            Harness.clear()
            Root.option_list.choose_row(data.row)
            compare(Harness.names(), data.calls)
            if (data.choice)
                compare(Harness.last("apply_voice_choice").args[0], data.choice)
            else if (data.calls.length > 0)
                compare(Harness.last(data.calls[0]).args, [data.row])
            compare(MainWindow.qwen_voice_index, data.qwen)
            compare(MainWindow.doubao_voice_index, data.doubao)
            verify(!Root.option_list.open)
        }

        function test_refused_voice_rows_keep_the_list_open_data() {
            return [
                { tag: "negative row", row: -1, translating: false },
                { tag: "past the end", row: 9, translating: false },
                { tag: "while translating", row: 1, translating: true },
            ]
        }
        function test_refused_voice_rows_keep_the_list_open(data) {
            fill_voices()
            MainWindow.provider_index = 3
            MainWindow.translating = data.translating
            Root.option_list.open = true
            Harness.clear()
            Root.option_list.choose_row(data.row)
            compare(Harness.names(), [])
            verify(Root.option_list.open)
        }

        function test_venue_voice_row() {
            set_rows("venue_voice_options", ["a", "b"])
            Root.option_list.mode = 4
            Root.option_list.open = true
            Harness.clear()
            Root.option_list.choose_row(1)
            compare(Harness.last("venue_option_selected").args, [5, 1])
            verify(!Root.option_list.open)
        }

        // ---- choose_provider ----

        function test_choose_provider_data() {
            return [
                { tag: "meeting provider", venue: false, provider: 3, signed_in: true,
                  calls: ["provider_selected"], index: 3 },
                { tag: "venue provider", venue: true, provider: 1, signed_in: true,
                  calls: ["venue_option_selected"], index: 0 },
                { tag: "hosted row is not a provider", venue: false, provider: 4, signed_in: true, calls: [], index: 0 },
                { tag: "signed out", venue: false, provider: 2, signed_in: false, calls: [], index: 0 },
            ]
        }
        function test_choose_provider(data) {
            MainWindow.signed_in = data.signed_in
            Root.service_picker.venue = data.venue
            Root.service_picker.open = true
            Harness.clear()
            Root.service_picker.choose_provider(data.provider)
            compare(Harness.names(), data.calls)
            compare(MainWindow.provider_index, data.index)
            compare(Root.service_picker.open, data.calls.length === 0)
            if (data.venue)
                compare(Harness.last("venue_option_selected").args, [2, data.provider])
        }

        // ---- Language picker ----

        function test_venue_language_picker_wraps() {
            MainWindow.current_page = 2
            set_rows("venue_source_language_options", ["中文", "English", "日本語"])
            MainWindow.venue_source_language_index = 0
            Root.language_picker.open_for(0)
            verify(Root.language_picker.open)
            verify(Root.language_picker.venue)
            compare(Root.language_picker.highlight, 0)
            Root.language_picker.move_selection(-1)
            compare(Root.language_picker.highlight, 2, "Up on the first row wraps to the last")
            Root.language_picker.move_selection(1)
            compare(Root.language_picker.highlight, 0)
            Root.language_picker.choose_row(1)
            compare(Harness.last("venue_option_selected").args, [3, 1])
            verify(!Root.language_picker.open)
        }

        function test_venue_spoken_language_needs_a_choice() {
            MainWindow.current_page = 2
            set_rows("venue_source_language_options", ["中文"])
            set_rows("venue_target_language_options", ["English"])
            Root.language_picker.open_for(0)
            verify(!Root.language_picker.open, "one spoken language: nothing to choose")
            Root.language_picker.open_for(1)
            verify(Root.language_picker.open, "the target language always opens")
            compare(Root.language_picker.side, 1)
            Root.language_picker.open_for(1)
            verify(!Root.language_picker.open, "the same side again closes it")
        }

        function test_no_language_picker_while_the_session_runs() {
            MainWindow.translating = true
            Root.language_picker.open_for(0)
            verify(!Root.language_picker.open)
        }

        function test_meeting_picker_scrolls_the_highlight_into_view() {
            const tops = []
            for (let i = 0; i < 20; ++i)
                tops.push(i * 55)
            set_rows("meeting_language_row_offsets", tops)
            MainWindow.meeting_source_index = 15
            MainWindow.meeting_languages_ready = true
            Root.language_picker.open_for(0)
            compare(Root.language_picker.highlight, 15)
            compare(Root.language_picker.scroll, 520 - 15 * 55 - 55)
        }

        // ---- Setup prompt and session toggle ----

        function test_setup_prompt_data() {
            return [
                { tag: "signed out", signed_in: false, page: 0, login: true, key_dialog: false, venue: false },
                { tag: "live page", signed_in: true, page: 0, login: false, key_dialog: true, venue: false },
                { tag: "venue page", signed_in: true, page: 2, login: false, key_dialog: true, venue: true },
            ]
        }
        function test_setup_prompt(data) {
            MainWindow.current_page = data.page
            MainWindow.managed_mode = false
            MainWindow.signed_in = data.signed_in
            MainWindow.workspace_id = "ws-saved"
            MainWindow.login_dialog_mode = 2
            Harness.clear()
            Root.toggle_session()
            compare(MainWindow.login_dialog_open, data.login)
            compare(MainWindow.api_key_dialog_open, data.key_dialog)
            compare(Root.api_key_dialog.venue, data.venue)
            if (data.login) {
                compare(MainWindow.login_dialog_mode, 0)
                compare(Harness.names(), ["fetch_login_methods"])
            } else {
                compare(MainWindow.api_key_dialog_workspace, "ws-saved")
            }
        }

        function test_toggle_session_closes_the_choice_overlays_first() {
            Harness.probe = (() => [Root.service_picker.open, Root.language_picker.open, Root.device_dialog.open,
                                     Root.option_list.open])
            Root.service_picker.open = true
            Root.language_picker.open = true
            Root.device_dialog.open = true
            Root.option_list.open = true
            Root.toggle_session()
            const call = Harness.last("start_translation")
            compare(call.probe, [false, false, false, false])
            compare(call.state.translating, true)
            compare(call.state.session_status_code, 1)
            compare(call.state.status_text, "正在连接")
            Root.toggle_session()
            compare(Harness.last("stop_translation").state.translating, false)
        }

        function test_toggle_session_on_the_venue_page_data() {
            return [
                { tag: "stops a running session", active: true, call: "venue_stop" },
                { tag: "starts", active: false, call: "venue_start" },
            ]
        }
        function test_toggle_session_on_the_venue_page(data) {
            MainWindow.current_page = 2
            MainWindow.venue_active = data.active
            Harness.clear()
            Root.toggle_session()
            compare(Harness.names(), [data.call])
        }

        function test_account_button() {
            Root.api_key_dialog.open_account_or_sign_in()
            verify(MainWindow.login_dialog_open)
            MainWindow.login_dialog_open = false
            MainWindow.signed_in = true
            Harness.clear()
            Root.api_key_dialog.open_account_or_sign_in()
            verify(MainWindow.settings_open)
            compare(MainWindow.settings_tab, 3)
            compare(Harness.names(), ["sync_account_billing"])
        }
    }
}
