import QtQuick
import QtQuick.Shapes
import Zorvel.Ui

// One row of the wizard's card lists: glyph, title with an optional badge, a wrapping
// description, and on the right an action button or a status chip.
Item {
    id: card

    property string icon: "card"
    property string title: ""
    property bool monospace_title: false
    property string badge: ""
    property string description: ""
    property string action_text: ""
    property string status_text: ""
    property bool status_ok: false
    property bool show_divider: true

    signal action()

    readonly property real divider: show_divider ? 1 : 0
    readonly property real button_width: button_measure.implicitWidth + 26
    readonly property real chip_width: chip_text.implicitWidth + (status_ok ? 34 : 18)
    readonly property real right_width: action_text !== "" ? button_width : (status_text !== "" ? chip_width : 0)
    readonly property real title_width: width - 62 - (right_width > 0 ? right_width + 12 : 0)
                                        - (badge !== "" ? badge_text.implicitWidth + 24 : 0)
    readonly property real description_width: width - 62 - (right_width > 0 ? right_width + 12 : 0)

    implicitHeight: Math.max(description_text.implicitHeight + 21, 30) + 20 + divider
    height: implicitHeight

    Text {
        id: button_measure
        visible: false
        text: card.action_text
        font.pixelSize: 13
        font.weight: 500
    }

    Rectangle {
        objectName: "WizardItemCardDivider"
        visible: card.show_divider
        y: card.height - 1
        width: card.width
        height: 1
        color: ThemePalette.border
    }
    GlyphIcon {
        objectName: "WizardItemCardGlyph"
        name: card.icon
        x: 16
        y: (card.height - card.divider - 18) / 2
        width: 18
        height: 18
        color: ThemePalette.text_muted
    }
    AppText {
        id: title_text
        objectName: "WizardItemCardTitle"
        x: 46
        y: 10
        width: Math.max(card.title_width, 0)
        height: 21
        text: card.title
        font_size: 14
        font_family: card.monospace_title ? "monospace" : ""
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    Text {
        id: title_measure
        visible: false
        text: card.title
        font.pixelSize: 14
        font.family: card.monospace_title ? "monospace" : Qt.application.font.family
    }
    Rectangle {
        objectName: "WizardItemCardBadge"
        visible: card.badge !== ""
        x: 46 + Math.min(title_measure.implicitWidth, Math.max(card.title_width, 0)) + 8
        y: 10
        width: badge_text.implicitWidth + 16
        height: 20
        radius: 10
        color: ThemePalette.surface_sunken
        AppText {
            id: badge_text
            objectName: "WizardItemCardBadgeText"
            x: 8
            height: 20
            text: card.badge
            font_size: 12
            color: ThemePalette.text_muted
            vertical_alignment: Text.AlignVCenter
        }
    }
    AppText {
        id: description_text
        objectName: "WizardItemCardDescription"
        x: 46
        y: 31
        width: Math.max(card.description_width, 0)
        height: implicitHeight
        text: card.description
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    AppButton {
        objectName: "WizardItemCardButton"
        visible: card.action_text !== ""
        variant: "secondary"
        text: card.action_text
        x: card.width - width - 16
        y: (card.height - card.divider - 30) / 2
        width: card.button_width
        height: 30
        onClicked: card.action()
    }
    Rectangle {
        objectName: "WizardItemCardChip"
        visible: card.status_text !== ""
        x: card.width - width - 16
        y: (card.height - card.divider - 24) / 2
        width: card.chip_width
        height: 24
        radius: 12
        color: card.status_ok ? ThemePalette.success_tint_12 : ThemePalette.warning_tint_16
        Shape {
            visible: card.status_ok
            x: 9
            y: 6
            width: 12
            height: 12
            antialiasing: true
            ShapePath {
                fillColor: "transparent"
                strokeColor: ThemePalette.success
                strokeWidth: 1.7
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 2.5; startY: 6
                PathLine { x: 5; y: 8.5 }
                PathLine { x: 9.5; y: 3.5 }
            }
        }
        AppText {
            id: chip_text
            objectName: "WizardItemCardStatus"
            x: card.status_ok ? 25 : 9
            height: 24
            text: card.status_text
            font_size: 12
            color: card.status_ok ? ThemePalette.success : ThemePalette.warning_deep
            vertical_alignment: Text.AlignVCenter
        }
    }
}
