import QtQuick
import Zorvel.Ui

// A virtual audio device (or pair) of the audio-devices page: a card glyph, the device name in
// monospace over a wrapped description, and a status badge, green while `ready`, amber otherwise.
Item {
    id: card

    property string title: ""
    property string description: ""
    property string status_label: ""
    property bool ready: false

    readonly property real badge_width: status_measure.implicitWidth + 32
    readonly property real text_width: Math.max(width - 50 - badge_width, 0)
    readonly property real body_height: Math.max(description_text.implicitHeight + 23, 24) + 24
    readonly property color status_colour: ready ? ThemePalette.success : ThemePalette.warning

    height: body_height + 1

    Rectangle {
        objectName: "VirtualCableCardDivider"
        y: card.body_height
        width: card.width
        height: 1
        color: ThemePalette.border
    }
    GlyphIcon {
        objectName: "VirtualCableCardIcon"
        y: (card.body_height - 18) / 2
        width: 18
        height: 18
        name: "card"
        color: ThemePalette.text
    }
    AppText {
        objectName: "VirtualCableCardTitle"
        x: 34
        y: 12
        width: card.text_width
        height: 21
        text: card.title
        font_size: 14
        font_family: "monospace"
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: description_text
        objectName: "VirtualCableCardDescription"
        accessible_role: Accessible.Paragraph
        x: 34
        y: 35
        width: card.text_width
        height: implicitHeight
        text: card.description
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    Rectangle {
        objectName: "VirtualCableCardBadge"
        x: card.width - card.badge_width
        y: (card.body_height - 24) / 2
        width: card.badge_width
        height: 24
        radius: 12
        color: card.ready ? ThemePalette.success_tint_12 : ThemePalette.warning_tint_16

        Rectangle {
            x: 10
            y: 9
            width: 6
            height: 6
            radius: 3
            color: card.status_colour
        }
        Text {
            id: status_measure
            visible: false
            text: card.status_label
            font.pixelSize: 12
            font.weight: 500
            textFormat: Text.PlainText
        }
        Text {
            objectName: "VirtualCableCardStatus"
            x: 22
            width: status_measure.implicitWidth
            height: 24
            text: card.status_label
            color: card.ready ? ThemePalette.success : ThemePalette.warning_deep
            font.pixelSize: 12
            font.weight: 500
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
