import QtQuick
import QtTest
import Zorvel.Ui

// What assistive technology is told of the main window as it changes, heard as a screen reader
// beside the window hears it (accessibility_session.py runs this file with the accessibility
// layer on): the events, where the other interface tests read the tree.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "Told"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
        }

        function find(name) {
            return findChild(window.contentItem, name)
        }

        function holds_focus(name) {
            const item = find(name)
            return item !== null && (item.activeFocus || item.focused === true || item.has_focus === true)
        }

        function tab_to(name) {
            for (let i = 0; i < 40 && !holds_focus(name); ++i)
                keyClick(Qt.Key_Tab)
            verify(holds_focus(name), "Tab reaches " + name)
        }

        // A device list opened by keyboard: each row is told made and never gone while it lives (a
        // reader reading the list as it opens would lose the row under it), the current row is
        // told focused once; the refresh the opening asks for, landing with the same devices while
        // the list is open, keeps every row with its item and tells nothing more of them.
        function test_an_opened_device_list_keeps_its_rows_data() {
            return [
                { tag: "the ready panel's speakers", opener: "ReadySpeakerField", rows: "speaker_options",
                  index: "speaker_index" },
                { tag: "the ready panel's microphone", opener: "ReadyMicField", rows: "mic_options", index: "mic_index" },
                { tag: "the control bar's speakers", opener: "ControlBarSpeakerButton", rows: "speaker_options",
                  index: "speaker_index" },
                { tag: "the control bar's microphone", opener: "ControlBarMicButton", rows: "mic_options",
                  index: "mic_index" },
            ]
        }
        function test_an_opened_device_list_keeps_its_rows(data) {
            MainWindow.signed_in = true
            MainWindow.audio_route_ready = true
            const devices = ["System default · Speakers", "Speakers", "USB Headset"]
            verify(Harness.write_rows(data.rows, devices))
            MainWindow[data.index] = 1
            tab_to(data.opener)
            Harness.listen_accessibility(true)
            keyClick(Qt.Key_Return)
            tryVerify(() => find("DeviceListDialog") !== null && find("device_dialog_keys").activeFocus, 1000,
                      "the list opens")
            const rows = () => [0, 1, 2].map(i => findChild(find("DeviceListRow" + i), "OptionRowBackground"))
            const opened = rows()
            const focused = () => Harness.told(opened[1]).filter(event => event === "focus").length
            tryVerify(() => focused() > 0, 1000, "the current row is told focused")
            const told = opened.map(row => Harness.told(row).length)
            // The refresh lands: a new list of the same devices, the one in use again.
            verify(Harness.write_rows(data.rows, devices))
            MainWindow[data.index] = 1
            wait(0)
            const now = rows()
            for (let i = 0; i < devices.length; ++i) {
                verify(now[i] === opened[i], "row " + i + " is the same item after the refresh")
                const events = Harness.told(opened[i])
                verify(events.indexOf("created") >= 0, "row " + i + " is told made: " + events)
                verify(events.indexOf("destroyed") < 0, "row " + i + " is told gone while it lives: " + events)
                compare(events.length, told[i], "row " + i + ": the refresh tells nothing of it: " + events)
            }
            compare(focused(), 1, "the current row is told focused once")
            compare(Root.device_dialog.highlight, 1)
            verify(find("device_dialog_keys").activeFocus, "the list keeps the keys")
            // The next row made current by Down is told focused once; so again as the focus comes
            // back to the list from its refresh button.
            const next = () => Harness.told(opened[2]).filter(event => event === "focus").length
            keyClick(Qt.Key_Down)
            tryCompare(Root.device_dialog, "highlight", 2)
            tryVerify(() => next() === 1, 1000, "the next row is told focused")
            keyClick(Qt.Key_Tab)
            tryVerify(() => find("DeviceListRefreshButton").focused, 1000, "Tab reaches the refresh button")
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            tryVerify(() => find("device_dialog_keys").activeFocus, 1000, "Shift+Tab goes back to the list")
            tryVerify(() => next() === 2, 1000, "the row is told focused as the focus comes back")
            wait(0)
            compare(next(), 2, "once")
            compare(focused(), 1, "the row left is told focused no more")
            // Closed and opened again: the list shows the rows it had, made no more and told gone no
            // more, and its current row (the device in use again) is told focused once.
            keyClick(Qt.Key_Escape)
            tryVerify(() => holds_focus(data.opener), 1000, "the list gives the focus back")
            const before = opened.map(row => Harness.told(row))
            keyClick(Qt.Key_Return)
            tryVerify(() => Root.device_dialog.open && find("device_dialog_keys").activeFocus, 1000, "the list opens again")
            tryVerify(() => Harness.told(opened[1]).slice(before[1].length).indexOf("focus") >= 0, 1000,
                      "the current row is told focused as the list opens again")
            wait(0)
            const reopened = rows()
            for (let i = 0; i < devices.length; ++i) {
                verify(reopened[i] === opened[i], "row " + i + " is the same item as the list opens again")
                const since = Harness.told(opened[i]).slice(before[i].length)
                verify(since.indexOf("created") < 0 && since.indexOf("destroyed") < 0,
                       "row " + i + " is told made or gone as the list opens again: " + since)
            }
            compare(Harness.told(opened[1]).slice(before[1].length).filter(event => event === "focus").length, 1,
                    "once")
        }
    }
}
