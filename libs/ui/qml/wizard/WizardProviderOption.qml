import QtQuick
import Zorvel.Ui

// One service card of the wizard's service step: a radio circle, the service name and its
// model line. Activating it (a click, Space or Return while focused, the accessibility default
// action) chooses the service (see OnboardingWizard.choose_provider). Each card is one Tab stop;
// the halo shows while the card is selected or focused.
ControlBody {
    id: card

    property int index: 0
    property string name: ""
    property string details: ""
    readonly property bool selected: MainWindow.provider_index === index
    readonly property bool hovered: pointer.containsMouse
    readonly property bool focused: keys.activeFocus

    implicitHeight: details_text.implicitHeight + 51

    keys.objectName: "WizardProviderKeys"
    // Not the focus of the scope around it: Tab or a press gives it the focus.
    keys.focus: false

    Accessible.role: Accessible.RadioButton
    Accessible.name: card.name + " · " + card.details
    Accessible.checkable: true
    Accessible.checked: card.selected
    Accessible.onPressAction: card.activated()

    Rectangle {
        objectName: "WizardProviderHalo"
        visible: card.selected || card.keys.shows_focus
        x: -3
        y: -3
        width: card.width + 6
        height: card.height + 6
        radius: 12
        color: "transparent"
        border.width: 3
        border.color: ThemePalette.accent_tint_30
    }
    Rectangle {
        objectName: "WizardProviderCard"
        anchors.fill: parent
        radius: 12
        color: ThemePalette.surface
        border.width: 1
        border.color: card.selected ? ThemePalette.accent : (card.hovered ? ThemePalette.text_muted : ThemePalette.border)
    }
    Rectangle {
        x: 15
        y: 15
        width: 18
        height: 18
        radius: 9
        color: "transparent"
        border.width: 1.5
        border.color: card.selected ? ThemePalette.accent : ThemePalette.text_tint_30
    }
    Rectangle {
        objectName: "WizardProviderMarker"
        visible: card.selected
        x: 20
        y: 20
        width: 8
        height: 8
        radius: 4
        color: ThemePalette.accent
    }
    AppText {
        objectName: "WizardProviderName"
        x: 45
        y: 15
        width: Math.max(card.width - 60, 0)
        height: 21
        text: card.name
        font_size: 14
        font_weight: 500
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: details_text
        objectName: "WizardProviderDetails"
        x: 45
        y: 36
        width: Math.max(card.width - 60, 0)
        height: implicitHeight
        text: card.details
        font_size: 12
        line_height: 21
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    MouseArea {
        id: pointer
        objectName: "WizardProviderPointer"
        anchors.fill: parent
        hoverEnabled: true
        onPressed: card.keys.take_press_focus()
        onClicked: card.activated()
    }
}
