import QtQuick

// The label of an IconButton row: one line, as high as the row, vertically centred.
Text {
    objectName: "IconButtonTip"
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
