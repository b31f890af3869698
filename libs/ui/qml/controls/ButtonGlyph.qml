import QtQuick
import Zorvel.Ui

// The glyph of buttons: "refresh", "play", "stop", "search", "trash", "close", "copy",
// "download" or "wave" (exact names); "play" and "stop" are solid, the others outlines.
Item {
    id: root

    property string icon: ""
    property color color: ThemePalette.text

    readonly property var outlines: ({
        "search": "M11 4 A7 7 0 0 1 11 18 A7 7 0 0 1 11 4 M20 20 L16.5 16.5",
        "download": "M12 4 L12 15 M7 10 L12 15 L17 10 M5 20 L19 20",
        "wave": "M4 10 L4 14 M8 7 L8 17 M12 4 L12 20 M16 8 L16 16 M20 10 L20 14",
        "trash": "M4 7 L20 7 M10 11 L10 17 M14 11 L14 17 M6 7 L7 20 L17 20 L18 7 M9 7 L9 4 L15 4 L15 7",
        "close": "M6 6 L18 18 M18 6 L6 18",
        "copy": "M11 9 L18 9 A2 2 0 0 1 20 11 L20 18 A2 2 0 0 1 18 20 L11 20 A2 2 0 0 1 9 18 L9 11 A2 2 0 0 1 11 9 Z M5 15 L5 5 A2 2 0 0 1 7 3 L17 3",
        "refresh": "M20 11 A8 8 0 0 0 5.0998 8.0004 M4 5 L4 9 L8 9 M4 13 A8 8 0 0 0 18.9002 15.9996 M20 19 L20 15 L16 15"
    })
    readonly property var solids: ({
        "play": "M8 5 L8 19 L19 12 Z",
        "stop": "M9 7 L15 7 A2 2 0 0 1 17 9 L17 15 A2 2 0 0 1 15 17 L9 17 A2 2 0 0 1 7 15 L7 9 A2 2 0 0 1 9 7 Z"
    })
    readonly property bool solid: solids.hasOwnProperty(icon)

    implicitWidth: 18
    implicitHeight: 18

    LinePath {
        anchors.fill: parent
        filled: root.solid
        stroke_color: root.color
        path: root.solid ? root.solids[root.icon]
                         : (root.outlines.hasOwnProperty(root.icon) ? root.outlines[root.icon] : "")
    }
}
