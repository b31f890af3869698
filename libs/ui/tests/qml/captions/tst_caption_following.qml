import QtQuick
import QtTest
import Zorvel.Ui

// The live caption list following the newest line on the real list view, and the history
// caption list returning to its top.
Item {
    id: root
    width: 800
    height: 700

    Component {
        id: pane_component
        LiveCaptionPane {}
    }
    Component {
        id: history_component
        HistoryCaptionList {}
    }

    TestCase {
        name: "CaptionFollowing"
        when: windowShown

        property var rows: []

        function init() {
            Harness.reset()
            // The program's page scroll bar, through which the tests scroll as a user does.
            Harness.write_property("startup_done", true)
            MainWindow.translating = true
            rows = []
        }

        function children_of(view) {
            const items = []
            const list = view.contentItem.children
            for (let i = 0; i < list.length; ++i)
                items.push(list[i])
            return items
        }
        function line(i) {
            return { source_text: "line " + i + (i % 3 === 0 ? " with a much longer text that wraps onto a second line in the column" : ""),
                     translated_text: "行 " + i, mine: i % 2 === 0 }
        }
        function set_rows(list) {
            rows = list
            verify(Harness.write_rows("transcript_rows", list))
        }
        function add_rows(pane, n) {
            const list = rows.slice()
            for (let i = 0; i < n; ++i)
                list.push(line(list.length))
            set_rows(list)
            settle(pane)
        }
        function settle(pane) {
            pane.list.forceLayout()
            wait(0)
            pane.list.forceLayout()
        }
        function make_pane(count, height) {
            const list = []
            for (let i = 0; i < count; ++i)
                list.push(line(i))
            set_rows(list)
            const pane = createTemporaryObject(pane_component, root,
                { width: 700, height: height || 400, rows: MainWindow.transcript_rows })
            settle(pane)
            return pane
        }
        // The user drags the page scroll bar to `distance` px above the newest line.
        function scroll_above_bottom(pane, distance) {
            const bar = findChild(pane, "LiveCaptionScrollHost").page_bar
            verify(bar !== null)
            bar.scroll_to(-bar.scroll_max)
            bar.scroll_to(-bar.scroll_max + distance)
        }
        function newest_in_view(pane) {
            const view = pane.list
            const last = view.itemAtIndex(view.count - 1)
            return last !== null && last.y + last.height <= view.contentY + view.height + 0.5
                && last.y + last.height >= view.contentY + view.height - 0.5
        }

        function test_new_and_growing_lines_stay_in_view_at_the_bottom() {
            const pane = make_pane(30)
            verify(newest_in_view(pane))
            add_rows(pane, 1)
            verify(newest_in_view(pane))
            // The newest line grows onto several lines.
            const list = rows.slice()
            list[list.length - 1] = { source_text: "a growing line ".repeat(30), translated_text: "", mine: true }
            set_rows(list)
            settle(pane)
            verify(newest_in_view(pane))
        }

        function test_tolerance_of_one_pixel_data() {
            return [
                { tag: "1 px above the bottom follows", distance: 1, follows: true },
                { tag: "2 px above the bottom stays", distance: 2, follows: false },
                { tag: "far above stays", distance: 300, follows: false },
            ]
        }
        function test_tolerance_of_one_pixel(data) {
            const pane = make_pane(30)
            scroll_above_bottom(pane, data.distance)
            const before = pane.list.contentY
            add_rows(pane, 2)
            compare(newest_in_view(pane), data.follows)
            if (!data.follows)
                fuzzyCompare(pane.list.contentY, before, 1)
            // Back at the bottom, following resumes.
            scroll_above_bottom(pane, 0)
            add_rows(pane, 1)
            verify(newest_in_view(pane))
        }

        function test_no_following_while_failed_or_not_running_data() {
            return [
                { tag: "failed", failed: true, translating: true },
                { tag: "not running", failed: false, translating: false },
            ]
        }
        function test_no_following_while_failed_or_not_running(data) {
            const pane = make_pane(30)
            verify(newest_in_view(pane))
            const before = pane.list.contentY
            pane.failed = data.failed
            MainWindow.translating = data.translating
            add_rows(pane, 3)
            fuzzyCompare(pane.list.contentY, before, 1)
            verify(!newest_in_view(pane))
        }

        function test_stopped_session_still_follows() {
            const pane = make_pane(30)
            MainWindow.translating = false
            MainWindow.session_status_code = 4
            add_rows(pane, 3)
            verify(newest_in_view(pane))
        }

        function test_a_taller_pane_keeps_the_bottom() {
            const pane = make_pane(30, 300)
            verify(newest_in_view(pane))
            pane.height = 500
            settle(pane)
            verify(newest_in_view(pane))
            pane.height = 250
            settle(pane)
            verify(newest_in_view(pane))
        }

        function test_a_reader_scrolled_up_keeps_the_same_caption_in_place_past_the_cap() {
            const pane = make_pane(200)
            const view = pane.list
            scroll_above_bottom(pane, 1500)
            settle(pane)
            const probe = view.itemAt(20, view.contentY + 150)
            verify(probe !== null)
            const text = probe.source_text
            const first_index = probe.index
            const place = probe.y - view.contentY
            const created = pane.delegates_created
            // Each new line drops the oldest one (the application keeps 200 rows).
            for (let step = 0; step < 5; ++step) {
                const list = rows.slice(1)
                list.push(line(200 + step))
                set_rows(list)
                settle(pane)
                // The same caption, one index earlier per dropped line.
                const found = view.itemAtIndex(first_index - step - 1)
                verify(found !== null && found.source_text === text, "the caption is still shown")
                fuzzyCompare(found.y - view.contentY, place, 0.5)
            }
            verify(pane.delegates_created - created <= 5, "rows are reused, not re-created")
        }

        // Past the cap every new line drops the oldest row: at the bottom the list builds the
        // one row that comes into view (a new or a reused delegate), scrolled up none at all;
        // the dropped first row is never rebuilt.
        function test_past_the_cap_a_new_line_builds_at_most_the_row_it_shows_data() {
            return [
                { tag: "at the bottom", distance: 0, most: 1 },
                { tag: "scrolled up", distance: 1500, most: 0 },
            ]
        }
        function test_past_the_cap_a_new_line_builds_at_most_the_row_it_shows(data) {
            const pane = make_pane(200)
            if (data.distance > 0) {
                scroll_above_bottom(pane, data.distance)
                settle(pane)
            }
            // Rows that the view's cache area has yet to fill in are built with the first step.
            for (let step = 0; step < 8; ++step) {
                const built = pane.delegates_created + pane.delegates_reused
                const list = rows.slice(1)
                list.push(line(200 + step))
                set_rows(list)
                settle(pane)
                if (step === 0)
                    continue
                verify(pane.delegates_created + pane.delegates_reused - built <= data.most,
                       "rows built for new line " + step + ": " + (pane.delegates_created + pane.delegates_reused - built))
            }
            compare(pane.list.currentItem, null)
        }

        function test_a_new_rows_model_jumps_to_its_newest_line() {
            const pane = make_pane(30)
            scroll_above_bottom(pane, 400)
            const list = []
            for (let i = 0; i < 40; ++i)
                list.push(line(i))
            verify(Harness.write_rows("venue_rows", list))
            pane.rows = MainWindow.venue_rows
            settle(pane)
            compare(pane.list.count, 40)
            verify(newest_in_view(pane))
        }

        // ---- History list ----

        function test_history_list_returns_to_the_top() {
            const list = []
            for (let i = 0; i < 60; ++i)
                list.push({ source_text: "s" + i, translated_text: "t" + i, mine: i % 2 === 0, time_text: "",
                            first_language: "", second_language: "", venue: false })
            verify(Harness.write_rows("record_rows", list))
            const history = createTemporaryObject(history_component, root,
                { width: 600, height: 300, rows: MainWindow.record_rows, record_key: "a" })
            history.view.forceLayout()
            verify(history.content_overflows)
            history.view.contentY = 1200
            history.record_key = "b"
            history.view.forceLayout()
            compare(history.view.itemAt(10, history.view.contentY + 1).index, 0)
            history.view.contentY = 900
            history.reset_to_top()
            compare(history.view.itemAt(10, history.view.contentY + 1).index, 0)
            // Moving rows in place never moves the list by itself.
            history.view.contentY = 600
            list.push({ source_text: "new", translated_text: "", mine: true, time_text: "", first_language: "",
                        second_language: "", venue: false })
            verify(Harness.write_rows("record_rows", list))
            history.view.forceLayout()
            compare(history.view.contentY, 600)
        }

        function test_history_gutter_only_while_overflowing() {
            Harness.write_property("startup_done", true)
            verify(Harness.write_rows("record_rows", [{ source_text: "s", translated_text: "t", mine: true, time_text: "",
                                                        first_language: "", second_language: "", venue: false }]))
            const history = createTemporaryObject(history_component, root,
                { width: 600, height: 300, rows: MainWindow.record_rows })
            history.view.forceLayout()
            verify(!history.content_overflows)
            compare(history.view.itemAtIndex(0).width, 600)
            compare(findChild(history, "HistoryCaptionScrollHost").page_bar, null)
            history.height = 60
            history.view.forceLayout()
            verify(history.content_overflows)
            compare(history.view.itemAtIndex(0).width, 585)
            verify(findChild(history, "HistoryCaptionScrollHost").page_bar !== null)
        }
    }
}
