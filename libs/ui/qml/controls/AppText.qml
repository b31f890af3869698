import QtQuick
import Zorvel.Ui

// The text element of every screen: lines exactly `line_height` px apart whatever the font,
// never smaller than one line "Mg" of its font (also while empty), and an optional blinking
// caret after the text. Hosts bind their height to the implicit (preferred) height.
//
//   horizontal_alignment: Text.AlignLeft / Text.AlignHCenter / Text.AlignRight
//   vertical_alignment:   Text.AlignTop / Text.AlignVCenter / Text.AlignBottom
//   wrap:                 Text.NoWrap / Text.WordWrap / Text.WrapAnywhere (character wrap)
//   overflow:             Text.ElideNone (clip) / Text.ElideRight (ellipsis)
Item {
    id: root

    property string text: ""
    property color color: default_colours.windowText
    property real font_size: default_font.font.pixelSize > 0 ? default_font.font.pixelSize
                                                                 : Math.round(default_font.font.pointSize * 4 / 3)
    property int font_weight: Font.Normal
    property string font_family: ""
    property int horizontal_alignment: Text.AlignLeft
    property int vertical_alignment: Text.AlignTop
    property int wrap: Text.NoWrap
    property int overflow: Text.ElideNone
    property real letter_spacing: 0
    property real line_height: font_size * 1.5
    property bool show_caret: false
    // How assistive technology sees the text: a label (Accessible.StaticText), a heading
    // (Accessible.Heading), a paragraph (Accessible.Paragraph), or not at all (Accessible.NoRole:
    // the control it belongs to says it). A screen reader reads out every label of a dialog that
    // names no control as the dialog opens; the headings and paragraphs of a page it leaves to
    // be read on demand.
    property int accessible_role: Accessible.StaticText

    // Multiplier of the font's natural line height that gives `line_height`.
    readonly property real line_spacing_factor: line_height / Math.max(sample.implicitHeight, 1)
    // The laid-out text, for hosts that need its lines.
    readonly property alias line_count: label.lineCount

    // Never less than one line "Mg" of the font; an empty text is exactly that line.
    implicitWidth: Math.max(text.length > 0 ? label.implicitWidth : 0, sample.implicitWidth)
    implicitHeight: Math.max(text.length > 0 ? label.implicitHeight : 0, sample.implicitHeight)

    SystemPalette { id: default_colours }
    Text { id: default_font; visible: false }

    // One line "Mg" in the same font at natural line spacing: measured, never drawn.
    Text {
        id: sample
        text: "Mg"
        visible: false
        font.pixelSize: root.font_size
        font.weight: root.font_weight
        font.family: root.font_family.length > 0 ? root.font_family : default_font.font.family
        x: (root.width - width) / 2
        y: (root.height - height) / 2
    }

    Text {
        id: label
        objectName: "AppTextLabel"
        anchors.fill: parent
        text: root.text
        color: root.color
        font.pixelSize: root.font_size
        font.weight: root.font_weight
        font.family: root.font_family.length > 0 ? root.font_family : default_font.font.family
        font.letterSpacing: root.letter_spacing
        horizontalAlignment: root.horizontal_alignment
        verticalAlignment: root.vertical_alignment
        wrapMode: root.wrap
        elide: root.overflow
        lineHeightMode: Text.FixedHeight
        lineHeight: root.line_height
        clip: root.overflow === Text.ElideNone
        textFormat: Text.PlainText
        Accessible.role: root.accessible_role === Accessible.NoRole ? Accessible.StaticText : root.accessible_role
        Accessible.name: root.text
        Accessible.ignored: root.accessible_role === Accessible.NoRole
    }

    Loader {
        active: root.show_caret
        sourceComponent: Component { AppTextCaret {} }
        onLoaded: {
            const caret = item
            caret.text_width = Qt.binding(() => root.implicitWidth)
            caret.text_height = Qt.binding(() => root.height)
            caret.font_size = Qt.binding(() => root.font_size)
        }
    }
}
