import QtQuick
import Zorvel.Ui

// An overlay that takes the whole window (a dialog over a dimmed backdrop, a popup list), loaded
// while it is open, or kept loaded and hidden between its openings (`open`). The window's
// FocusTrap finds its layers as the ModalLayer children of the window-wide key scope, bottom to
// top in declaration order: while one is open, the keyboard focus stays inside the topmost one,
// and no pointer input passes it. Tab and Shift+Tab go round inside the overlay: a pair of
// TabWrapGuard is put at its two ends as it is loaded, so the focus never passes over anything
// outside it on the way from its last control to its first.
Loader {
    id: layer

    // The rest of the window leaves the accessibility tree while this layer is the topmost such
    // one (a dialog); a popup list leaves its opener readable, which says its list is expanded.
    property bool hides_window: true
    // Whether the loaded overlay shows: a layer kept loaded (`active` staying on) shows while
    // `open`, hidden, with all it holds, from the keyboard, the pointer and assistive technology
    // meanwhile.
    property bool open: true
    // The overlay while it shows, else null.
    readonly property Item open_item: open ? item : null

    visible: open

    anchors.fill: parent

    Component {
        id: guard
        TabWrapGuard {}
    }
    // The guards are the overlay's first and last children, so that its Tab stops lie between
    // them, and a screen reader is told of the overlay (not of the window) while one holds the
    // focus for a moment.
    onLoaded: {
        const opening = guard.createObject(item, { opening: true })
        const closing = guard.createObject(item, { opening: false, other: opening })
        opening.other = closing
        FocusScopes.put_first(opening)
    }

    // While the layer is open, whatever pointer input its overlay leaves stops here: nothing
    // behind it is pressed, hovered or scrolled, as the keyboard cannot reach it either.
    MouseArea {
        objectName: "ModalLayerPointerStop"
        z: -1
        anchors.fill: parent
        enabled: layer.open_item !== null
        visible: enabled
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => { wheel.accepted = true }
    }
}
