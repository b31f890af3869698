import QtQuick
import Zorvel.Ui

// The hint in the history page's record column while no session is selected.
Item {
    objectName: "HistoryNoSelection"

    Text {
        objectName: "HistoryNoSelectionText"
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        text: Tr.pick("选择左侧的一条记录", "Select a record on the left")
        font.pixelSize: 14
        color: ThemePalette.text_muted
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
