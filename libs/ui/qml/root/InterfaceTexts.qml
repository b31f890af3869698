import QtQml
import Zorvel.Ui.Facade

// Texts that several parts of the window show: labels that follow the interface language, the
// application's run-time messages as translated for the screen, and the first values of the
// main window's texts and fallback lists until the application writes its own.
QtObject {
    id: texts

    // The static texts and the run-time translation (bound by the root).
    property QtObject tr
    property QtObject translator

    function pick(zh: string, en: string): string {
        return tr ? tr.pick(zh, en) : ""
    }
    function translated(text: string): string {
        return translator ? translator.tr(text) : text
    }

    readonly property string listen_side_label: pick("我听", "What I hear")
    readonly property string speak_side_label: pick("我说", "What I say")
    readonly property string chinese_language_label: MainWindow.english_ui ? "中文 · Chinese" : "中文"
    readonly property string english_language_label: MainWindow.english_ui ? "English" : "English · 英语"

    readonly property string account_message_shown: translated(MainWindow.account_message)
    readonly property string notice_text_shown: translated(MainWindow.notice_text)
    readonly property string login_dialog_message_shown: translated(MainWindow.login_dialog_message)
    readonly property string balance_detail_text_shown: translated(MainWindow.balance_detail_text)
    readonly property string balance_text_shown: translated(MainWindow.balance_text)

    // A toast may say several things at once, one line each (failed saves of several files):
    // each line is translated on its own.
    readonly property string toast_display_text: MainWindow.toast_text !== ""
        ? MainWindow.toast_text.split("\n").map(line => translated(line)).join("\n")
        : (MainWindow.current_page === 1 && MainWindow.record_notice !== "" ? translated(MainWindow.record_notice) : "")

    readonly property string gemini_model_name: "Gemini 3.5 Live Translate"
    readonly property string openai_model_name: "OpenAI gpt-realtime-translate"
    readonly property string doubao_model_name: pick("豆包同声传译 2.0", "Doubao Simultaneous Interpretation 2.0")
    readonly property string qwen_model_name: pick("千问 qwen3.8-livetranslate", "Qwen qwen3.8-livetranslate")

    readonly property string sms_button_text: MainWindow.sms_resend_seconds < 1
        ? pick("获取验证码", "Send code")
        : pick("重新获取", "Resend") + " (" + MainWindow.sms_resend_seconds + "s)"

    // The main window's texts and fallback lists until the application writes them; they
    // follow the interface language.
    function install_initial_bindings() {
        // The bindings are evaluated in the scope of the object they are set on: they reach the
        // static texts through this local.
        const static_texts = tr
        MainWindow.status_text = Qt.binding(() => static_texts.pick("准备就绪", "Ready"))
        MainWindow.virtual_mic_queue_text = Qt.binding(() => static_texts.pick("虚拟麦待播：检测中", "Virtual mic queue: checking"))
        MainWindow.mic_status_text = Qt.binding(() => static_texts.pick("正在检测麦克风", "Detecting microphones"))
        MainWindow.speaker_status_text = Qt.binding(() => static_texts.pick("正在检测输出设备", "Detecting output devices"))
        MainWindow.mic_probe_text = Qt.binding(() => static_texts.pick("等待麦克风输入", "Waiting for microphone input"))
        MainWindow.api_key_status_text = Qt.binding(() => static_texts.pick("未配置密钥", "no key"))
        MainWindow.ui_font_family = Qt.binding(() => MainWindow.startup_done ? "Segoe UI" : "PingFang SC")

        MainWindow.mic_options.fallback = Qt.binding(() => [static_texts.pick("关闭", "Close")])
        MainWindow.speaker_options.fallback = Qt.binding(() => [static_texts.pick("系统默认", "System Default")])
        MainWindow.source_options.fallback = Qt.binding(
            () => [static_texts.pick("关闭", "Close"), static_texts.pick("系统声音（所有应用）", "System audio (all apps)")])
        MainWindow.provider_options.fallback = [false, false, false, false]

        const clone = () => static_texts.pick("实时克隆输入声音", "Clone input voice in real time")
        MainWindow.doubao_voice_ids.fallback = ["", "zh_female_vv_uranus_bigtts", "zh_male_jingqiangkanye_emo_mars_bigtts"]
        MainWindow.doubao_voice_labels.fallback = Qt.binding(() => [
            clone(),
            static_texts.pick("系统音色 · VV · 女声", "System · VV · Female"),
            static_texts.pick("系统音色 · 京腔侃爷 · 男声", "System · Jingqiangkanye · Male"),
        ])
        MainWindow.qwen_voice_ids.fallback = ["Tina", "Serena", "Cindy", "Ethan", "Raymond", "Harvey", "@realtime"]
        MainWindow.qwen_voice_labels.fallback = Qt.binding(() => [
            static_texts.pick("系统音色 · Tina · 甜美温暖", "System · Tina · Sweet, warm"),
            static_texts.pick("系统音色 · Serena · 温柔", "System · Serena · Gentle"),
            static_texts.pick("系统音色 · Cindy · 台湾口音", "System · Cindy · Taiwanese accent"),
            static_texts.pick("系统音色 · Ethan · 阳光", "System · Ethan · Sunny"),
            static_texts.pick("系统音色 · Raymond · 清亮", "System · Raymond · Clear"),
            static_texts.pick("系统音色 · Harvey · 低沉温和", "System · Harvey · Deep, mild"),
            clone(),
        ])
    }
}
