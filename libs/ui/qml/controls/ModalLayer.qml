import QtQuick

// An overlay that takes the whole window (a dialog over a dimmed backdrop, a popup list), loaded
// while it is open. The window's FocusTrap finds its layers as the ModalLayer children of the
// window-wide key scope, bottom to top in declaration order: while one is open, the keyboard focus
// stays inside the topmost one, and no pointer input passes it.
Loader {
    id: layer

    // The rest of the window leaves the accessibility tree while this layer is the topmost such
    // one (a dialog); a popup list leaves its opener readable, which says its list is expanded.
    property bool hides_window: true

    anchors.fill: parent

    // While the layer is open, whatever pointer input its overlay leaves stops here: nothing
    // behind it is pressed, hovered or scrolled, as the keyboard cannot reach it either.
    MouseArea {
        objectName: "ModalLayerPointerStop"
        z: -1
        anchors.fill: parent
        enabled: layer.item !== null
        visible: enabled
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => { wheel.accepted = true }
    }
}
