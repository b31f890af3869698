import QtQuick
import QtTest
import Zorvel.Ui

// The live caption list read by keyboard: a Tab stop while it has rows, whose keys read one row
// at a time to a screen reader (the current list item, said as the focus moving to it), the
// newest first as the focus comes in and newest last in the list; the row read stays in view and
// stays the same caption as captions come and go.
Item {
    id: root
    width: 800
    height: 700

    Component {
        id: page_component
        Item {
            width: 760
            height: 460
            property alias pane: pane
            property alias before: before
            property alias after: after
            AppButton { id: before; width: 80; height: 30; text: "before" }
            LiveCaptionPane {
                id: pane
                y: 40
                width: 700
                height: 380
                rows: MainWindow.transcript_rows
            }
            AppButton { id: after; y: 430; width: 80; height: 30; text: "after" }
        }
    }

    TestCase {
        name: "CaptionReading"
        when: windowShown

        property var rows: []

        function init() {
            Harness.reset()
            Harness.write_property("startup_done", true)
            MainWindow.translating = true
            rows = []
        }

        function line(i) {
            return { source_text: "line " + i, translated_text: "行 " + i, mine: i % 2 === 0 }
        }
        // What a screen reader reads of line i: the side, the user's language first, the chip.
        function spoken(i) {
            return i % 2 === 0 ? "我 line " + i + " EN 行 " + i : "对方 行 " + i + " EN line " + i
        }
        function set_rows(list) {
            rows = list
            verify(Harness.write_rows("transcript_rows", list))
        }
        function make_page(count) {
            const list = []
            for (let i = 0; i < count; ++i)
                list.push(line(i))
            set_rows(list)
            const page = createTemporaryObject(page_component, root)
            settle(page.pane)
            findChild(page.before, "AppButtonBody").keys.forceActiveFocus(Qt.TabFocusReason)
            return page
        }
        function settle(pane) {
            pane.list.forceLayout()
            wait(0)
            pane.list.forceLayout()
        }
        // The list items a screen reader finds focused, by name.
        function focused_rows(pane) {
            return Harness.accessible_nodes(pane).filter(node => node.role === "list item" && node.focused)
                .map(node => node.name)
        }
        function in_view(pane, index) {
            const view = pane.list
            const item = view.itemAtIndex(index)
            return item !== null && item.y >= view.contentY - 0.5 && item.y + item.height <= view.contentY + view.height + 0.5
        }

        function test_tab_reaches_the_list_only_while_it_has_rows() {
            const page = make_page(0)
            keyClick(Qt.Key_Tab)
            verify(page.after.focused, "an empty list is passed over")
            set_rows([line(0)])
            findChild(page.before, "AppButtonBody").keys.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            verify(page.pane.reading)
            keyClick(Qt.Key_Tab)
            verify(page.after.focused, "Tab goes on from the list")
        }

        function test_the_focus_comes_in_on_the_newest_row_read_whole() {
            const page = make_page(3)
            compare(focused_rows(page.pane), [])
            keyClick(Qt.Key_Tab)
            compare(focused_rows(page.pane), [spoken(2)])
            keyClick(Qt.Key_Up)
            compare(focused_rows(page.pane), [spoken(1)])
            keyClick(Qt.Key_Tab)
            compare(focused_rows(page.pane), [], "no row says it is focused once the focus left")
        }

        function test_keys_move_the_row_read_data() {
            return [
                { tag: "Up", keys: [Qt.Key_Up], index: 28 },
                { tag: "Up twice, Down", keys: [Qt.Key_Up, Qt.Key_Up, Qt.Key_Down], index: 28 },
                { tag: "Down at the newest", keys: [Qt.Key_Down], index: 29 },
                { tag: "Home", keys: [Qt.Key_Home], index: 0 },
                { tag: "Up at the oldest", keys: [Qt.Key_Home, Qt.Key_Up], index: 0 },
                { tag: "Home, End", keys: [Qt.Key_Home, Qt.Key_End], index: 29 },
                { tag: "Page Up", keys: [Qt.Key_PageUp], index: 24 },
                { tag: "Home, Page Down", keys: [Qt.Key_Home, Qt.Key_PageDown], index: 5 },
            ]
        }
        function test_keys_move_the_row_read(data) {
            const page = make_page(30)
            keyClick(Qt.Key_Tab)
            for (const key of data.keys)
                keyClick(key)
            settle(page.pane)
            compare(page.pane.reading_index, data.index)
            verify(in_view(page.pane, data.index), "the row read is in view")
            compare(focused_rows(page.pane), [spoken(data.index)])
        }

        function test_new_captions_leave_an_older_row_read_in_place() {
            const page = make_page(30)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_PageUp)
            settle(page.pane)
            const view = page.pane.list
            const place = view.itemAtIndex(24).y - view.contentY
            const list = rows.slice()
            list.push(line(30))
            set_rows(list)
            settle(page.pane)
            compare(page.pane.reading_index, 24)
            fuzzyCompare(view.itemAtIndex(24).y - view.contentY, place, 0.5)
            compare(focused_rows(page.pane), [spoken(24)])
        }

        function test_the_newest_row_read_keeps_following() {
            const page = make_page(30)
            keyClick(Qt.Key_Tab)
            const list = rows.slice()
            list.push(line(30))
            set_rows(list)
            settle(page.pane)
            verify(in_view(page.pane, 30), "the list follows the newest line")
            compare(page.pane.reading_index, 29, "the row read stays the one that was read")
            keyClick(Qt.Key_Down)
            compare(focused_rows(page.pane), [spoken(30)])
        }

        function test_dropped_oldest_rows_leave_the_same_caption_read() {
            const page = make_page(30)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Home)
            keyClick(Qt.Key_PageDown)
            compare(page.pane.reading_index, 5)
            const list = rows.slice(2)
            list.push(line(30), line(31))
            set_rows(list)
            settle(page.pane)
            compare(page.pane.reading_index, 3)
            compare(focused_rows(page.pane), [spoken(5)])
        }

        function test_the_focus_goes_on_when_the_captions_go() {
            const page = make_page(3)
            keyClick(Qt.Key_Tab)
            verify(page.pane.reading)
            set_rows([])
            settle(page.pane)
            verify(!page.pane.reading)
        }

        function test_the_row_read_is_outlined() {
            const page = make_page(3)
            const outline = () => [0, 1, 2].map(i => findChild(page.pane.list.itemAtIndex(i), "CaptionFocusOutline").visible)
            compare(outline(), [false, false, false])
            keyClick(Qt.Key_Tab)
            compare(outline(), [false, false, true])
            keyClick(Qt.Key_Up)
            compare(outline(), [false, true, false])
        }
    }
}
