import QtQuick
import Zorvel.Ui

// The API-key row of the translation-service page: the key status of the chosen provider and the
// button that opens the API-key dialog with the workspace prefilled. Shown only while signed in;
// it keeps its height while hidden.
Item {
    id: row
    objectName: "ApiKeyRow"

    readonly property bool provider_key_configured: Root.rows.row_at(MainWindow.provider_options, MainWindow.provider_index) === true
    readonly property string key_status_text: {
        const status = MainWindow.api_key_status_text
        if (status === "已保存到本机文件")
            return Tr.pick("已保存到本机文件", "Saved on this device")
        if (status === "仅本次运行可用 · 保存失败")
            return Tr.pick("仅本次运行可用 · 保存失败", "Available for this run only · save failed")
        if (provider_key_configured)
            return Tr.pick("密钥已配置", "Key configured")
        return Tr.pick("未配置密钥", "no key")
    }
    readonly property string key_button_text: provider_key_configured ? Tr.pick("更换密钥", "Replace key")
                                                                      : Tr.pick("设置密钥", "Set key")
    readonly property alias key_button: key_button

    function open_key_dialog() {
        MainWindow.api_key_dialog_workspace = MainWindow.workspace_id
        MainWindow.api_key_dialog_open = true
    }

    height: key_status_text.length === 0 ? 55 : Math.max(status_text.implicitHeight + 23, 30) + 25

    Item {
        objectName: "ApiKeyRowBody"
        anchors.fill: parent
        visible: MainWindow.signed_in

        AppText {
            objectName: "ApiKeyRowTitle"
            y: 12
            width: Math.max(row.width - 16 - key_button.width, 0)
            height: 21
            text: Tr.pick("API 密钥", "API key")
            font_size: 14
            color: ThemePalette.text
            overflow: Text.ElideRight
        }
        AppText {
            id: status_text
            objectName: "ApiKeyRowStatus"
            visible: row.key_status_text.length > 0
            y: 35
            width: Math.max(row.width - 16 - key_button.width, 0)
            height: implicitHeight
            text: row.key_status_text
            font_size: 12
            color: ThemePalette.text_muted
            wrap: Text.WordWrap
        }
        Rectangle {
            objectName: "ApiKeyRowDivider"
            y: row.height - 1
            width: row.width
            height: 1
            color: ThemePalette.border
        }
        AppButton {
            id: key_button
            objectName: "ApiKeyButton"
            x: row.width - width
            y: (row.height - 1 - 30) / 2
            width: label_width + 26
            height: 30
            variant: "secondary"
            text: row.key_button_text
            enabled: MainWindow.signed_in
            onClicked: row.open_key_dialog()
        }
    }
}
