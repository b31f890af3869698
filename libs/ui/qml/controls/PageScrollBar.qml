import QtQuick
import Zorvel.Ui

// The program's vertical scroll bar, 15 px wide: arrow buttons at both ends, a track and a
// draggable thumb. It reads a view's extent and writes the view's offset `viewport_y` (0 at
// the top, -`scroll_max` at the bottom), then invokes `scrolled`. Arrows step 40 px, a press on
// the track pages by 7/8 of the visible length, the thumb drags, the wheel scrolls.
// Hosts normally get one through PageScrollHost.
Item {
    id: root

    property real visible_length: 0
    property real scroll_max: 0
    property real viewport_y: 0
    property real corner_radius: 0

    signal scrolled()

    readonly property real track: Math.max(height - 30, 0)
    readonly property real thumb_length: Math.min(track, Math.max(18, track * visible_length / Math.max(visible_length + scroll_max, 1)))
    readonly property real thumb_offset: Math.min(Math.max(-viewport_y / Math.max(scroll_max, 1), 0), 1) * (track - thumb_length)

    property bool dragging: false
    property real drag_start_offset: 0
    property real drag_start_y: 0
    property real drag_start_max: 0

    width: 15

    function clamp(v) {
        let value = Math.max(-scroll_max, v)
        if (isNaN(value))
            value = -scroll_max
        return Math.min(value, 0)
    }
    function scroll_to(v) {
        viewport_y = clamp(v)
        scrolled()
    }
    // Pixels for a wheel turn: `angleDelta` counts eighths of a degree, 120 per notch.
    function wheel_pixels(wheel) {
        if (wheel.pixelDelta.y !== 0)
            return wheel.pixelDelta.y
        return wheel.angleDelta.y / 120 * ScrollRule.wheel_step
    }

    Rectangle {
        objectName: "PageScrollBarBackground"
        width: 15
        height: root.height
        radius: root.corner_radius
        color: ThemePalette.surface_track
        // Square left corners.
        Rectangle {
            width: Math.min(parent.radius, 15)
            height: parent.height
            color: parent.color
            visible: parent.radius > 0
        }
    }

    Item {
        objectName: "PageScrollBarTrack"
        y: 15
        width: 15
        height: root.track

        Rectangle {
            objectName: "PageScrollBarThumb"
            x: 3.5
            y: root.thumb_offset
            width: 8
            height: root.thumb_length
            radius: 4
            readonly property bool hot: (track_area.pressed && root.dragging)
                || (track_area.containsMouse && track_area.mouseY >= root.thumb_offset
                    && track_area.mouseY <= root.thumb_offset + root.thumb_length)
            color: hot ? ThemePalette.icon : ThemePalette.text_placeholder
        }

        MouseArea {
            id: track_area
            anchors.fill: parent
            hoverEnabled: root.enabled
            acceptedButtons: Qt.LeftButton
            onPressed: mouse => {
                const p = mouse.y
                root.dragging = p >= root.thumb_offset && root.thumb_offset + root.thumb_length >= p
                root.drag_start_offset = root.viewport_y
                root.drag_start_y = p
                root.drag_start_max = root.scroll_max
                if (root.dragging)
                    return
                if (p < root.thumb_offset)
                    root.scroll_to(root.viewport_y + 0.875 * root.visible_length)
                else
                    root.scroll_to(root.viewport_y - 0.875 * root.visible_length)
            }
            onPositionChanged: mouse => {
                if (!pressed || !root.dragging)
                    return
                if (Math.abs(root.scroll_max - root.drag_start_max) >= 1e-6) {
                    root.drag_start_offset = root.viewport_y
                    root.drag_start_y = mouse.y
                    root.drag_start_max = root.scroll_max
                }
                root.scroll_to(root.drag_start_offset
                               - root.scroll_max * (mouse.y - root.drag_start_y) / Math.max(root.track - root.thumb_length, 1))
            }
            onWheel: wheel => {
                const delta = root.wheel_pixels(wheel)
                if (Math.abs(delta) < 1e-6) {
                    wheel.accepted = false
                    return
                }
                root.scroll_to(root.viewport_y + delta)
            }
        }
    }

    ScrollArrowButton {
        objectName: "PageScrollBarUp"
        up: true
        enabled: root.enabled && root.viewport_y < 0
        onClicked: root.scroll_to(root.viewport_y + 40)
    }
    ScrollArrowButton {
        objectName: "PageScrollBarDown"
        y: root.height - 15
        up: false
        enabled: root.enabled && root.viewport_y > -root.scroll_max
        onClicked: root.scroll_to(root.viewport_y - 40)
    }
}
