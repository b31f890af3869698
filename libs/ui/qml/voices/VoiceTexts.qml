pragma Singleton
import QtQuick
import Zorvel.Ui.Facade

// The coded messages of the voice windows, each a Chinese/English pair in the interface
// language: the voice library's status line, the reference-audio errors, the voice creation
// results and the Doubao training status.
//
// Root uses these texts, so this singleton imports only the facade's module (never Zorvel.Ui,
// whose singletons include Root) and picks its pairs itself: none holds a placeholder.
QtObject {
    function pick(zh: string, en: string): string {
        return MainWindow.english_ui ? en : zh
    }

    // The status line of the voice library for `code` (shown only while it is above 0).
    function library_status(code) {
        switch (code) {
        case 1: return pick("音色已同步", "Voices synced")
        case 2: return pick("音色尚未创建", "This voice hasn't been created")
        case 3: return pick("音色训练中，请稍后再次查询", "Voice training is in progress; query again later")
        case 4: return pick("音色训练失败；当前选择未改变", "Voice training failed; your selection was kept")
        case 5: return pick("音色尚不兼容当前同传模型", "This voice isn't compatible with the current translation model")
        default: return pick("已保存音色选择", "Voice selection saved")
        }
    }

    // The message of a reference-audio error code; empty for 0 and for unknown codes.
    function reference_error(code) {
        switch (code) {
        case 1: return pick("无法读取这个音频文件", "Unable to read this audio file")
        case 2: return pick("参考音频必须小于 10 MB", "Reference audio must be smaller than 10 MB")
        case 3: return pick("WAV 文件无效或不完整", "The WAV file is invalid or incomplete")
        case 4: return pick("请选择单声道、16 位 PCM WAV", "Choose a mono, 16-bit PCM WAV file")
        case 5: return pick("音频没有声音，请重新录制或选择文件", "The audio is silent. Record again or choose another file")
        case 6: return pick("千问参考音频的采样率至少为 24 kHz", "Qwen reference audio requires a sample rate of at least 24 kHz")
        case 7: return pick("千问参考音频至少需要 3 秒", "Qwen reference audio requires at least 3 seconds")
        case 8: return pick("千问参考音频最长为 60 秒", "Qwen reference audio must not exceed 60 seconds")
        case 9: return pick("无法打开所选麦克风，请检查音频设置", "Unable to open the selected microphone. Check audio settings")
        case 10: return pick("录音丢失了音频或设备已变化，请重新录制", "Audio was lost or the device changed. Record again")
        case 11: return pick("无法打开所选物理扬声器试听", "Unable to open the selected physical speaker for preview")
        case 12: return pick("试听已中断，请检查输出设备后重试", "Preview was interrupted. Check the output device and try again")
        case 13: return pick("音频任务无法启动，请重试", "Unable to start the audio task. Try again")
        case 14: return pick("千问音频编码后的 Data URI 必须小于 10 MB", "The encoded Qwen audio Data URI must be smaller than 10 MB")
        default: return ""
        }
    }

    // The message of a voice creation result code; empty for 0 and for unknown codes.
    function create_error(code) {
        switch (code) {
        case 1: return pick("请先配置当前服务的 API key", "Configure an API key for this service first")
        case 2: return pick("请检查名称、音色 ID、语言和文本长度", "Check the name, voice ID, language and text length")
        case 3: return pick("请返回并准备可用的参考音频", "Return and prepare valid reference audio")
        case 4: return pick("结果保存失败，请重试保存；不会重复创建音色", "Could not save the result. Retry saving; the voice will not be created again.")
        case 5: return pick("此豆包音色已启用，不能重新训练", "This Doubao voice is active and cannot be retrained")
        case 6: return pick("此音色正在训练，请查询状态", "This voice is training. Query its status.")
        case 7: return pick("此槽位没有剩余训练次数", "This slot has no training attempts left")
        case 8: return pick("已有未启用音色；请确认重新训练会消耗训练次数", "An unused voice already exists. Confirm that retraining uses a training attempt.")
        case 9: return pick("创建结果未知，不会自动重试。豆包可查询槽位；千问请在服务控制台核对账号记录。",
                               "The creation result is unknown and will not be retried automatically. Query the Doubao slot or check your Qwen account in its console.")
        case 10: return pick("服务请求失败，请检查账号权限与配置", "Service request failed. Check account permissions and settings.")
        case 11: return pick("回执保存失败，未上传音频或发起创建", "Could not save the receipt. No audio was uploaded and no creation was requested.")
        case 12: return pick("账号配置已变化；创建记录已保留，请在原账号核对音色", "Account settings changed. The creation record was kept; check the voice in the original account.")
        case 13: return pick("请输入显示名称，最多 80 字符，不含控制字符", "Enter a display name of up to 80 characters without control characters")
        case 14: return pick("千问名称前缀须为 1–16 位英文字母、数字或下划线", "The Qwen name prefix must contain 1–16 ASCII letters, digits or underscores")
        case 15: return pick("请填写有效的豆包音色槽位 ID 或后付费自定义名称", "Enter a valid Doubao slot ID or postpaid custom name")
        case 16: return pick("参考文本可选，填写时最多 2000 字符", "Reference text is optional; use at most 2000 characters")
        case 17: return pick("试听文本可选，填写时须为 4–300 字符", "Preview text is optional; use 4–300 characters when provided")
        case 18: return pick("业务空间配置有误，请在千问设置中检查 Space ID 或 API URL；尚未上传音频",
                                "Invalid workspace configuration. Check the Space ID or API URL in Qwen settings. Audio has not been uploaded.")
        default: return ""
        }
    }

    // The Doubao slot's training status line.
    function training_status(code) {
        switch (code) {
        case 2: return pick("音色已就绪并保存，请到音色库选择使用", "Voice ready and saved. Select it in your voice library.")
        case 3: return pick("音色正在训练；可关闭页面，稍后查询状态", "Voice is training. You can close this page and query its status later.")
        case 4: return pick("音色训练失败；请检查参考音频", "Voice training failed. Check the reference audio.")
        default: return pick("槽位尚未创建音色", "No voice has been created in this slot")
        }
    }
}
