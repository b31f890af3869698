import QtQuick
import Zorvel.Ui

// The frame shared by the voice windows: a dimmed backdrop over the whole main window whose
// click asks to close the window (`backdrop_clicked`), and a centred card of at most 680 × 580
// that keeps 24 px from every window edge. A press on the card never reaches the backdrop.
// The hosted page is the card's content (declared as the frame's children) and fills it.
// While another voice window lies over this one (`covered`), the card is hidden: the card
// above covers it exactly, and what is hidden is not read out by a screen reader either. The
// keyboard focus leaves the card before it is hidden (the window above takes it); the page
// takes it back when it is shown again.
Item {
    id: root

    default property alias content: card.data
    property bool covered: false
    property bool card_hidden: false
    readonly property real card_width: Math.min(680, width - 48)
    readonly property real card_height: Math.min(580, height - 48)
    readonly property alias card: card

    signal backdrop_clicked()

    anchors.fill: parent

    onCoveredChanged: {
        if (covered && card.activeFocus)
            focus_sink.forceActiveFocus(Qt.OtherFocusReason)
        card_hidden = covered
    }
    Component.onCompleted: card_hidden = covered

    Rectangle {
        objectName: "VoiceOverlayBackdrop"
        anchors.fill: parent
        color: ThemePalette.scrim
    }
    MouseArea {
        objectName: "VoiceOverlayBackdropArea"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onClicked: root.backdrop_clicked()
        onWheel: wheel => { wheel.accepted = true }
    }
    Item {
        id: focus_sink
        objectName: "VoiceOverlayFocusSink"
    }
    Rectangle {
        id: card
        objectName: "VoiceOverlayCard"
        x: (root.width - width) * 0.5
        y: (root.height - height) * 0.5
        width: root.card_width
        height: root.card_height
        visible: !root.card_hidden
        radius: ThemePalette.radius_large
        color: ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border

        // Swallows presses on the card's empty parts.
        MouseArea {
            objectName: "VoiceOverlayCardArea"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => { wheel.accepted = true }
        }
    }
}
