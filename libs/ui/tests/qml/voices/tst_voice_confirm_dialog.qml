import QtQuick
import QtTest
import Zorvel.Ui
import "../controls/colours.js" as Colours

// The voice confirm dialog: its card, cancel and Escape closing it, confirm forwarding without
// closing, confirm disabled while translating, and Tab and Shift+Tab kept on the two buttons.
Item {
    id: root
    width: 900
    height: 700

    // A control behind the dialog that must never get focus from the dialog's keys.
    FocusScope {
        id: behind
        width: 10
        height: 10
        activeFocusOnTab: true
    }

    // As in the window, the dialog is the item of a modal layer (which keeps Tab going round it).
    Component {
        id: dialog
        ModalLayer {
            sourceComponent: VoiceConfirmDialog {}
        }
    }
    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "VoiceConfirmDialog"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.english_ui = false
            MainWindow.voice_windows_allowed = true
            MainWindow.voice_confirm_open = true
            MainWindow.voice_confirm_text = "使用「我的声音」？"
            MainWindow.voice_confirm_name = "S_fake1"
            root.width = 900
        }

        function open() {
            const layer = createTemporaryObject(dialog, root)
            verify(layer !== null && layer.item !== null)
            window = layer.item
            // Tab and Shift+Tab are window shortcuts: they need the window to be active.
            root.Window.window.requestActivate()
            tryVerify(() => root.Window.active, 5000, "the test window is active")
            waitForRendering(window)
        }
        function focused() {
            if (window.cancel_button.focused)
                return "cancel"
            if (window.confirm_button.focused)
                return "confirm"
            return "elsewhere"
        }

        function test_card_and_texts_data() {
            return [{ tag: "wide", w: 900, card: 520 }, { tag: "500", w: 500, card: 452 }]
        }
        function test_card_and_texts(data) {
            root.width = data.w
            open()
            const card = findChild(window, "VoiceConfirmCard")
            compare(card.width, data.card)
            compare(card.x, (data.w - data.card) / 2)
            const title = findChild(window, "VoiceConfirmTitle")
            compare(title.text, "使用「我的声音」？")
            compare(title.font.pixelSize, 20)
            const sentence = findChild(window, "VoiceConfirmSentence")
            compare(sentence.font_size, 14)
            verify(Colours.same(sentence.color, Colours.design("#7F6423")))
            compare(sentence.width, data.card - 48)
            compare(window.cancel_button.x, data.card - 24 - 228)
            compare(window.confirm_button.x, data.card - 24 - 140)
            compare(card.height, 24 + title.implicitHeight + 16 + sentence.height + 16 + 36 + 24)
            MainWindow.english_ui = true
            compare(window.cancel_button.text, "Cancel")
            compare(window.confirm_button.text, "Confirm and use")
            compare(window.confirm_button.width, 140)
        }

        function test_cancel_escape_and_confirm_data() {
            return [
                { tag: "cancel click", how: "cancel click", closes: true, confirms: 0 },
                { tag: "cancel space", how: "cancel space", closes: true, confirms: 0 },
                { tag: "escape", how: "escape", closes: true, confirms: 0 },
                { tag: "confirm click", how: "confirm click", closes: false, confirms: 1 },
                { tag: "confirm return", how: "confirm return", closes: false, confirms: 1 },
                { tag: "confirm accessible", how: "confirm accessible", closes: false, confirms: 1 },
            ]
        }
        function test_cancel_escape_and_confirm(data) {
            open()
            compare(focused(), "cancel", "focus starts on cancel")
            if (data.how === "cancel click") {
                mouseClick(window.cancel_button)
            } else if (data.how === "cancel space") {
                keyClick(Qt.Key_Space)
            } else if (data.how === "escape") {
                keyClick(Qt.Key_Escape)
            } else if (data.how === "confirm click") {
                mouseClick(window.confirm_button)
            } else if (data.how === "confirm return") {
                keyClick(Qt.Key_Tab)
                keyClick(Qt.Key_Return)
            } else {
                verify(Harness.accessible_press(findChild(window.confirm_button, "AppButtonBody")))
            }
            // Confirming sends the voice's choice again, accepted; the application closes the dialog.
            compare(MainWindow.voice_confirm_open, !data.closes)
            compare(Harness.count("apply_voice_choice"), data.confirms)
            if (data.confirms > 0)
                compare(Harness.last("apply_voice_choice").args[0], { kind: true, id: "S_fake1", confirmed: true })
            compare(MainWindow.voice_confirm_text, "使用「我的声音」？", "the texts are left as they were")
        }

        function test_confirm_is_off_while_translating() {
            Harness.write_property("translating", true)
            open()
            verify(!window.confirm_button.enabled)
            compare(window.confirm_button.opacity, 0.45)
            mouseClick(window.confirm_button)
            Harness.accessible_press(findChild(window.confirm_button, "AppButtonBody"))
            compare(Harness.count("apply_voice_choice"), 0)
            keyClick(Qt.Key_Tab)
            compare(focused(), "cancel", "a disabled confirm cannot take focus")
            Harness.write_property("translating", false)
            mouseClick(window.confirm_button)
            compare(Harness.count("apply_voice_choice"), 1)
        }

        function test_tab_and_shift_tab_stay_on_the_buttons_data() {
            return [
                { tag: "tab", key: Qt.Key_Tab, modifiers: Qt.NoModifier },
                { tag: "shift+tab", key: Qt.Key_Tab, modifiers: Qt.ShiftModifier },
                { tag: "backtab", key: Qt.Key_Backtab, modifiers: Qt.ShiftModifier },
            ]
        }
        function test_tab_and_shift_tab_stay_on_the_buttons(data) {
            open()
            const seen = []
            for (let i = 0; i < 4; ++i) {
                keyClick(data.key, data.modifiers)
                seen.push(focused())
            }
            compare(seen, ["confirm", "cancel", "confirm", "cancel"])
            verify(!behind.activeFocus)
            // A click on the card keeps the focus where it is and closes nothing.
            mouseClick(findChild(window, "VoiceConfirmCard"), 5, 5)
            compare(focused(), "cancel")
            verify(MainWindow.voice_confirm_open)
        }

        function test_in_the_main_window_escape_closes_it() {
            MainWindow.voice_confirm_open = false
            const main = createTemporaryObject(main_window, root)
            main.show()
            const shown = () => findChild(main.contentItem, "VoiceConfirmDialog")
            MainWindow.voice_confirm_open = true
            tryVerify(() => shown() !== null)
            tryVerify(() => shown().cancel_button.focused)
            Harness.press_key_with_shortcuts(shown().cancel_button, Qt.Key_Escape, Qt.NoModifier, false)
            verify(!MainWindow.voice_confirm_open)
            tryVerify(() => shown() === null)
            MainWindow.voice_confirm_open = true
            tryVerify(() => shown() !== null)
            MainWindow.voice_windows_allowed = false
            tryVerify(() => shown() === null)
        }
    }
}
