import QtQuick
import Zorvel.Ui

// The history page's title bar: "历史记录" at the left and, at the right, the note that the
// records stay on this device.
Rectangle {
    id: header

    objectName: "HistoryHeader"

    implicitWidth: 22 + title.implicitWidth + note.implicitWidth + 16
    implicitHeight: 52
    color: ThemePalette.background

    Text {
        id: title
        objectName: "HistoryHeaderTitle"
        x: 22
        height: 52
        text: Tr.pick("历史记录", "History")
        font.pixelSize: 16
        font.weight: 600
        color: ThemePalette.text
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        id: note
        objectName: "HistoryHeaderNote"
        // Flush right, 16 px from the edge; on a narrow page it never moves over the title.
        x: Math.max(title.x + title.implicitWidth, header.width - 16 - implicitWidth)
        height: 52
        text: Tr.pick("记录只保存在本机", "Stored only on this device")
        font.pixelSize: 12
        color: ThemePalette.text_muted
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
