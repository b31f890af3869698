import QtQuick
import Zorvel.Ui

// The service step: the four service cards, the API-key field, the Qwen workspace field and
// where a saved key is kept.
Column {
    id: step
    objectName: "WizardServiceStep"

    property Item host: null
    readonly property bool locked: !MainWindow.signed_in
    readonly property var provider_names: [Tr.pick("豆包同声传译", "Doubao Interpreter"), "Gemini Live",
                                           "OpenAI Realtime", Tr.pick("千问 Live", "Qwen Live")]
    readonly property var provider_details: [Tr.pick("豆包同声传译 2.0", "Doubao Simultaneous Interpretation 2.0"),
                                             "Gemini 3.5 Live Translate", "OpenAI gpt-realtime-translate",
                                             Tr.pick("千问 qwen3.8-livetranslate", "Qwen qwen3.8-livetranslate")]
    readonly property real card_width: (width - 10) / 2

    Column {
        objectName: "WizardProviderGrid"
        width: step.width
        spacing: 10
        Repeater {
            model: 2
            Row {
                id: grid_row
                required property int index
                spacing: 10
                readonly property real row_height: Math.max(left.implicitHeight, right.implicitHeight)
                WizardProviderOption {
                    id: left
                    objectName: "WizardProviderOption" + (grid_row.index * 2)
                    index: grid_row.index * 2
                    width: step.card_width
                    height: grid_row.row_height
                    name: step.provider_names[index]
                    details: step.provider_details[index]
                    onActivated: step.host.choose_provider(index)
                }
                WizardProviderOption {
                    id: right
                    objectName: "WizardProviderOption" + (grid_row.index * 2 + 1)
                    index: grid_row.index * 2 + 1
                    width: step.card_width
                    height: grid_row.row_height
                    name: step.provider_names[index]
                    details: step.provider_details[index]
                    onActivated: step.host.choose_provider(index)
                }
            }
        }
    }
    Item { width: 1; height: 20 }
    Column {
        objectName: "WizardApiKeyField"
        width: step.width
        spacing: 6
        AppText {
            width: parent.width
            height: 19.5
            text: (step.provider_names[MainWindow.provider_index] ?? "") + " API Key"
            font_size: 13
            font_weight: 500
            color: ThemePalette.text
        }
        InputField {
            objectName: "WizardApiKeyInput"
            width: Math.max(parent.width, 160)
            height: Root.api_key_dialog.error === "" ? 39 : 59
            password: true
            read_only: step.locked
            placeholder: MainWindow.api_key_configured ? Tr.pick("已配置，留空则保持不变", "Configured; leave blank to keep")
                                                       : Tr.pick("粘贴 API Key", "Paste API key")
            accessible_label: (step.provider_names[MainWindow.provider_index] ?? "") + " API Key"
            error_text: UiTranslator.tr(Root.api_key_dialog.error)
            text: Root.api_key_dialog.key
            onEdited: text => {
                Root.api_key_dialog.key = text
                Root.api_key_dialog.error = ""
            }
        }
    }
    Item {
        visible: MainWindow.provider_index === 3
        width: 1
        height: visible ? 12 : 0
    }
    Column {
        objectName: "WizardWorkspaceField"
        visible: MainWindow.provider_index === 3
        width: step.width
        height: visible ? implicitHeight : 0
        spacing: 6
        AppText {
            width: parent.width
            height: 19.5
            text: Tr.pick("北京业务空间 ID", "Beijing workspace ID")
            font_size: 13
            font_weight: 500
            color: ThemePalette.text
        }
        InputField {
            objectName: "WizardWorkspaceInput"
            width: Math.max(parent.width, 160)
            height: 39
            read_only: step.locked
            placeholder: Tr.pick("业务空间 ID 或 API URL", "Workspace ID or API URL")
            accessible_label: Tr.pick("北京业务空间 ID", "Beijing workspace ID")
            text: MainWindow.api_key_dialog_workspace
            onEdited: text => {
                MainWindow.api_key_dialog_workspace = text
                Root.api_key_dialog.error = ""
            }
        }
    }
    Item { width: 1; height: 16 }
    WizardAlertNote {
        objectName: "WizardKeyStorageNote"
        width: step.width
        icon: "shield"
        text: MainWindow.managed_mode
            ? Tr.pick("托管服务由 Zorvel 服务端提供翻译与密钥，无需本机 API Key。",
                      "Zorvel service provides translation and credentials; no personal API key is needed.")
            : MainWindow.is_windows
            ? Tr.pick("在此保存的密钥由 Windows DPAPI 加密并绑定当前用户",
                      "Keys saved here are encrypted with Windows DPAPI and bound to this user")
            : Tr.pick("在此保存的密钥经 AES-256-GCM 加密并绑定当前用户",
                      "Keys saved here are encrypted with AES-256-GCM and bound to this user")
    }
}
