import QtQuick
import QtTest
import Zorvel.Ui

// The values the main window derives itself: current-page mirrors, texts in both languages,
// the initial values of public properties and the measured geometry of the language bar.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "MainBindings"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            window = createTemporaryObject(main_window, root)
            verify(window !== null)
        }

        function set_rows(name, rows) {
            verify(Harness.write_rows(name, rows), name)
        }

        function caption(source, translated) {
            return { source_text: source, translated_text: translated, source_final: true }
        }

        // ---- Session state mirrors ----

        function test_meeting_state_comes_from_the_status_code_in_both_languages_data() {
            return [
                { tag: "failed, English line", english: true, text: "Connection failed", code: 2,
                  failed: true, connecting: false },
                { tag: "configuration error, English line", english: true, text: "Configuration error", code: 3,
                  failed: true, connecting: false },
                { tag: "failed, Chinese line", english: false, text: "连接失败", code: 2, failed: true,
                  connecting: false },
                { tag: "connecting, English line", english: true, text: "Connecting", code: 1, failed: false,
                  connecting: true },
                { tag: "stopped", english: true, text: "Stopped", code: 4, failed: false, connecting: false },
                { tag: "any other line", english: false, text: "连接失败", code: 0, failed: false, connecting: false },
            ]
        }
        function test_meeting_state_comes_from_the_status_code_in_both_languages(data) {
            MainWindow.english_ui = data.english
            set_rows("transcript_rows", [caption("你好", "Hello"), caption("再见", "Bye")])
            MainWindow.translating = false
            MainWindow.status_text = data.text
            MainWindow.session_status_code = data.code
            compare(Root.page.session_failed, data.failed)
            compare(Root.page.connecting, data.connecting)
            compare(Root.rows.row_count(Root.page.caption_rows), data.failed ? 2 : 0,
                    "a failed session keeps its caption rows on screen")
        }

        function test_caption_rows_follow_the_running_session() {
            set_rows("transcript_rows", [caption("a", "b")])
            compare(Root.rows.row_count(Root.page.caption_rows), 0)
            MainWindow.translating = true
            compare(Root.rows.row_count(Root.page.caption_rows), 1)
            MainWindow.current_page = 2
            compare(Root.rows.row_count(Root.page.caption_rows), 0, "the venue page shows the venue rows")
            set_rows("venue_rows", [caption("x", "y"), caption("z", "w")])
            MainWindow.venue_active = true
            compare(Root.rows.row_count(Root.page.caption_rows), 0, "only while the venue view is shown")
            MainWindow.venue_session_visible = true
            compare(Root.rows.row_count(Root.page.caption_rows), 2)
        }

        function test_page_mirrors_switch_with_the_page_data() {
            return [
                { tag: "meeting", page: 0, running: true, mic_off: true, connecting: false, failed: false,
                  input_title: "我的麦克风", output_title: "我的扬声器", source_caption: "我说", level: 0.25 },
                { tag: "history", page: 1, running: true, mic_off: true, connecting: false, failed: false,
                  input_title: "我的麦克风", output_title: "我的扬声器", source_caption: "我说", level: 0.25 },
                { tag: "venue", page: 2, running: false, mic_off: false, connecting: true, failed: false,
                  input_title: "采集设备", output_title: "播报扬声器", source_caption: "输入", level: 0.75 },
            ]
        }
        function test_page_mirrors_switch_with_the_page(data) {
            MainWindow.translating = true
            MainWindow.mic_index = 0
            MainWindow.mic_level = 0.25
            MainWindow.venue_level = 0.75
            MainWindow.venue_state = 1
            MainWindow.current_page = data.page
            compare(Root.page.session_running, data.running)
            compare(Root.page.mic_off, data.mic_off)
            compare(Root.page.connecting, data.connecting)
            compare(Root.page.input_title, data.input_title)
            compare(Root.page.output_title, data.output_title)
            compare(Root.page.source_caption, data.source_caption)
            compare(Root.page.input_level, data.level)
        }

        function test_start_ready_per_page_data() {
            return [
                { tag: "hosted service", managed: true, meeting_key: false, venue_key: false, page: 0, ready: true },
                { tag: "meeting key", managed: false, meeting_key: true, venue_key: false, page: 0, ready: true },
                { tag: "no meeting key", managed: false, meeting_key: false, venue_key: true, page: 0, ready: false },
                { tag: "venue key", managed: false, meeting_key: false, venue_key: true, page: 2, ready: true },
                { tag: "no venue key", managed: false, meeting_key: true, venue_key: false, page: 2, ready: false },
            ]
        }
        function test_start_ready_per_page(data) {
            MainWindow.managed_mode = data.managed
            MainWindow.api_key_configured = data.meeting_key
            MainWindow.venue_key_configured = data.venue_key
            MainWindow.current_page = data.page
            compare(Root.page.start_ready, data.ready)
        }

        // ---- Texts ----

        function test_service_names_data() {
            return [
                { tag: "hosted, signed in", managed: true, signed_in: true, provider: 3, english: false,
                  label: "Zorvel 服务 · 自动", name: "Zorvel 服务" },
                { tag: "own key, signed in", managed: false, signed_in: true, provider: 3, english: false,
                  label: "千问 Live", name: "千问 Live" },
                { tag: "own key, English", managed: false, signed_in: true, provider: 0, english: true,
                  label: "Doubao Interpreter", name: "Doubao Interpreter" },
                { tag: "own key, signed out", managed: false, signed_in: false, provider: 1, english: true,
                  label: "Zorvel service · Automatic", name: "Zorvel service" },
                { tag: "provider out of range", managed: false, signed_in: true, provider: 4, english: false,
                  label: "", name: "" },
            ]
        }
        function test_service_names(data) {
            MainWindow.english_ui = data.english
            MainWindow.managed_mode = data.managed
            MainWindow.signed_in = data.signed_in
            MainWindow.provider_index = data.provider
            compare(Root.page.service_label, data.label)
            compare(Root.page.service_name, data.name)
        }

        function test_sms_button_text_data() {
            return [
                { tag: "idle", seconds: 0, english: false, text: "获取验证码" },
                { tag: "negative", seconds: -3, english: true, text: "Send code" },
                { tag: "one second", seconds: 1, english: false, text: "重新获取 (1s)" },
                { tag: "59 seconds, English", seconds: 59, english: true, text: "Resend (59s)" },
            ]
        }
        function test_sms_button_text(data) {
            MainWindow.english_ui = data.english
            MainWindow.sms_resend_seconds = data.seconds
            compare(Root.texts.sms_button_text, data.text)
        }

        // With a personal key the chip names the chosen provider's voice; the hosted service
        // speaks with the Qwen voice, whatever provider a personal key would use.
        function test_voice_chip_label_data() {
            return [
                { tag: "Doubao fixed voice", provider: 0, doubao: 1, english: false, text: "系统音色 · VV · 女声" },
                { tag: "Doubao saved voice gone", provider: 0, doubao: -1, english: false,
                  text: "已保存的音色不可用，请重新选择" },
                { tag: "Qwen, English", provider: 3, qwen: 0, english: true, text: "System · Tina · Sweet, warm" },
                { tag: "OpenAI", provider: 2, doubao: -1, english: false, text: "服务默认音色" },
                { tag: "Gemini, English", provider: 1, english: true, text: "Service default voice" },
                { tag: "hosted, Doubao chosen", managed: true, provider: 0, doubao: 1, qwen: 3, english: false,
                  text: "系统音色 · Ethan · 阳光" },
                { tag: "hosted, Gemini chosen, real-time cloning", managed: true, provider: 1, qwen: 6, english: true,
                  text: "Clone input voice in real time" },
                { tag: "hosted, a saved Qwen voice chosen", managed: true, provider: 3, qwen: 7, english: false,
                  saved: true, text: "已保存的音色不可用，请重新选择" },
                { tag: "personal key, a saved Qwen voice chosen", provider: 3, qwen: 7, english: false, saved: true,
                  text: "我的预先音色 · 会议" },
            ]
        }
        function test_voice_chip_label(data) {
            MainWindow.english_ui = data.english
            MainWindow.managed_mode = !!data.managed
            MainWindow.provider_index = data.provider
            if (data.saved)
                set_rows("qwen_voice_labels", ["系统音色 · Tina · 甜美温暖", "系统音色 · Serena · 温柔",
                                               "系统音色 · Cindy · 台湾口音", "系统音色 · Ethan · 阳光",
                                               "系统音色 · Raymond · 清亮", "系统音色 · Harvey · 低沉温和",
                                               "实时克隆输入声音", "我的预先音色 · 会议"])
            MainWindow.doubao_voice_index = data.doubao || 0
            MainWindow.qwen_voice_index = data.qwen || 0
            compare(Root.page.voice_label_text, data.text)
        }

        function test_meeting_language_names() {
            compare([Root.page.source_language_name, Root.page.target_language_name], ["中文", "English"])
            MainWindow.direction_index = 1
            compare([Root.page.source_language_name, Root.page.target_language_name], ["English", "中文"])
            set_rows("meeting_language_options", [
                { name_zh: "日语", code: "ja", name_en: "Japanese", name_native: "日本語", source_row: 0, target_row: 0 },
                { name_zh: "法语", code: "fr", name_en: "French", name_native: "Français", source_row: 1, target_row: 1 },
            ])
            MainWindow.meeting_source_index = 1
            MainWindow.language_index = 0
            MainWindow.meeting_languages_ready = true
            compare([Root.page.source_language_name, Root.page.target_language_name], ["Français", "日本語"])
            MainWindow.language_index = 7
            compare(Root.page.target_language_name, "", "a missing row gives no name")
        }

        function test_language_labels_are_bilingual_for_the_other_language() {
            compare([Root.texts.chinese_language_label, Root.texts.english_language_label], ["中文", "English · 英语"])
            MainWindow.english_ui = true
            compare([Root.texts.chinese_language_label, Root.texts.english_language_label], ["中文 · Chinese", "English"])
        }

        // ---- Initial values of public properties ----

        function test_initial_texts_follow_the_language_until_the_application_writes() {
            compare(MainWindow.status_text, "准备就绪")
            compare(MainWindow.mic_status_text, "正在检测麦克风")
            compare(MainWindow.session_status_code, 0)
            MainWindow.english_ui = true
            compare(MainWindow.status_text, "Ready")
            compare(MainWindow.virtual_mic_queue_text, "Virtual mic queue: checking")
            compare(MainWindow.api_key_status_text, "no key")
            Harness.write_property("status_text", "会话已开始")
            MainWindow.english_ui = false
            compare(MainWindow.status_text, "会话已开始", "a written value ends the initial binding")
        }

        function test_initial_lists() {
            compare(MainWindow.mic_options.values(), ["关闭"])
            compare(MainWindow.speaker_options.values(), ["系统默认"])
            compare(MainWindow.source_options.values(), ["关闭", "系统声音（所有应用）"])
            compare(MainWindow.provider_options.values(), [false, false, false, false])
            compare(MainWindow.qwen_voice_ids.count, 7)
            compare(MainWindow.qwen_voice_labels.get(0), "系统音色 · Tina · 甜美温暖")
            compare(MainWindow.qwen_voice_labels.get(6), "实时克隆输入声音")
            compare(MainWindow.doubao_voice_ids.values(), ["", "zh_female_vv_uranus_bigtts",
                                                           "zh_male_jingqiangkanye_emo_mars_bigtts"])
            MainWindow.english_ui = true
            compare(MainWindow.mic_options.values(), ["Close"])
            compare(MainWindow.doubao_voice_labels.get(2), "System · Jingqiangkanye · Male")
            set_rows("mic_options", ["关闭", "USB"])
            compare(MainWindow.mic_options.values(), ["关闭", "USB"], "the application's rows replace them")
        }

        function test_font_family_follows_the_start_up_flag() {
            compare(MainWindow.ui_font_family, "PingFang SC")
            MainWindow.startup_done = true
            compare(MainWindow.ui_font_family, "Segoe UI")
            compare(MainWindow.is_windows, Qt.platform.os === "windows", "the platform switch is the build's")
        }

        // ---- Geometry ----

        function test_language_bar_geometry_from_the_hidden_measures() {
            const label_width = Root.language_bar.service_label_width
            verify(label_width > 0)
            compare(Root.language_bar.service_chip_width, label_width + 42)
            MainWindow.translating = true
            compare(Root.language_bar.service_chip_width, label_width + 20)
            MainWindow.translating = false

            verify(Root.language_bar.source_field_width > 46, "title and value widths plus the fixed parts")
            compare(Root.language_bar.their_language_chip_x, Root.language_bar.service_chip_width + 264 + 29 + Root.language_bar.source_field_width + 40)
            Root.language_picker.side = 0
            compare(Root.language_bar.language_picker_x, Root.language_bar.service_chip_width + 264 + 29)
            Root.language_picker.side = 1
            compare(Root.language_bar.language_picker_x, Root.language_bar.their_language_chip_x)

            const wide = Root.language_bar.source_field_width
            MainWindow.translating = true
            compare(Root.language_bar.source_field_width, wide - 20, "no chevron while the session runs")
            MainWindow.managed_mode = false
            MainWindow.signed_in = true
            MainWindow.provider_index = 1
            verify(Root.language_bar.service_label_width !== label_width, "the label is measured again")
        }

        // Modes 0 (the settings page) and 3 (the ready panel) follow the personal-key provider;
        // on the ready panel the hosted service lists the voices it speaks with: Qwen's fixed
        // ones, without the saved voices it cannot use.
        function test_option_list_follows_its_mode_data() {
            return [
                { tag: "mode 0 with Doubao", mode: 0, provider: 0, doubao: true, rows: 3 },
                { tag: "mode 0 with Doubao, hosted", mode: 0, provider: 0, managed: true, doubao: true, rows: 3 },
                { tag: "mode 3 with Qwen, a saved voice chosen", mode: 3, provider: 3, doubao: false, rows: 8, qwen: 7,
                  selected: 7 },
                { tag: "mode 3 with Doubao", mode: 3, provider: 0, doubao: true, rows: 3 },
                { tag: "mode 3 with Doubao, hosted", mode: 3, provider: 0, managed: true, doubao: false, rows: 7,
                  qwen: 3, selected: 3 },
                { tag: "mode 3 with Qwen, hosted, a saved voice chosen", mode: 3, provider: 3, managed: true,
                  doubao: false, rows: 7, qwen: 7, selected: -1 },
                { tag: "mode 1 always Qwen", mode: 1, provider: 0, doubao: false, rows: 8 },
                { tag: "mode 2 always Doubao", mode: 2, provider: 3, doubao: true, rows: 3 },
            ]
        }
        function test_option_list_follows_its_mode(data) {
            const qwen = ["系统音色 · Tina · 甜美温暖", "系统音色 · Serena · 温柔", "系统音色 · Cindy · 台湾口音",
                          "系统音色 · Ethan · 阳光", "系统音色 · Raymond · 清亮", "系统音色 · Harvey · 低沉温和",
                          "实时克隆输入声音", "我的预先音色 · 会议"]
            set_rows("qwen_voice_labels", qwen)
            set_rows("qwen_voice_ids", ["Tina", "Serena", "Cindy", "Ethan", "Raymond", "Harvey", "@realtime",
                                        "qwen-tts-vc-1"])
            MainWindow.qwen_voice_index = data.qwen || 0
            MainWindow.doubao_voice_index = 1
            MainWindow.managed_mode = !!data.managed
            MainWindow.provider_index = data.provider
            Root.option_list.mode = data.mode
            compare(Root.option_list.doubao, data.doubao)
            compare(Root.rows.row_count(Root.option_list.rows), data.rows)
            compare(Root.rows.row_count(Root.option_list.ids), data.rows)
            compare(Root.option_list.secondary, data.mode > 2)
            if (data.doubao)
                compare(Root.rows.text_at(Root.option_list.rows, 1), "系统音色 · VV · 女声")
            else
                compare([Root.rows.text_at(Root.option_list.rows, 3), Root.rows.text_at(Root.option_list.ids, 6)],
                        ["系统音色 · Ethan · 阳光", "@realtime"])
            if (data.selected !== undefined)
                compare(Root.option_list.selected, data.selected)
        }

        function test_option_list_anchor_by_mode() {
            Root.option_list.anchor_mode0 = Qt.rect(10, 20, 32, 36)
            Root.option_list.anchor_mode2 = Qt.rect(30, 40, 32, 36)
            Root.option_list.anchor_other = Qt.rect(50, 60, 32, 36)
            Root.option_list.mode = -1
            compare(Root.option_list.anchor_x, 30)
            Root.option_list.mode = 4
            compare([Root.option_list.anchor_x, Root.option_list.anchor_y, Root.option_list.anchor_width,
                     Root.option_list.anchor_height], [50, 60, 32, 36])
        }
    }
}
