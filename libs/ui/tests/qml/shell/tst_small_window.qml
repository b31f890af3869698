import QtQuick
import QtTest
import Zorvel.Ui

// The main window smaller than its own minimum, as it is on a screen too small for it: the shell
// keeps the least size its layout needs and scrolls, by wheel and with the keyboard focus, so
// every control of the side bar and the control bar can be reached; at its own sizes nothing
// scrolls.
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
            compare(view.contentWidth, 980)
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

        // Narrower than the shell's least width: the sign-in chip at the language bar's right end,
        // beyond the window's edge, comes in sideways when Tab reaches it.
        function test_a_narrow_window_brings_the_focused_control_in_sideways() {
            shrink(800, 600)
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
