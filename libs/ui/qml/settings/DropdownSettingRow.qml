import QtQuick
import Zorvel.Ui

// A settings row with a title and a wrapped caption at the left and a 260 × 38 select box at the
// right. Activating the box asks the host to open or close the picker (`toggle_picker`); while
// `picker_open` the row grows and shows a ServicePagePicker under the box, whose choice comes
// back through `choose(index)`. The row never changes `picker_open` itself.
// `interactive` false locks the box (pointer, keys, expand action) and the picker's option rows;
// the row itself stays enabled, so the picker's two fixed choices stay clickable.
Rectangle {
    id: row

    property string label: ""
    property string caption: ""
    property string value_text: ""
    property bool picker_open: false
    property string first_choice_label: ""
    property string second_choice_label: ""
    property var options: []
    property var option_enabled: []
    property int selected_index: 0
    property bool interactive: true

    readonly property bool has_focus: focus_target.activeFocus
    readonly property int option_count: Root.row_count(options)
    // An empty caption takes no room (the text element keeps one line's height even empty).
    readonly property real closed_height: Math.max((caption.length > 0 ? caption_text.implicitHeight : 0) + 23, 38) + 25
    readonly property real box_y: (closed_height - 1 - 38) / 2
    readonly property real picker_height: option_count === 0 ? 82 : Math.min(40 * option_count + 8, 320)

    signal toggle_picker()
    signal choose(int index)

    function activate() {
        if (row.interactive)
            row.toggle_picker()
    }

    height: picker_open ? box_y + 38 + 6 + picker_height + 13 : closed_height
    color: "transparent"

    Rectangle {
        objectName: "DropdownSettingRowDivider"
        y: row.height - 1
        width: row.width
        height: 1
        color: ThemePalette.border
    }
    AppText {
        objectName: "DropdownSettingRowTitle"
        y: 12
        width: Math.max(row.width - 276, 0)
        height: 21
        text: row.label
        font_size: 14
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: caption_text
        objectName: "DropdownSettingRowCaption"
        y: 35
        width: Math.max(row.width - 276, 0)
        height: implicitHeight
        text: row.caption
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    Rectangle {
        id: box
        objectName: "DropdownSettingRowBox"
        x: row.width - 260
        y: row.box_y
        width: 260
        height: 38
        enabled: row.interactive
        radius: 8
        color: ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border
        // A combo box with its value, its open state and the expand action
        // (button_accessibility.hpp); the expand action runs the markup's press handler.
        AccessibleTraits.kind: AccessibleTraits.Button
        AccessibleTraits.expandable: true
        AccessibleTraits.expanded: row.picker_open
        AccessibleTraits.value: row.value_text
        Accessible.role: Accessible.ComboBox
        Accessible.name: row.label
        Accessible.onPressAction: row.activate()

        Rectangle {
            objectName: "DropdownSettingRowFocusOutline"
            x: -3
            y: -3
            width: 266
            height: 44
            radius: 12
            color: "transparent"
            border.width: 3
            border.color: ThemePalette.accent_tint_30
            visible: focus_target.shows_focus
        }
        Text {
            objectName: "DropdownSettingRowValue"
            x: 12
            width: 218
            height: 38
            text: row.value_text
            color: row.interactive ? ThemePalette.text : ThemePalette.text_muted
            font.pixelSize: 14
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ChevronIcon {
            x: 236
            y: 16
            width: 10
            height: 6
        }
        MouseArea {
            anchors.fill: parent
            onPressed: focus_target.take_press_focus()
            onClicked: row.activate()
        }
        KeyActivation {
            id: focus_target
            height: 38
            onActivated: row.activate()
        }
    }
    Loader {
        objectName: "DropdownSettingRowPickerSlot"
        active: row.picker_open
        x: row.width - 260
        y: row.box_y + 38 + 6
        width: 260
        height: row.picker_height
        sourceComponent: Component {
            ServicePagePicker { host: row }
        }
    }
}
