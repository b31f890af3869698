import QtQuick
import QtTest
import Zorvel.Ui

// The main window smaller than its own minimum, as it is on a screen too small for it: the shell
// takes the window's width down to the least its layout needs, where the live page still fits
// whole; it keeps its least height and least width and scrolls, by wheel and with the keyboard
// focus, so every control of the side bar and the control bar can be reached; at its own sizes
// nothing scrolls.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "SmallWindow"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            MainWindow.startup_done = true
            window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
        }

        function find(name) { return findChild(window.contentItem, name) }

        // The window as the screen leaves it: smaller than the window's own minimum.
        function shrink(width, height) {
            window.minimumWidth = width
            window.minimumHeight = height
            window.width = width
            window.height = height
            tryCompare(window.contentItem, "height", height)
        }

        function on_screen(item) {
            const p = item.mapToItem(null, 0, 0)
            return p.x >= 0 && p.y >= 0 && p.x + item.width <= window.width && p.y + item.height <= window.height
        }

        function test_at_its_own_sizes_nothing_scrolls_data() {
            return [ { tag: "preferred", width: 1180, height: 780 }, { tag: "minimum", width: 980, height: 760 },
                     { tag: "lower but above the shell's least height", width: 1180, height: 700 } ]
        }
        function test_at_its_own_sizes_nothing_scrolls(data) {
            if (data.height < 760)
                shrink(data.width, data.height)
            window.width = data.width
            window.height = data.height
            const view = find("shell_view")
            tryCompare(find("AppShell"), "height", data.height)
            compare(find("AppShell").width, data.width)
            verify(!view.interactive)
            for (const name of ["SettingsEntry", "LanguageToggle", "AppearanceToggle"])
                verify(on_screen(find(name)), name + " is on the screen")
        }

        function test_a_window_below_the_shells_least_size_scrolls_to_every_control() {
            const shell_height = find("AppShell").implicitHeight
            shrink(800, shell_height - 60)
            const view = find("shell_view")
            verify(view.interactive)
            compare(view.contentWidth, 800 - 15, "as wide as the window beside the page bar")
            compare(view.contentHeight, shell_height)
            compare(find("AppShell").height, shell_height)
            const settings = find("SettingsEntry")
            verify(!on_screen(settings), "the settings entry starts below the window's edge")
            // The wheel over the side bar: two notches reach the bottom.
            mouseWheel(find("Sidebar"), 100, 100, 0, -240)
            compare(view.contentY, 60)
            verify(on_screen(settings), "scrolled into the window by the wheel")
            mouseWheel(find("Sidebar"), 100, 100, 0, 240)
            compare(view.contentY, 0)
            // By keyboard: Tab until the settings entry holds the focus; it is brought in.
            const holds = () => {
                for (let p = window.activeFocusItem; p; p = p.parent)
                    if (p === settings)
                        return true
                return false
            }
            for (let i = 0; i < 40 && !holds(); ++i)
                keyClick(Qt.Key_Tab)
            verify(holds(), "Tab reaches the settings entry")
            tryVerify(() => on_screen(settings), 1000, "the focused settings entry is in the window")
        }

        // The window on small screens (900 x 420 leaves it 898 x 393; 1366 x 768 at a scale of 1.5
        // leaves 910 x 490) and at the shell's least width, with five recent sessions (the side
        // bar then needs more than the window's height, and the page bar takes 15 px): the live
        // page lies within the window's width in each of its states, both languages, on both
        // pages; the control bar's buttons keep apart inside their card, and nothing scrolls
        // sideways.
        function test_the_live_page_fits_the_window_data() {
            const states = [
                { tag: "ready", ready: true },
                { tag: "no devices" },
                { tag: "sound server not responding", silent: true },
                { tag: "no key", ready: true, key: false },
                { tag: "failed", ready: true, failed: true },
                { tag: "running", ready: true, running: true },
                { tag: "venue ready", ready: true, page: 2 },
                { tag: "venue running", ready: true, page: 2, running: true },
            ]
            const rows = []
            for (const size of [[898, 393], [910, 490], ["least", 393]]) {
                for (const english of [false, true]) {
                    for (const state of states) {
                        const row = Object.assign({}, state)
                        row.tag = size[0] + " x " + size[1] + ", " + (english ? "English" : "Chinese") + ", " + state.tag
                        row.width = size[0]
                        row.height = size[1]
                        row.english = english
                        rows.push(row)
                    }
                }
            }
            return rows
        }
        function test_the_live_page_fits_the_window(data) {
            const recent = []
            for (let i = 0; i < 5; ++i)
                recent.push({ record_id: "r" + i, title: "Session " + i })
            verify(Harness.write_rows("recent_rows", recent))
            MainWindow.english_ui = data.english
            MainWindow.current_page = data.page || 0
            MainWindow.signed_in = true
            MainWindow.account_name = "A very long account name that will not fit into the chip at all"
            MainWindow.mic_ready = !!data.ready
            MainWindow.source_ready = !!data.ready
            MainWindow.audio_route_ready = !!data.ready
            MainWindow.venue_input_available = !!data.ready
            MainWindow.venue_speaker_available = !!data.ready
            MainWindow.api_key_configured = data.key !== false
            MainWindow.venue_key_configured = data.key !== false
            MainWindow.venue_can_start = true
            MainWindow.sound_server_responding = !data.silent
            MainWindow.virtual_devices_missing = !data.ready
            verify(Harness.write_rows("mic_options", ["关闭", "A microphone with a very long name from its maker"]))
            verify(Harness.write_rows("speaker_options", ["A speaker with a very long name from its maker"]))
            MainWindow.mic_index = 1
            if (data.failed) {
                MainWindow.status_text = "连接失败"
                MainWindow.session_status_code = 2
                MainWindow.venue_state = 5
            }
            if (data.running) {
                MainWindow.translating = data.page !== 2
                MainWindow.session_live = true
                MainWindow.elapsed_text = "01:02:03"
                MainWindow.venue_active = data.page === 2
                MainWindow.venue_state = 2
                MainWindow.venue_elapsed_text = "01:02:03"
            }
            // (A window's width is a whole number of pixels.)
            const least = Math.ceil(find("AppShell").implicitWidth)
            shrink(data.width === "least" ? least : data.width, data.height)
            const view = find("shell_view")
            if (data.width === "least" && find("ShellSidewaysBar").visible)
                shrink(least + 15, data.height)
            waitForRendering(window.contentItem)
            verify(view.contentHeight > view.height, "the side bar needs more than the window's height")
            verify(view.contentWidth <= view.width - 15, "the shell is " + view.contentWidth + " wide in a view of "
                   + view.width + " beside the page bar")
            verify(!find("ShellSidewaysBar").visible, "nothing to scroll sideways")

            const page = find("LivePage")
            const outside = []
            const walk = item => {
                if (!item.visible || item.opacity === 0)
                    return
                if (item.width > 0) {
                    const shown = item.contentWidth !== undefined && item.elide === Text.ElideNone
                                  && item.wrapMode === Text.NoWrap ? Math.max(item.width, item.contentWidth) : item.width
                    const p = item.mapToItem(null, 0, 0)
                    if (p.x < -0.5 || p.x + shown > window.width + 0.5)
                        outside.push((item.objectName || String(item)) + " at " + p.x + " to " + (p.x + shown))
                }
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(page)
            compare(outside, [], "every part of the live page lies within the window's " + window.width + " px")

            const card = find("LiveControlBarCard")
            const cells = ["ControlBarMicButton", "ControlBarSpeakerButton", "LiveControlBarMainButton"].map(name => {
                const item = find(name)
                const p = item.mapToItem(card, 0, 0)
                return { name: name, left: p.x, right: p.x + item.width }
            })
            verify(cells[0].left >= 9 && cells[2].right <= card.width - 9 + 0.5, "the buttons lie inside the card")
            for (let i = 1; i < cells.length; ++i)
                verify(cells[i].left >= cells[i - 1].right + 4, cells[i].name + " keeps 4 px from " + cells[i - 1].name)
            const label = findChild(find("LiveControlBarMainButton"), "AppButtonLabel")
            verify(!label.truncated, "the main button's label shows whole: " + label.text)
        }

        // History with a record shown, on the 900 px screen and narrower than the shell's least
        // width: the record's title, Export and Delete keep apart inside the record pane (the
        // title elides, at least 64 px of it showing), clear of the session list.
        function test_history_keeps_the_record_buttons_whole_data() {
            const rows = []
            for (const width of [898, 700])
                for (const english of [false, true])
                    rows.push({ tag: width + ", " + (english ? "English" : "Chinese"), width: width, english: english })
            return rows
        }
        function test_history_keeps_the_record_buttons_whole(data) {
            MainWindow.english_ui = data.english
            MainWindow.current_page = 1
            verify(Harness.write_rows("history_rows", [{ day_label: "D", record_id: "r1", title: "A session with a long title",
                                                         subtitle: "14:00", new_day: true }]))
            MainWindow.record_title = "A session with a long title that the pane cannot show whole"
            MainWindow.selected_record_id = "r1"
            shrink(data.width, 600)
            const pane = find("HistoryRightPane")
            verify(pane !== null)
            const span = name => {
                const item = find(name)
                const p = item.mapToItem(pane, 0, 0)
                return { name: name, left: p.x, right: p.x + item.width }
            }
            const cells = [span("HistoryRecordTitle"), span("HistoryExportButton"), span("HistoryDeleteButton")]
            verify(cells[0].left >= 0 && cells[2].right <= pane.width, "inside the record pane")
            verify(cells[0].right - cells[0].left >= 64, "the title shows " + (cells[0].right - cells[0].left) + " px")
            for (let i = 1; i < cells.length; ++i)
                verify(cells[i].left >= cells[i - 1].right + 12, cells[i].name + " keeps clear of " + cells[i - 1].name)
            const shell_view = find("shell_view")
            compare(shell_view.contentWidth > shell_view.width, data.width < find("AppShell").implicitWidth,
                    "sideways scrolling only below the shell's least width")
        }

        // With five recent sessions the side bar needs more than a low window's height: the shell
        // scrolls by the wheel over any part of it, the page area too, and a scroll bar says so.
        function test_the_wheel_anywhere_over_the_shell_scrolls_it_and_a_bar_shows_data() {
            return [
                { tag: "over the side bar", over: "Sidebar" },
                { tag: "over the page area", over: "PageArea" },
                { tag: "over the control bar", over: "LiveControlBar" },
            ]
        }
        function test_the_wheel_anywhere_over_the_shell_scrolls_it_and_a_bar_shows(data) {
            const rows = []
            for (let i = 0; i < 5; ++i)
                rows.push({ record_id: "r" + i, title: "Session " + i })
            verify(Harness.write_rows("recent_rows", rows))
            shrink(900, 420)
            const view = find("shell_view")
            verify(view.contentHeight > view.height, "the side bar needs more than the window's height")
            const bar = find("ShellScrollHost")
            verify(bar !== null && bar.page_bar !== null && bar.page_bar.visible, "a scroll bar shows there is more")
            // As wide as the window beside the page bar: nothing to scroll sideways.
            compare(view.contentWidth, window.width - 15)
            verify(!find("ShellSidewaysBar").visible, "no bar along the bottom")
            const over = find(data.over)
            const middle = over.mapFromItem(null, window.width / 2, window.height / 2)
            const x = Math.max(20, Math.min(over.width - 20, middle.x))
            const y = Math.max(10, Math.min(over.height - 10, middle.y))
            // Notch by notch: a view under the pointer that scrolls itself (the ready panel) goes
            // first, then the shell.
            for (let i = 0; i < 12 && view.contentY === 0; ++i)
                mouseWheel(over, x, y, 0, -120)
            verify(view.contentY > 0, "the wheel down scrolls the shell")
            for (let i = 0; i < 24 && view.contentY > 0; ++i)
                mouseWheel(over, x, y, 0, 120)
            compare(view.contentY, 0, "the wheel up scrolls it back")
        }

        // A dialog taller than a low window scrolls: the sign-in card's title and Cancel, beyond
        // the window's edges at first, come into view by the wheel and by the keyboard focus, and
        // a bar shows there is more.
        function test_a_dialog_taller_than_the_window_scrolls_to_every_part() {
            shrink(900, 420)
            MainWindow.sms_login_available = true
            MainWindow.login_dialog_open = true
            tryVerify(() => find("SignInDialog") !== null, 3000)
            const title = find("SignInTitle")
            const cancel = find("SignInCancelButton")
            const card = find("SignInCard")
            verify(!on_screen(title) || !on_screen(cancel), "the card is taller than the window")
            const bar = find("SignInScrollHost")
            verify(bar !== null && bar.page_bar !== null && bar.page_bar.visible, "a scroll bar shows there is more")
            // By keyboard: Tab round the dialog to Cancel, which comes into view.
            for (let i = 0; i < 20 && !cancel.focused; ++i)
                keyClick(Qt.Key_Tab)
            verify(cancel.focused, "Tab reaches Cancel")
            tryVerify(() => on_screen(cancel), 1000, "the focused Cancel is in the window")
            // By the wheel over the card (in the middle of the window): up to the title.
            const wheel_over_card = notches => {
                const at = card.mapFromItem(null, window.width / 2, window.height / 2)
                mouseWheel(card, at.x, at.y, 0, notches * 120)
            }
            for (let i = 0; i < 10 && !on_screen(title); ++i)
                wheel_over_card(1)
            verify(on_screen(title), "the wheel brings the title into the window")
            for (let i = 0; i < 10 && !on_screen(cancel); ++i)
                wheel_over_card(-1)
            verify(on_screen(cancel), "and down again to Cancel")
            // The shell behind stays where it was.
            compare(find("shell_view").contentY, 0)
        }

        // Narrower than the shell's least width: a bar along the bottom says there is more
        // sideways, clear of the page bar; the sign-in chip at the language bar's right end,
        // beyond the window's edge, comes in sideways when Tab reaches it.
        function test_a_narrow_window_brings_the_focused_control_in_sideways() {
            const rows = []
            for (let i = 0; i < 5; ++i)
                rows.push({ record_id: "r" + i, title: "Session " + i })
            verify(Harness.write_rows("recent_rows", rows))
            shrink(640, 420)
            verify(find("AppShell").width > 640 - 15, "the shell keeps its least width")
            const sideways = find("ShellSidewaysBar")
            verify(sideways !== null && sideways.visible, "a bar along the bottom shows there is more sideways")
            compare(sideways.width, window.width - 15)
            const start = find("SignInChip")
            verify(start !== null, "the sign-in chip")
            verify(!on_screen(start), "the chip starts beyond the window's right edge")
            const holds = () => {
                for (let p = window.activeFocusItem; p; p = p.parent)
                    if (p === start)
                        return true
                return false
            }
            for (let i = 0; i < 40 && !holds(); ++i)
                keyClick(Qt.Key_Tab)
            verify(holds(), "Tab reaches the chip")
            tryVerify(() => on_screen(start), 1000, "the focused chip is in the window")
        }
    }
}
