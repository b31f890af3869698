import QtQuick
import Zorvel.Ui

// The arrow button at either end of a page scroll bar: a 15 × 15 click target with a filled
// 8 × 6 triangle pointing up (`up`) or down. `clicked` follows a completed click while enabled.
Item {
    id: root

    property bool up: false
    readonly property bool hovered: pointer.containsMouse

    signal clicked()

    width: 15
    height: 15

    LinePath {
        objectName: "ScrollArrowGlyph"
        x: 3.5
        y: 4
        width: 8
        height: 6
        view_width: 8
        view_height: 6
        filled: true
        stroke_color: root.hovered ? ThemePalette.icon : ThemePalette.text_placeholder
        path: root.up ? "M 0 6 L 4 0 L 8 6 Z" : "M 0 0 L 4 6 L 8 0 Z"
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: root.enabled
        onClicked: if (root.enabled) root.clicked()
    }
}
