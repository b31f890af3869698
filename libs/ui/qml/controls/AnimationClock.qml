pragma Singleton
import QtQuick

// The interface's animation clock in milliseconds. Time-driven visuals (the text caret's blink,
// the busy indicator's turn) are pure functions of `time_ms`. The clock advances with the frames
// only while at least one such visual exists: each one calls acquire() when it is created and
// release() when it goes. Tests set `time_ms` directly.
QtObject {
    id: clock

    property real time_ms: 0
    property int users: 0
    readonly property bool running: users > 0

    function acquire() {
        users = users + 1
    }
    function release() {
        users = Math.max(0, users - 1)
    }

    property FrameAnimation frames: FrameAnimation {
        running: clock.running
        onTriggered: clock.time_ms += frameTime * 1000
    }
}
