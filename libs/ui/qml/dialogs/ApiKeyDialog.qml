import QtQuick
import Zorvel.Ui

// The modal dialog in which the user pastes the personal key of the current page's provider
// and, for Qwen, the Beijing workspace ID or a complete API URL. Save runs
// Root.validate_workspace_and_key, which checks both and hands them to the application; Cancel,
// a click beside the fields and Escape close it and forget the typed key and its message. The
// key field is a password field: the key is never shown, copied, announced or written anywhere
// but to save_provider_key.
Item {
    id: dialog
    objectName: "ApiKeyDialog"

    // A dialog to assistive technology, named by its title (button_accessibility.hpp).
    AccessibleTraits.kind: AccessibleTraits.Dialog
    Accessible.role: Accessible.Dialog
    Accessible.name: Tr.pick("设置 API 密钥", "Set API key")

    readonly property int provider: Root.api_key_dialog.provider
    readonly property bool qwen: provider === 3
    readonly property real card_height: qwen ? 300 : 250
    readonly property bool save_enabled: MainWindow.signed_in && (Root.api_key_dialog.key !== "" || qwen)
    readonly property string provider_name: provider === 0 ? Tr.pick("豆包同声传译", "Doubao Interpreter")
        : provider === 1 ? "Gemini Live"
        : provider === 2 ? "OpenAI Realtime"
        : provider === 3 ? Tr.pick("千问 Live", "Qwen Live") : ""

    function cancel() {
        MainWindow.api_key_dialog_open = false
        Root.api_key_dialog.key = ""
        Root.api_key_dialog.error = ""
    }

    // Tab and Shift+Tab go round one order both ways: the key field, for Qwen the workspace
    // field, Cancel, Save while it is enabled, and back to the key field.
    function key_tab(shift: bool) {
        if (shift && (Root.api_key_dialog.key !== "" || dialog.qwen) && save_button.enabled)
            save_button.forceActiveFocus(Qt.BacktabFocusReason)
        else if (!shift && workspace_slot.item)
            workspace_slot.item.focus_input()
        else
            cancel_button.forceActiveFocus(shift ? Qt.BacktabFocusReason : Qt.TabFocusReason)
    }

    Rectangle {
        objectName: "ApiKeyDialogBackdrop"
        anchors.fill: parent
        color: ThemePalette.scrim
    }
    MouseArea {
        objectName: "ApiKeyDialogBackdropArea"
        anchors.fill: parent
        onClicked: dialog.cancel()
    }

    Rectangle {
        id: card
        objectName: "ApiKeyDialogCard"
        x: (dialog.width - 450) / 2
        y: (dialog.height - dialog.card_height) / 2
        width: 450
        height: dialog.card_height
        radius: ThemePalette.radius_large
        color: ThemePalette.surface

        Column {
            x: 24
            y: 24
            width: 402
            spacing: 12

            Text {
                objectName: "ApiKeyDialogTitle"
                width: 402
                text: Tr.pick("设置 API 密钥", "Set API key")
                color: ThemePalette.text
                font.pixelSize: 20
                font.weight: 600
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "ApiKeyDialogProvider"
                width: 402
                text: dialog.provider_name
                color: ThemePalette.text_muted
                font.pixelSize: 12
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            InputField {
                id: key_field
                objectName: "ApiKeyField"
                width: 402
                height: implicitHeight
                password: true
                text: Root.api_key_dialog.key
                placeholder: Tr.pick("粘贴 API Key", "Paste API key")
                error_text: UiTranslator.tr(Root.api_key_dialog.error)
                intercept_tab: true
                onEdited: value => {
                    Root.api_key_dialog.key = value
                    Root.api_key_dialog.error = ""
                }
                onAccepted: Root.api_key_dialog.validate_workspace_and_key()
                onTab_pressed: shift => dialog.key_tab(shift)
            }
            Loader {
                id: workspace_slot
                objectName: "ApiKeyWorkspaceSlot"
                active: dialog.qwen
                width: 402
                height: active ? 38 : 0
                visible: active
                sourceComponent: Component {
                    InputField {
                        objectName: "ApiKeyWorkspaceField"
                        width: 402
                        height: implicitHeight
                        text: MainWindow.api_key_dialog_workspace
                        placeholder: Tr.pick("业务空间 ID 或 API URL", "Workspace ID or API URL")
                        onEdited: value => {
                            MainWindow.api_key_dialog_workspace = value
                            Root.api_key_dialog.error = ""
                        }
                    }
                }
            }
            Text {
                objectName: "ApiKeyDialogStorageNote"
                width: 402
                text: MainWindow.is_windows
                      ? Tr.pick("在此保存的密钥由 Windows DPAPI 加密并绑定当前用户",
                                "Keys saved here are encrypted with Windows DPAPI and bound to this user")
                      : Tr.pick("在此保存的密钥经 AES-256-GCM 加密并绑定当前用户",
                                "Keys saved here are encrypted with AES-256-GCM and bound to this user")
                color: ThemePalette.text_muted
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Item {
            objectName: "ApiKeyDialogButtons"
            x: 24
            y: dialog.card_height - 24 - 36
            width: 402
            height: 36

            AppButton {
                id: cancel_button
                objectName: "ApiKeyCancelButton"
                x: 232
                width: 80
                height: 36
                variant: "secondary"
                text: Tr.pick("取消", "Cancel")
                label_font_size: 14
                onClicked: dialog.cancel()
            }
            AppButton {
                id: save_button
                objectName: "ApiKeySaveButton"
                x: 322
                width: 80
                height: 36
                variant: "primary"
                text: Tr.pick("保存", "Save")
                label_font_size: 14
                enabled: dialog.save_enabled
                onClicked: Root.api_key_dialog.validate_workspace_and_key()
            }
        }
    }

    // After Save, Tab comes back to the key field: the focus never leaves the dialog.
    Item {
        objectName: "ApiKeyTrailingFocusStop"
        width: 0
        height: dialog.height
        activeFocusOnTab: true
        onActiveFocusChanged: if (activeFocus) key_field.focus_input()
    }

    Component.onCompleted: key_field.focus_input()
}
