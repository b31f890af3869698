import QtQuick
import QtTest
import Zorvel.Ui

// How the program's scrolling views move for the user: one wheel step for every page and list,
// and the keyboard focus kept in view, on small views of each kind and on the real settings page.
Item {
    id: root
    width: 800
    height: 600

    // A control as the program builds them: the ring on the control, the focus on a zero-wide
    // key element inside it.
    component FocusRow: Rectangle {
        property alias key: key
        width: 260
        height: 40
        border.width: key.activeFocus ? 2 : 0
        KeyActivation { id: key; height: parent.height }
    }

    // A page: a Flickable with the page bar host over a column of 12 controls 50 px apart.
    Flickable {
        id: page_view
        x: 10
        y: 10
        width: 300
        height: 200
        contentWidth: width
        contentHeight: page_column.height
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        clip: true
        Column {
            id: page_column
            spacing: 10
            Repeater {
                id: page_rows
                model: 12
                FocusRow {}
            }
        }
    }
    PageScrollHost {
        id: page_host
        flickable: page_view
        x: page_view.x + page_view.width - 15
        y: page_view.y
        height: page_view.height
    }

    // A list with the page bar host, rows 36 high (all of them built: they fit the list's cache).
    ListView {
        id: host_list
        x: 320
        y: 10
        width: 200
        height: 200
        clip: true
        model: 12
        boundsBehavior: Flickable.StopAtBounds
        delegate: FocusRow { width: 180; height: 36 }
    }
    PageScrollHost {
        id: list_host
        flickable: host_list
        x: host_list.x + host_list.width - 15
        y: host_list.y
        height: host_list.height
    }

    // A list with the toolkit's bar and the scrolling element of its own.
    ListView {
        id: plain_list
        x: 530
        y: 10
        width: 200
        height: 200
        clip: true
        model: 12
        boundsBehavior: Flickable.StopAtBounds
        delegate: FocusRow { width: 180; height: 36 }
    }
    ViewScrolling {
        id: plain_scrolling
        flickable: plain_list
    }

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "ViewScrolling"
        when: windowShown

        function init() {
            Harness.reset()
            for (const view of [page_view, host_list, plain_list])
                view.contentY = view.originY
            root.forceActiveFocus()
        }

        function views_data() {
            return [
                { tag: "page (Flickable with the page bar)", view: page_view },
                { tag: "list with the page bar", view: host_list },
                { tag: "list with the toolkit's bar", view: plain_list },
                { tag: "page with the page bars on", view: page_view, page_bars: true },
                { tag: "list with the page bars on", view: host_list, page_bars: true },
            ]
        }

        // ---- The wheel ----

        function test_one_wheel_step_everywhere_data() { return views_data() }
        function test_one_wheel_step_everywhere(data) {
            if (data.page_bars)
                Harness.write_property("startup_done", true)
            const view = data.view
            const top = view.originY
            const last = top + view.contentHeight - view.height
            mouseWheel(view, 50, 50, 0, -120)
            // Once the view has come to rest (the toolkit's own wheel handling flicks on).
            tryVerify(() => !view.moving, 2000)
            compare(view.contentY - top, ScrollRule.wheel_step, "one notch down")
            mouseWheel(view, 50, 50, 0, -360)
            compare(view.contentY - top, 4 * ScrollRule.wheel_step, "three notches at once")
            mouseWheel(view, 50, 50, 0, 120)
            compare(view.contentY - top, 3 * ScrollRule.wheel_step, "one notch up")
            // Nothing moves on after a notch: the offset is there at once.
            verify(!view.flicking && !view.moving)
            // At the ends the offset stops at the content.
            for (let i = 0; i < 100; ++i)
                mouseWheel(view, 50, 50, 0, -120)
            compare(view.contentY, last)
            mouseWheel(view, 50, 50, 0, 120 * 200)
            compare(view.contentY, top)
        }

        function test_the_page_bar_follows_the_wheel() {
            Harness.write_property("startup_done", true)
            const bar = page_host.page_bar
            verify(bar !== null)
            let scrolls = 0
            const count = () => { scrolls += 1 }
            page_host.scrolled.connect(count)
            mouseWheel(page_view, 50, 50, 0, -120)
            page_host.scrolled.disconnect(count)
            compare(bar.viewport_y, -ScrollRule.wheel_step)
            compare(scrolls, 1)
        }

        // The language picker's list over the real window: one notch is one step, and the
        // root's offset follows; the other side's long list reaches its end in a few notches.
        function test_the_language_picker_list_scrolls_one_step_per_notch() {
            const window = createTemporaryObject(main_window, root, { width: 1180, height: 780 })
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
            MainWindow.startup_done = true
            verify(Harness.fill_meeting_languages(3, false, "zh", "en"))
            Root.language_picker.open_for(1)
            let list = null
            tryVerify(() => (list = findChild(window.contentItem, "LanguagePickerList")) !== null, 3000)
            tryVerify(() => list.settled, 2000, "the list has taken the root's offset")
            const start = list.contentY
            const last = list.contentHeight - list.height
            verify(last > 10 * ScrollRule.wheel_step, "the list is long")
            mouseWheel(list, 100, 200, 0, -120)
            tryVerify(() => !list.moving, 2000)
            compare(list.contentY - start, ScrollRule.wheel_step)
            compare(Root.language_picker.scroll, -list.contentY)
            const notches = Math.ceil((last - list.contentY) / ScrollRule.wheel_step)
            for (let i = 0; i < notches; ++i)
                mouseWheel(list, 100, 200, 0, -120)
            compare(list.contentY, last)
            compare(Root.language_picker.scroll, -last)
            Root.language_picker.open = false
        }

        // ---- The focus ----

        // The focused control's shown box (the nearest item with a size) lies inside the view.
        function focus_box(view) {
            let item = root.Window.activeFocusItem
            while (item && (item.width <= 0 || item.height <= 0))
                item = item.parent
            verify(item !== null, "something holds the focus")
            return view.contentItem.mapFromItem(item, 0, 0, item.width, item.height)
        }
        function shows_focus(view) {
            const box = focus_box(view)
            return box.y >= view.contentY && box.y + box.height <= view.contentY + view.height
        }

        function test_tab_keeps_the_focused_control_in_view_data() {
            return [
                { tag: "page", view: page_view, first: () => page_rows.itemAt(0).key, count: 12 },
                { tag: "list with the page bar", view: host_list, first: () => host_list.itemAtIndex(0).key, count: 12 },
                { tag: "list with the toolkit's bar", view: plain_list, first: () => plain_list.itemAtIndex(0).key, count: 12 },
            ]
        }
        function test_tab_keeps_the_focused_control_in_view(data) {
            const view = data.view
            data.first().forceActiveFocus()
            for (let i = 1; i < data.count; ++i) {
                keyClick(Qt.Key_Tab)
                tryVerify(() => shows_focus(view), 1000, "Tab " + i + " shows the focused control")
            }
            verify(view.contentY > view.originY + 200, "the view has scrolled down")
            // The control comes in with room around it, not flush with the edge.
            const box = focus_box(view)
            verify(view.contentY + view.height - (box.y + box.height) >= 10
                   || view.contentY + view.height >= view.originY + view.contentHeight - 0.5)
            for (let i = 1; i < data.count; ++i) {
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                tryVerify(() => shows_focus(view), 1000, "Shift+Tab " + i + " shows the focused control")
            }
            tryCompare(view, "contentY", view.originY)
        }

        // A page left while one of its controls holds the focus: the page goes, and nothing of
        // its scrolling runs on afterwards.
        function test_leaving_a_page_with_the_focus_inside_it() {
            failOnWarning(/ViewScrolling/)
            MainWindow.startup_done = true
            const window = createTemporaryObject(main_window, root, { width: 1180, height: 500 })
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
            const view = findChild(window.contentItem, "ReadyPanelView")
            const inside = () => {
                for (let p = window.activeFocusItem; p; p = p.parent)
                    if (p === view.contentItem)
                        return true
                return false
            }
            for (let i = 0; i < 30 && !inside(); ++i)
                keyClick(Qt.Key_Tab)
            verify(inside(), "a control of the ready panel holds the focus")
            MainWindow.current_page = 1
            tryVerify(() => findChild(window.contentItem, "ReadyPanelView") === null, 3000)
            wait(50)
        }

        function test_a_control_in_view_does_not_move_the_view() {
            page_view.contentY = 30
            page_rows.itemAt(2).key.forceActiveFocus()
            wait(0)
            compare(page_view.contentY, 30)
        }

        function test_focus_outside_the_view_does_not_move_it() {
            page_view.contentY = 30
            host_list.itemAtIndex(0).key.forceActiveFocus()
            wait(0)
            compare(page_view.contentY, 30)
        }

        // The settings window's service page, by keyboard: every stop of the page's column is
        // shown while it holds the focus, going down and coming back up.
        function test_the_service_page_shows_every_focused_control() {
            MainWindow.startup_done = true
            MainWindow.signed_in = true
            MainWindow.provider_index = 3
            const window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.contentItem.width === window.width, 5000, "the window is ready")
            MainWindow.settings_tab = 0
            MainWindow.settings_open = true
            let page = null
            tryVerify(() => (page = findChild(window.contentItem, "TranslationServicePage")) !== null, 3000)
            waitForRendering(page)
            const view = page.view
            verify(view.contentHeight > view.height + 100, "the page is taller than the window shows")
            const inside = () => {
                for (let p = window.activeFocusItem; p; p = p.parent)
                    if (p === view.contentItem)
                        return true
                return false
            }
            const box = () => {
                let item = window.activeFocusItem
                while (item && (item.width <= 0 || item.height <= 0))
                    item = item.parent
                return view.contentItem.mapFromItem(item, 0, 0, item.width, item.height)
            }
            const shown = () => {
                const b = box()
                return b.y >= view.contentY - 0.5 && b.y + b.height <= view.contentY + view.height + 0.5
            }
            let stops = 0
            let deepest = 0
            for (let i = 0; i < 60 && (stops === 0 || inside()); ++i) {
                keyClick(Qt.Key_Tab)
                if (!inside())
                    continue
                stops += 1
                tryVerify(shown, 1000, "Tab stop " + stops + " of the page is shown")
                deepest = Math.max(deepest, box().y + box().height)
            }
            verify(stops >= 6, "the page has its stops")
            verify(deepest > view.height, "the walk went below the first screen")
            let back = 0
            for (let i = 0; i < 60 && back < stops; ++i) {
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                if (!inside())
                    continue
                back += 1
                tryVerify(shown, 1000, "Shift+Tab stop " + back + " of the page is shown")
            }
            compare(back, stops)
            MainWindow.settings_open = false
        }
    }
}
