import QtQuick
import Zorvel.Ui

// The blinking caret after an AppText: a 2-px bar as tall as the font, 3 px after the text's
// preferred width, visible in the first half of every second of the animation clock.
Rectangle {
    id: caret
    objectName: "AppTextCaret"

    property real text_width: 0
    property real text_height: 0
    property real font_size: 14

    x: text_width + 3
    y: (text_height - font_size) / 2 + 2
    width: 2
    height: font_size
    color: ThemePalette.text_muted
    opacity: AnimationClock.time_ms % 1000 < 500 ? 1 : 0

    Component.onCompleted: AnimationClock.acquire()
    Component.onDestruction: AnimationClock.release()
}
