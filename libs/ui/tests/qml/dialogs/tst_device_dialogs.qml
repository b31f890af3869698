import QtQuick
import QtTest
import Zorvel.Ui

// The device list (anchored) and device select (centred) dialogs: placement, opening,
// re-targeting, choosing, the keys, the refresh and close buttons, and the list's scrolling.
Item {
    id: root
    width: 1180
    height: 780

    Component {
        id: main_window
        Main {}
    }
    Component {
        id: list_dialog
        DeviceListDialog { width: 1180; height: 780 }
    }
    Component {
        id: select_dialog
        DeviceSelectDialog {}
    }
    Component {
        id: frame_component
        DeviceListFrame { width: 320; height: 200 }
    }

    function devices(n, prefix) {
        const rows = []
        for (let i = 0; i < n; ++i)
            rows.push((prefix || "Device ") + i)
        return rows
    }

    TestCase {
        name: "DeviceDialogs"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Root.reset()
            MainWindow.startup_done = true
        }

        function open_window() {
            window = createTemporaryObject(main_window, root, { width: 1180, height: 780 })
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
            // The live page reports its controls; these stand for them.
            Root.device_dialog.ready_mic_anchor = Qt.rect(300, 200, 220, 32)
            Root.device_dialog.ready_speaker_anchor = Qt.rect(300, 260, 220, 32)
            Root.device_dialog.bar_mic_anchor = Qt.rect(500, 720, 140, 36)
            Root.device_dialog.bar_speaker_anchor = Qt.rect(660, 720, 140, 36)
        }

        function item(name) {
            return findChild(window.contentItem, name)
        }

        function set_rows(name, rows) {
            verify(Harness.write_rows(name, rows), name)
        }

        // ---- Placement of the list card (standalone, window 1180 × 780) ----

        function test_list_card_placement_data() {
            return [
                { tag: "ready field, few rows", kind: 1, anchor: Qt.rect(300, 200, 220, 32), rows: 3,
                  x: 300, y: 238 },
                { tag: "ready field, many rows: capped at 580", kind: 2, anchor: Qt.rect(300, 100, 220, 32), rows: 40,
                  x: 300, y: 138, height: 580 },
                { tag: "ready field low in the window: ends 10 px above the bottom", kind: 1,
                  anchor: Qt.rect(300, 500, 220, 32), rows: 40, x: 300, y: 538, height: 780 - 538 - 10 },
                { tag: "bar button, opens upward", kind: 3, anchor: Qt.rect(500, 720, 140, 36), rows: 3, x: 500,
                  bottom: 706 },
                { tag: "bar button, many rows: top at 54", kind: 4, anchor: Qt.rect(660, 720, 140, 36), rows: 40,
                  x: 660, y: 126, bottom: 706, height: 580 },
                { tag: "bar button, short window space: top at 54", kind: 4, anchor: Qt.rect(660, 400, 140, 36),
                  rows: 40, x: 660, y: 54, bottom: 386 },
                { tag: "right edge: width - 344", kind: 1, anchor: Qt.rect(1100, 200, 60, 32), rows: 3, x: 1180 - 344,
                  y: 238 },
                { tag: "left limit 262", kind: 1, anchor: Qt.rect(40, 200, 60, 32), rows: 3, x: 262, y: 238 },
            ]
        }
        function test_list_card_placement(data) {
            set_rows("mic_options", devices(data.rows))
            set_rows("speaker_options", devices(data.rows))
            Root.device_dialog.kind = data.kind
            Root.device_dialog.kind_set = true
            Root.device_dialog.input = data.kind === 1 || data.kind === 3
            Root.device_dialog.output = !Root.device_dialog.input
            if (data.kind === 1) Root.device_dialog.ready_mic_anchor = data.anchor
            if (data.kind === 2) Root.device_dialog.ready_speaker_anchor = data.anchor
            if (data.kind === 3) Root.device_dialog.bar_mic_anchor = data.anchor
            if (data.kind === 4) Root.device_dialog.bar_speaker_anchor = data.anchor
            const dialog = createTemporaryObject(list_dialog, root)
            const card = findChild(dialog, "DeviceListCard")
            compare(card.x, data.x, "x")
            if (data.y !== undefined)
                compare(card.y, data.y, "y")
            if (data.bottom !== undefined)
                compare(card.y + card.height, data.bottom, "bottom edge on the anchor")
            if (data.height !== undefined)
                compare(card.height, data.height, "height")
            verify(card.height <= 580)
            if (data.kind >= 3)
                verify(card.y >= 54)
            else
                verify(card.y + card.height <= 780 - 10)
            verify(card.x >= 262 && card.x <= 1180 - 344)
            compare([Root.device_dialog.card_x, Root.device_dialog.card_y, Root.device_dialog.card_height],
                    [card.x, card.y, card.height], "the card's geometry is reported")
            const frame = findChild(dialog, "DeviceListFrame")
            compare(frame.height, card.height - 14 - 44 - findChild(dialog, "DeviceListFooter").height)
        }

        function test_header_widths_follow_the_language_data() {
            return [{ tag: "Chinese", english: false, button: 78 }, { tag: "English", english: true, button: 96 }]
        }
        function test_header_widths_follow_the_language(data) {
            MainWindow.english_ui = data.english
            Root.device_dialog.kind = 1
            Root.device_dialog.kind_set = true
            const dialog = createTemporaryObject(list_dialog, root)
            const button = findChild(dialog, "DeviceListRefreshButton")
            compare(button.width, data.button)
            compare(button.x, 320 - 10 - data.button)
            compare(findChild(dialog, "DeviceListTitle").width, 320 - 30 - data.button)
            compare(findChild(dialog, "DeviceListTitle").text, data.english ? "My microphone" : "我的麦克风")
        }

        // ---- Opening, re-targeting, choosing ----

        function test_same_kind_closes_another_retargets() {
            open_window()
            set_rows("mic_options", devices(3, "Mic "))
            set_rows("speaker_options", devices(4, "Speaker "))
            MainWindow.mic_index = 1
            MainWindow.speaker_index = 2
            Root.device_dialog.open_list(true, 1)
            verify(item("DeviceListDialog") !== null)
            compare(Harness.count("refresh_audio_devices"), 1)
            compare(item("DeviceListRow1").selected, true)
            compare(item("DeviceListRow0").dimmed, true, "the microphone list's first row is grey")
            compare(Root.device_dialog.highlight, 1)
            verify(item("device_dialog_keys").activeFocus)

            // The speaker field's switch re-targets without closing.
            const speaker_switch = item("DeviceRoleSwitchSpeaker")
            mouseClick(speaker_switch)
            verify(item("DeviceListDialog") !== null)
            compare(Root.device_dialog.kind, 2)
            compare(Harness.count("refresh_audio_devices"), 2)
            compare(item("DeviceListRow3").title, "Speaker 3")
            compare(item("DeviceListRow0").dimmed, false)
            compare(Root.device_dialog.highlight, 2)
            compare(Root.device_dialog.scroll, 0)
            compare(item("DeviceListCard").y, Root.device_dialog.ready_speaker_anchor.y + Root.device_dialog.ready_speaker_anchor.height + 6,
                    "under the speaker field")

            mouseClick(item("DeviceRoleSwitchSpeaker"))
            compare(Root.device_dialog.open, false, "the same control again closes it")
        }

        function test_row_click_applies_and_closes_data() {
            return [
                { tag: "microphone", input: true, kind: 1, rows: "mic_options", index: "mic_index",
                  callback: "microphone_selected", args: [2] },
                { tag: "speaker", input: false, kind: 2, rows: "speaker_options", index: "speaker_index",
                  callback: "output_device_selected", args: [2] },
                { tag: "venue capture", venue: true, input: true, kind: 3, rows: "venue_input_options",
                  callback: "venue_option_selected", args: [0, 2] },
                { tag: "venue playback", venue: true, input: false, kind: 4, rows: "venue_speaker_options",
                  callback: "venue_option_selected", args: [1, 2] },
            ]
        }
        function test_row_click_applies_and_closes(data) {
            open_window()
            if (data.venue)
                MainWindow.current_page = 2
            set_rows(data.rows, devices(5))
            Root.device_dialog.open_list(data.input, data.kind)
            Harness.clear()
            mouseClick(item("DeviceListRow2"))
            compare(Harness.names(), [data.callback])
            compare(Harness.last(data.callback).args, data.args)
            if (data.index) {
                compare(MainWindow[data.index], 2)
                compare(Harness.last(data.callback).state[data.index], 2, "the index is written first")
            }
            compare(Root.device_dialog.open, false)
        }

        // A screen reader meets each dialog's list by a name, and says each of the dialog's texts
        // once as the focus comes into the list: the anchored list (no dialog to assistive
        // technology) is named by its title; the centred dialog is named by its title and its list
        // by the subtitle above it, which is not a second text beside the list's name.
        function test_the_list_is_named_once() {
            open_window()
            set_rows("mic_options", devices(3))
            for (const form of [{ name: "list", title: "DeviceListTitle", list_named_by: "DeviceListTitle" },
                                { name: "select", title: "DeviceSelectTitle", list_named_by: "DeviceSelectSubtitle" }]) {
                if (form.name === "list")
                    Root.device_dialog.open_list(true, 1)
                else
                    Root.device_dialog.open_select_form(true, false)
                const list_name = item(form.list_named_by).text
                verify(list_name.length > 0)
                const shown = Harness.accessible_tree(window).filter(node => node.shown)
                const lists = shown.filter(node => node.role === "list")
                compare(lists.map(node => node.name), [list_name], form.name)
                const dialogs = shown.filter(node => node.role === "dialog").map(node => node.name)
                compare(dialogs, form.name === "select" ? [item(form.title).text] : [], form.name)
                const said = dialogs.concat(lists.map(node => node.name))
                const texts = shown.filter(node => node.role === "text" && said.indexOf(node.name) >= 0
                                           && node.name !== dialogs[0])
                compare(new Set(said).size, said.length, form.name + ": the dialog and its list named alike: " + said)
                if (form.name === "select")
                    compare(texts.map(node => node.name), [], "a text said again beside the list's name")
                Root.device_dialog.open = false
            }
        }

        function test_nothing_while_the_venue_session_runs() {
            open_window()
            MainWindow.current_page = 2
            set_rows("venue_input_options", devices(3))
            Root.device_dialog.open_list(true, 3)
            MainWindow.venue_active = true
            Harness.clear()
            mouseClick(item("DeviceListRow1"))
            compare(Harness.names(), [])
            compare(Root.device_dialog.open, true)
            Root.device_dialog.open_list(false, 4)
            compare(Root.device_dialog.kind, 3, "no re-targeting either")
        }

        // Opened on a device far down the list: the list opens scrolled to it.
        function test_opens_scrolled_to_the_device_in_use() {
            open_window()
            set_rows("speaker_options", devices(30))
            MainWindow.speaker_index = 27
            Root.device_dialog.open_list(false, 2)
            const view = item("DeviceListView")
            tryVerify(() => Root.device_dialog.scroll < 0, 5000, "scrolled down")
            tryCompare(view, "contentY", -Root.device_dialog.scroll)
            const row = item("DeviceListRow27")
            const y = row.mapToItem(view, 0, 0).y
            verify(y >= 0 && y + 40 <= view.height + 0.5, "the device in use is in view: " + y)
        }

        function test_keys() {
            open_window()
            set_rows("mic_options", devices(3))
            MainWindow.mic_index = 0
            Root.device_dialog.open_list(true, 1)
            keyClick(Qt.Key_Up)
            compare(Root.device_dialog.highlight, 2, "Up wraps to the last row")
            keyClick(Qt.Key_Down)
            compare(Root.device_dialog.highlight, 0, "Down wraps to the first")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Space)
            compare(Harness.last("microphone_selected").args, [1])
            compare(Root.device_dialog.open, false)
            Root.device_dialog.open_list(true, 1)
            keyClick(Qt.Key_Return)
            compare(Harness.last("microphone_selected").args, [1])
            Root.device_dialog.open_list(true, 1)
            keyClick(Qt.Key_Escape)
            compare(Root.device_dialog.open, false)
            compare(Harness.count("microphone_selected"), 2)
        }

        function test_refresh_button_asks_the_right_worker_data() {
            return [{ tag: "two-way", page: 0, callback: "refresh_audio_devices" },
                    { tag: "venue", page: 2, callback: "notify_venue_worker" }]
        }
        function test_refresh_button_asks_the_right_worker(data) {
            open_window()
            MainWindow.current_page = data.page
            Root.device_dialog.open_list(true, 3)
            Harness.clear()
            mouseClick(item("DeviceListRefreshButton"))
            compare(Harness.names(), [data.callback])
            compare(Root.device_dialog.open, true)
        }

        // ---- The select form ----

        function test_select_form_data() {
            return [
                { tag: "microphone", input: true, output: false, title: "Select my microphone",
                  subtitle: "Choose an available audio device", rows: "mic_options", first_grey: true,
                  callback: "microphone_selected" },
                { tag: "output", input: false, output: true, title: "Translated audio output",
                  subtitle: "Choose a physical output device for the other side’s translated voice",
                  rows: "speaker_options", first_grey: false, callback: "output_device_selected" },
                { tag: "other side", input: false, output: false, title: "Select other-side audio",
                  subtitle: "Choose an available audio device", rows: "source_options", first_grey: true,
                  callback: "remote_source_selected" },
            ]
        }
        function test_select_form(data) {
            open_window()
            MainWindow.english_ui = true
            MainWindow.settings_open = true
            set_rows(data.rows, devices(4))
            Root.device_dialog.open_list(true, 1)
            Root.device_dialog.open = false
            Harness.clear()
            Root.device_dialog.open_select_form(data.input, data.output)
            verify(item("DeviceSelectDialog") !== null)
            verify(item("DeviceListDialog") === null || !item("DeviceListDialog").visible, "the list form is not shown")
            compare(Harness.names(), ["refresh_audio_devices"])
            compare(item("DeviceSelectTitle").text, data.title)
            compare(item("DeviceSelectSubtitle").text, data.subtitle)
            // The list form, kept hidden once opened, has rows of the same names.
            const form_row = row => findChild(item("DeviceSelectDialog"), "DeviceListRow" + row)
            compare(form_row(0).dimmed, data.first_grey)
            compare(Root.device_dialog.kind, 1, "the list form's kind is kept")

            Harness.clear()
            mouseClick(item("DeviceSelectRefreshButton"))
            compare(Harness.names(), ["refresh_audio_devices"])
            mouseClick(item("DeviceSelectDoneButton"))
            compare(Root.device_dialog.open, false)
            compare(Harness.names(), ["refresh_audio_devices"], "Done applies nothing")

            Root.device_dialog.open_select_form(data.input, data.output)
            Harness.clear()
            mouseClick(form_row(2))
            compare(Harness.names(), [data.callback])
            compare(Root.device_dialog.open, false)
        }

        function test_select_card_geometry_data() {
            return [
                { tag: "800 × 600", w: 800, h: 600, card: Qt.rect(160, 85, 480, 430) },
                { tag: "low window", w: 800, h: 400, card: Qt.rect(160, 40, 480, 320) },
            ]
        }
        function test_select_card_geometry(data) {
            Root.device_dialog.input = true
            const dialog = createTemporaryObject(select_dialog, root, { width: data.w, height: data.h })
            const card = findChild(dialog, "DeviceSelectCard")
            compare(Qt.rect(card.x, card.y, card.width, card.height), data.card)
            compare(findChild(dialog, "DeviceSelectHeader").y, 24)
            compare(findChild(dialog, "DeviceSelectRefreshButton").x, 372)
            compare(findChild(dialog, "DeviceSelectSubtitle").y, 24 + 30 + 10)
            compare(findChild(dialog, "DeviceSelectDoneButton").y, data.card.height - 24 - 36)
            const frame = findChild(dialog, "DeviceSelectFrame")
            compare(frame.y + frame.height, data.card.height - 24 - 36 - 10, "the list takes the rest")
        }

        // ---- The list frame's scrolling ----

        function test_frame_keeps_the_highlight_visible_data() {
            return [
                { tag: "row 9 from the top: bottom-aligned", entries: 10, scroll: 0, highlight: 9, expected: -200 },
                { tag: "row 2 above the view: to the top", entries: 10, scroll: -200, highlight: 2, expected: -80 },
                { tag: "row 4 inside the view: no change", entries: 10, scroll: -40, highlight: 4, expected: -40 },
                { tag: "fewer rows: clamped", entries: 6, scroll: -200, highlight: -1, expected: -40 },
                { tag: "no rows", entries: 0, scroll: -80, highlight: 0, expected: 0 },
            ]
        }
        function test_frame_keeps_the_highlight_visible(data) {
            set_rows("mic_options", devices(data.entries))
            const frame = createTemporaryObject(frame_component, root, {
                options: MainWindow.mic_options, scroll_y: data.scroll, highlight_index: -1 })
            frame.scroll_moved.connect(value => { frame.scroll_y = value })
            frame.highlight_index = data.highlight
            frame.keep_highlight_visible()
            compare(frame.scroll_y, data.expected)
            compare(frame.overflowing, data.entries * 40 > 200)
        }

        // The checked row scrolled above the list draws nothing there, its check mark included.
        function test_frame_draws_nothing_above_the_list() {
            set_rows("mic_options", devices(10))
            const frame = createTemporaryObject(frame_component, root, {
                x: 100, y: 300, options: MainWindow.mic_options, current_index: 1, highlight_index: 9 })
            frame.scroll_moved.connect(value => { frame.scroll_y = value })
            tryCompare(frame, "scroll_y", -200)
            waitForRendering(frame)
            const row = findChild(frame, "DeviceListRow1")
            const top = row.mapToItem(root, 0, 0)
            verify(top.y + 40 <= 300, "the checked row lies above the list")
            const image = grabImage(root)
            const background = String(image.pixel(top.x + 1, top.y + 1))
            let drawn = 0
            for (let y = Math.max(0, Math.ceil(top.y)); y < top.y + 40; ++y) {
                for (let x = 100; x < 420; ++x)
                    drawn += String(image.pixel(x, y)) !== background ? 1 : 0
            }
            compare(drawn, 0, "pixels drawn above the list")
        }

        function test_frame_scroll_bar_only_when_rows_overflow_data() {
            return [{ tag: "5 rows fit", entries: 5, bar: false }, { tag: "6 rows overflow", entries: 6, bar: true }]
        }
        function test_frame_scroll_bar_only_when_rows_overflow(data) {
            set_rows("mic_options", devices(data.entries))
            const frame = createTemporaryObject(frame_component, root, { options: MainWindow.mic_options })
            compare(frame.overflowing, data.bar)
            compare(frame.viewport_width, data.bar ? 305 : 320)
            compare(findChild(frame, "DeviceListRow0").width, data.bar ? 305 : 320)
        }
    }
}
