import QtQuick
import QtTest
import Zorvel.Ui

// The language picker over the real main window, filled with the meeting-language lists the
// application publishes: its rows, the rows a side may not choose, the keys, choosing, the
// scroll rules and the clicks beside the panel.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "LanguagePicker"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            window = createTemporaryObject(main_window, root, { width: 1180, height: 780 })
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
            MainWindow.startup_done = true
        }

        function item(name) {
            return findChild(window.contentItem, name)
        }

        // The lists of a service as the application publishes them, pair zh → en.
        function publish(provider, fixed_voice, source, target) {
            verify(Harness.fill_meeting_languages(provider, fixed_voice, source || "zh", target || "en"))
            verify(MainWindow.meeting_languages_ready)
        }

        function rows() {
            return MainWindow.meeting_language_options.values()
        }

        function allowed(side) {
            return rows().map((row, i) => (side === 0 ? row.source_row : row.target_row) >= 0 ? i : -1)
                         .filter(i => i >= 0)
        }

        // Doubao with a fixed voice has only two meeting languages: no heading. Qwen has many:
        // the heading on row 2 only, and the list scrolls.
        function test_rows_and_the_more_heading_data() {
            return [
                { tag: "Doubao, fixed voice", provider: 0, fixed: true },
                { tag: "Qwen", provider: 3, fixed: false },
            ]
        }
        function test_rows_and_the_more_heading(data) {
            publish(data.provider, data.fixed)
            Root.language_picker.open_for(0)
            const all = rows()
            verify(all.length >= 2)
            for (let i = 0; i < all.length; ++i) {
                const body = item("LanguagePickerRow" + i)
                verify(body !== null, "row " + i)
                const section = body.parent
                compare(section.more_heading, i === 2, "heading on row 2 only")
                compare(body.y, i === 2 ? 36 : 0)
                compare(body.title, all[i].name_native)
                compare(body.enabled, all[i].source_row >= 0, "row " + i + " enabled for my side")
            }
            const headings = findChildrenByName(window.contentItem, "LanguagePickerMoreHeading").filter(h => h.visible)
            compare(headings.length, all.length > 2 ? 1 : 0)
            const picker = item("LanguagePicker")
            compare(item("LanguagePickerPanel").height, Math.min(picker.content_height + 14, 580))
            compare(picker.list_overflows, picker.content_height > picker.list_height)
            if (data.provider === 3) {
                verify(picker.list_overflows, "29 languages do not fit")
                compare(picker.viewport_width, 258 - 15)
                compare(item("LanguagePickerRow0").width, 258 - 15 - 12)
            }
        }

        function findChildrenByName(parent, name) {
            let out = []
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i]
                if (child.objectName === name)
                    out.push(child)
                out = out.concat(findChildrenByName(child, name))
            }
            return out
        }

        // Rows the side may not choose are skipped by the keys and ignore Return and clicks.
        function test_disallowed_rows_are_skipped_and_refused_data() {
            // Doubao pairs every language with Chinese or English only.
            return [
                { tag: "Doubao, my side", side: 0 },
                { tag: "Doubao, their side", side: 1 },
            ]
        }
        function test_disallowed_rows_are_skipped_and_refused(data) {
            publish(0, false, "ja", "pt")
            const choosable = allowed(data.side)
            const all = rows()
            verify(choosable.length < all.length, "the list has rows this side may not choose")
            Root.language_picker.open_for(data.side)
            const visited = []
            for (let i = 0; i < choosable.length; ++i) {
                keyClick(Qt.Key_Down)
                visited.push(Root.language_picker.highlight)
            }
            compare(visited.slice().sort((a, b) => a - b), choosable, "Down visits exactly the choosable rows")
            keyClick(Qt.Key_Tab)
            compare(Root.language_picker.highlight, visited[0], "Tab moves on like Down and wraps")
            keyClick(Qt.Key_Backtab)
            compare(Root.language_picker.highlight, visited[visited.length - 1])

            const refused = all.findIndex((row, i) => !choosable.includes(i))
            const body = item("LanguagePickerRow" + refused)
            compare(body.enabled, false)
            compare(body.highlighted, false)
            body.activate()
            Root.language_picker.highlight = refused
            keyClick(Qt.Key_Return)
            compare(Harness.count("meeting_language_selected"), 0)
            compare(Root.language_picker.open, true)
        }

        function test_a_choice_goes_to_the_application_and_closes() {
            publish(3, false)
            Root.language_picker.open_for(1)
            const target = allowed(1).find(i => i !== MainWindow.language_index)
            Root.language_picker.highlight = target
            keyClick(Qt.Key_Return)
            compare(Harness.last("meeting_language_selected").args, [1, target])
            compare(Root.language_picker.open, false)

            Root.language_picker.open_for(0)
            const body = item("LanguagePickerRow0")
            verify(body.enabled)
            mouseClick(body, 20, body.height / 2)
            compare(Harness.last("meeting_language_selected").args, [0, 0])
            compare(Root.language_picker.open, false)
        }

        function test_meeting_scroll_example() {
            const list = []
            for (let i = 0; i < 20; ++i)
                list.push({ name_zh: "语" + i, code: "c" + i, name_en: "L" + i, name_native: "N" + i,
                            source_row: i, target_row: i })
            verify(Harness.write_rows("meeting_language_options", list))
            verify(Harness.write_rows("meeting_source_choice_rows", list.map((r, i) => i)))
            const tops = list.map((r, i) => 34 + i * 55)
            tops[12] = 600
            verify(Harness.write_rows("meeting_language_row_offsets", tops))
            MainWindow.meeting_source_index = 0
            MainWindow.meeting_languages_ready = true
            Root.language_picker.open_for(0)
            Root.language_picker.nav_pos = 11
            keyClick(Qt.Key_Down)
            compare(Root.language_picker.highlight, 12)
            compare(Root.language_picker.scroll, -135)
            tryCompare(item("LanguagePickerList"), "contentY", 135)
            compare(item("LanguagePickerPanel").height, 580)
        }

        // Opened on a language far down the list: the list opens scrolled to it.
        function test_opens_scrolled_to_the_current_language() {
            publish(3, false, "fa", "en")
            Root.language_picker.open_for(0)
            verify(Root.language_picker.scroll < 0, "scrolled down to the last row")
            const list = item("LanguagePickerList")
            tryCompare(list, "contentY", -Root.language_picker.scroll)
            const body = item("LanguagePickerRow" + MainWindow.meeting_source_index)
            const y = body.mapToItem(list, 0, 0).y
            verify(y >= 0 && y + body.height <= list.height, "the current row is in view: " + y)
        }

        function test_venue_scroll_example_and_rows() {
            MainWindow.current_page = 2
            const options = []
            for (let i = 0; i < 15; ++i)
                options.push("Venue " + i)
            verify(Harness.write_rows("venue_source_language_options", options))
            verify(Harness.write_rows("venue_target_language_options", options))
            MainWindow.venue_target_language_index = 10
            Root.language_picker.open_for(1)
            compare(item("LanguagePickerHeading").text, Tr.pick("扬声器播报的语言", "Speaker playback language"))
            compare(Root.language_picker.highlight, 10)
            keyClick(Qt.Key_Down)
            compare(Root.language_picker.highlight, 11)
            compare(Root.language_picker.scroll, -20)
            const row = item("LanguagePickerVenueRow11")
            compare(row.title, "Venue 11")
            compare(row.height, 40)
            keyClick(Qt.Key_Return)
            compare(Harness.last("venue_option_selected").args, [4, 11])
            compare(Root.language_picker.open, false)
        }

        function test_backdrop_click_on_the_other_selector_switches_sides() {
            publish(3, false)
            Root.language_bar.source_field_width = 120
            Root.language_bar.target_field_width = 120
            Root.language_picker.open_for(0)
            const picker = item("LanguagePicker")
            compare(item("LanguagePickerHeading").text, Tr.pick("我说的语言", "Language I speak"))
            mouseClick(picker, picker.target_selector_x + 10, 20)
            compare(Root.language_picker.open, true)
            compare(Root.language_picker.side, 1)
            compare(item("LanguagePickerHeading").text, Tr.pick("对方说的语言", "Language they speak"))
            compare(item("LanguagePickerPanel").x, picker.target_selector_x)
            mouseClick(picker, picker.target_selector_x + 10, 20)
            compare(Root.language_picker.open, false, "the open side's selector closes it")
            Root.language_picker.open_for(0)
            mouseClick(item("LanguagePicker"), 1100, 700)
            compare(Root.language_picker.open, false, "elsewhere closes it")
        }

        // Before start-up is done the list loses its inset: the heading and note blocks too.
        function test_blocks_follow_the_startup_inset_data() {
            return [
                { tag: "started", done: true, list_x: 1, block_x: 6, margin: 12 },
                { tag: "starting", done: false, list_x: 7, block_x: 0, margin: 0 },
            ]
        }
        function test_blocks_follow_the_startup_inset(data) {
            MainWindow.startup_done = data.done
            publish(0, true)
            Root.language_picker.open_for(0)
            const picker = item("LanguagePicker")
            compare(item("LanguagePickerList").x, data.list_x)
            for (const name of ["LanguagePickerHeadingBlock", "LanguagePickerNoteBlock"]) {
                compare(item(name).x, data.block_x, name)
                compare(item(name).width, picker.viewport_width - data.margin, name)
            }
            MainWindow.startup_done = true
        }

        function test_short_list_panel_and_no_scroll_bar() {
            publish(0, true)
            Root.language_picker.open_for(0)
            const picker = item("LanguagePicker")
            const panel = item("LanguagePickerPanel")
            if (picker.content_height + 14 <= 580) {
                compare(panel.height, picker.content_height + 14)
                compare(picker.list_overflows, false)
            } else {
                compare(panel.height, 580)
                compare(picker.list_overflows, true)
                compare(picker.viewport_width, 258 - 15)
            }
        }
    }
}
