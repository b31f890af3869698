import QtQuick
import Zorvel.Ui

// Five vertical bars showing an input level from 0 to 1 (clamped). While `active` the bars grow
// with the level and are green; otherwise they rest at 4 px in a faint text tint. Heights and
// colours glide over 90 ms between level updates. 23 × 14 px; draws nothing behind the bars.
Item {
    id: root
    objectName: "LevelMeter"

    property bool active: false
    property real level: 0

    readonly property real clamped_level: Math.max(0, Math.min(1, level))
    // A level from 0 to 1 to assistive technology, read as a progress bar is
    // (level_meter_accessibility.hpp); nothing while the meter rests.
    AccessibleTraits.kind: AccessibleTraits.LevelMeter
    AccessibleTraits.level: active ? clamped_level : 0
    Accessible.role: Accessible.ProgressBar
    Accessible.name: Tr.pick("输入电平", "Input level")

    implicitWidth: 23
    implicitHeight: 14
    width: 23
    height: 14

    Repeater {
        model: [6, 10, 8, 10, 6]
        delegate: Component {
            Rectangle {
                required property int index
                required property real modelData

                objectName: "LevelMeterBar" + index
                x: 5 * index
                width: 3
                height: root.active ? 4 + root.clamped_level * modelData : 4
                y: 14 - height
                radius: 2
                color: root.active ? ThemePalette.success : ThemePalette.text_tint_22

                Behavior on height { NumberAnimation { duration: 90; easing.type: Easing.Linear } }
                Behavior on color { ColorAnimation { duration: 90; easing.type: Easing.Linear } }
            }
        }
    }
}
