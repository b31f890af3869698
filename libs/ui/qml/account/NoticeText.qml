import QtQuick
import Zorvel.Ui

// A line of small grey text between the sections of the account page: wrapping (as high as its
// text) or, with `wrap` off, one line 24 px high.
AppText {
    id: notice

    property bool wrap_lines: true

    height: wrap_lines ? implicitHeight : 24
    font_size: 12
    color: ThemePalette.text_muted
    wrap: wrap_lines ? Text.WordWrap : Text.NoWrap
    accessible_role: Accessible.Paragraph
}
