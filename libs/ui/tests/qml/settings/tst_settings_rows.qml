import QtQuick
import QtTest
import Zorvel.Ui

// The shared settings rows in a test host: the level meter, the labelled value select and the
// anchored row with its keys, anchor reports and focus request.
Item {
    id: root
    width: 700
    height: 500

    Item {
        id: parent_scope
        anchors.fill: parent
        property var passed: []
        Keys.onPressed: event => passed.push(event.key)

        Column {
            width: 600
            x: 20
            LabeledValueSelect {
                id: select
                width: 600
                label: "我的麦克风"
                caption: "选择你讲话用的麦克风"
                value: "USB Mic"
            }
            AnchoredSettingRow {
                id: anchored
                width: 600
                label: "翻译音色"
                caption: "切换后请重新开始翻译"
                value_text: "系统音色 · Tina"
            }
            DropdownSettingRow {
                id: dropdown
                width: 600
                label: "我说"
                caption: "你讲话用的语言"
                value_text: "中文"
            }
        }
    }

    SignalSpy { id: select_clicks; target: select; signalName: "clicked" }
    SignalSpy { id: toggles; target: anchored; signalName: "toggle_list" }
    SignalSpy { id: anchors_spy; target: anchored; signalName: "anchor_changed" }

    TestCase {
        name: "SettingsRows"
        when: windowShown

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            select.show_level_meter = false
            select.meter_active = false
            select.meter_level = 0
            anchored.enabled = true
            anchored.list_open = false
            anchored.focus_request = false
            parent_scope.forceActiveFocus()
            parent_scope.passed = []
            select_clicks.clear()
            toggles.clear()
            anchors_spy.clear()
        }

        function bars() {
            const meter = findChild(select, "SettingsLevelMeter")
            return [0, 1, 2, 3, 4].map(i => findChild(meter, "LevelMeterBar" + i))
        }

        function test_level_meter_data() {
            return [
                { tag: "idle with a level", active: false, level: 0.8, heights: [4, 4, 4, 4, 4] },
                { tag: "active at 0", active: true, level: 0, heights: [4, 4, 4, 4, 4] },
                { tag: "active at 0.5", active: true, level: 0.5, heights: [7, 9, 8, 9, 7] },
                { tag: "active at 1.5", active: true, level: 1.5, heights: [10, 14, 12, 14, 10] },
            ]
        }
        function test_level_meter(data) {
            select.show_level_meter = true
            select.meter_active = data.active
            select.meter_level = data.level
            const meter = findChild(select, "SettingsLevelMeter")
            compare([meter.width, meter.height], [23, 14])
            compare(meter.mapToItem(select, 0, 0).x, select.width - 299)
            tryVerify(() => JSON.stringify(bars().map(b => Math.round(b.height))) === JSON.stringify(data.heights), 3000,
                      JSON.stringify(bars().map(b => b.height)))
            const colour = bars()[0].color
            if (data.active)
                tryVerify(() => String(bars()[0].color) === "#17a34a", 3000)
            else
                verify(Math.abs(colour.a - 56 / 255) < 0.02)
            compare(findChild(select, "LabeledValueSelectTitle").width, select.width - 315)
        }

        function test_select_row_layout_and_activation() {
            tryVerify(() => findChild(select, "SettingsLevelMeter") === null, 3000)
            const caption = findChild(select, "LabeledValueSelectCaption")
            compare(select.height, Math.max(caption.implicitHeight + 23, 38) + 25)
            compare(findChild(select, "LabeledValueSelectTitle").width, select.width - 276)
            const box = findChild(select, "LabeledValueSelectBox")
            compare([box.x, box.y, box.width, box.height], [select.width - 260, (select.height - 1 - 38) / 2, 260, 38])
            mouseClick(box)
            compare(select_clicks.count, 1)
            box.keys.forceActiveFocus()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Tab)
            compare(select_clicks.count, 3)
            const node = Harness.accessible_nodes(box)[0]
            compare(node.role, "button")
            compare(node.name, "我的麦克风: USB Mic")
            verify(Harness.accessible_press(box))
            compare(select_clicks.count, 4)
        }

        function test_anchored_row_keys_data() {
            return [
                { tag: "Space", key: Qt.Key_Space, toggles: 1 },
                { tag: "Return", key: Qt.Key_Return, toggles: 1 },
                { tag: "Up", key: Qt.Key_Up, toggles: 1 },
                { tag: "Down", key: Qt.Key_Down, toggles: 1 },
                // Tab and Shift+Tab go on along the focus chain as from any control.
                { tag: "Tab", key: Qt.Key_Tab, moves: true },
                { tag: "Shift+Tab", key: Qt.Key_Backtab, mods: Qt.ShiftModifier, moves: true },
                { tag: "letter", key: Qt.Key_A, passed: true },
                { tag: "Escape", key: Qt.Key_Escape, passed: true },
                { tag: "Left", key: Qt.Key_Left, passed: true },
            ]
        }
        function test_anchored_row_keys(data) {
            anchored.take_focus()
            verify(anchored.has_focus)
            keyClick(data.key, data.mods || Qt.NoModifier)
            compare(toggles.count, data.toggles || 0)
            compare(anchored.has_focus, !data.moves)
            // Modifier keys of the simulated press pass on too; only the key itself counts.
            compare(parent_scope.passed.filter(key => key !== Qt.Key_Shift).length > 0, !!data.passed)
        }

        function test_anchored_row_disabled() {
            anchored.enabled = false
            mouseClick(findChild(anchored, "AnchoredSettingRowBox"))
            verify(Harness.accessible_expand(findChild(anchored, "AnchoredSettingRowBox")))
            compare(toggles.count, 0)
            compare(Harness.accessible_nodes(findChild(anchored, "AnchoredSettingRowBox"))[0].enabled, false)
            anchored.take_focus()
            verify(!anchored.has_focus)
            compare(String(findChild(anchored, "AnchoredSettingRowValue").color), "#6b6b6b")
        }

        function test_anchored_row_reports_its_box_and_highlight() {
            const box = findChild(anchored, "AnchoredSettingRowBox")
            const p = box.mapToItem(null, 0, 0)
            anchored.parent.x = 40
            verify(anchors_spy.count >= 1)
            const last = anchors_spy.signalArguments[anchors_spy.count - 1]
            compare([last[0], last[1], last[2], last[3]], [p.x + 20, p.y, 260, 38])
            anchored.parent.x = 20
            // Highlight: accent border while focused or while the list is open.
            compare(String(box.border.color), "#e5e5e5")
            anchored.list_open = true
            compare(String(box.border.color), "#2f6feb")
            verify(findChild(anchored, "AnchoredSettingRowFocusFrame").visible)
            const node = Harness.accessible_nodes(box)[0]
            compare(node.role, "combo box")
            // Named with its value: a screen reader reads no value of a combo box.
            compare(node.name, "翻译音色 系统音色 · Tina")
            // The value is the value; the open state and the one action, expand, are reported.
            compare(node.value, anchored.value_text)
            compare([node.expandable, node.expanded], [true, true])
            compare(node.actions, ["ShowMenu"])
            anchored.list_open = false
            compare(Harness.accessible_nodes(box)[0].expanded, false)
            verify(Harness.accessible_expand(box))
            compare(toggles.count, 1)
            toggles.clear()
            // A click toggles and takes the focus.
            mouseClick(box)
            compare(toggles.count, 1)
            verify(anchored.has_focus)
        }

        function test_anchored_row_focus_request() {
            anchored.focus_request = true
            verify(anchored.has_focus)
            parent_scope.forceActiveFocus()
            anchored.focus_request = false
            verify(!anchored.has_focus)
        }

        // The rows follow their wrapped caption; without one they are 63 px high, whatever the
        // font's line height.
        function test_row_height_data() {
            return [
                { tag: "anchored row", row: anchored, caption: "AnchoredSettingRowCaption" },
                { tag: "drop-down row", row: dropdown, caption: "DropdownSettingRowCaption" },
            ]
        }
        function test_row_height(data) {
            const row = data.row
            const text = row.caption
            const caption = findChild(row, data.caption)
            compare(row.height, Math.max(caption.implicitHeight + 23, 38) + 25)
            row.caption = ""
            compare(row.height, 63)
            row.caption = text
        }
    }
}
