import QtQuick
import Zorvel.Ui

// A settings row showing a setting's name over a wrapped caption and, at the right, a closed
// 260 × 38 select box with the current value and a chevron. It opens nothing itself: a click on
// the box, Space or Return while the box has focus, and the accessibility action invoke
// `clicked`. With `show_level_meter` a level meter sits 16 px left of the box.
Rectangle {
    id: row

    property string label: ""
    property string caption: ""
    property string value: ""
    property bool show_level_meter: false
    property bool meter_active: false
    property real meter_level: 0

    readonly property bool focused: box.keys.activeFocus
    readonly property real text_width: Math.max(width - (show_level_meter ? 315 : 276), 0)

    signal clicked()

    height: Math.max(caption_text.implicitHeight + 23, 38) + 25
    color: "transparent"

    Rectangle {
        objectName: "LabeledValueSelectDivider"
        y: row.height - 1
        width: row.width
        height: 1
        color: ThemePalette.border
    }
    AppText {
        objectName: "LabeledValueSelectTitle"
        accessible_role: Accessible.NoRole
        y: 12
        width: row.text_width
        height: 21
        text: row.label
        font_size: 14
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: caption_text
        objectName: "LabeledValueSelectCaption"
        accessible_role: Accessible.Paragraph
        y: 35
        width: row.text_width
        height: implicitHeight
        text: row.caption
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    Loader {
        active: row.show_level_meter
        x: row.width - 299
        y: (row.height - 1 - 14) / 2
        width: 23
        height: 14
        sourceComponent: Component {
            SettingsLevelMeter {
                active: row.meter_active
                level: row.meter_level
            }
        }
    }
    ControlBody {
        id: box
        objectName: "LabeledValueSelectBox"
        x: row.width - 260
        y: (row.height - 1 - 38) / 2
        width: 260
        height: 38
        radius: 8
        color: pointer.containsMouse ? ThemePalette.text_tint_5 : ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border
        // Its enabled state reaches assistive technology (button_accessibility.hpp).
        Accessible.role: Accessible.Button
        Accessible.name: row.label + ": " + row.value
        Accessible.onPressAction: row.clicked()
        onActivated: row.clicked()
        // Not the focus of the scope around it: Tab or a press gives it the focus.
        keys.focus: false

        Rectangle {
            objectName: "LabeledValueSelectFocusOutline"
            x: -3
            y: -3
            width: 266
            height: 44
            radius: 12
            color: "transparent"
            border.width: 3
            border.color: ThemePalette.accent_tint_30
            visible: box.keys.shows_focus
        }
        Text {
            objectName: "LabeledValueSelectValue"
            x: 12
            width: 218
            height: 38
            text: row.value
            color: ThemePalette.text
            font.pixelSize: 14
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            // The box's name says the value.
            Accessible.ignored: true
        }
        ChevronIcon {
            x: 236
            y: 16
            width: 10
            height: 6
        }
        MouseArea {
            id: pointer
            anchors.fill: parent
            hoverEnabled: true
            onPressed: box.keys.take_press_focus()
            onClicked: row.clicked()
        }
    }
}
