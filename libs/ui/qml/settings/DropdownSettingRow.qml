import QtQuick
import Zorvel.Ui

// A settings row with a title and a wrapped caption at the left and a 260 × 38 select box at the
// right. Activating the box asks the host to open or close the picker (`toggle_picker`); while
// `picker_open` the row grows and shows a ServicePagePicker under the box, whose choice comes
// back through `choose(index)`. The row never changes `picker_open` itself.
// `interactive` false locks the box (pointer, keys, expand action) and the picker's option rows;
// the row itself stays enabled, so the picker's two fixed choices stay clickable.
// The keys of an open picker are the row's, as in the window's pickers: the picker takes the
// keyboard focus as it opens with the selected entry highlighted; Up and Down move the highlight
// round the entries that can be chosen, each read by a screen reader as the highlight reaches it;
// Return, Enter and Space choose the highlighted one, Space on the selected entry closes the
// picker instead. The focus goes back to the box as the picker closes; Tab and Shift+Tab close
// it and go on from the box to the next or the previous control. The box is read with its value.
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

    readonly property bool has_focus: box.keys.activeFocus
    // The picker's highlighted entry (an index into `options`, or 0 / 1 of the fixed choices).
    property int highlight: -1
    readonly property int entry_count: option_count > 0 ? option_count : 2
    readonly property ListRows rows: ListRows {}
    readonly property int option_count: Root.rows.row_count(options)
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

    // Whether entry `index` of the open picker can be chosen (a fixed choice always can).
    function choosable(index: int): bool {
        if (option_count === 0)
            return index === 0 || index === 1
        return interactive && rows.row_at(option_enabled, index) === true
    }
    // The highlight `step` entries on (round the list), passing over those that cannot be chosen.
    function move_highlight(step: int) {
        const n = entry_count
        let next = highlight
        for (let tried = 0; tried < n; ++tried) {
            next = rows.wrap(n + next + step, n)
            if (choosable(next)) {
                highlight = next
                return
            }
        }
    }
    function picker_key(key: int, modifiers: int): bool {
        if (key === Qt.Key_Up)
            move_highlight(-1)
        else if (key === Qt.Key_Down)
            move_highlight(1)
        else if (key === Qt.Key_Tab || key === Qt.Key_Backtab)
            leave_picker(key === Qt.Key_Backtab || (modifiers & Qt.ShiftModifier) !== 0)
        else if (key === Qt.Key_Space && highlight === selected_index)
            row.toggle_picker()
        else if (rows.is_activation(key)) {
            if (choosable(highlight))
                row.choose(highlight)
        } else
            return false
        return true
    }
    // Tab out of the open picker: it closes (the focus back on the box) and the focus goes on
    // from the box as Tab would go from it.
    function leave_picker(backward: bool) {
        row.toggle_picker()
        const next = box.keys.nextItemInFocusChain(!backward)
        if (next && next !== box.keys)
            next.forceActiveFocus(backward ? Qt.BacktabFocusReason : Qt.TabFocusReason)
    }

    // The picker was opened from a press on the box: the focus it gives back shows no outline.
    property bool opened_by_press: false
    // The open picker's keys: a zero-sized item of the window's own, outside the settings window
    // as the main window's popup key scopes are. Qt Quick tells assistive technology of a focus
    // on an item without a role as a focus on the nearest item around it that has one: keys
    // inside the settings window would make a screen reader read the whole window out before the
    // entry. Made as the picker first opens, gone with the row.
    property Item picker_keys: null
    Component {
        id: picker_keys_item
        Item {
            objectName: "DropdownSettingRowPickerKeys"
            Keys.onPressed: event => { event.accepted = row.picker_key(event.key, event.modifiers) }
        }
    }
    Component.onDestruction: {
        if (picker_keys)
            picker_keys.destroy()
    }
    // Whether the picker was ever open: once built it stays, hidden while closed, so the entry a
    // screen reader was on is still there when the focus comes back to the box (an entry gone
    // would make it read the whole window out again before the box).
    property bool picker_built: false
    onPicker_openChanged: {
        if (picker_open) {
            highlight = selected_index
            if (!choosable(highlight)) {
                highlight = -1
                move_highlight(1)
            }
            picker_built = true
            opened_by_press = box.keys.pressed_focus
            if (!picker_keys)
                picker_keys = picker_keys_item.createObject(row.Window.window.contentItem)
            picker_keys.forceActiveFocus(Qt.OtherFocusReason)
        } else {
            // No entry of the closed picker is current.
            highlight = -1
            if (picker_keys && picker_keys.activeFocus) {
                if (opened_by_press)
                    box.keys.take_press_focus()
                else
                    box.keys.forceActiveFocus(Qt.OtherFocusReason)
            }
        }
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
        accessible_role: Accessible.NoRole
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
        accessible_role: Accessible.Paragraph
        y: 35
        width: Math.max(row.width - 276, 0)
        height: implicitHeight
        text: row.caption
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    ControlBody {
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
        AccessibleTraits.expandable: true
        AccessibleTraits.expanded: row.picker_open
        AccessibleTraits.value: row.value_text
        Accessible.role: Accessible.ComboBox
        // Named with its value, as a screen reader reads no value of a combo box of its own.
        Accessible.name: row.label + " " + row.value_text
        Accessible.onPressAction: row.activate()
        keys.objectName: "DropdownSettingRowKeys"
        // Not the focus of the scope around it: Tab or a press gives it the focus.
        keys.focus: false
        onActivated: row.activate()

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
            visible: box.keys.shows_focus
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
            onPressed: box.keys.take_press_focus()
            onClicked: row.activate()
        }
    }
    Loader {
        objectName: "DropdownSettingRowPickerSlot"
        active: row.picker_built
        visible: row.picker_open
        x: row.width - 260
        y: row.box_y + 38 + 6
        width: 260
        height: row.picker_height
        sourceComponent: Component {
            ServicePagePicker { host: row }
        }
    }
}
