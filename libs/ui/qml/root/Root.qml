pragma Singleton
import QtQuick
import Zorvel.Ui

// The interface-only state of the main window's root and the functions that the pages and
// overlays call: which overlay is open, what it lists and highlights, the current-page mirrors
// that the live and venue pages share, and the start/stop, Escape and popup key handling.
// The application never touches this state; it reaches the interface only through MainWindow.
//
// Main.qml puts everything back to its start values when it is built (reset), installs the
// initial bindings of the public properties (install_initial_bindings) and owns the elements:
// the key scopes, the overlays, the hidden measuring elements and the change handlers.
QtObject {
    id: state

    // ---- Keyboard focus ---------------------------------------------------------------
    // Asks Main.qml to move keyboard focus to one of its key scopes: "window_keys",
    // "service_picker_keys", "language_picker_keys", "device_dialog_keys" or "option_list_keys".
    signal focus_requested(string scope)

    // ---- Window geometry and measured widths (written by Main.qml) --------------------
    property real window_width: 1180
    property real window_height: 780
    property real service_label_width: 0
    property real source_field_width: 0
    property real target_field_width: 0
    // What the language bar's right end takes (sign-in chip, status pill, their spacing and the
    // bar's right padding); written by the bar.
    property real header_end_width: 0

    // ---- Service picker ---------------------------------------------------------------
    property bool service_picker_open: false
    property bool service_picker_venue: false
    // Opened from the ready panel's service row (placed under it) rather than the language bar.
    property bool service_picker_anchored: false
    property int service_picker_highlight: 0

    // ---- Language picker --------------------------------------------------------------
    property bool language_picker_open: false
    property int language_picker_side: 0
    property bool language_picker_venue: false
    property int language_picker_highlight: 0
    property real language_picker_scroll: 0
    property int language_picker_nav_pos: 0

    // ---- Device dialogs ---------------------------------------------------------------
    property bool device_dialog_open: false
    property bool device_dialog_kind_set: false
    property int device_dialog_kind: 0
    property bool device_dialog_input: true
    property bool device_dialog_output: false
    property bool device_dialog_venue: false
    property int device_dialog_highlight: 0
    property real device_dialog_scroll: 0
    // Where the control bar's device buttons sit in the window (the device dialog opens there).
    property rect bar_mic_anchor
    property rect bar_speaker_anchor
    // Where the ready panel's microphone, speaker and service fields sit in the window.
    property rect ready_mic_anchor
    property rect ready_speaker_anchor
    property rect service_picker_anchor

    // ---- Voice option list ------------------------------------------------------------
    property bool option_list_open: false
    property int option_list_mode: 0
    property int option_list_highlight: 0
    property real option_list_scroll: 0
    property bool option_list_in_settings: false
    property bool option_list_tab_back: false
    property int option_list_tab_moves: 0
    property int option_list_refocus: 0
    // Anchors reported by the voice fields that open the list (x, y, width 32, height).
    property rect option_anchor_mode0
    property rect option_anchor_mode1
    property rect option_anchor_mode2
    property rect option_anchor_other
    // While the list of one settings voice field is open: the visible part of the other voice
    // field, where a click re-targets the list to that field and closes it (empty otherwise).
    property rect option_list_switch_rect

    // ---- Other overlays ---------------------------------------------------------------
    property bool install_dialog_open: false
    property bool delete_dialog_open: false
    // A history search is on its way (the query is written, the list not yet rebuilt): the page
    // keeps its browser meanwhile instead of flashing the empty state.
    property bool history_search_running: false
    property int settings_open_menu: -1
    property bool api_key_dialog_venue: false
    property string api_key_dialog_key: ""
    property string api_key_dialog_error: ""
    property int onboarding_step: 0
    property bool voice_library_opened: false

    readonly property string gemini_model_name: "Gemini 3.5 Live Translate"
    readonly property string openai_model_name: "OpenAI gpt-realtime-translate"

    // Every property above back to its start value (the window is being built).
    function reset() {
        service_picker_open = false
        service_picker_venue = false
        service_picker_anchored = false
        service_picker_highlight = 0
        language_picker_open = false
        language_picker_side = 0
        language_picker_venue = false
        language_picker_highlight = 0
        language_picker_scroll = 0
        language_picker_nav_pos = 0
        device_dialog_open = false
        device_dialog_kind_set = false
        device_dialog_kind = 0
        bar_mic_anchor = Qt.rect(0, 0, 0, 0)
        bar_speaker_anchor = Qt.rect(0, 0, 0, 0)
        ready_mic_anchor = Qt.rect(0, 0, 0, 0)
        ready_speaker_anchor = Qt.rect(0, 0, 0, 0)
        service_picker_anchor = Qt.rect(0, 0, 0, 0)
        device_dialog_input = true
        device_dialog_output = false
        device_dialog_venue = false
        device_dialog_highlight = 0
        device_dialog_scroll = 0
        option_list_open = false
        option_list_mode = 0
        option_list_highlight = 0
        option_list_scroll = 0
        option_list_in_settings = false
        option_list_tab_back = false
        option_list_tab_moves = 0
        option_list_refocus = 0
        option_anchor_mode0 = Qt.rect(0, 0, 0, 0)
        option_anchor_mode1 = Qt.rect(0, 0, 0, 0)
        option_anchor_mode2 = Qt.rect(0, 0, 0, 0)
        option_anchor_other = Qt.rect(0, 0, 0, 0)
        option_list_switch_rect = Qt.rect(0, 0, 0, 0)
        install_dialog_open = false
        delete_dialog_open = false
        history_search_running = false
        settings_open_menu = -1
        api_key_dialog_venue = false
        api_key_dialog_key = ""
        api_key_dialog_error = ""
        header_end_width = 0
        onboarding_step = 0
        voice_library_opened = false
    }

    // ---- Helpers ----------------------------------------------------------------------

    // A number computed in floating point, stored as a 32-bit integer: clamped, NaN gives 0.
    function to_int(value: real): int {
        if (isNaN(value))
            return 0
        return Math.max(-2147483648, Math.min(2147483647, Math.trunc(value)))
    }

    // (value mod count) made non-negative; NaN (an empty list) gives 0.
    function wrap(value: real, count: real): int {
        let r = value % count
        if (r < 0)
            r += Math.abs(count)
        return to_int(r)
    }

    // Rows of a list model (or of a plain array, as the empty caption list is).
    function row_count(model): int {
        if (!model)
            return 0
        return model.count !== undefined ? model.count : (model.length || 0)
    }

    // Row `index` of a list model, or undefined when the list or the row is missing.
    function row_at(model, index: int) {
        if (index < 0 || index >= row_count(model))
            return undefined
        return model.get ? model.get(index) : model[index]
    }

    function text_at(model, index: int): string {
        const row = row_at(model, index)
        return row === undefined || row === null ? "" : String(row)
    }

    // The texts of the first `count` rows of a list model (fewer when it is shorter).
    function first_rows(model, count: int): var {
        const rows = []
        for (let i = 0; i < Math.min(count, row_count(model)); ++i)
            rows.push(text_at(model, i))
        return rows
    }

    // ---- Derived choice state ---------------------------------------------------------

    readonly property bool venue_page: MainWindow.current_page === 2

    readonly property var device_dialog_rows: device_dialog_venue
        ? (device_dialog_input ? MainWindow.venue_input_options : MainWindow.venue_speaker_options)
        : (device_dialog_input ? MainWindow.mic_options
                               : device_dialog_output ? MainWindow.speaker_options : MainWindow.source_options)
    readonly property int device_dialog_current: device_dialog_venue
        ? (device_dialog_input ? MainWindow.venue_input_index : MainWindow.venue_speaker_index)
        : (device_dialog_input ? MainWindow.mic_index
                               : device_dialog_output ? MainWindow.speaker_index : MainWindow.source_index)

    readonly property int api_key_dialog_provider: api_key_dialog_venue ? MainWindow.venue_provider_index
                                                                        : MainWindow.provider_index

    // The service whose voices a meeting session speaks with: the hosted service runs every
    // session on Qwen, a personal key the chosen provider. The hosted service takes no saved
    // voice of the user's, so its rows are Qwen's fixed ones and a saved choice is not in force.
    readonly property int meeting_voice_provider: MainWindow.managed_mode ? 3 : MainWindow.provider_index
    readonly property int page_voice_provider: venue_page ? MainWindow.venue_provider_index : meeting_voice_provider
    readonly property int hosted_qwen_voice_index: MainWindow.qwen_voice_index < 7 ? MainWindow.qwen_voice_index : -1
    // The ready panel's meeting voice list while the hosted service translates.
    readonly property bool option_list_hosted: option_list_mode === 3 && MainWindow.managed_mode

    readonly property bool option_list_doubao: option_list_mode === 2
        || (option_list_mode === 0 && MainWindow.provider_index === 0)
        || (option_list_mode === 3 && meeting_voice_provider === 0)
    readonly property var option_list_ids: option_list_doubao ? MainWindow.doubao_voice_ids
        : option_list_hosted ? first_rows(MainWindow.qwen_voice_ids, 7) : MainWindow.qwen_voice_ids
    readonly property var option_list_rows: option_list_mode === 4
        ? MainWindow.venue_voice_options
        : option_list_doubao ? MainWindow.doubao_voice_labels
        : option_list_hosted ? first_rows(MainWindow.qwen_voice_labels, 7) : MainWindow.qwen_voice_labels
    readonly property bool option_list_secondary: option_list_in_settings || option_list_mode > 2
    readonly property int option_list_selected: option_list_mode === 4
        ? MainWindow.venue_voice_index
        : option_list_doubao ? MainWindow.doubao_voice_index
        : option_list_hosted ? hosted_qwen_voice_index : MainWindow.qwen_voice_index
    readonly property rect option_list_anchor: option_list_mode === 0 ? option_anchor_mode0
        : option_list_mode === 1 ? option_anchor_mode1
        : (option_list_mode === 2 || option_list_mode < 0) ? option_anchor_mode2
        : option_anchor_other
    readonly property real option_list_anchor_x: option_list_anchor.x
    readonly property real option_list_anchor_y: option_list_anchor.y
    readonly property real option_list_anchor_height: option_list_anchor.height
    readonly property real option_list_anchor_width: option_list_anchor.width

    // The meeting side's navigation rows and row tops come from the language lists.
    readonly property var language_picker_nav_rows: language_picker_side === 0 ? MainWindow.meeting_source_choice_rows
                                                                               : MainWindow.meeting_target_choice_rows
    readonly property var language_picker_row_tops: MainWindow.meeting_language_row_offsets
    readonly property var language_picker_venue_rows: language_picker_side === 0
        ? MainWindow.venue_source_language_options : MainWindow.venue_target_language_options
    readonly property int language_picker_venue_current: language_picker_side === 0
        ? MainWindow.venue_source_language_index : MainWindow.venue_target_language_index

    // Geometry of the language bar's chips, from the hidden measuring elements. Where the window
    // is too narrow for their natural widths beside the bar's right end (10 px apart at least),
    // the service button gives way first, down to 120 px (its label elides), then the two
    // language fields share what is left (their texts elide).
    readonly property real service_chip_natural_width: service_label_width + (page_session_running ? 20 : 42)
    readonly property real header_room: window_width - 252 - 12 - 29 - 40 - 10 - header_end_width
    readonly property real service_chip_width: {
        const excess = service_chip_natural_width + source_field_width + target_field_width - header_room
        const least = Math.min(service_chip_natural_width, 120)
        return Math.max(least, service_chip_natural_width - Math.max(0, excess))
    }
    readonly property real language_fields_room: Math.max(0, header_room - service_chip_width)
    readonly property real source_field_shown_width: shared_width(source_field_width, target_field_width,
                                                                  language_fields_room)
    readonly property real target_field_shown_width: shared_width(target_field_width, source_field_width,
                                                                  language_fields_room)
    readonly property real their_language_chip_x: service_chip_width + 264 + 29 + source_field_shown_width + 40
    readonly property real language_picker_x: language_picker_side === 0 ? service_chip_width + 264 + 29
                                                                         : their_language_chip_x

    // The width of one of two cells of natural widths `own` and `other` that share `room`: the
    // natural width while both fit, else half the room, or what the other leaves when the
    // other needs less than half.
    function shared_width(own: real, other: real, room: real): real {
        if (own + other <= room || own <= room / 2)
            return own
        return other < room / 2 ? room - other : room / 2
    }

    readonly property var direction_codes: ["zh-en", "en-zh"]

    // ---- Derived texts ----------------------------------------------------------------

    readonly property string listen_side_label: Tr.pick("我听", "What I hear")
    readonly property string speak_side_label: Tr.pick("我说", "What I say")
    readonly property string chinese_language_label: MainWindow.english_ui ? "中文 · Chinese" : "中文"
    readonly property string english_language_label: MainWindow.english_ui ? "English" : "English · 英语"

    readonly property string voice_label_text: {
        // The fallback rows follow the interface language.
        const english = MainWindow.english_ui
        function chosen(options, index) {
            if (index < 0)
                return english ? "The saved voice is unavailable; choose another voice"
                               : "已保存的音色不可用，请重新选择"
            return state.text_at(options, index)
        }
        if (venue_page)
            return chosen(MainWindow.venue_voice_options, MainWindow.venue_voice_index)
        if (meeting_voice_provider === 0)
            return chosen(MainWindow.doubao_voice_labels, MainWindow.doubao_voice_index)
        if (meeting_voice_provider === 3)
            return chosen(MainWindow.qwen_voice_labels,
                          MainWindow.managed_mode ? hosted_qwen_voice_index : MainWindow.qwen_voice_index)
        return Tr.pick("服务默认音色", "Service default voice")
    }

    readonly property string account_message_shown: UiTranslator.tr(MainWindow.account_message)
    readonly property string notice_text_shown: UiTranslator.tr(MainWindow.notice_text)
    readonly property string login_dialog_message_shown: UiTranslator.tr(MainWindow.login_dialog_message)
    readonly property string balance_detail_text_shown: UiTranslator.tr(MainWindow.balance_detail_text)
    readonly property string balance_text_shown: UiTranslator.tr(MainWindow.balance_text)

    // A toast may say several things at once, one line each (failed saves of several files):
    // each line is translated on its own.
    readonly property string toast_display_text: MainWindow.toast_text !== ""
        ? MainWindow.toast_text.split("\n").map(line => UiTranslator.tr(line)).join("\n")
        : (MainWindow.current_page === 1 && MainWindow.record_notice !== "" ? UiTranslator.tr(MainWindow.record_notice) : "")

    readonly property string workspace_error_text: MainWindow.workspace_mode === 1
        ? Tr.pick("业务空间 ID 或北京 API URL 无效", "Invalid workspace ID or Beijing API URL")
        : MainWindow.workspace_mode === 2
          ? Tr.pick("业务空间保存失败，请重新保存", "Workspace not saved. Please try again.")
          : ""

    readonly property string page_provider_name: {
        const names = [Tr.pick("豆包同声传译", "Doubao Interpreter"), "Gemini Live", "OpenAI Realtime",
                       Tr.pick("千问 Live", "Qwen Live")]
        const index = page_provider_index
        return index >= 0 && index < names.length ? names[index] : ""
    }
    readonly property string service_label: !MainWindow.managed_mode && MainWindow.signed_in
        ? page_provider_name : Tr.pick("Zorvel 服务 · 自动", "Zorvel service · Automatic")
    readonly property string page_service_name: !MainWindow.managed_mode && MainWindow.signed_in
        ? page_provider_name : Tr.pick("Zorvel 服务", "Zorvel service")
    // What a failed meeting session could not reach: the system sound server when it went away
    // during the session, otherwise the translation service.
    readonly property bool page_lost_sound_server: !venue_page && MainWindow.session_lost_sound_server
    readonly property string sound_server_name: Tr.pick("系统声音服务", "the system sound server")
    // The device a failed venue session lost (0 none, 1 the capture device, 2 the speaker) and its
    // row's title, which the banner names instead of the translation service.
    readonly property int page_lost_device: venue_page && page_session_failed ? MainWindow.venue_lost_device : 0
    readonly property string lost_device_name: page_lost_device === 1 ? page_input_title
                                             : page_lost_device === 2 ? page_output_title : ""
    readonly property bool page_lost_audio: page_lost_sound_server || lost_device_name !== ""
    readonly property string failure_service_name: page_lost_sound_server ? sound_server_name
                                                 : lost_device_name !== "" ? lost_device_name : page_service_name
    // What the failure banner's second action checks: the audio devices after the sound server
    // or a venue device went away, otherwise the translation service and its key.
    readonly property string failure_check_text: page_lost_audio ? Tr.pick("检查音频设备", "Check audio devices")
                                                                 : Tr.pick("检查服务与密钥", "Check service and key")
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
    // What the device rows and the virtual-device cards say while the sound server is gone.
    readonly property bool sound_server_down: !MainWindow.sound_server_reachable
    readonly property string sound_server_down_text: Tr.pick("系统声音服务无法连接", "System sound server not reachable")

    readonly property string doubao_model_name: Tr.pick("豆包同声传译 2.0", "Doubao Simultaneous Interpretation 2.0")
    readonly property string qwen_model_name: Tr.pick("千问 qwen3.8-livetranslate", "Qwen qwen3.8-livetranslate")

    readonly property string sms_button_text: MainWindow.sms_resend_seconds < 1
        ? Tr.pick("获取验证码", "Send code")
        : Tr.pick("重新获取", "Resend") + " (" + MainWindow.sms_resend_seconds + "s)"

    readonly property bool live_page_shown: MainWindow.current_page === 0 || MainWindow.current_page === 2

    // ---- Current-page mirrors: the venue session on the venue page, the meeting otherwise ----

    readonly property bool page_session_running: venue_page ? MainWindow.venue_active : MainWindow.translating
    readonly property bool page_devices_ready: venue_page
        ? MainWindow.venue_input_available && MainWindow.venue_speaker_available
        : MainWindow.audio_route_ready
    readonly property bool page_session_live: venue_page ? MainWindow.venue_active && MainWindow.venue_state !== 1
                                                         : MainWindow.session_live
    // The meeting session's state is read from its code, never from the status line's words.
    readonly property bool page_connecting: venue_page ? MainWindow.venue_state === 1
                                                       : MainWindow.session_status_code === 1
    readonly property bool page_session_failed: venue_page
        ? MainWindow.venue_state === 5
        : MainWindow.session_status_code === 2 || MainWindow.session_status_code === 3
    readonly property string page_elapsed_text: venue_page ? MainWindow.venue_elapsed_text : MainWindow.elapsed_text
    readonly property string page_message_text: venue_page ? UiTranslator.tr(MainWindow.venue_message) : notice_text_shown
    readonly property int page_input_index: venue_page ? MainWindow.venue_input_index : MainWindow.mic_index
    readonly property string page_input_label: venue_page ? MainWindow.venue_input_label
                                                          : MainWindow.virtual_mic_endpoint_text
    readonly property real page_input_level: venue_page ? MainWindow.venue_level : MainWindow.mic_level
    readonly property bool page_mic_off: !venue_page && MainWindow.mic_index === 0
    readonly property var page_input_options: venue_page ? MainWindow.venue_input_options : MainWindow.mic_options
    readonly property bool page_input_ready: venue_page ? MainWindow.venue_input_available : MainWindow.mic_ready
    readonly property string page_input_title: venue_page ? Tr.pick("采集设备", "Capture device")
                                                          : Tr.pick("我的麦克风", "My microphone")
    readonly property bool start_ready: MainWindow.managed_mode
        || (venue_page ? MainWindow.venue_key_configured : MainWindow.api_key_configured)
    readonly property var page_caption_lines: venue_page ? MainWindow.venue_rows_b : MainWindow.transcript_lines
    // The caption rows of the running (or just failed) session, else a new empty list.
    readonly property var page_caption_rows: venue_page
        ? (MainWindow.venue_active && MainWindow.venue_session_visible ? MainWindow.venue_rows : [])
        : (MainWindow.translating || page_session_failed ? MainWindow.transcript_rows : [])
    readonly property int page_output_index: venue_page ? MainWindow.venue_speaker_index : MainWindow.speaker_index
    readonly property string page_output_label: venue_page ? MainWindow.venue_speaker_label
                                                           : MainWindow.meeting_bus_endpoint_text
    readonly property var page_output_options: venue_page ? MainWindow.venue_speaker_options
                                                          : MainWindow.speaker_options
    readonly property bool page_output_ready: venue_page ? MainWindow.venue_speaker_available
                                                         : MainWindow.speaker_ready
    readonly property string page_output_title: venue_page ? Tr.pick("播报扬声器", "Playback speaker")
                                                           : Tr.pick("我的扬声器", "My speakers")
    readonly property int page_provider_index: venue_page ? MainWindow.venue_provider_index : MainWindow.provider_index
    readonly property string page_source_language_name: {
        if (venue_page)
            return text_at(MainWindow.venue_source_language_options, MainWindow.venue_source_language_index)
        if (!MainWindow.meeting_languages_ready)
            return MainWindow.direction_index === 0 ? "中文" : "English"
        return native_name(MainWindow.meeting_source_index)
    }
    readonly property string page_target_language_name: {
        if (venue_page)
            return text_at(MainWindow.venue_target_language_options, MainWindow.venue_target_language_index)
        if (!MainWindow.meeting_languages_ready)
            return MainWindow.direction_index === 0 ? "English" : "中文"
        return native_name(MainWindow.language_index)
    }
    readonly property string page_source_caption: venue_page ? Tr.pick("输入", "Input") : Tr.pick("我说", "I speak")
    readonly property string page_target_caption: venue_page ? Tr.pick("输出", "Output") : Tr.pick("对方说", "They speak")
    readonly property string page_latest_text: venue_page ? MainWindow.venue_latest_text
                                                          : MainWindow.transcript_partial_text
    readonly property string page_voice_message: venue_page ? "" : UiTranslator.tr(MainWindow.voice_settings_message)

    function native_name(row_index: int): string {
        const row = row_at(MainWindow.meeting_language_options, row_index)
        return row ? row.name_native : ""
    }

    // ---- Start/stop and Escape (the shortcuts of Main.qml) ------------------------------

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

    // ---- Popup key tables (Qt key codes); each returns whether it took the key ---------

    function is_activation(key: int): bool {
        return key === Qt.Key_Return || key === Qt.Key_Enter || key === Qt.Key_Space
    }

    function service_picker_key(key: int): bool {
        if (key === Qt.Key_Escape) {
            service_picker_open = false
        } else if (key === Qt.Key_Up) {
            service_picker_highlight = wrap(service_picker_highlight + 5, 6)
        } else if (key === Qt.Key_Down) {
            service_picker_highlight = wrap(service_picker_highlight + 1, 6)
        } else if (is_activation(key)) {
            activate_service_row(service_picker_highlight)
            service_picker_open = false
        } else {
            return false
        }
        return true
    }

    // Rows 0-3: the providers; 4: the hosted service; 5: the settings entry.
    function activate_service_row(row: int) {
        if (row === 5) {
            MainWindow.settings_tab = 0
            MainWindow.settings_open = true
        } else if (row === 4) {
            if (!MainWindow.translating && !MainWindow.venue_active)
                MainWindow.service_mode_selected(true)
        } else {
            choose_provider(row)
        }
    }

    function language_picker_key(key: int): bool {
        if (key === Qt.Key_Escape)
            language_picker_open = false
        else if (key === Qt.Key_Up)
            move_language_picker_selection(-1)
        else if (key === Qt.Key_Down || key === Qt.Key_Tab)
            move_language_picker_selection(1)
        else if (key === Qt.Key_Backtab)
            move_language_picker_selection(-1)
        else if (is_activation(key))
            choose_language_row(language_picker_highlight)
        else
            return false
        return true
    }

    function option_list_key(key: int): bool {
        const rows = row_count(option_list_rows)
        if (key === Qt.Key_Escape) {
            option_list_open = false
        } else if (key === Qt.Key_Tab || key === Qt.Key_Backtab) {
            option_list_in_settings = false
            option_list_open = false
            option_list_tab_back = key === Qt.Key_Backtab
            option_list_tab_moves = to_int(option_list_tab_moves + 1)
        } else if (key === Qt.Key_Up) {
            option_list_highlight = wrap(rows + option_list_highlight - 1, rows)
            scroll_option_list_to_selection()
        } else if (key === Qt.Key_Down) {
            option_list_highlight = wrap(option_list_highlight + 1, rows)
            scroll_option_list_to_selection()
        } else if (is_activation(key)) {
            choose_voice_row(option_list_highlight)
        } else {
            return false
        }
        return true
    }

    // ---- Root functions -----------------------------------------------------------------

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

    // A device button opens the device list of its kind; a second press on the same button
    // closes it. Nothing opens on the venue page while its session runs.
    function open_device_dialog(input: bool, kind: int) {
        if (venue_page && MainWindow.venue_active)
            return
        device_dialog_venue = venue_page
        if (device_dialog_open && device_dialog_kind_set && device_dialog_kind === kind) {
            device_dialog_open = false
            return
        }
        device_dialog_input = input
        device_dialog_output = !input
        device_dialog_kind_set = true
        device_dialog_kind = kind
        if (device_dialog_venue)
            MainWindow.notify_venue_worker()
        else
            MainWindow.refresh_audio_devices()
        device_dialog_open = true
        device_dialog_highlight = device_dialog_current
        device_dialog_scroll = 0
    }

    // The settings window's device pickers open the centred select form: microphone
    // (input), translated-voice output (output) or the other side's audio (neither).
    function open_device_select_form(input: bool, output: bool) {
        device_dialog_input = input
        device_dialog_output = !input && output
        device_dialog_kind_set = false
        MainWindow.refresh_audio_devices()
        device_dialog_open = true
    }

    // Applies row `row` of the open device dialog's list for its kind and closes the dialog;
    // nothing happens (and the dialog stays) for a row outside the list or a venue device
    // while the venue session runs.
    function choose_device_row(row: int) {
        if (row < 0 || row >= row_count(device_dialog_rows))
            return
        if (device_dialog_venue) {
            if (MainWindow.venue_active)
                return
            MainWindow.venue_option_selected(device_dialog_input ? 0 : 1, row)
        } else if (device_dialog_input) {
            MainWindow.mic_index = row
            MainWindow.microphone_selected(row)
        } else if (device_dialog_output) {
            MainWindow.speaker_index = row
            MainWindow.output_device_selected(row)
        } else {
            MainWindow.source_index = row
            MainWindow.remote_source_selected(row)
        }
        device_dialog_open = false
    }

    // The device dialogs' keys: Escape closes, Up and Down move the highlight round the list,
    // Return and Space choose the highlighted row. Returns whether it took the key.
    function device_dialog_key(key: int): bool {
        const rows = row_count(device_dialog_rows)
        if (key === Qt.Key_Escape) {
            device_dialog_open = false
        } else if (key === Qt.Key_Up || key === Qt.Key_Down) {
            if (rows > 0)
                device_dialog_highlight = wrap(rows + device_dialog_highlight + (key === Qt.Key_Up ? -1 : 1), rows)
        } else if (is_activation(key)) {
            choose_device_row(device_dialog_highlight)
        } else {
            return false
        }
        return true
    }

    // Where the anchored device list opens: under the ready panel's microphone and speaker
    // fields (kinds 1 and 2), with its bottom edge 50 px above the bottom of the control bar's
    // input and output buttons (kinds 3 and 4); 520, 250 before any opening.
    readonly property rect device_dialog_anchor_rect: device_dialog_kind === 1 ? ready_mic_anchor
        : device_dialog_kind === 2 ? ready_speaker_anchor
        : device_dialog_kind === 3 ? bar_mic_anchor
        : device_dialog_kind === 4 ? bar_speaker_anchor : Qt.rect(0, 0, 0, 0)
    readonly property real device_dialog_anchor_x: device_dialog_kind >= 1 && device_dialog_kind <= 4
        ? device_dialog_anchor_rect.x : 520
    readonly property real device_dialog_anchor_y: device_dialog_kind === 1 || device_dialog_kind === 2
        ? device_dialog_anchor_rect.y + device_dialog_anchor_rect.height + 6
        : device_dialog_kind === 3 || device_dialog_kind === 4
          ? device_dialog_anchor_rect.y + device_dialog_anchor_rect.height - 50 : 250
    // The list card's last geometry, as the dialog reports it.
    property real device_dialog_card_x: 0
    property real device_dialog_card_y: 0
    property real device_dialog_card_height: 0

    // A session cannot start: sign in first, else enter the key of the current page's provider.
    function open_setup_prompt() {
        if (!MainWindow.signed_in) {
            open_sign_in()
            return
        }
        api_key_dialog_venue = venue_page
        MainWindow.api_key_dialog_workspace = MainWindow.workspace_id
        MainWindow.api_key_dialog_open = true
    }

    function open_sign_in() {
        MainWindow.login_dialog_mode = 0
        MainWindow.login_dialog_open = true
        MainWindow.fetch_login_methods()
    }

    function open_account_or_sign_in() {
        if (MainWindow.signed_in) {
            MainWindow.settings_tab = 3
            MainWindow.settings_open = true
            if (MainWindow.signed_in)
                MainWindow.sync_account_billing()
        } else {
            open_sign_in()
        }
    }

    // The save step of the key dialog and of the first-run wizard's key step.
    function validate_workspace_and_key() {
        if (!MainWindow.signed_in)
            return
        const provider = api_key_dialog_provider
        const key = api_key_dialog_key
        if (key === "" && provider !== 3)
            return
        if (key !== "" && TextCount.graphemes(key) < 12) {
            api_key_dialog_error = Tr.pick("密钥看起来不完整，请检查是否整段粘贴",
                                           "This key looks incomplete. Check that you pasted all of it.")
            return
        }
        if (provider === 3) {
            const typed = MainWindow.api_key_dialog_workspace
            const workspace = MainWindow.extract_workspace_id(typed)
            if (workspace === "" && typed !== "") {
                api_key_dialog_error = Tr.pick("请输入北京业务空间 ID 或完整 API URL",
                                               "Enter a Beijing workspace ID or a complete API URL")
                return
            }
            MainWindow.workspace_id_entered(workspace)
            if (MainWindow.workspace_mode !== 0) {
                api_key_dialog_error = workspace_error_text
                return
            }
            MainWindow.workspace_id = workspace
            MainWindow.api_key_dialog_workspace = MainWindow.workspace_id
        }
        if (key !== "")
            MainWindow.save_provider_key(provider, key)
        api_key_dialog_key = ""
        MainWindow.api_key_dialog_open = false
    }

    // provider: 0 Doubao, 1 Gemini, 2 OpenAI, 3 Qwen.
    function choose_provider(provider: int) {
        if (provider < 0 || provider > 3 || MainWindow.translating || MainWindow.venue_active || !MainWindow.signed_in)
            return
        if (service_picker_venue) {
            MainWindow.venue_option_selected(2, provider)
        } else {
            MainWindow.provider_index = provider
            MainWindow.provider_selected(provider)
        }
        service_picker_open = false
    }

    // A row of the voice list: fixed voices first (3 Doubao, 7 Qwen), then saved voices.
    function choose_voice_row(row: int) {
        if (row < 0 || row >= row_count(option_list_rows))
            return
        if (option_list_mode === 4) {
            if (MainWindow.venue_active)
                return
            MainWindow.venue_option_selected(5, row)
        } else {
            if (MainWindow.translating)
                return
            const doubao = option_list_doubao
            if (row >= (doubao ? 3 : 7)) {
                if (row < row_count(option_list_ids))
                    MainWindow.apply_voice_choice({ kind: doubao, id: text_at(option_list_ids, row) })
            } else if (doubao) {
                MainWindow.doubao_voice_index = row
                MainWindow.voice_option_selected(row)
            } else {
                MainWindow.qwen_voice_index = row
                MainWindow.voice_changed(row)
            }
        }
        option_list_open = false
    }

    // Keeps the highlighted voice row (40 px high) inside the list's visible height.
    function scroll_option_list_to_selection() {
        const visible = Math.min(window_height - 40, 420) - 14
        const y = option_list_highlight * 40
        if (y < -option_list_scroll)
            option_list_scroll = -y
        else if (y + 40 > visible - option_list_scroll)
            option_list_scroll = Math.min(visible - y - 40, 0)
    }

    // side 0: my language (venue page: the spoken language); 1: the other side's (the target).
    function open_language_picker(side: int) {
        if (page_session_running)
            return
        if (venue_page && side === 0 && row_count(MainWindow.venue_source_language_options) < 2)
            return
        language_picker_venue = venue_page
        if (language_picker_open && language_picker_side === side) {
            language_picker_open = false
            return
        }
        language_picker_side = side
        language_picker_open = true
        reset_language_picker_scroll()
    }

    // Venue lists: 40-px rows in a 460-px viewport.
    function show_venue_language_row() {
        const y = language_picker_highlight * 40
        if (y < -language_picker_scroll)
            language_picker_scroll = -y
        else if (y + 40 > 460 - language_picker_scroll)
            language_picker_scroll = Math.min(460 - y - 40, 0)
    }

    function reset_language_picker_scroll() {
        if (language_picker_venue) {
            language_picker_highlight = Math.max(language_picker_venue_current, 0)
            language_picker_scroll = 0
            show_venue_language_row()
        } else {
            if (MainWindow.meeting_languages_ready) {
                language_picker_highlight = language_picker_side === 0 ? MainWindow.meeting_source_index
                                                                       : MainWindow.language_index
                language_picker_nav_pos = language_picker_side === 0 ? MainWindow.meeting_source_choice_index
                                                                     : MainWindow.meeting_target_choice_index
            } else {
                language_picker_highlight = language_picker_side === 0 ? MainWindow.direction_index
                                                                       : 1 - MainWindow.direction_index
                language_picker_nav_pos = 0
            }
            language_picker_scroll = 0
            scroll_language_picker_to_selection()
        }
        focus_requested("language_picker_keys")
    }

    function move_language_picker_selection(step: int) {
        if (language_picker_venue) {
            const n = row_count(language_picker_venue_rows)
            if (n < 1)
                return
            language_picker_highlight = wrap(n + step + language_picker_highlight, n)
            show_venue_language_row()
        } else {
            const n = row_count(language_picker_nav_rows)
            if (n === 0)
                return
            language_picker_nav_pos = wrap(n + step + language_picker_nav_pos, n)
            const row = row_at(language_picker_nav_rows, language_picker_nav_pos)
            language_picker_highlight = row === undefined ? 0 : to_int(row)
            scroll_language_picker_to_selection()
        }
    }

    // Meeting lists: 55-px rows in a 520-px viewport, at the tops the language lists give.
    function scroll_language_picker_to_selection() {
        if (!MainWindow.meeting_languages_ready)
            return
        const top = row_at(language_picker_row_tops, language_picker_highlight)
        const y = top === undefined ? 0 : Number(top)
        if (y < -language_picker_scroll)
            language_picker_scroll = -y
        else if (y + 55 > 520 - language_picker_scroll)
            language_picker_scroll = Math.min(520 - y - 55, 0)
    }

    function choose_language_row(row: int) {
        if (language_picker_venue) {
            if (MainWindow.venue_active || row < 0 || row >= row_count(language_picker_venue_rows))
                return
            MainWindow.venue_option_selected(language_picker_side === 0 ? 3 : 4, row)
            language_picker_open = false
        } else {
            if (MainWindow.translating || row < 0 || row >= row_count(MainWindow.meeting_language_options))
                return
            const language = row_at(MainWindow.meeting_language_options, row)
            const allowed = language_picker_side === 0 ? language.source_row : language.target_row
            if (allowed < 0)
                return
            MainWindow.meeting_language_selected(language_picker_side, row)
            language_picker_open = false
        }
    }

    // ---- Initial bindings of public properties (until the application writes them) -----

    function install_initial_bindings() {
        MainWindow.status_text = Qt.binding(() => Tr.pick("准备就绪", "Ready"))
        MainWindow.virtual_mic_queue_text = Qt.binding(() => Tr.pick("虚拟麦待播：检测中", "Virtual mic queue: checking"))
        MainWindow.mic_status_text = Qt.binding(() => Tr.pick("正在检测麦克风", "Detecting microphones"))
        MainWindow.speaker_status_text = Qt.binding(() => Tr.pick("正在检测输出设备", "Detecting output devices"))
        MainWindow.mic_probe_text = Qt.binding(() => Tr.pick("等待麦克风输入", "Waiting for microphone input"))
        MainWindow.api_key_status_text = Qt.binding(() => Tr.pick("未配置密钥", "no key"))
        MainWindow.ui_font_family = Qt.binding(() => MainWindow.startup_done ? "Segoe UI" : "PingFang SC")

        MainWindow.mic_options.fallback = Qt.binding(() => [Tr.pick("关闭", "Close")])
        MainWindow.speaker_options.fallback = Qt.binding(() => [Tr.pick("系统默认", "System Default")])
        MainWindow.source_options.fallback = Qt.binding(
            () => [Tr.pick("关闭", "Close"), Tr.pick("系统声音（所有应用）", "System audio (all apps)")])
        MainWindow.provider_options.fallback = [false, false, false, false]

        const clone = () => Tr.pick("实时克隆输入声音", "Clone input voice in real time")
        MainWindow.doubao_voice_ids.fallback = ["", "zh_female_vv_uranus_bigtts", "zh_male_jingqiangkanye_emo_mars_bigtts"]
        MainWindow.doubao_voice_labels.fallback = Qt.binding(() => [
            clone(),
            Tr.pick("系统音色 · VV · 女声", "System · VV · Female"),
            Tr.pick("系统音色 · 京腔侃爷 · 男声", "System · Jingqiangkanye · Male"),
        ])
        MainWindow.qwen_voice_ids.fallback = ["Tina", "Serena", "Cindy", "Ethan", "Raymond", "Harvey", "@realtime"]
        MainWindow.qwen_voice_labels.fallback = Qt.binding(() => [
            Tr.pick("系统音色 · Tina · 甜美温暖", "System · Tina · Sweet, warm"),
            Tr.pick("系统音色 · Serena · 温柔", "System · Serena · Gentle"),
            Tr.pick("系统音色 · Cindy · 台湾口音", "System · Cindy · Taiwanese accent"),
            Tr.pick("系统音色 · Ethan · 阳光", "System · Ethan · Sunny"),
            Tr.pick("系统音色 · Raymond · 清亮", "System · Raymond · Clear"),
            Tr.pick("系统音色 · Harvey · 低沉温和", "System · Harvey · Deep, mild"),
            clone(),
        ])
    }
}
