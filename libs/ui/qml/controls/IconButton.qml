import QtQuick
import Zorvel.Ui

// The content row of a button with a glyph: an 18-px ButtonGlyph cell and, while `text` is not
// empty, the label (IconButtonTip) 8 px after it, centred as one group with `side_padding` on
// both sides. It has no input of its own; the enclosing button handles everything.
Item {
    id: root
    objectName: "IconButton"

    property string icon: ""
    property string text: ""
    property color color: ThemePalette.text
    // Label size and weight follow the row height unless the host sets them.
    property real text_size: height <= 26 ? 12 : (height <= 30 ? 13 : 14)
    property int text_weight: 500
    property real side_padding: height <= 30 ? 12 : 16

    // The same inputs under the names some hosts use.
    property alias label_text: root.text
    property alias foreground: root.color
    property alias label_font_size: root.text_size
    property alias label_font_weight: root.text_weight
    property alias row_width: root.width
    property alias row_height: root.height

    readonly property bool has_label: text.length > 0
    readonly property real label_width: tip_measure.implicitWidth
    // What the row needs: 18 for the glyph alone, else padding + glyph + 8 + label + padding.
    readonly property real group_width: has_label ? side_padding * 2 + 18 + 8 + label_width : 18
    readonly property real group_x: (width - group_width) / 2

    implicitWidth: group_width
    implicitHeight: 30

    ButtonGlyph {
        objectName: "IconButtonGlyph"
        x: root.group_x + (root.has_label ? root.side_padding : 0)
        y: (root.height - 18) / 2
        width: 18
        height: 18
        icon: root.icon
        color: root.color
    }
    Text {
        id: tip_measure
        visible: false
        text: root.text
        font.pixelSize: root.text_size
        font.weight: root.text_weight
        textFormat: Text.PlainText
    }
    Loader {
        active: root.has_label
        x: root.group_x + root.side_padding + 26
        width: root.label_width
        height: root.height
        sourceComponent: Component { IconButtonTip {} }
        onLoaded: {
            const tip = item
            tip.text = Qt.binding(() => root.text)
            tip.color = Qt.binding(() => root.color)
            tip.font.pixelSize = Qt.binding(() => root.text_size)
            tip.font.weight = Qt.binding(() => root.text_weight)
            tip.height = Qt.binding(() => root.height)
        }
    }
}
