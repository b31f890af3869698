import QtQuick
import Zorvel.Ui

// The Qwen and the Doubao translation voice of the audio-devices page, one anchored row each.
// The rows report their boxes' window rectangles and activations to the host; Tab and Shift+Tab
// pass through them as through any other control.
Item {
    id: card
    objectName: "VoiceChoiceCard"

    property string qwen_voice_text: ""
    property string doubao_voice_text: ""
    property bool qwen_realtime_clone: false
    property bool doubao_realtime_clone: false
    property bool list_open: false
    property bool list_is_doubao: false
    property bool return_focus: false

    readonly property alias qwen_row: qwen_row
    readonly property alias doubao_row: doubao_row

    signal anchor_changed(real x, real y, real width, real height, bool is_doubao)
    signal toggle_list(bool is_doubao)

    readonly property string clone_caption: Tr.pick("按每路输入实时克隆说话人音色，无需预先创建",
                                                    "Clone each input speaker in real time; no pre-created voice is needed")

    height: qwen_row.height + doubao_row.height

    AnchoredSettingRow {
        id: qwen_row
        objectName: "QwenVoiceRow"
        width: card.width
        label: Tr.pick("千问音色", "Qwen voice")
        caption: card.qwen_realtime_clone
            ? card.clone_caption
            : Tr.pick("切换后请重新开始翻译；两路译声使用同一音色", "Restart translation after switching; both directions share one voice")
        value_text: card.qwen_voice_text
        enabled: card.enabled
        list_open: card.list_open && !card.list_is_doubao
        focus_request: card.return_focus && !card.list_is_doubao
        onAnchor_changed: (x, y, width, height) => card.anchor_changed(x, y, width, height, false)
        list_mode: 1
        onToggle_list: card.toggle_list(false)
    }
    AnchoredSettingRow {
        id: doubao_row
        objectName: "DoubaoVoiceRow"
        y: qwen_row.height
        width: card.width
        label: Tr.pick("豆包音色", "Doubao voice")
        caption: card.doubao_realtime_clone
            ? card.clone_caption
            : Tr.pick("固定音色用于中文或英语译声；两路译声使用同一音色",
                      "Fixed voices support Chinese or English; both directions use the same voice")
        value_text: card.doubao_voice_text
        enabled: card.enabled
        list_open: card.list_open && card.list_is_doubao
        focus_request: card.return_focus && card.list_is_doubao
        onAnchor_changed: (x, y, width, height) => card.anchor_changed(x, y, width, height, true)
        list_mode: 2
        onToggle_list: card.toggle_list(true)
    }
}
