import QtQuick
import Zorvel.Ui

// One row of the ready panel's device card: glyph, label, the device's name in monospace and a
// copy action whose cell keeps its width while the action is hidden.
Item {
    id: row

    property string glyph: ""
    property string label: ""
    property string device_text: ""
    property bool copy_shown: true
    property string copy_object_name: ""

    readonly property real copy_width: copy_measure.implicitWidth + 50

    width: parent ? parent.width : 0

    GlyphIcon {
        x: 16
        y: (row.height - 18) / 2
        width: 18
        height: 18
        name: row.glyph
    }
    Text {
        x: 46
        width: 112
        height: row.height
        text: row.label
        font.pixelSize: 13
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: ThemePalette.text_muted
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: row.objectName + "Name"
        x: 170
        width: Math.max(0, row.width - 170 - 12 - row.copy_width - 16)
        height: row.height
        text: row.device_text
        font.family: "monospace"
        font.pixelSize: 13
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        color: ThemePalette.text
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        id: copy_measure
        visible: false
        text: Tr.pick("复制", "Copy")
        font.pixelSize: 13
        font.weight: 500
        textFormat: Text.PlainText
        Accessible.ignored: true
    }
    Loader {
        active: row.copy_shown
        x: row.width - 16 - row.copy_width
        y: (row.height - 30) / 2
        width: row.copy_width
        height: 30
        sourceComponent: Component {
            AppButton {
                objectName: row.copy_object_name
                width: row.copy_width
                height: 30
                variant: "ghost"
                icon: "copy"
                label_font_size: 13
                text: Tr.pick("复制", "Copy")
                accessible_label: Tr.pick("复制 ", "Copy ") + row.device_text
                onClicked: MainWindow.copy_text(row.device_text)
            }
        }
    }
}
