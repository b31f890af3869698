import QtQuick
import Zorvel.Ui

// The Qwen Beijing workspace on the translation-service page: title and hint at the left, a
// one-line input at the right showing MainWindow.workspace_id. Typing only updates
// workspace_id; Return hands the text to the application (workspace_id_entered), which checks
// and saves it, keeps the normalised ID or reports an invalid text or a failed save through
// workspace_mode; the input then shows the message. Leaving the input without Return saves
// nothing.
Rectangle {
    id: field
    objectName: "QwenWorkspaceField"

    readonly property string title: Tr.pick("北京业务空间 ID", "Beijing workspace ID")
    readonly property real input_height: MainWindow.workspace_mode !== 0 ? 58 : 38
    readonly property alias input: input

    function enter(text: string) {
        MainWindow.workspace_id = text
        MainWindow.workspace_id_entered(text)
    }

    height: Math.max(input_height, hint.implicitHeight + 23) + 25
    color: "transparent"

    Rectangle {
        objectName: "QwenWorkspaceDivider"
        y: field.height - 1
        width: field.width
        height: 1
        color: ThemePalette.border
    }
    AppText {
        objectName: "QwenWorkspaceTitle"
        accessible_role: Accessible.NoRole
        y: 12
        width: Math.max(field.width - 276, 0)
        height: 21
        text: field.title
        font_size: 14
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: hint
        objectName: "QwenWorkspaceHint"
        accessible_role: Accessible.Paragraph
        y: 35
        width: Math.max(field.width - 276, 0)
        height: implicitHeight
        text: Tr.pick("可粘贴完整 API URL，自动提取 ID", "Paste a complete API URL to extract its workspace ID")
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    InputField {
        id: input
        objectName: "QwenWorkspaceInput"
        x: field.width - 260
        y: (field.height - 1 - height) / 2
        width: 260
        height: 38 + (has_error ? 20 : 0)
        text: MainWindow.workspace_id
        placeholder: Tr.pick("业务空间 ID 或 API URL", "Workspace ID or API URL")
        accessible_label: field.title
        error_text: Root.api_key_dialog.workspace_error_text
        onEdited: text => { MainWindow.workspace_id = text }
        onAccepted: text => field.enter(text)
    }
}
