import QtQuick
import Zorvel.Ui

// A bare line icon chosen by name ("return", "mic", "speaker", "key", "card", "monitor", "user",
// "shield", "alert"), scaled to its box; an unknown name draws nothing and keeps the box.
Item {
    id: root

    property string name: ""
    property color color: ThemePalette.text_muted

    readonly property var drawings: ({
        "return": "M20 4 L20 11 A3 3 0 0 1 17 14 L4 14 M9 9 L4 14 L9 19",
        "mic": "M12 3 C10.34 3 9 4.34 9 6 L9 12 C9 13.66 10.34 15 12 15 C13.66 15 15 13.66 15 12 L15 6 C15 4.34 13.66 3 12 3 Z M5 11 A7 7 0 0 0 19 11 M12 18 L12 21",
        "speaker": "M11 5 L6 9 L3 9 L3 15 L6 15 L11 19 Z M15.5 8.5 A5 5 0 0 1 15.5 15.5 M18.5 5.5 A9 9 0 0 1 18.5 18.5",
        "key": "M8 11 A4 4 0 0 0 8 19 A4 4 0 0 0 8 11 M10.8 12.2 L19 4 M16 7 L19 10 M14 9 L16 11",
        "card": "M6 6 L18 6 A2 2 0 0 1 20 8 L20 16 A2 2 0 0 1 18 18 L6 18 A2 2 0 0 1 4 16 L4 8 A2 2 0 0 1 6 6 Z M8 10 L8 14 M12 10 L12 14 M16 10 L16 14",
        "monitor": "M3 4 L21 4 L21 16 L3 16 Z M8 20 L16 20 M12 16 L12 20",
        "user": "M12 3 A4 4 0 0 0 12 11 A4 4 0 0 0 12 3 M4 21 L4 19 A8 8 0 0 1 20 19 L20 21",
        "shield": "M12 3 L5 6 L5 12 C5 16.5 8 19.5 12 21 C16 19.5 19 16.5 19 12 L19 6 Z",
        "alert": "M12 3 A9 9 0 0 0 12 21 A9 9 0 0 0 12 3 M12 8 L12 13 M12 16.5 L12 16.51"
    })

    implicitWidth: 18
    implicitHeight: 18

    LinePath {
        anchors.fill: parent
        path: root.drawings.hasOwnProperty(root.name) ? root.drawings[root.name] : ""
        stroke_color: root.color
    }
}
