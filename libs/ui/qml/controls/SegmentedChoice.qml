import QtQuick
import Zorvel.Ui

// The switch between two options: a tinted track with two segments, the chosen one raised.
// It shows the option `second_selected` names and reports every activation of an option
// (click, Space or Return while focused, the accessibility action) through
// `option_chosen(second)`, also for the chosen option; it never changes `second_selected`.
Rectangle {
    id: root

    property string first_label: ""
    property string second_label: ""
    property bool second_selected: false
    // While the host holds the keys for the pair (arrows choose), the chosen option has the focus
    // for assistive technology.
    property bool keyboard_current: false
    // Tab reaches each segment; a host that is one Tab stop for the pair turns this off.
    property bool tab_stops: true

    signal option_chosen(bool second)

    readonly property real first_width: first_measure.implicitWidth
    readonly property real second_width: second_measure.implicitWidth

    width: first_width + second_width + 56
    height: 36
    implicitWidth: width
    implicitHeight: 36
    radius: 10
    color: ThemePalette.text_tint_5

    Text { id: first_measure; visible: false; text: root.first_label; font.pixelSize: 13; font.weight: 500; textFormat: Text.PlainText }
    Text { id: second_measure; visible: false; text: root.second_label; font.pixelSize: 13; font.weight: 500; textFormat: Text.PlainText }

    component Segment: FocusScope {
        id: segment
        property string label: ""
        property bool chosen: false
        property bool second: false
        readonly property bool keyboard_focused: holder.activeFocus

        height: 30

        signal activated(bool second)

        // On the segment itself, which holds the focus with its keyboard element
        // (button_accessibility.hpp), or is the current one while the host holds the keys.
        AccessibleTraits.kind: AccessibleTraits.Button
        AccessibleTraits.current: segment.chosen && root.keyboard_current
        Accessible.role: Accessible.RadioButton
        Accessible.name: segment.label
        Accessible.checkable: true
        Accessible.checked: segment.chosen
        Accessible.onPressAction: segment.activate()
        Accessible.onToggleAction: segment.activate()

        function activate() {
            segment.activated(segment.second)
        }

        Rectangle {
            objectName: "SegmentFill"
            anchors.fill: parent
            radius: 7
            color: segment.chosen ? ThemePalette.surface_raised : "transparent"
            Behavior on color {
                ColorAnimation { duration: ThemePalette.animation_short; easing.type: Easing.Linear }
            }
        }
        Rectangle {
            objectName: "SegmentEdge"
            x: -1
            y: -1
            width: segment.width + 2
            height: 32
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: ThemePalette.border
            visible: segment.chosen && !ThemePalette.dark
        }
        Rectangle {
            objectName: "SegmentFocusOutline"
            x: -3
            y: -3
            width: segment.width + 6
            height: 36
            radius: 8
            color: "transparent"
            border.width: 3
            border.color: ThemePalette.accent_tint_30
            visible: holder.shows_focus
        }
        Text {
            objectName: "SegmentLabel"
            anchors.fill: parent
            text: segment.label
            color: segment.chosen ? ThemePalette.text : ThemePalette.text_muted
            font.pixelSize: 13
            font.weight: 500
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: segment.label
        }
        MouseArea {
            anchors.fill: parent
            onPressed: holder.take_press_focus()
            onClicked: segment.activate()
        }
        KeyActivation {
            id: holder
            focus: true
            height: 30
            activeFocusOnTab: root.tab_stops && enabled
            onActivated: segment.activate()
        }
    }

    Segment {
        id: first_segment
        objectName: "FirstSegment"
        x: 3
        y: 3
        width: root.first_width + 24
        label: root.first_label
        chosen: !root.second_selected
        second: false
        onActivated: second => root.option_chosen(second)
    }
    Segment {
        objectName: "SecondSegment"
        x: root.first_width + 29
        y: 3
        width: root.second_width + 24
        label: root.second_label
        chosen: root.second_selected
        second: true
        onActivated: second => root.option_chosen(second)
    }
}
