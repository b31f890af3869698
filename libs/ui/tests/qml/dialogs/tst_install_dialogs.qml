import QtQuick
import QtTest
import Zorvel.Ui

// The install dialog and the progress overlay: texts for this platform, the two buttons, and
// the overlay standing exactly while the work runs.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "InstallDialogs"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            window = createTemporaryObject(main_window, root, { width: 1180, height: 780 })
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000)
        }

        function item(name) {
            return findChild(window.contentItem, name)
        }

        function test_texts_data() {
            return [
                { tag: "Linux, Chinese", windows: false, english: false, title: "创建 Zorvel 虚拟声卡", button: "创建",
                  progress: "正在创建虚拟声卡" },
                { tag: "Linux, English", windows: false, english: true, title: "Create Zorvel virtual devices",
                  button: "Create", progress: "Creating virtual devices" },
                { tag: "Windows", windows: true, english: false, title: "安装 Zorvel 虚拟声卡", button: "安装",
                  progress: "正在安装虚拟声卡" },
            ]
        }
        function test_texts(data) {
            MainWindow.is_windows = data.windows
            MainWindow.english_ui = data.english
            Root.install_dialog_open = true
            compare(item("InstallDevicesTitle").text, data.title)
            compare(item("InstallDevicesInstallButton").text, data.button)
            // The wrapped texts stay inside the card above the buttons.
            const scope = item("InstallDevicesScope")
            const bottom = scope.mapToItem(item("InstallDevicesCard"), 0, scope.height).y
            verify(bottom <= item("InstallDevicesButtons").y, "texts end above the buttons: " + bottom)
            MainWindow.virtual_devices_installing = true
            compare(item("InstallProgressTitle").text, data.progress)
            const note = item("InstallProgressNote")
            verify(note.mapToItem(item("InstallProgressCard"), 0, note.height).y <= 155 - 24 + 1, "note inside")
        }

        function test_later_only_closes() {
            Root.install_dialog_open = true
            mouseClick(item("InstallDevicesLaterButton"))
            compare(Root.install_dialog_open, false)
            compare(Harness.count("install_virtual_devices"), 0)
        }

        function test_create_closes_then_asks_the_application() {
            Harness.probe = () => Root.install_dialog_open
            Root.install_dialog_open = true
            mouseClick(item("InstallDevicesInstallButton"))
            compare(Root.install_dialog_open, false)
            compare(Harness.count("install_virtual_devices"), 1)
            compare(Harness.last("install_virtual_devices").probe, false, "the dialog was closed first")
        }

        function test_progress_overlay_follows_the_flag_and_takes_no_input() {
            compare(item("InstallProgressDialog"), null)
            Harness.set_effect("install_virtual_devices",
                               () => Harness.write_property("virtual_devices_installing", true))
            Root.install_dialog_open = true
            mouseClick(item("InstallDevicesInstallButton"))
            verify(item("InstallProgressDialog") !== null, "shown while the work runs")
            keyClick(Qt.Key_Escape)
            mouseClick(window.contentItem, 600, 400)
            verify(item("InstallProgressDialog") !== null, "keys and clicks leave it")
            Harness.write_property("virtual_devices_installing", false)
            compare(item("InstallProgressDialog"), null)
        }

        // The overlay takes the keyboard focus from the dialog that started the work, so a
        // screen reader reads it, and Tab and Shift+Tab keep the focus on it.
        function test_progress_overlay_takes_the_focus() {
            Harness.set_effect("install_virtual_devices",
                               () => Harness.write_property("virtual_devices_installing", true))
            Root.install_dialog_open = true
            tryVerify(() => window.activeFocusItem !== null && item("InstallDevicesDialog") !== null, 1000)
            mouseClick(item("InstallDevicesInstallButton"))
            const progress = item("InstallProgressFocus")
            verify(progress !== null, "shown while the work runs")
            tryVerify(() => window.activeFocusItem === progress, 1000,
                      "the overlay's progress holds the focus, not " + window.activeFocusItem)
            for (const modifiers of [Qt.NoModifier, Qt.ShiftModifier]) {
                keyClick(Qt.Key_Tab, modifiers)
                tryVerify(() => window.activeFocusItem === progress, 1000,
                          "Tab stays on the progress, not " + window.activeFocusItem)
            }
            Harness.write_property("virtual_devices_installing", false)
        }

        // Nothing behind the confirmation or the progress overlay takes a click (the keyboard
        // cannot reach it either).
        function test_nothing_behind_takes_a_click_data() {
            return [
                { tag: "the confirmation", open: () => { Root.install_dialog_open = true }, shown: "InstallDevicesDialog" },
                { tag: "the progress overlay", open: () => { MainWindow.virtual_devices_installing = true },
                  shown: "InstallProgressDialog" },
            ]
        }
        function test_nothing_behind_takes_a_click(data) {
            const entry = item("HistoryEntry")
            const spot = entry.mapToItem(window.contentItem, entry.width / 2, entry.height / 2)
            data.open()
            verify(item(data.shown) !== null)
            mouseClick(window.contentItem, spot.x, spot.y)
            compare(MainWindow.current_page, 0, "the side bar's entry behind took no click")
            verify(item(data.shown) !== null)
            MainWindow.virtual_devices_installing = false
        }

        // Escape on the progress overlay closes nothing under it: the settings that asked for the
        // devices stay open.
        function test_escape_on_the_progress_overlay_keeps_the_settings() {
            MainWindow.settings_tab = 1
            MainWindow.settings_open = true
            tryVerify(() => item("SettingsWindow") !== null)
            MainWindow.virtual_devices_installing = true
            tryVerify(() => window.activeFocusItem === item("InstallProgressFocus"), 1000)
            keyClick(Qt.Key_Escape)
            verify(MainWindow.settings_open, "the settings stay open")
            verify(item("InstallProgressDialog") !== null)
            MainWindow.virtual_devices_installing = false
            verify(MainWindow.settings_open)
        }

        function test_escape_closes_the_install_dialog_without_asking() {
            Root.install_dialog_open = true
            keyClick(Qt.Key_Escape)
            compare(Root.install_dialog_open, false)
            compare(Harness.count("install_virtual_devices"), 0)
        }
    }
}
