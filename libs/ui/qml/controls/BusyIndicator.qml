import QtQuick
import Zorvel.Ui

// The spinner: a short arc turning clockwise once every 800 ms of the animation clock over a
// faint circular track. 18 × 18 normally, 12 × 12 when `compact`. It spins for as long as it
// exists; hosts remove it to stop it.
Item {
    id: root

    property bool compact: false
    property color color: ThemePalette.text

    readonly property real size: compact ? 12 : 18
    readonly property real stroke: compact ? 1.5 : 2
    readonly property real angle: (AnimationClock.time_ms % 800) * 360 / 800

    width: size
    height: size

    Component.onCompleted: AnimationClock.acquire()
    Component.onDestruction: AnimationClock.release()

    Rectangle {
        objectName: "BusyIndicatorTrack"
        anchors.fill: parent
        radius: root.size / 2
        color: "transparent"
        border.width: root.stroke
        border.color: ThemePalette.border
    }
    Item {
        objectName: "BusyIndicatorTurn"
        anchors.fill: parent
        rotation: root.angle
        LinePath {
            anchors.fill: parent
            view_width: 18
            view_height: 18
            inset: false
            stroke_width: root.stroke
            stroke_color: root.color
            path: "M3 3 Q4.5378 1.2568 6.7689 0.6089 Q9 -0.0390 11.2311 0.6089 Q13.4622 1.2568 15 3"
        }
    }
}
