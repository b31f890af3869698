import QtQuick

// Measures a language field the way the language bar lays it out: the title and value texts
// side by side with the field's fixed parts (46 px while enabled, 26 px without the chevron).
// Never shown.
Item {
    property string title
    property string value
    readonly property real natural_width: title_text.implicitWidth + value_text.implicitWidth + (enabled ? 46 : 26)

    height: 36

    Text {
        id: title_text
        text: parent.title
        font.pixelSize: 14
        font.weight: Font.Normal
    }
    Text {
        id: value_text
        text: parent.value
        font.pixelSize: 14
        font.weight: Font.Medium
    }
}
