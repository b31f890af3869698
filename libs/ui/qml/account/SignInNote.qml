import QtQuick
import Zorvel.Ui

// A wrapped 12-px note of the sign-in dialog. It is as high as its text, or `max_lines` lines
// when the dialog has no more room, the last shown line then ending in "…"; assistive
// technology always gets the whole text.
Item {
    id: note

    property string text: ""
    property color color: ThemePalette.text_muted
    // The whole text's height at the note's width, and the lines the dialog leaves room for.
    property real full_height: 0
    property int max_lines: 1
    property real line_height: 18

    height: Math.max(line_height, Math.min(full_height, max_lines * line_height))

    Text {
        objectName: "SignInNoteText"
        width: note.width
        height: note.height
        text: note.text
        color: note.color
        font.pixelSize: 12
        wrapMode: Text.WordWrap
        maximumLineCount: Math.max(1, note.max_lines)
        elide: Text.ElideRight
        lineHeightMode: Text.FixedHeight
        lineHeight: note.line_height
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: note.text
    }
}
