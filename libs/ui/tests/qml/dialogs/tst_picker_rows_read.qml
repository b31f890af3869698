import QtQuick
import QtTest
import Zorvel.Ui

// What a screen reader is told of the pickers' rows while the arrow keys move the highlight (the
// keys stay with the picker, not with a row): the highlighted row says it has the focus as the
// picker opens and at each move, and the row the highlight left no longer does.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "PickerRowsRead"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Root.reset()
            window = createTemporaryObject(main_window, root, { width: 1180, height: 780 })
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
            MainWindow.startup_done = true
            Root.ready_mic_anchor = Qt.rect(300, 200, 220, 32)
            Root.option_anchor_other = Qt.rect(300, 200, 200, 32)
        }

        function item(name) {
            return findChild(window.contentItem, name)
        }

        // The row's own node: the list item inside the row.
        function node_of(row_name) {
            const row = item(row_name)
            verify(row !== null, row_name)
            const nodes = Harness.accessible_nodes(row).filter(n => n.role === "list item")
            compare(nodes.length, 1, row_name + " is one list item")
            return nodes[0]
        }

        function open_language_picker() {
            verify(Harness.fill_meeting_languages(3, false, "zh", "en"))
            Root.open_language_picker(0)
        }
        function open_voice_list() {
            MainWindow.managed_mode = false
            MainWindow.provider_index = 0
            verify(Harness.write_rows("doubao_voice_labels", ["Voice 0", "Voice 1", "Voice 2"]))
            MainWindow.doubao_voice_index = 0
            Root.option_list_mode = 3
            Root.option_list_open = true
        }
        function open_service_picker() {
            MainWindow.signed_in = true
            MainWindow.managed_mode = false
            MainWindow.provider_index = 0
            Root.service_picker_anchored = false
            Root.service_picker_open = true
        }
        function open_device_list() {
            verify(Harness.write_rows("mic_options", ["Mic A", "Mic B", "Mic C"]))
            MainWindow.mic_index = 0
            Root.open_device_dialog(true, 1)
        }

        function test_the_highlighted_row_says_it_has_the_focus_data() {
            return [
                { tag: "language picker", open: open_language_picker, row: "LanguagePickerRow",
                  highlight: () => Root.language_picker_highlight },
                { tag: "voice list", open: open_voice_list, row: "OptionListRow",
                  highlight: () => Root.option_list_highlight },
                { tag: "service picker", open: open_service_picker, row: "ServicePickerRow",
                  highlight: () => Root.service_picker_highlight },
                { tag: "device list", open: open_device_list, row: "DeviceListRow",
                  highlight: () => Root.device_dialog_highlight },
            ]
        }
        function test_the_highlighted_row_says_it_has_the_focus(data) {
            data.open()
            const first = data.highlight()
            verify(first >= 0, "a row is highlighted as the picker opens")
            const opened = node_of(data.row + first)
            verify(opened.focused, "the row highlighted as the picker opens says it has the focus: " + opened.name)

            keyClick(Qt.Key_Down)
            const next = data.highlight()
            verify(next !== first, "Down moves the highlight")
            const moved = node_of(data.row + next)
            verify(moved.focused, "the row the highlight reached says it has the focus: " + moved.name)
            verify(!node_of(data.row + first).focused, "the row it left no longer does: " + opened.name)
        }
    }
}
