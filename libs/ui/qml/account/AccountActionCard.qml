import QtQuick
import Zorvel.Ui

// The one card shape of the account page: a one-line title with an optional wrapped
// description under it on the left, one AppButton at the right edge, centred on the card above
// the optional 1-px divider along the bottom. While `enabled` is false the button is dimmed and
// takes no pointer, key or accessibility activation. `clicked` is the button's action.
Item {
    id: card

    property string title: ""
    property string description: ""
    property string button_label: ""
    // The button's name for assistive technology, where its label alone would not say enough.
    property string button_accessible_label: button_label
    property string icon: ""
    property string variant: "ghost"
    property bool show_divider: false
    property real button_width: 96

    readonly property bool has_focus: button.focused
    readonly property real divider_height: show_divider ? 1 : 0
    readonly property real text_width: Math.max(0, width - (button_width + 16))
    readonly property real description_height: description.length > 0 ? description_text.implicitHeight : 0
    readonly property real card_height: (description.length > 0
                                         ? Math.max(description_height + 2 + 21, 30) + 24
                                         : 54) + divider_height
    readonly property color label_color: button.foreground

    signal clicked()

    function activate() {
        button.activate()
    }

    height: card_height
    implicitHeight: card_height

    Rectangle {
        objectName: "AccountCardDivider"
        visible: card.show_divider
        y: card.card_height - 1
        width: card.width
        height: 1
        color: ThemePalette.border
    }
    AppText {
        objectName: "AccountCardTitle"
        accessible_role: Accessible.Heading
        y: 12
        width: card.text_width
        height: 21
        text: card.title
        font_size: 14
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: description_text
        objectName: "AccountCardDescription"
        accessible_role: Accessible.Paragraph
        visible: card.description.length > 0
        y: 35
        width: card.text_width
        height: implicitHeight
        text: card.description
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    AppButton {
        id: button
        objectName: "AccountCardButton"
        x: card.width - card.button_width
        y: (card.card_height - card.divider_height - 30) / 2
        width: card.button_width
        height: 30
        text: card.button_label
        accessible_label: card.button_accessible_label
        icon: card.icon
        variant: card.variant
        onClicked: card.clicked()
    }
}
