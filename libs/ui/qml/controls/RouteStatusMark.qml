import QtQuick
import Zorvel.Ui

// The ready / not-ready sign of a routing row: a green check while `ok`, an amber circled
// exclamation mark otherwise, 18 × 18 at the box's left edge, vertically centred.
Item {
    id: root

    property bool ok: false

    Loader {
        x: 0
        y: (root.height - 18) / 2
        width: 18
        height: 18
        sourceComponent: root.ok ? ok_mark : warn_mark
    }
    Component {
        id: ok_mark
        LinePath {
            objectName: "RouteStatusOkMark"
            path: "M5 12 L10 17 L19 7"
            stroke_color: ThemePalette.success
        }
    }
    Component {
        id: warn_mark
        LinePath {
            objectName: "RouteStatusWarnMark"
            path: "M21 12 A9 9 0 0 1 12 21 A9 9 0 0 1 3 12 A9 9 0 0 1 12 3 A9 9 0 0 1 21 12 M12 8 L12 13 M12 16.5 L12 16.51"
            stroke_color: ThemePalette.warning_deep
        }
    }
}
