import QtQuick
import Zorvel.Ui

// One row of the meeting-device block: label, device name in a monospace font, copy button.
Item {
    id: row

    property string row_label: ""
    property string device_name: ""
    property bool show_copy_button: true
    property bool show_divider: true

    signal copy_requested()

    readonly property real button_width: caption_measure.implicitWidth + 50

    height: 52

    Text {
        id: caption_measure
        visible: false
        text: Tr.pick("复制", "Copy")
        font.pixelSize: 13
        font.weight: 500
    }
    Rectangle {
        visible: row.show_divider
        y: 51
        width: row.width
        height: 1
        color: ThemePalette.border
    }
    AppText {
        objectName: "CopyableDeviceLabel"
        x: 16
        width: 112
        height: 52
        text: row.row_label
        font_size: 13
        color: ThemePalette.text_muted
        vertical_alignment: Text.AlignVCenter
        overflow: Text.ElideRight
    }
    AppText {
        objectName: "CopyableDeviceName"
        x: 140
        width: Math.max(row.width - 156 - (row.show_copy_button ? row.button_width + 12 : 0), 0)
        height: 52
        text: row.device_name
        font_size: 14
        font_family: "monospace"
        color: ThemePalette.text
        vertical_alignment: Text.AlignVCenter
        overflow: Text.ElideRight
    }
    AppButton {
        objectName: "CopyableDeviceCopyButton"
        visible: row.show_copy_button
        variant: "ghost"
        icon: "copy"
        text: Tr.pick("复制", "Copy")
        accessible_label: Tr.pick("复制 ", "Copy ") + row.device_name
        x: row.width - width - 16
        y: 11
        width: row.button_width
        height: 30
        onClicked: row.copy_requested()
    }
}
