import QtQuick
import Zorvel.Ui

// The translation voice of the chosen provider (Doubao, or Qwen otherwise) on the translation-
// service page. Its box opens the shared voice list in mode 0 under the box; after a pick the
// box takes keyboard focus back while the settings window is open. Tab and Shift+Tab go on from
// the field, or from its open list, to the page's next or previous control.
AnchoredSettingRow {
    id: field
    objectName: "ServiceVoiceField"

    readonly property bool doubao: MainWindow.provider_index === 0
    readonly property int voice_index: doubao ? MainWindow.doubao_voice_index : MainWindow.qwen_voice_index
    readonly property bool realtime_clone: doubao ? MainWindow.doubao_voice_is_preset : MainWindow.qwen_voice_is_preset

    label: Tr.pick("翻译音色", "Voice")
    value_text: voice_index < 0
        ? Tr.pick("已保存的音色不可用，请重新选择", "The saved voice is unavailable; choose another voice")
        : Root.rows.text_at(doubao ? MainWindow.doubao_voice_labels : MainWindow.qwen_voice_labels, voice_index)
    caption: realtime_clone
        ? Tr.pick("按每路输入实时克隆说话人音色，无需预先创建", "Clone each input speaker in real time; no pre-created voice is needed")
        : Tr.pick("切换后请重新开始翻译；两路译声使用同一音色", "Restart translation after switching; both directions share one voice")
    enabled: !MainWindow.translating
    list_open: Root.option_list.open
    focus_request: MainWindow.settings_open && Root.option_list.mode === 0 && Root.option_list.in_settings
                   && !Root.option_list.open

    onAnchor_changed: (x, y, width, height) => { Root.option_list.anchor_mode0 = Qt.rect(x, y, width, height) }
    list_mode: 0
    onToggle_list: Root.option_list.toggle(0)
}
