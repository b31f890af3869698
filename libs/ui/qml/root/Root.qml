pragma Singleton
import QtQuick
import Zorvel.Ui

// The interface-only state of the main window's root and the functions that the pages and
// overlays call. The state lives in one object per overlay (the service picker, the language
// picker, the device lists, the voice option list, the key dialog) and in the objects of what
// the pages share (the current page's mirrors, the language bar's layout, the shared texts);
// the root holds them, and callers reach each value and function in the object that owns it
// (Root.device_dialog.open, Root.page.session_running, Root.rows.row_count). The root keeps what
// spans them: the one-flag overlays, start/stop and Escape.
// The application never touches this state; it reaches the interface only through MainWindow.
//
// Main.qml puts everything back to its start values when it is built (reset), installs the
// initial bindings of the public properties (install_initial_bindings) and owns the elements:
// the key scopes, the overlays, the hidden measuring elements and the change handlers.
//
// The objects are components of this folder, not singletons, and import only the facade's
// module: a file that imports Zorvel.Ui waits for every singleton of it, the root among them
// ("Cyclic dependency detected"). What they need of the rest is bound here.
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

    // ---- Window size (written by Main.qml) ----------------------------------------------
    property real window_width: 1180
    property real window_height: 780

    // ---- Other overlays ---------------------------------------------------------------
    property bool install_dialog_open: false
    property bool delete_dialog_open: false
    // A history search is on its way (the query is written, the list not yet rebuilt): the page
    // keeps its browser meanwhile instead of flashing the empty state.
    property bool history_search_running: false
    property int settings_open_menu: -1
    property int onboarding_step: 0
    property bool voice_library_opened: false

    // ---- Shared texts -----------------------------------------------------------------
    readonly property var direction_codes: ["zh-en", "en-zh"]

    // Every property above back to its start value (the window is being built). The language
    // bar's measures are the bar's own: it writes them as it is built, before this runs.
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
        onboarding_step = 0
        voice_library_opened = false
    }

    function install_initial_bindings() { texts_state.install_initial_bindings() }

    // ---- What spans the overlays: the failure check, start/stop and Escape --------------

    // A lost venue device opens its own row's list on the page; the sound server the settings'
    // audio tab; the service the service tab.
    function open_failure_check() {
        if (page_state.lost_device_name !== "") {
            device_state.open_list(page_state.lost_device === 1, page_state.lost_device)
            return
        }
        MainWindow.settings_tab = page_state.lost_sound_server ? 1 : 0
        MainWindow.settings_open = true
    }

    // Control or Super with Return reaches the session only on a live page with nothing in the
    // way; otherwise the key goes on to the focused element.
    readonly property bool start_shortcut_enabled: page_state.live_page_shown
        && !(MainWindow.settings_open || MainWindow.show_onboarding || MainWindow.login_dialog_open
             || MainWindow.api_key_dialog_open || install_dialog_open || MainWindow.virtual_devices_installing
             || MainWindow.voice_library_open || MainWindow.voice_confirm_open)

    function start_shortcut() {
        if (page_state.venue_page) {
            toggle_session()
        } else if (MainWindow.translating) {
            MainWindow.translating = false
            MainWindow.notice_text = ""
            MainWindow.stop_translation()
        } else if (!MainWindow.audio_route_ready) {
            MainWindow.notice_text = Tr.pick("请检查音频设备", "Check audio devices")
        } else if (page_state.start_ready) {
            start_meeting_session()
        } else {
            api_key_state.open_setup_prompt()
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
        service_state.open = false
        language_state.open = false
        device_state.open = false
        option_state.open = false
        if (page_state.venue_page) {
            if (MainWindow.venue_active)
                MainWindow.venue_stop()
            else if (!page_state.start_ready)
                api_key_state.open_setup_prompt()
            else
                MainWindow.venue_start()
        } else if (MainWindow.translating) {
            MainWindow.translating = false
            MainWindow.notice_text = ""
            MainWindow.stop_translation()
        } else if (!page_state.start_ready) {
            api_key_state.open_setup_prompt()
        } else {
            start_meeting_session()
        }
    }

    readonly property bool escape_enabled: MainWindow.login_dialog_open || MainWindow.voice_confirm_open
        || MainWindow.voice_create_open || MainWindow.reference_audio_open || MainWindow.voice_library_open
        || settings_open_menu >= 0 || delete_dialog_open || MainWindow.api_key_dialog_open || install_dialog_open
        || option_state.open || device_state.open || language_state.open || service_state.open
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
            api_key_state.key = ""
            api_key_state.error = ""
        } else if (install_dialog_open) {
            install_dialog_open = false
        } else if (option_state.open) {
            option_state.open = false
        } else if (device_state.open) {
            device_state.open = false
        } else if (language_state.open) {
            language_state.open = false
        } else if (service_state.open) {
            service_state.open = false
        } else if (MainWindow.settings_open) {
            MainWindow.settings_open = false
        }
    }
}
