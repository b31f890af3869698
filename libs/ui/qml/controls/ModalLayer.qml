import QtQuick

// An overlay that takes the whole window (a dialog over a dimmed backdrop, a popup list), loaded
// while it is open. The window's FocusTrap finds its layers as the ModalLayer children of the
// window-wide key scope, bottom to top in declaration order: while one is open, the keyboard focus
// stays inside the topmost one.
Loader {
    // The rest of the window leaves the accessibility tree while this layer is the topmost such
    // one (a dialog); a popup list leaves its opener readable, which says its list is expanded.
    property bool hides_window: true

    anchors.fill: parent
}
