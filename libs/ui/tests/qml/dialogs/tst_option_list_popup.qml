import QtQuick
import QtTest
import Zorvel.Ui

// The voice popup: its size and place (under the field, above it, centred), its rows, choosing
// and closing.
Item {
    id: root
    width: 1180
    height: 780

    Component {
        id: popup_component
        OptionListPopup {}
    }
    Component {
        id: main_window
        Main {}
    }

    function voices(n) {
        const rows = []
        for (let i = 0; i < n; ++i)
            rows.push("Voice " + i)
        return rows
    }

    TestCase {
        name: "OptionListPopup"
        when: windowShown

        function init() {
            Harness.reset()
            Root.reset()
            MainWindow.startup_done = true
            // The Doubao voices of a personal-key session (the hosted service lists Qwen's).
            MainWindow.managed_mode = false
            MainWindow.provider_index = 0
        }

        function card_of(popup) {
            const card = findChild(popup, "OptionListCard")
            return Qt.rect(card.x, card.y, card.width, card.height)
        }

        function test_placement_data() {
            return [
                { tag: "centred, 3 entries", w: 1000, h: 700, entries: 3, card: Qt.rect(280, 283, 440, 134) },
                { tag: "centred, 30 entries", w: 1000, h: 700, entries: 30, card: Qt.rect(280, 140, 440, 420) },
                { tag: "small window", w: 400, h: 300, entries: 30, card: Qt.rect(20, 20, 360, 260) },
                { tag: "under the field", w: 1000, h: 700, entries: 5, anchor: Qt.rect(100, 200, 200, 32),
                  card: Qt.rect(100, 236, 440, 214) },
                { tag: "above the field", w: 1000, h: 700, entries: 5, anchor: Qt.rect(100, 560, 200, 32),
                  card: Qt.rect(100, 342, 440, 214) },
                { tag: "right edge", w: 1000, h: 700, entries: 5, anchor: Qt.rect(900, 200, 80, 32),
                  card: Qt.rect(550, 236, 440, 214) },
                { tag: "left edge", w: 1000, h: 700, entries: 5, anchor: Qt.rect(0, 200, 80, 32),
                  card: Qt.rect(10, 236, 440, 214) },
                { tag: "no room either way", w: 1000, h: 500, entries: 30, anchor: Qt.rect(100, 100, 200, 32),
                  card: Qt.rect(100, 10, 440, 420) },
                { tag: "anchor not reported yet", w: 1000, h: 700, entries: 5, anchor: Qt.rect(0, 0, 0, 0),
                  card: Qt.rect(10, 4, 440, 214) },
            ]
        }
        function test_placement(data) {
            verify(Harness.write_rows("doubao_voice_labels", voices(data.entries)))
            if (data.anchor !== undefined) {
                Root.option_list.mode = 3
                Root.option_list.anchor_other = data.anchor
            } else {
                Root.option_list.mode = 0
            }
            const popup = createTemporaryObject(popup_component, root, { width: data.w, height: data.h })
            compare(card_of(popup), data.card)
        }

        function test_overflow_and_rows_data() {
            return [
                { tag: "10 entries fit", entries: 10, overflow: false, height: 414 },
                { tag: "11 entries overflow", entries: 11, overflow: true, height: 420 },
            ]
        }
        function test_overflow_and_rows(data) {
            verify(Harness.write_rows("doubao_voice_labels", voices(data.entries)))
            const popup = createTemporaryObject(popup_component, root, { width: 1000, height: 700 })
            compare(card_of(popup).height, data.height)
            compare(popup.overflowing, data.overflow)
            compare(popup.content_width, data.overflow ? 411 : 426)
            const row = findChild(popup, "OptionListRow0")
            compare(row.width, 426)
        }

        // Opened on a voice far down the list: the list opens scrolled to it.
        function test_opens_scrolled_to_the_current_voice() {
            const window = createTemporaryObject(main_window, root, { width: 1180, height: 780 })
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000)
            verify(Harness.write_rows("doubao_voice_labels", voices(30)))
            MainWindow.doubao_voice_index = 25
            Root.option_list.toggle(3)
            verify(Root.option_list.scroll < 0)
            const list = findChild(window.contentItem, "OptionList")
            tryCompare(list, "contentY", -Root.option_list.scroll)
        }

        function test_choosing_and_closing() {
            const window = createTemporaryObject(main_window, root, { width: 1180, height: 780 })
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000)
            verify(Harness.write_rows("doubao_voice_labels", voices(3)))
            MainWindow.doubao_voice_index = 2
            Root.option_list.anchor_other = Qt.rect(300, 200, 200, 32)
            Root.option_list.toggle(3)
            const row1 = findChild(window.contentItem, "OptionListRow1")
            compare(findChild(window.contentItem, "OptionListRow2").selected, true)
            compare(Root.option_list.highlight, 2)
            mouseClick(row1)
            compare(Harness.last("voice_option_selected").args, [1])
            compare(MainWindow.doubao_voice_index, 1)
            compare(Root.option_list.open, false)

            Root.option_list.toggle(3)
            mouseClick(findChild(window.contentItem, "OptionListMark"))
            compare(Root.option_list.open, false, "a click on the field closes it")
            compare(Harness.count("voice_option_selected"), 1)

            Root.option_list.toggle(3)
            MainWindow.translating = true
            mouseClick(findChild(window.contentItem, "OptionListRow0"))
            compare(Root.option_list.open, true, "refused while translating")
            mouseClick(window.contentItem, 1100, 700)
            compare(Root.option_list.open, false, "a click beside the card closes it")
        }
    }
}
