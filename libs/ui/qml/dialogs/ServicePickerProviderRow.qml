import QtQuick
import Zorvel.Ui

// One provider row of the service picker: the provider's name, its model with the key status
// under it, the check mark on the provider in use and the outline on the keyboard-highlighted
// row. A click goes to Root.choose_provider, which refuses what may not be chosen now.
OptionRowBody {
    id: row

    property int index: 0

    readonly property string model_name: index === 0 ? Root.texts.doubao_model_name
        : index === 1 ? Root.texts.gemini_model_name
        : index === 2 ? Root.texts.openai_model_name
        : index === 3 ? Root.texts.qwen_model_name : ""
    // A missing entry counts as no key.
    readonly property bool key_configured: MainWindow.provider_options.count > index
                                           && Root.rows.row_at(MainWindow.provider_options, index) === true

    title: index === 0 ? Tr.pick("豆包同声传译", "Doubao Interpreter")
         : index === 1 ? "Gemini Live"
         : index === 2 ? "OpenAI Realtime"
         : Tr.pick("千问 Live", "Qwen Live")
    subtitle: model_name + " · " + (key_configured ? Tr.pick("密钥已配置", "Key configured")
                                                   : Tr.pick("未配置密钥", "No key"))
    selected: !MainWindow.managed_mode
              && index === (Root.service_picker.venue ? MainWindow.venue_provider_index : MainWindow.provider_index)
    highlighted: Root.service_picker.highlight === index
    onClicked: Root.service_picker.choose_provider(index)
}
