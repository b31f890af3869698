import QtQuick
import Zorvel.Ui

// A one-paragraph note of the wizard with a small glyph in front ("alert" unless set).
Item {
    id: note

    property string text: ""
    property string icon: "alert"

    implicitHeight: Math.max(label.implicitHeight, 14)
    height: implicitHeight

    GlyphIcon {
        objectName: "WizardAlertNoteGlyph"
        name: note.icon
        x: 0
        y: 2
        width: 14
        height: 14
        color: ThemePalette.text_muted
    }
    AppText {
        id: label
        objectName: "WizardAlertNoteText"
        x: 22
        width: Math.max(note.width - 22, 0)
        y: implicitHeight < 14 ? (14 - implicitHeight) / 2 : 0
        height: implicitHeight
        text: note.text
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
}
