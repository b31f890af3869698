pragma Singleton
import QtQuick
import Zorvel.Ui

// The interface-only state of the main window's root and the functions that the pages and
// overlays call. The state lives in one object per overlay (the service picker, the language
// picker, the device lists, the voice option list, the key dialog) and in the objects of what
// the pages share (the current page's mirrors, the language bar's layout, the shared texts);
// the root holds them, names their properties and functions under the names the window uses,
// and keeps what spans them: the one-flag overlays, start/stop and Escape.
// The application never touches this state; it reaches the interface only through MainWindow.
//
// Main.qml puts everything back to its start values when it is built (reset), installs the
// initial bindings of the public properties (install_initial_bindings) and owns the elements:
// the key scopes, the overlays, the hidden measuring elements and the change handlers.
//
// The objects are components of this folder, not singletons, and import only the facade's
// module: the root re-exports their properties as aliases (an alias reaches only into objects
// of its own file), and a file that imports Zorvel.Ui waits for every singleton of it, the root
// among them ("Cyclic dependency detected"). What they need of the rest is bound here.
QtObject {
    id: state

    // ---- Keyboard focus ---------------------------------------------------------------
    // Asks Main.qml to move keyboard focus to one of its key scopes: "window_keys",
    // "service_picker_keys", "language_picker_keys", "device_dialog_keys" or "option_list_keys".
    signal focus_requested(string scope)

    // ---- The objects ------------------------------------------------------------------
    readonly property ListRows rows: ListRows {}
    readonly property InterfaceTexts texts: InterfaceTexts {
        id: texts_state
        tr: Tr
        translator: UiTranslator
    }
    readonly property CurrentPage page: CurrentPage {
        id: page_state
        tr: Tr
        translator: UiTranslator
    }
    readonly property LanguageBarLayout language_bar: LanguageBarLayout {
        id: bar_state
        page_session_running: page_state.session_running
        language_picker_side: language_state.side
    }
    readonly property ServicePickerState service_picker: ServicePickerState { id: service_state }
    readonly property LanguagePickerState language_picker: LanguagePickerState {
        id: language_state
        venue_page: page_state.venue_page
        page_session_running: page_state.session_running
        onFocus_requested: scope => state.focus_requested(scope)
    }
    readonly property DeviceDialogState device_dialog: DeviceDialogState {
        id: device_state
        venue_page: page_state.venue_page
    }
    readonly property OptionListState option_list: OptionListState {
        id: option_state
        window_height: state.window_height
        meeting_voice_provider: page_state.meeting_voice_provider
        hosted_qwen_voice_index: page_state.hosted_qwen_voice_index
    }
    readonly property ApiKeyDialogState api_key_dialog: ApiKeyDialogState {
        id: api_key_state
        tr: Tr
        venue_page: page_state.venue_page
    }

    // ---- Window geometry and measured widths (written by Main.qml) --------------------
    property alias window_width: bar_state.window_width
    property real window_height: 780
    property alias service_label_width: bar_state.service_label_width
    property alias source_field_width: bar_state.source_field_width
    property alias target_field_width: bar_state.target_field_width
    property alias header_end_width: bar_state.header_end_width
    property alias service_chip_natural_width: bar_state.service_chip_natural_width
    property alias header_room: bar_state.header_room
    property alias service_chip_width: bar_state.service_chip_width
    property alias language_fields_room: bar_state.language_fields_room
    property alias source_field_shown_width: bar_state.source_field_shown_width
    property alias target_field_shown_width: bar_state.target_field_shown_width
    property alias their_language_chip_x: bar_state.their_language_chip_x
    property alias language_picker_x: bar_state.language_picker_x

    // ---- Service picker ---------------------------------------------------------------
    property alias service_picker_open: service_state.open
    property alias service_picker_venue: service_state.venue
    property alias service_picker_anchored: service_state.anchored
    property alias service_picker_highlight: service_state.highlight
    property alias service_picker_anchor: service_state.anchor

    // ---- Language picker --------------------------------------------------------------
    property alias language_picker_open: language_state.open
    property alias language_picker_side: language_state.side
    property alias language_picker_venue: language_state.venue
    property alias language_picker_highlight: language_state.highlight
    property alias language_picker_scroll: language_state.scroll
    property alias language_picker_nav_pos: language_state.nav_pos
    property alias language_picker_nav_rows: language_state.nav_rows
    property alias language_picker_row_tops: language_state.row_tops
    property alias language_picker_venue_rows: language_state.venue_rows
    property alias language_picker_venue_current: language_state.venue_current

    // ---- Device dialogs ---------------------------------------------------------------
    property alias device_dialog_open: device_state.open
    property alias device_dialog_kind_set: device_state.kind_set
    property alias device_dialog_kind: device_state.kind
    property alias device_dialog_input: device_state.input
    property alias device_dialog_output: device_state.output
    property alias device_dialog_venue: device_state.venue
    property alias device_dialog_highlight: device_state.highlight
    property alias device_dialog_scroll: device_state.scroll
    property alias bar_mic_anchor: device_state.bar_mic_anchor
    property alias bar_speaker_anchor: device_state.bar_speaker_anchor
    property alias ready_mic_anchor: device_state.ready_mic_anchor
    property alias ready_speaker_anchor: device_state.ready_speaker_anchor
    property alias device_dialog_rows: device_state.rows
    property alias device_dialog_current: device_state.current
    property alias device_dialog_anchor_rect: device_state.anchor_rect
    property alias device_dialog_anchor_x: device_state.anchor_x
    property alias device_dialog_anchor_y: device_state.anchor_y
    property alias device_dialog_card_x: device_state.card_x
    property alias device_dialog_card_y: device_state.card_y
    property alias device_dialog_card_height: device_state.card_height

    // ---- Voice option list ------------------------------------------------------------
    property alias option_list_open: option_state.open
    property alias option_list_mode: option_state.mode
    property alias option_list_highlight: option_state.highlight
    property alias option_list_scroll: option_state.scroll
    property alias option_list_in_settings: option_state.in_settings
    property alias option_list_tab_back: option_state.tab_back
    property alias option_list_tab_moves: option_state.tab_moves
    property alias option_list_refocus: option_state.refocus
    property alias option_anchor_mode0: option_state.anchor_mode0
    property alias option_anchor_mode1: option_state.anchor_mode1
    property alias option_anchor_mode2: option_state.anchor_mode2
    property alias option_anchor_other: option_state.anchor_other
    property alias option_list_switch_rect: option_state.switch_rect
    property alias option_list_hosted: option_state.hosted
    property alias option_list_doubao: option_state.doubao
    property alias option_list_ids: option_state.ids
    property alias option_list_rows: option_state.rows
    property alias option_list_secondary: option_state.secondary
    property alias option_list_selected: option_state.selected
    property alias option_list_anchor: option_state.anchor
    property alias option_list_anchor_x: option_state.anchor_x
    property alias option_list_anchor_y: option_state.anchor_y
    property alias option_list_anchor_height: option_state.anchor_height
    property alias option_list_anchor_width: option_state.anchor_width

    // ---- Key dialog -------------------------------------------------------------------
    property alias api_key_dialog_venue: api_key_state.venue
    property alias api_key_dialog_key: api_key_state.key
    property alias api_key_dialog_error: api_key_state.error
    property alias api_key_dialog_provider: api_key_state.provider
    property alias workspace_error_text: api_key_state.workspace_error_text

    // ---- Other overlays ---------------------------------------------------------------
    property bool install_dialog_open: false
    property bool delete_dialog_open: false
    // A history search is on its way (the query is written, the list not yet rebuilt): the page
    // keeps its browser meanwhile instead of flashing the empty state.
    property bool history_search_running: false
    property int settings_open_menu: -1
    property int onboarding_step: 0
    property bool voice_library_opened: false

    // ---- Current-page mirrors: the venue session on the venue page, the meeting otherwise ----
    property alias venue_page: page_state.venue_page
    property alias live_page_shown: page_state.live_page_shown
    property alias page_session_running: page_state.session_running
    property alias page_devices_ready: page_state.devices_ready
    property alias page_session_live: page_state.session_live
    property alias page_connecting: page_state.connecting
    property alias page_session_failed: page_state.session_failed
    property alias page_elapsed_text: page_state.elapsed_text
    property alias page_message_text: page_state.message_text
    property alias start_ready: page_state.start_ready
    property alias page_caption_lines: page_state.caption_lines
    property alias page_caption_rows: page_state.caption_rows
    property alias page_latest_text: page_state.latest_text
    property alias page_voice_message: page_state.voice_message
    property alias page_input_index: page_state.input_index
    property alias page_input_label: page_state.input_label
    property alias page_input_level: page_state.input_level
    property alias page_mic_off: page_state.mic_off
    property alias page_input_options: page_state.input_options
    property alias page_input_ready: page_state.input_ready
    property alias page_input_title: page_state.input_title
    property alias page_output_index: page_state.output_index
    property alias page_output_label: page_state.output_label
    property alias page_output_options: page_state.output_options
    property alias page_output_ready: page_state.output_ready
    property alias page_output_title: page_state.output_title
    property alias page_source_language_name: page_state.source_language_name
    property alias page_target_language_name: page_state.target_language_name
    property alias page_source_caption: page_state.source_caption
    property alias page_target_caption: page_state.target_caption
    property alias page_provider_index: page_state.provider_index
    property alias page_provider_name: page_state.provider_name
    property alias service_label: page_state.service_label
    property alias page_service_name: page_state.service_name
    property alias meeting_voice_provider: page_state.meeting_voice_provider
    property alias page_voice_provider: page_state.voice_provider
    property alias hosted_qwen_voice_index: page_state.hosted_qwen_voice_index
    property alias voice_label_text: page_state.voice_label_text
    property alias page_lost_sound_server: page_state.lost_sound_server
    property alias sound_server_name: page_state.sound_server_name
    property alias page_lost_device: page_state.lost_device
    property alias lost_device_name: page_state.lost_device_name
    property alias page_lost_audio: page_state.lost_audio
    property alias failure_service_name: page_state.failure_service_name
    property alias failure_check_text: page_state.failure_check_text
    property alias sound_server_down: page_state.sound_server_down
    property alias sound_server_down_text: page_state.sound_server_down_text

    // ---- Shared texts -----------------------------------------------------------------
    readonly property var direction_codes: ["zh-en", "en-zh"]
    property alias listen_side_label: texts_state.listen_side_label
    property alias speak_side_label: texts_state.speak_side_label
    property alias chinese_language_label: texts_state.chinese_language_label
    property alias english_language_label: texts_state.english_language_label
    property alias account_message_shown: texts_state.account_message_shown
    property alias notice_text_shown: texts_state.notice_text_shown
    property alias login_dialog_message_shown: texts_state.login_dialog_message_shown
    property alias balance_detail_text_shown: texts_state.balance_detail_text_shown
    property alias balance_text_shown: texts_state.balance_text_shown
    property alias toast_display_text: texts_state.toast_display_text
    property alias gemini_model_name: texts_state.gemini_model_name
    property alias openai_model_name: texts_state.openai_model_name
    property alias doubao_model_name: texts_state.doubao_model_name
    property alias qwen_model_name: texts_state.qwen_model_name
    property alias sms_button_text: texts_state.sms_button_text

    // Every property above back to its start value (the window is being built).
    function reset() {
        service_state.reset()
        language_state.reset()
        device_state.reset()
        option_state.reset()
        install_dialog_open = false
        delete_dialog_open = false
        history_search_running = false
        settings_open_menu = -1
        api_key_state.reset()
        header_end_width = 0
        onboarding_step = 0
        voice_library_opened = false
    }

    function install_initial_bindings() { texts_state.install_initial_bindings() }

    // ---- Helpers ----------------------------------------------------------------------
    function to_int(value: real): int { return rows.to_int(value) }
    function wrap(value: real, count: real): int { return rows.wrap(value, count) }
    function row_count(model): int { return rows.row_count(model) }
    function row_at(model, index: int) { return rows.row_at(model, index) }
    function text_at(model, index: int): string { return rows.text_at(model, index) }
    function first_rows(model, count: int): var { return rows.first_rows(model, count) }
    function is_activation(key: int): bool { return rows.is_activation(key) }
    function shared_width(own: real, other: real, room: real): real { return bar_state.shared_width(own, other, room) }
    function native_name(row_index: int): string { return page_state.native_name(row_index) }

    // ---- The overlays' functions --------------------------------------------------------
    function service_picker_key(key: int): bool { return service_state.handle_key(key) }
    function activate_service_row(row: int) { service_state.activate_row(row) }
    function choose_provider(provider: int) { service_state.choose_provider(provider) }

    function open_language_picker(side: int) { language_state.open_for(side) }
    function show_venue_language_row() { language_state.show_venue_row() }
    function reset_language_picker_scroll() { language_state.reset_scroll() }
    function move_language_picker_selection(step: int) { language_state.move_selection(step) }
    function scroll_language_picker_to_selection() { language_state.scroll_to_selection() }
    function choose_language_row(row: int) { language_state.choose_row(row) }
    function language_picker_key(key: int): bool { return language_state.handle_key(key) }

    function open_device_dialog(input: bool, kind: int) { device_state.open_list(input, kind) }
    function open_device_select_form(input: bool, output: bool) { device_state.open_select_form(input, output) }
    function choose_device_row(row: int) { device_state.choose_row(row) }
    function device_dialog_key(key: int): bool { return device_state.handle_key(key) }

    function choose_voice_row(row: int) { option_state.choose_row(row) }
    function scroll_option_list_to_selection() { option_state.scroll_to_selection() }
    function option_list_key(key: int): bool { return option_state.handle_key(key) }

    function open_setup_prompt() { api_key_state.open_setup_prompt() }
    function open_sign_in() { api_key_state.open_sign_in() }
    function open_account_or_sign_in() { api_key_state.open_account_or_sign_in() }
    function validate_workspace_and_key() { api_key_state.validate_workspace_and_key() }

    // ---- What spans the overlays: the failure check, start/stop and Escape --------------

    // A lost venue device opens its own row's list on the page; the sound server the settings'
    // audio tab; the service the service tab.
    function open_failure_check() {
        if (lost_device_name !== "") {
            open_device_dialog(page_lost_device === 1, page_lost_device)
            return
        }
        MainWindow.settings_tab = page_lost_sound_server ? 1 : 0
        MainWindow.settings_open = true
    }

    // Control or Super with Return reaches the session only on a live page with nothing in the
    // way; otherwise the key goes on to the focused element.
    readonly property bool start_shortcut_enabled: live_page_shown
        && !(MainWindow.settings_open || MainWindow.show_onboarding || MainWindow.login_dialog_open
             || MainWindow.api_key_dialog_open || install_dialog_open || MainWindow.virtual_devices_installing
             || MainWindow.voice_library_open || MainWindow.voice_confirm_open)

    function start_shortcut() {
        if (venue_page) {
            toggle_session()
        } else if (MainWindow.translating) {
            MainWindow.translating = false
            MainWindow.notice_text = ""
            MainWindow.stop_translation()
        } else if (!MainWindow.audio_route_ready) {
            MainWindow.notice_text = Tr.pick("请检查音频设备", "Check audio devices")
        } else if (start_ready) {
            start_meeting_session()
        } else {
            open_setup_prompt()
        }
    }

    function start_meeting_session() {
        MainWindow.translating = true
        MainWindow.session_status_code = 1
        MainWindow.status_text = Tr.pick("正在连接", "Connecting")
        MainWindow.notice_text = ""
        MainWindow.start_translation()
    }

    // The start/stop action of the current page.
    function toggle_session() {
        service_picker_open = false
        language_picker_open = false
        device_dialog_open = false
        option_list_open = false
        if (venue_page) {
            if (MainWindow.venue_active)
                MainWindow.venue_stop()
            else if (!start_ready)
                open_setup_prompt()
            else
                MainWindow.venue_start()
        } else if (MainWindow.translating) {
            MainWindow.translating = false
            MainWindow.notice_text = ""
            MainWindow.stop_translation()
        } else if (!start_ready) {
            open_setup_prompt()
        } else {
            start_meeting_session()
        }
    }

    readonly property bool escape_enabled: MainWindow.login_dialog_open || MainWindow.voice_confirm_open
        || MainWindow.voice_create_open || MainWindow.reference_audio_open || MainWindow.voice_library_open
        || settings_open_menu >= 0 || delete_dialog_open || MainWindow.api_key_dialog_open || install_dialog_open
        || option_list_open || device_dialog_open || language_picker_open || service_picker_open
        || MainWindow.settings_open

    // Closes the topmost thing that Escape can close, one per press.
    function escape_pressed() {
        if (MainWindow.login_dialog_open) {
            if (MainWindow.login_dialog_mode === 0)
                MainWindow.cancel_sign_in()
            else
                MainWindow.cancel_binding()
            MainWindow.login_dialog_open = false
            MainWindow.login_dialog_mode = 0
        } else if (MainWindow.virtual_devices_installing) {
            // The progress overlay takes no key, and nothing under it closes meanwhile.
        } else if (MainWindow.voice_confirm_open) {
            MainWindow.voice_confirm_open = false
        } else if (MainWindow.voice_create_open) {
            MainWindow.voice_create_open = false
        } else if (MainWindow.reference_audio_open) {
            MainWindow.reference_audio_open = false
        } else if (MainWindow.voice_library_open) {
            MainWindow.voice_library_open = false
        } else if (settings_open_menu >= 0) {
            settings_open_menu = -1
        } else if (delete_dialog_open) {
            delete_dialog_open = false
        } else if (MainWindow.api_key_dialog_open) {
            MainWindow.api_key_dialog_open = false
            api_key_dialog_key = ""
            api_key_dialog_error = ""
        } else if (install_dialog_open) {
            install_dialog_open = false
        } else if (option_list_open) {
            option_list_open = false
        } else if (device_dialog_open) {
            device_dialog_open = false
        } else if (language_picker_open) {
            language_picker_open = false
        } else if (service_picker_open) {
            service_picker_open = false
        } else if (MainWindow.settings_open) {
            MainWindow.settings_open = false
        }
    }
}
