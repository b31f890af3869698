import QtQuick
import QtTest
import Zorvel.Ui

// The window's focus trap on a small window: a page control below two modal layers, the lower
// a dialog with four controls (one of them loaded on its own), the upper a dialog over it. When
// the focus falls out of the topmost layer, the trap puts it back on a control inside it.
Item {
    id: root
    width: 200
    height: 100

    component Stop: Rectangle {
        width: 40
        height: 20
        activeFocusOnTab: true
        color: activeFocus ? "steelblue" : "lightgrey"
    }

    Component {
        id: frame

        Window {
            id: window
            width: 400
            height: 300

            property alias trap: trap
            property bool lower_open: false
            property bool upper_open: false
            property bool second_enabled: true
            property bool third_there: true

            FocusTrap {
                id: trap
                window: window
                scope: keys
            }
            Item {
                id: keys
                anchors.fill: parent
                focus: true

                Stop { objectName: "PageControl" }
                ModalLayer {
                    objectName: "LowerSlot"
                    active: window.lower_open
                    sourceComponent: Item {
                        objectName: "LowerDialog"
                        Column {
                            y: 40
                            Stop { objectName: "First" }
                            Stop { objectName: "Second"; enabled: window.second_enabled }
                            Loader {
                                active: window.third_there
                                sourceComponent: Stop { objectName: "Third" }
                            }
                            Stop { objectName: "Fourth" }
                        }
                    }
                }
                ModalLayer {
                    objectName: "UpperSlot"
                    // A popup list: it keeps the focus, and leaves the window readable.
                    hides_window: false
                    active: window.upper_open
                    sourceComponent: Item {
                        objectName: "UpperDialog"
                        Column {
                            y: 160
                            Stop { objectName: "UpperFirst" }
                            Stop { objectName: "UpperSecond" }
                        }
                    }
                }
            }
        }
    }

    TestCase {
        name: "FocusTrap"
        when: windowShown

        property var window: null

        function init() {
            window = createTemporaryObject(frame, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
        }

        function focused(): string {
            const item = window.activeFocusItem
            return item ? item.objectName : ""
        }

        // The focus is on `name`, once the trap has run.
        function verify_focus(name, what) {
            tryVerify(() => focused() === name, 1000, what + ": the focus is on " + window.activeFocusItem)
        }

        function open_lower_on(name) {
            window.lower_open = true
            verify_focus("First", "the opened dialog")
            for (let i = 0; i < 4 && focused() !== name; ++i)
                keyClick(Qt.Key_Tab)
            compare(focused(), name)
        }

        function test_the_layers_are_the_modal_layer_children() {
            compare(window.trap.layers.map(layer => layer.objectName), ["LowerSlot", "UpperSlot"])
            compare(window.trap.focus_layer, null)
            window.lower_open = true
            window.upper_open = true
            tryVerify(() => window.trap.focus_layer !== null)
            compare(window.trap.focus_layer.objectName, "UpperDialog")
            // The upper layer leaves the window readable: the dialog below it is the modal one.
            compare(window.trap.modal_layer.objectName, "LowerDialog")
        }

        function test_the_focus_falls_back_into_the_dialog_data() {
            return [
                { tag: "the focused control disabled", on: "Second",
                  change: () => { window.second_enabled = false }, next: "Third" },
                { tag: "the focused control removed", on: "Third",
                  change: () => { window.third_there = false }, next: "Fourth" },
                { tag: "a nested dialog closed", on: "Second",
                  change: () => {
                      window.upper_open = true
                      verify_focus("UpperFirst", "the nested dialog")
                      window.upper_open = false
                  }, next: "Second" },
                { tag: "Tab off the last control", on: "Fourth",
                  change: () => keyClick(Qt.Key_Tab), next: "First" },
                { tag: "Shift+Tab off the first control", on: "First",
                  change: () => keyClick(Qt.Key_Backtab, Qt.ShiftModifier), next: "Fourth" },
            ]
        }
        function test_the_focus_falls_back_into_the_dialog(data) {
            open_lower_on(data.on)
            data.change()
            verify_focus(data.next, data.tag)
            // And it stays there.
            wait(0)
            compare(focused(), data.next)
        }

        function test_a_closed_dialog_gives_the_focus_back_to_the_page() {
            keyClick(Qt.Key_Tab)
            verify_focus("PageControl", "Tab on the page")
            window.lower_open = true
            verify_focus("First", "the opened dialog")
            window.lower_open = false
            verify_focus("PageControl", "the closed dialog")
        }
    }
}
