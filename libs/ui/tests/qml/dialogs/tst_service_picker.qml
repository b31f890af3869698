import QtQuick
import QtTest
import Zorvel.Ui

// The service picker over the real main window: where its panel opens, how large it is, what
// its rows show and what a click or key on each row does.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "ServicePicker"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            window = createTemporaryObject(main_window, root, { width: 1180, height: 780 })
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
            MainWindow.signed_in = true
            MainWindow.managed_mode = false
        }

        function item(name) {
            return findChild(window.contentItem, name)
        }

        function open(anchored, anchor) {
            if (anchor)
                Root.service_picker.anchor = anchor
            Root.service_picker.toggle(MainWindow.current_page === 2, anchored)
            verify(item("ServicePicker") !== null, "the picker exists")
        }

        function panel_rect() {
            const panel = item("ServicePickerPanel")
            const p = panel.mapToItem(window.contentItem, 0, 0)
            return Qt.rect(p.x, p.y, panel.width, panel.height)
        }

        function click_row(name) {
            const row = item(name)
            verify(row !== null, name)
            mouseClick(row, row.width / 2, row.height / 2)
        }

        function test_position_data() {
            return [
                { tag: "language bar", anchored: false, anchor: Qt.rect(600, 300, 200, 32), x: 264, y: 48 },
                { tag: "under the ready panel's field", anchored: true, anchor: Qt.rect(400, 300, 200, 32),
                  x: 400, y: 336 },
                { tag: "clamped at the right edge", anchored: true, anchor: Qt.rect(1000, 300, 150, 32),
                  clamped: true, y: 336 },
            ]
        }
        function test_position(data) {
            MainWindow.english_ui = false
            open(data.anchored, data.anchor)
            const r = panel_rect()
            compare(r.x, data.clamped ? 1180 - r.width - 10 : data.x)
            compare(r.y, data.y)
        }

        // 342 px tall; 300 wide unless a row needs more, and then every row still fits inside.
        function test_size_and_rows_fit_data() {
            return [{ tag: "Chinese", english: false }, { tag: "English", english: true }]
        }
        function test_size_and_rows_fit(data) {
            MainWindow.english_ui = data.english
            open(true, Qt.rect(900, 300, 150, 32))
            const r = panel_rect()
            const picker = item("ServicePicker")
            compare(r.height, 342)
            compare(r.width, Math.max(300, picker.widest_row + 14))
            verify(r.x + r.width <= window.width - 10, "the clamp uses the real width")
            const names = ["ServicePickerRow0", "ServicePickerRow1", "ServicePickerRow2", "ServicePickerRow3",
                           "ServicePickerHostedRow", "ServicePickerManageRow"]
            const tops = [7, 62, 117, 172, 240, 295]
            const panel = item("ServicePickerPanel")
            for (let i = 0; i < names.length; ++i) {
                const row = item(names[i])
                compare(row.mapToItem(panel, 0, 0).y, tops[i], names[i] + " top")
                compare(row.mapToItem(panel, 0, 0).x, 7, names[i] + " left")
                compare(row.width, r.width - 14, names[i] + " width")
                verify(row.minimum_width <= row.width, names[i] + " text fits")
            }
            if (data.english)
                verify(r.width > 300, "the long English subtitles widen the panel")
        }

        function test_rows_show_key_status_and_selection() {
            MainWindow.english_ui = true
            MainWindow.provider_index = 2
            verify(Harness.write_rows("provider_options", [true, false]))
            open(false)
            compare(item("ServicePickerRow0").subtitle, "Doubao Simultaneous Interpretation 2.0 · Key configured")
            compare(item("ServicePickerRow1").subtitle, "Gemini 3.5 Live Translate · No key")
            compare(item("ServicePickerRow3").subtitle, "Qwen qwen3.8-livetranslate · No key")
            compare(item("ServicePickerRow2").selected, true)
            compare(item("ServicePickerHostedRow").selected, false)
            compare(Root.service_picker.highlight, 2)
            compare(item("ServicePickerRow2").highlighted, true)
        }

        // The rows are the items of one list, so a screen reader says where each stands ("n of 6").
        function test_rows_are_the_items_of_a_list() {
            MainWindow.provider_index = 1
            open(false)
            const rows = Harness.accessible_tree(window).filter(node => node.role === "list item")
            compare(rows.length, 6)
            for (let i = 0; i < rows.length; ++i) {
                compare([rows[i].parent_role, rows[i].parent_name], ["list", "翻译服务"], rows[i].name)
                compare([rows[i].index, rows[i].siblings], [i, 6], rows[i].name)
            }
        }

        function test_managed_mode_selects_the_hosted_row() {
            MainWindow.managed_mode = true
            MainWindow.provider_index = 1
            open(false)
            compare(item("ServicePickerHostedRow").selected, true)
            compare(item("ServicePickerRow1").selected, false)
            compare(item("ServicePickerHostedRow").highlighted, true)
        }

        function test_up_and_down_wrap() {
            MainWindow.provider_index = 0
            open(false)
            keyClick(Qt.Key_Up)
            compare(Root.service_picker.highlight, 5)
            compare(item("ServicePickerManageRow").highlighted, true)
            keyClick(Qt.Key_Down)
            compare(Root.service_picker.highlight, 0)
            compare(item("ServicePickerRow0").highlighted, true)
        }

        function test_return_on_the_hosted_row_while_translating_only_closes() {
            MainWindow.translating = true
            MainWindow.managed_mode = true
            open(false)
            compare(Root.service_picker.highlight, 4)
            keyClick(Qt.Key_Return)
            compare(Root.service_picker.open, false)
            compare(Harness.count("service_mode_selected"), 0)
        }

        function test_clicks_data() {
            return [
                { tag: "provider", row: "ServicePickerRow3", calls: ["provider_selected"], args: [3], closed: true },
                { tag: "provider while translating is refused", translating: true, row: "ServicePickerRow3",
                  calls: [], closed: false },
                { tag: "provider signed out is refused", signed_out: true, row: "ServicePickerRow1", calls: [],
                  closed: false },
                { tag: "hosted", row: "ServicePickerHostedRow", calls: ["service_mode_selected"], args: [true],
                  closed: true },
                { tag: "hosted during a venue session is refused", venue_active: true, row: "ServicePickerHostedRow",
                  calls: [], closed: false },
                { tag: "venue page provider", venue_page: true, row: "ServicePickerRow1",
                  calls: ["venue_option_selected"], args: [2, 1], closed: true },
            ]
        }
        function test_clicks(data) {
            if (data.venue_page) {
                MainWindow.current_page = 2
                Harness.clear()
            }
            MainWindow.translating = !!data.translating
            MainWindow.venue_active = !!data.venue_active
            MainWindow.signed_in = !data.signed_out
            MainWindow.provider_index = 0
            open(false)
            click_row(data.row)
            compare(Harness.names().filter(n => n !== "app_mode_changed"), data.calls)
            if (data.args)
                compare(Harness.last(data.calls[0]).args, data.args)
            compare(Root.service_picker.open, !data.closed)
            if (data.venue_page)
                compare(MainWindow.provider_index, 0, "the meeting provider is left alone")
        }

        function test_manage_row_opens_service_settings_and_keeps_focus_there() {
            MainWindow.settings_tab = 3
            open(false)
            click_row("ServicePickerManageRow")
            compare(Root.service_picker.open, false)
            compare(MainWindow.settings_tab, 0)
            compare(MainWindow.settings_open, true)
            verify(!item("window_keys").activeFocus, "the focus is not handed back to the window scope")
        }

        function test_click_beside_the_rows_closes() {
            open(false)
            const panel = item("ServicePickerPanel")
            // The divider and the padding take no click of their own.
            mouseClick(window.contentItem, panel.x + 150, panel.y + 233)
            compare(Root.service_picker.open, false)
            open(false)
            mouseClick(window.contentItem, 900, 600)
            compare(Root.service_picker.open, false)
        }
    }
}
