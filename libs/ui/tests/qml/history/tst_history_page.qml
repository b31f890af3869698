import QtQuick
import QtTest
import Zorvel.Ui

// The history page in the real main window: empty state or browser, searching, the session
// rows, the record view with its captions and the delete dialog.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }
    // What was said, each with whether the live page's start control had the focus then.
    property var heard: []
    Connections {
        target: Announcer
        function onSaid(text) {
            const window = test_case.window
            const item = window ? window.activeFocusItem : null
            let on_start = false
            for (let up = item; up; up = up.parent)
                on_start = on_start || up.objectName === "LiveControlBarMainButton"
            root.heard.push([text, on_start])
        }
    }
    SignalSpy {
        id: said
        target: Announcer
        signalName: "said"
    }

    TestCase {
        id: test_case
        name: "HistoryPage"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.contentItem.width === window.width, 5000, "the window is ready")
            MainWindow.current_page = 1
        }

        function children_of(view) {
            const items = []
            const list = view.contentItem.children
            for (let i = 0; i < list.length; ++i)
                items.push(list[i])
            return items
        }
        function find(name, parent) {
            return findChild(parent || window.contentItem, name)
        }

        function sessions(days) {
            const rows = []
            for (let d = 0; d < days.length; ++d) {
                for (let i = 0; i < days[d]; ++i)
                    rows.push({ day_label: "Day " + d, record_id: "rec-" + d + "-" + i, title: "Session " + d + "." + i,
                                subtitle: "14:0" + i + " · 12 分钟 · 豆包同声传译", new_day: i === 0 })
            }
            return rows
        }
        function show_sessions(days) {
            verify(Harness.write_rows("history_rows", sessions(days)))
            const browser = find("HistoryBrowser")
            verify(browser)
            browser.session_list.forceLayout()
            return browser
        }
        function row_of(browser, id) {
            for (const child of children_of(browser.session_list)) {
                if (child.record_id === id && child.visible)
                    return child
            }
            return null
        }
        function select(id, rows) {
            verify(Harness.write_rows("record_rows", rows || []))
            MainWindow.record_title = "Session of " + id
            MainWindow.record_meta_text = "豆包同声传译 · 14:05 · 12 分钟"
            MainWindow.selected_record_id = id
        }
        function captions(n) {
            const rows = []
            for (let i = 0; i < n; ++i)
                rows.push({ source_text: "line " + i, translated_text: "行 " + i, mine: i % 2 === 0, time_text: "",
                            first_language: "", second_language: "", venue: false })
            return rows
        }

        // ---- Body ----

        function test_body_data() {
            return [
                { tag: "no rows, no query", rows: 0, query: "", shown: "HistoryEmptyState" },
                { tag: "no rows, a query", rows: 0, query: "abc", shown: "HistoryBrowser" },
                { tag: "rows, no query", rows: 2, query: "", shown: "HistoryBrowser" },
                { tag: "rows and a query", rows: 2, query: "a", shown: "HistoryBrowser" },
            ]
        }
        function test_body(data) {
            verify(Harness.write_rows("history_rows", sessions(data.rows ? [data.rows] : [])))
            MainWindow.history_query = data.query
            const shown = ["HistoryEmptyState", "HistoryBrowser"].filter(name => find(name) !== null)
            compare(shown, [data.shown])
            verify(find("HistoryHeader") !== null)
            compare(find("HistoryHeaderDivider").parent.y, 52)
            // The no-match notice shows exactly while a search lists nothing.
            if (data.shown === "HistoryBrowser")
                compare(find("HistoryNoMatchState") !== null, data.rows === 0)
        }

        function test_empty_state_leads_to_meeting_translation() {
            const button = find("HistoryStartButton")
            compare(find("HistoryEmptyTitle").text, "还没有会话记录")
            const body = find("AppButtonBody", button)
            verify(Harness.accessible_press(body))
            compare(MainWindow.current_page, 0)
        }

        // "Start meeting translation" by keyboard: the meeting translation page is said as it
        // comes, before any of its controls takes the focus, and the focus lands on its start
        // control, where the next key starts the session.
        function test_start_from_the_empty_page_lands_on_start_data() {
            return [
                { tag: "Space, Chinese", key: Qt.Key_Space, english: false, page: "会议翻译" },
                { tag: "Return, English", key: Qt.Key_Return, english: true, page: "Meeting translation" },
            ]
        }
        function test_start_from_the_empty_page_lands_on_start(data) {
            MainWindow.startup_done = true
            MainWindow.english_ui = data.english
            verify(Harness.write_property("audio_route_ready", true))
            MainWindow.sound_server_reachable = true
            MainWindow.api_key_configured = true
            const button = find("HistoryStartButton")
            button.forceActiveFocus(Qt.TabFocusReason)
            verify(button.focused)
            root.heard = []
            keyClick(data.key)
            compare(MainWindow.current_page, 0)
            const start = find("LiveControlBarMainButton")
            verify(start !== null)
            tryVerify(() => start.focused, 1000, "the focus on the start control")
            wait(0)
            verify(start.focused, "and it stays there")
            const page_said = root.heard.findIndex(entry => entry[0] === data.page)
            verify(page_said >= 0, JSON.stringify(root.heard))
            compare(root.heard[page_said][1], false, "the page is said before the start control has the focus")
            Harness.clear()
            keyClick(Qt.Key_Space)
            compare(Harness.count("start_translation"), 1, Harness.names().join(", "))
            MainWindow.english_ui = false
        }

        // The title's lines are 19.2 px apart, but its cell is as high as the font's own line:
        // a 19.2-px cell cuts the glyphs' lower parts ("No sessions yet" would read "vet").
        function test_empty_state_title_is_never_cut_data() {
            return [ { tag: "Chinese", english: false }, { tag: "English", english: true } ]
        }
        function test_empty_state_title_is_never_cut(data) {
            MainWindow.english_ui = data.english
            const title = find("HistoryEmptyTitle")
            compare(title.text, data.english ? "No sessions yet" : "还没有会话记录")
            verify(title.height >= 19.2 && title.height >= title.implicitHeight,
                   "title " + title.height + " high, its line " + title.implicitHeight)
            MainWindow.english_ui = false
        }

        // ---- Search ----

        function test_each_edit_searches_with_the_text_the_query_holds() {
            const browser = show_sessions([2])
            Harness.probe = () => MainWindow.history_query
            browser.search_field.focus_input()
            keyClick("a")
            keyClick("b")
            keyClick(Qt.Key_Backspace)
            const calls = Harness.calls.filter(call => call.name === "search_history")
            compare(calls.map(call => call.args[0]), ["a", "ab", "a"])
            compare(calls.map(call => call.probe), ["a", "ab", "a"])
            compare(MainWindow.history_query, "a")
        }

        // A search typed is said once typing pauses: each key searches, and says nothing; the
        // pause says what the last search found, once.
        function test_a_typed_search_is_said_once_typing_pauses_data() {
            return [
                { tag: "zzq, then BackSpace", keys: ["z", "z", "q", Qt.Key_Backspace], spoken: "没有与“zz”匹配的记录" },
                { tag: "two matches", keys: ["S", "e"], spoken: "找到 2 条记录" },
                { tag: "one match, BackSpace to two", keys: ["0", ".", "1", Qt.Key_Backspace, Qt.Key_Backspace],
                  spoken: "找到 2 条记录" },
                { tag: "one match", keys: ["0", ".", "1"], spoken: "找到 1 条记录" },
            ]
        }
        function test_a_typed_search_is_said_once_typing_pauses(data) {
            const browser = show_sessions([2])
            Harness.set_effect("search_history", args => {
                verify(Harness.write_rows("history_rows", sessions([2]).filter(row => row.title.indexOf(args[0]) >= 0)))
            })
            // The test ends the pause itself.
            const pause = find("HistorySearchTypingPause", browser)
            if (pause)
                pause.interval = 3600000
            browser.search_field.focus_input()
            wait(0)
            said.clear()
            for (const key of data.keys) {
                keyClick(key)
                wait(0)
                compare(said.signalArguments.map(args => args[0]), [], "nothing said while typing")
                verify(pause.running, "typing")
            }
            compare(Harness.count("search_history"), data.keys.length, "every key searched")
            pause.stop()
            wait(0)
            compare(said.signalArguments.map(args => args[0]), [data.spoken])
            // A result that changes without typing (a session archived or deleted meanwhile) is
            // said as it comes.
            said.clear()
            verify(Harness.write_rows("history_rows", sessions([3])))
            wait(0)
            compare(said.signalArguments.map(args => args[0]), ["找到 3 条记录"])
        }

        function test_clearing_the_search_data() {
            return [ { tag: "field clear action", how: "field" }, { tag: "clear search button", how: "button" } ]
        }
        function test_clearing_the_search(data) {
            show_sessions([2])
            MainWindow.history_query = "zzz"
            verify(Harness.write_rows("history_rows", []))
            const browser = find("HistoryBrowser")
            const notice = find("HistoryNoMatchMessage")
            compare(notice.text, "没有与“zzz”匹配的记录")
            Harness.clear()
            // The application's search refills the list before the call returns.
            Harness.probe = () => Harness.write_rows("history_rows", sessions([2]))
            if (data.how === "field") {
                browser.search_field.clear()
            } else {
                const button = find("HistoryClearSearchButton")
                mouseClick(button)
            }
            compare(MainWindow.history_query, "")
            compare(Harness.count("search_history"), 1)
            compare(Harness.last("search_history").args[0], "")
            verify(browser.search_field.has_focus)
        }

        function test_clear_search_button_shows_its_whole_label() {
            show_sessions([1])
            MainWindow.history_query = "zzz"
            verify(Harness.write_rows("history_rows", []))
            for (const english of [false, true]) {
                MainWindow.english_ui = english
                const button = find("HistoryClearSearchButton")
                const label = find("AppButtonLabel", button)
                compare(button.width, button.label_width + 20)
                verify(label.x + label.contentWidth <= button.width)
            }
        }

        function test_a_new_browser_shows_the_stored_query() {
            show_sessions([2])
            MainWindow.history_query = "abc"
            MainWindow.current_page = 0
            compare(find("HistoryBrowser"), null)
            MainWindow.current_page = 1
            compare(find("HistoryBrowser").search_field.text, "abc")
        }

        // ---- Rows ----

        function test_three_days_give_three_headers() {
            const browser = show_sessions([2, 1, 3])
            const rows = children_of(browser.session_list).filter(child => child.record_id !== undefined && child.visible)
            const headed = rows.filter(row => find("HistoryDayHeader", row).visible)
            compare(headed.length, 3)
            compare(rows.filter(row => row.height === 95).length, 3)
            compare(rows.filter(row => row.height === 61).length, 3)
        }

        function test_selected_tint_wins_over_hover_and_focus() {
            const browser = show_sessions([3])
            const row = row_of(browser, "rec-0-1")
            const card = find("HistorySessionCard", row)
            mouseMove(card, 20, 20)
            find("HistorySessionKeys", row).forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => row.hovered && row.focused)
            compare(card.color, ThemePalette.text_tint_5)
            compare(card.border.width, 2)
            select("rec-0-1")
            compare(card.color, ThemePalette.text_tint_9)
            compare(card.border.width, 2)
        }

        function test_activation_selects_the_row_data() {
            return [ { tag: "click", how: "click", id: "rec-0-2" }, { tag: "Return", how: Qt.Key_Return, id: "rec-0-2" },
                     { tag: "Space", how: Qt.Key_Space, id: "rec-0-2" },
                     { tag: "accessibility", how: "accessible", id: "rec-0-2" },
                     // The keyboard path from the search field: Tab reaches the first session.
                     { tag: "Tab from the search field, Return", how: "tab", id: "rec-0-0" } ]
        }
        function test_activation_selects_the_row(data) {
            const browser = show_sessions([3])
            const row = row_of(browser, data.id)
            if (data.how === "click")
                mouseClick(find("HistorySessionCard", row))
            else if (data.how === "accessible")
                verify(Harness.accessible_press(row))
            else if (data.how === "tab") {
                browser.search_field.focus_input()
                keyClick(Qt.Key_Tab)
                verify(row.focused, "the first session row has the keyboard focus")
                keyClick(Qt.Key_Return)
            } else {
                find("HistorySessionKeys", row).forceActiveFocus(Qt.TabFocusReason)
                keyClick(data.how)
            }
            compare(Harness.count("select_record"), 1)
            compare(Harness.last("select_record").args[0], data.id)
            const node = Harness.accessible_nodes(row)[0]
            compare(node.role, "button")
            compare(node.name, "Session 0." + data.id.slice(-1) + ", 14:0" + data.id.slice(-1) + " · 12 分钟 · 豆包同声传译")
        }

        // A session row that holds the focus, by Tab or by a press, is the one node of the window
        // that says it is focused: the list around it does not, and still holds the rows as the
        // list "历史记录".
        function test_a_focused_session_row_alone_says_it_is_focused_data() {
            return [ { tag: "Tab from the search field", tabs: 1, id: "rec-0-0" },
                     { tag: "Tab on to the next row", tabs: 2, id: "rec-0-1" },
                     { tag: "a press", id: "rec-0-2" } ]
        }
        function test_a_focused_session_row_alone_says_it_is_focused(data) {
            const browser = show_sessions([3])
            const row = row_of(browser, data.id)
            if (data.tabs) {
                browser.search_field.focus_input()
                for (let i = 0; i < data.tabs; ++i)
                    keyClick(Qt.Key_Tab)
            } else {
                mouseClick(find("HistorySessionCard", row))
            }
            verify(row.focused, "the row has the keyboard focus")
            const focused = Harness.accessible_tree(window).filter(node => node.shown && node.focused)
            compare(focused.map(node => node.role + ": " + node.name), ["button: " + row.title + ", " + row.subtitle])
            compare([focused[0].parent_role, focused[0].parent_name], ["list", "历史记录"])
        }

        function test_a_reused_row_takes_everything_from_its_new_session() {
            const days = []
            for (let d = 0; d < 60; ++d)
                days.push(2)
            const browser = show_sessions(days)
            const list = browser.session_list
            // Not the list's current row (index 0), which the list keeps.
            const first = row_of(browser, "rec-1-1")
            const card = find("HistorySessionCard", first)
            mouseMove(card, 20, 20)
            find("HistorySessionKeys", first).forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => first.hovered && first.focused)
            const pointer = card.mapToItem(list, 20, 20)
            list.contentY = 4000
            list.forceLayout()
            const rows = children_of(list).filter(child => child.record_id !== undefined && child.visible)
            verify(rows.indexOf(first) >= 0 && first.record_id !== "rec-1-1", "the row was reused")
            for (const row of rows) {
                compare(row.focused, false)
                const top = row.y - list.contentY + row.card_top
                if (row.hovered)
                    verify(pointer.y >= top && pointer.y < top + 61, "only a row under the pointer is hovered")
                compare(row.height, row.new_day ? 95 : 61)
                compare(find("HistorySessionCard", row).color, row.selected ? ThemePalette.text_tint_9
                        : (row.hovered ? ThemePalette.text_tint_5 : Qt.rgba(0, 0, 0, 0)))
            }
        }

        // What a screen reader reads of the list is what the list shows: rows that a search
        // leaves out or a deletion removes are not read, whether the list keeps their rows for
        // reuse or not.
        function test_screen_reader_reads_the_rows_shown_data() {
            return [
                { tag: "a search narrows the list", before: [3, 2], after: ["rec-1-0"] },
                { tag: "the first row is deleted", before: [3], after: ["rec-0-1", "rec-0-2"] },
                { tag: "the only match is deleted", before: [1], after: [] },
                { tag: "a search leaves one row of many", before: [20, 20], after: ["rec-1-7"] },
            ]
        }
        function test_screen_reader_reads_the_rows_shown(data) {
            const browser = show_sessions(data.before)
            MainWindow.history_query = "q"
            const kept = sessions(data.before).filter(row => data.after.indexOf(row.record_id) >= 0)
            verify(Harness.write_rows("history_rows", kept))
            browser.session_list.forceLayout()
            const read = Harness.accessible_nodes(browser.session_list)
                .filter(node => node.role === "button").map(node => node.name)
            compare(read, kept.map(row => row.title + ", " + row.subtitle))
            compare(find("HistoryNoMatchState") !== null, kept.length === 0)
        }

        // ---- Record view and dialog ----

        function test_record_pane_buttons() {
            show_sessions([2])
            compare(find("HistoryNoSelectionText").text, "选择左侧的一条记录")
            select("rec-0-0")
            verify(find("HistoryNoSelection") === null)
            const export_button = find("HistoryExportButton")
            const delete_button = find("HistoryDeleteButton")
            mouseClick(export_button)
            mouseClick(export_button)
            compare(Harness.count("export_record"), 2)
            compare(Harness.last("export_record").args[0], "rec-0-0")
            mouseClick(delete_button)
            compare(Harness.count("delete_record"), 0)
            verify(find("DeleteRecordDialog") !== null)
            // Widths follow the labels; the buttons keep 12 px between them and 32 px to the edge.
            for (const english of [false, true]) {
                MainWindow.english_ui = english
                const view = find("HistoryRecordView")
                compare(export_button.width, export_button.label_width + 52)
                compare(delete_button.width, delete_button.label_width + 52)
                compare(view.width - delete_button.x - delete_button.width, 32)
                compare(delete_button.x - export_button.x - export_button.width, 12)
            }
        }

        function test_dialog_delete_uses_the_id_current_at_activation() {
            show_sessions([3])
            select("rec-0-0")
            mouseClick(find("HistoryDeleteButton"))
            select("rec-0-2")
            const body = find("DeleteRecordBody")
            compare(body.text, "“Session of rec-0-2”的全部字幕会从本机删除，无法恢复。")
            mouseClick(find("DeleteRecordDialogButtonB"))
            compare(Harness.count("delete_record"), 1)
            compare(Harness.last("delete_record").args[0], "rec-0-2")
            compare(find("DeleteRecordDialog"), null)
        }

        // The confirmation is a message box to a screen reader (an alert), which reads all its
        // texts as it opens: the record it names and that it cannot be undone are heard in
        // Chinese too, where a dialog's texts of fewer than three words between spaces are left
        // out. The focus is on Cancel inside it.
        function test_the_confirmation_is_read_whole_data() {
            return [ { tag: "Chinese", english: false, body: "“Session of rec-0-1”的全部字幕会从本机删除，无法恢复。" },
                     { tag: "English", english: true,
                       body: "All captions from “Session of rec-0-1” will be removed from this device. This can't be undone." } ]
        }
        function test_the_confirmation_is_read_whole(data) {
            MainWindow.english_ui = data.english
            show_sessions([3])
            select("rec-0-1")
            mouseClick(find("HistoryDeleteButton"))
            const shown = Harness.accessible_tree(window).filter(node => node.shown)
            const boxes = shown.filter(node => node.role === "alert" || node.role === "dialog")
            compare(boxes.map(node => [node.role, node.name]),
                    [["alert", data.english ? "Delete this record?" : "删除这条记录？"]])
            verify(shown.some(node => node.role === "text" && node.name === data.body), "the body is a text of its own")
            const cancel = data.english ? "Cancel" : "取消"
            tryVerify(() => Harness.accessible_tree(window).filter(node => node.shown && node.focused)
                      .map(node => node.role + ": " + node.name + " in " + node.parent_role).join() === "button: " + cancel + " in alert",
                      5000, "the focus on Cancel inside the message box")
        }

        function test_dialog_closes_without_a_call_data() {
            return [ { tag: "Cancel", how: "cancel" }, { tag: "Escape", how: "escape" } ]
        }
        function test_dialog_closes_without_a_call(data) {
            show_sessions([2])
            select("rec-0-0")
            mouseClick(find("HistoryDeleteButton"))
            verify(find("DeleteRecordDialog") !== null)
            if (data.how === "cancel")
                mouseClick(find("DeleteRecordDialogButtonA"))
            else
                keyClick(Qt.Key_Escape)
            compare(find("DeleteRecordDialog"), null)
            compare(Harness.count("delete_record"), 0)
            compare(MainWindow.selected_record_id, "rec-0-0")
        }

        function test_presses_on_the_dialog_reach_nothing_beneath() {
            const browser = show_sessions([12])
            select("rec-0-0")
            mouseClick(find("HistoryDeleteButton"))
            const dialog = find("DeleteRecordDialog")
            const card = find("DeleteRecordCard")
            Harness.clear()
            // Every session row under the card and under the scrim.
            for (const child of children_of(browser.session_list)) {
                if (child.record_id === undefined || !child.visible)
                    continue
                const centre = child.mapToItem(dialog, child.width / 2, child.height - 20)
                mouseClick(dialog, centre.x, centre.y)
            }
            mouseClick(card, 30, card.height / 2)
            compare(Harness.count("select_record"), 0)
            verify(find("DeleteRecordDialog") !== null)
            // The English buttons take their labels' widths and sit at the row's right end.
            MainWindow.english_ui = true
            const a = find("DeleteRecordDialogButtonA")
            const b = find("DeleteRecordDialogButtonB")
            compare(a.width, a.label_width + 34)
            compare(b.width, b.label_width + 34)
            compare(b.x + b.width, 415)
            compare(b.x - a.x - a.width, 8)
        }

        // A shorter record's captions replace a longer one's: a screen reader reads only the
        // captions of the record shown.
        function test_screen_reader_reads_the_captions_of_the_record_shown() {
            show_sessions([2])
            select("rec-0-0", captions(6))
            const list = find("HistoryRecordCaptions")
            list.view.forceLayout()
            select("rec-0-1", captions(2))
            list.view.forceLayout()
            const read = Harness.accessible_nodes(list).map(node => node.name)
            compare(read.filter(name => name.startsWith("line ")), ["line 0", "line 1"])
        }

        // ---- The record's captions by keyboard ----

        // What a screen reader reads of caption i of captions(n): the side, the user's language
        // first, the chip.
        function spoken(i) {
            return i % 2 === 0 ? "我 line " + i + " EN 行 " + i : "对方 行 " + i + " EN line " + i
        }
        function read_rows(list) {
            return Harness.accessible_nodes(list).filter(node => node.role === "list item" && node.focused)
                .map(node => node.name)
        }
        // A record of `n` captions shown, the focus on its Delete button.
        function record_with_captions(n) {
            show_sessions([2])
            select("rec-0-0", captions(n))
            const list = find("HistoryRecordCaptions")
            list.view.forceLayout()
            find("AppButtonBody", find("HistoryDeleteButton")).keys.forceActiveFocus(Qt.TabFocusReason)
            return list
        }
        function holds_focus(item) {
            for (let p = window.activeFocusItem; p; p = p.parent)
                if (p === item)
                    return true
            return false
        }

        // After Delete, Tab reaches the captions: a list named "字幕" whose keys read one caption
        // at a time, the first as the focus comes in; Tab goes on to the side bar. A record
        // without captions is passed over.
        function test_tab_from_delete_reaches_the_captions_read_one_at_a_time() {
            const list = record_with_captions(3)
            const node = Harness.accessible_nodes(list)[0]
            compare([node.role, node.name], ["list", "字幕"])
            compare(read_rows(list), [])
            keyClick(Qt.Key_Tab)
            verify(list.reading, "the caption list holds the focus")
            compare(read_rows(list), [spoken(0)])
            keyClick(Qt.Key_Down)
            compare(read_rows(list), [spoken(1)])
            keyClick(Qt.Key_Up)
            compare(read_rows(list), [spoken(0)])
            keyClick(Qt.Key_Tab)
            verify(!list.reading)
            compare(read_rows(list), [], "no caption says it is focused once the focus left")
            verify(holds_focus(find("Sidebar")), "Tab goes on to the side bar")

            select("rec-0-1", [])
            find("AppButtonBody", find("HistoryDeleteButton")).keys.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            verify(!list.reading, "a record without captions is passed over")
            verify(holds_focus(find("Sidebar")))
        }

        function test_keys_move_the_caption_read_data() {
            return [
                { tag: "Down twice", keys: [Qt.Key_Down, Qt.Key_Down], index: 2 },
                { tag: "Up at the first", keys: [Qt.Key_Up], index: 0 },
                { tag: "End", keys: [Qt.Key_End], index: 39 },
                { tag: "End, Down", keys: [Qt.Key_End, Qt.Key_Down], index: 39 },
                { tag: "End, Up, Home", keys: [Qt.Key_End, Qt.Key_Up, Qt.Key_Home], index: 0 },
                { tag: "Page Down twice, Page Up", keys: [Qt.Key_PageDown, Qt.Key_PageDown, Qt.Key_PageUp], index: 5 },
            ]
        }
        function test_keys_move_the_caption_read(data) {
            const list = record_with_captions(40)
            keyClick(Qt.Key_Tab)
            for (const key of data.keys)
                keyClick(key)
            list.view.forceLayout()
            compare(read_rows(list), [spoken(data.index)])
            compare(list.reading_index, data.index)
            const view = list.view
            const item = view.itemAtIndex(data.index)
            verify(item !== null && item.y >= view.contentY - 0.5 && item.y + item.height <= view.contentY + view.height + 0.5,
                   "the caption read is in view")
            verify(find("CaptionFocusOutline", item).visible, "and outlined")
        }

        // Another record shown while the captions are read: they are read from its first caption.
        function test_another_record_is_read_from_its_first_caption() {
            const list = record_with_captions(40)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_End)
            select("rec-0-1", captions(5))
            list.view.forceLayout()
            verify(list.reading)
            compare(list.reading_index, 0)
            compare(read_rows(list), [spoken(0)])
        }

        function test_showing_the_same_record_again_returns_its_captions_to_the_top() {
            show_sessions([2])
            select("rec-0-0", captions(80))
            const list = find("HistoryRecordCaptions")
            list.view.forceLayout()
            verify(list.content_overflows)
            list.view.contentY = 2000
            select("rec-0-0", captions(80))
            list.view.forceLayout()
            compare(list.view.itemAt(10, list.view.contentY + 1).index, 0)
            list.view.contentY = 1500
            select("rec-0-1", captions(60))
            list.view.forceLayout()
            compare(list.view.itemAt(10, list.view.contentY + 1).index, 0)
        }
    }
}
