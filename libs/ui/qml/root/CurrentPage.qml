import QtQml
import Zorvel.Ui.Facade

// What the live and venue pages share, read from the current page's session: the venue
// session on the venue page (2), the meeting otherwise. Also the voice and the service that
// page speaks with and what its failure banner names.
QtObject {
    id: page

    // The static texts and the run-time translation (bound by the root).
    property QtObject tr
    property QtObject translator

    readonly property ListRows rows: ListRows {}

    function pick(zh: string, en: string): string {
        return tr ? tr.pick(zh, en) : ""
    }
    function translated(text: string): string {
        return translator ? translator.tr(text) : text
    }

    readonly property bool venue_page: MainWindow.current_page === 2
    readonly property bool live_page_shown: MainWindow.current_page === 0 || MainWindow.current_page === 2

    // ---- The session ------------------------------------------------------------------

    readonly property bool session_running: venue_page ? MainWindow.venue_active : MainWindow.translating
    readonly property bool devices_ready: venue_page
        ? MainWindow.venue_input_available && MainWindow.venue_speaker_available
        : MainWindow.audio_route_ready
    // The meeting page's devices not ready only for want of the sound server's answers to their
    // first openings: nothing is known of them yet, so none is to be chosen or checked meanwhile.
    readonly property bool devices_opening: !venue_page && !devices_ready
        && (MainWindow.speak_route_opening || MainWindow.listen_route_opening)
    readonly property bool session_live: venue_page ? MainWindow.venue_active && MainWindow.venue_state !== 1
                                                    : MainWindow.session_live
    // The meeting session's state is read from its code, never from the status line's words.
    readonly property bool connecting: venue_page ? MainWindow.venue_state === 1
                                                  : MainWindow.session_status_code === 1
    readonly property bool session_failed: venue_page
        ? MainWindow.venue_state === 5
        : MainWindow.session_status_code === 2 || MainWindow.session_status_code === 3
    readonly property string elapsed_text: venue_page ? MainWindow.venue_elapsed_text : MainWindow.elapsed_text
    readonly property string message_text: venue_page ? translated(MainWindow.venue_message)
                                                      : translated(MainWindow.notice_text)
    readonly property bool start_ready: MainWindow.managed_mode
        || (venue_page ? MainWindow.venue_key_configured : MainWindow.api_key_configured)
    readonly property var caption_lines: venue_page ? MainWindow.venue_rows_b : MainWindow.transcript_lines
    // The caption rows of the running (or just failed) session, else a new empty list.
    readonly property var caption_rows: venue_page
        ? (MainWindow.venue_active && MainWindow.venue_session_visible ? MainWindow.venue_rows : [])
        : (MainWindow.translating || session_failed ? MainWindow.transcript_rows : [])
    readonly property string latest_text: venue_page ? MainWindow.venue_latest_text
                                                     : MainWindow.transcript_partial_text
    readonly property string voice_message: venue_page ? "" : translated(MainWindow.voice_settings_message)

    // ---- The devices ------------------------------------------------------------------

    readonly property int input_index: venue_page ? MainWindow.venue_input_index : MainWindow.mic_index
    readonly property string input_label: venue_page ? MainWindow.venue_input_label
                                                     : MainWindow.virtual_mic_endpoint_text
    readonly property real input_level: venue_page ? MainWindow.venue_level : MainWindow.mic_level
    readonly property bool mic_off: !venue_page && MainWindow.mic_index === 0
    readonly property var input_options: venue_page ? MainWindow.venue_input_options : MainWindow.mic_options
    readonly property bool input_ready: venue_page ? MainWindow.venue_input_available : MainWindow.mic_ready
    readonly property string input_title: venue_page ? pick("采集设备", "Capture device")
                                                     : pick("我的麦克风", "My microphone")
    readonly property int output_index: venue_page ? MainWindow.venue_speaker_index : MainWindow.speaker_index
    readonly property string output_label: venue_page ? MainWindow.venue_speaker_label
                                                      : MainWindow.meeting_bus_endpoint_text
    readonly property var output_options: venue_page ? MainWindow.venue_speaker_options
                                                     : MainWindow.speaker_options
    readonly property bool output_ready: venue_page ? MainWindow.venue_speaker_available
                                                    : MainWindow.speaker_ready
    readonly property string output_title: venue_page ? pick("播报扬声器", "Playback speaker")
                                                      : pick("我的扬声器", "My speakers")

    // ---- The languages ----------------------------------------------------------------

    readonly property string source_language_name: {
        if (venue_page)
            return rows.text_at(MainWindow.venue_source_language_options, MainWindow.venue_source_language_index)
        if (!MainWindow.meeting_languages_ready)
            return MainWindow.direction_index === 0 ? "中文" : "English"
        return native_name(MainWindow.meeting_source_index)
    }
    readonly property string target_language_name: {
        if (venue_page)
            return rows.text_at(MainWindow.venue_target_language_options, MainWindow.venue_target_language_index)
        if (!MainWindow.meeting_languages_ready)
            return MainWindow.direction_index === 0 ? "English" : "中文"
        return native_name(MainWindow.language_index)
    }
    readonly property string source_caption: venue_page ? pick("输入", "Input") : pick("我说", "I speak")
    readonly property string target_caption: venue_page ? pick("输出", "Output") : pick("对方说", "They speak")

    function native_name(row_index: int): string {
        const row = rows.row_at(MainWindow.meeting_language_options, row_index)
        return row ? row.name_native : ""
    }

    // ---- The service and its voices -----------------------------------------------------

    readonly property int provider_index: venue_page ? MainWindow.venue_provider_index : MainWindow.provider_index
    readonly property string provider_name: {
        const names = [pick("豆包同声传译", "Doubao Interpreter"), "Gemini Live", "OpenAI Realtime",
                       pick("千问 Live", "Qwen Live")]
        const index = provider_index
        return index >= 0 && index < names.length ? names[index] : ""
    }
    readonly property string service_label: !MainWindow.managed_mode && MainWindow.signed_in
        ? provider_name : pick("Zorvel 服务 · 自动", "Zorvel service · Automatic")
    readonly property string service_name: !MainWindow.managed_mode && MainWindow.signed_in
        ? provider_name : pick("Zorvel 服务", "Zorvel service")

    // The service whose voices a meeting session speaks with: the hosted service runs every
    // session on Qwen, a personal key the chosen provider. The hosted service takes no saved
    // voice of the user's, so its rows are Qwen's fixed ones and a saved choice is not in force.
    readonly property int meeting_voice_provider: MainWindow.managed_mode ? 3 : MainWindow.provider_index
    readonly property int voice_provider: venue_page ? MainWindow.venue_provider_index : meeting_voice_provider
    readonly property int hosted_qwen_voice_index: MainWindow.qwen_voice_index < 7 ? MainWindow.qwen_voice_index : -1

    readonly property string voice_label_text: {
        // The fallback rows follow the interface language.
        const english = MainWindow.english_ui
        function chosen(options, index) {
            if (index < 0)
                return english ? "The saved voice is unavailable; choose another voice"
                               : "已保存的音色不可用，请重新选择"
            return page.rows.text_at(options, index)
        }
        if (venue_page)
            return chosen(MainWindow.venue_voice_options, MainWindow.venue_voice_index)
        if (meeting_voice_provider === 0)
            return chosen(MainWindow.doubao_voice_labels, MainWindow.doubao_voice_index)
        if (meeting_voice_provider === 3)
            return chosen(MainWindow.qwen_voice_labels,
                          MainWindow.managed_mode ? hosted_qwen_voice_index : MainWindow.qwen_voice_index)
        return pick("服务默认音色", "Service default voice")
    }

    // ---- What a failed session lost ---------------------------------------------------

    // What a failed meeting session could not reach: the system sound server when it went away
    // during the session, otherwise the translation service.
    readonly property bool lost_sound_server: !venue_page && MainWindow.session_lost_sound_server
    readonly property string sound_server_name: pick("系统声音服务", "the system sound server")
    // The device a failed venue session lost (0 none, 1 the capture device, 2 the speaker) and its
    // row's title, which the banner names instead of the translation service.
    readonly property int lost_device: venue_page && session_failed ? MainWindow.venue_lost_device : 0
    readonly property string lost_device_name: lost_device === 1 ? input_title
                                             : lost_device === 2 ? output_title : ""
    // The banner's title once the sound server that ended the session is back (empty: it names
    // what could not be reached). The application writes that state with the banner's sentence,
    // so the title and the sentence under it tell the same.
    readonly property string failure_heading: lost_sound_server && MainWindow.session_sound_server_back
        ? pick("系统声音服务已恢复", "The system sound server is back") : ""
    readonly property bool lost_audio: lost_sound_server || lost_device_name !== ""
    readonly property string failure_service_name: lost_sound_server ? sound_server_name
                                                 : lost_device_name !== "" ? lost_device_name : service_name
    // What the failure banner's second action checks: the audio devices after the sound server
    // or a venue device went away, otherwise the translation service and its key.
    readonly property string failure_check_text: lost_audio ? pick("检查音频设备", "Check audio devices")
                                                            : pick("检查服务与密钥", "Check service and key")
    // What the device rows and the virtual-device cards say while the sound server is gone or does
    // not respond (nothing is known then to be missing).
    readonly property bool sound_server_down: !MainWindow.sound_server_reachable || !MainWindow.sound_server_responding
    readonly property string sound_server_down_text: !MainWindow.sound_server_reachable
        ? pick("系统声音服务无法连接", "System sound server not reachable")
        : pick("系统声音服务没有响应", "System sound server not responding")
}
