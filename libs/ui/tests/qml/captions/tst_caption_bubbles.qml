import QtQuick
import QtTest
import Zorvel.Ui

// Caption bubbles and the rows that place them: own and incoming lines, the pending
// placeholder, language chips, clock times, the live list's header on its first row and the
// history rows' fallback codes.
Item {
    id: root
    width: 900
    height: 700

    Component {
        id: bubble_component
        CaptionBubble {}
    }
    Component {
        id: pane_component
        LiveCaptionPane {}
    }
    Component {
        id: history_component
        HistoryCaptionList {}
    }

    TestCase {
        name: "CaptionBubbles"
        when: windowShown

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.english_ui = false
        }

        function text_of(item, name) {
            const found = findChild(item, name)
            if (!found)
                return undefined
            return found.text
        }

        // ---- Bubble ----

        function test_own_and_incoming_lines_data() {
            return [
                { tag: "own short line", mine: true, original: "好", translation: "OK", W: 696 },
                { tag: "own long line wraps at 78 %", mine: true, W: 696,
                  original: "这是一句很长很长的话，它会在气泡里换行，因为它比气泡能容纳的最大宽度还要宽得多得多得多得多",
                  translation: "This is a very long sentence that wraps inside the bubble because it is far wider" },
                { tag: "own pending line", mine: true, original: "你好", translation: "", W: 436 },
                { tag: "incoming short line", mine: false, original: "Hi", translation: "嗨", W: 696 },
                { tag: "incoming pending line", mine: false, original: "Hello there", translation: "", W: 436 },
            ]
        }
        function test_own_and_incoming_lines(data) {
            const bubble = createTemporaryObject(bubble_component, root,
                { width: data.W, mine: data.mine, original: data.original, translation: data.translation })
            const body = findChild(bubble, "CaptionBubbleBody")
            const first = findChild(bubble, "CaptionFirstLine")
            const second = findChild(bubble, "CaptionSecondLine")
            const chip = findChild(bubble, "CaptionChipCode")
            const pending = data.translation === ""
            const shown = pending ? "正在翻译" : data.translation
            compare(first.text, data.mine ? data.original : shown)
            compare(second.text, data.mine ? shown : data.original)
            compare(first.show_caret, !data.mine && pending)
            compare(second.show_caret, data.mine && pending)
            compare(findChild(bubble, "AppTextCaret") !== null, pending)
            compare(text_of(bubble, "CaptionSideLabel"), data.mine ? "我" : "对方")
            if (data.mine) {
                const c = chip.implicitWidth
                const natural = Math.max(first.implicitWidth, c + 12 + second.implicitWidth + 8 + (pending ? 5 : 0)) + 32
                fuzzyCompare(body.width, Math.min(0.78 * data.W, natural), 0.01)
                fuzzyCompare(body.x + body.width, data.W, 0.01)
                compare(first.x, 16)
                compare(body.radius, 18)
                verify(body.color.a > 0)
                const header = findChild(bubble, "CaptionBubbleHeader")
                fuzzyCompare(header.x + header.width, data.W, 0.01)
            } else {
                compare(body.x, 0)
                compare(body.width, data.W)
                compare(first.x, 0)
                compare(body.color.a, 0)
                compare(first.color, pending ? ThemePalette.text_muted : ThemePalette.text)
            }
            // Header 18 + gap 4, the body, 24 below; the body holds both lines and the gap.
            compare(bubble.implicitHeight, 22 + body.height + 24)
            fuzzyCompare(body.height, (data.mine ? 20 : 0) + first.height + 4 + Math.max(second.implicitHeight, 21), 0.01)
        }

        function test_long_own_line_is_capped_at_78_percent() {
            const bubble = createTemporaryObject(bubble_component, root, { width: 696, mine: true,
                original: "这是一句很长很长的话，它会在气泡里换行，因为它比气泡能容纳的最大宽度还要宽得多得多得多得多",
                translation: "x" })
            fuzzyCompare(findChild(bubble, "CaptionBubbleBody").width, 542.88, 0.01)
            verify(findChild(bubble, "CaptionFirstLine").line_count > 1)
        }

        function test_time_stands_before_the_label_on_own_lines_after_it_on_incoming_data() {
            return [
                { tag: "own", mine: true },
                { tag: "incoming", mine: false },
            ]
        }
        function test_time_stands_before_the_label_on_own_lines_after_it_on_incoming(data) {
            const bubble = createTemporaryObject(bubble_component, root,
                { width: 600, mine: data.mine, original: "a", translation: "b", time_text: "14:32:05" })
            const label = findChild(bubble, "CaptionSideLabel")
            const time = findChild(bubble, data.mine ? "CaptionTimeBeforeLabel" : "CaptionTimeAfterLabel")
            verify(time.visible)
            compare(time.text, "14:32:05")
            compare(time.font.family, "monospace")
            if (data.mine)
                compare(label.x, time.implicitWidth + 8)
            else
                compare(time.x, label.implicitWidth + 8)
            bubble.time_text = ""
            verify(!time.visible)
        }

        function test_language_and_labels_follow_the_interface() {
            const bubble = createTemporaryObject(bubble_component, root,
                { width: 600, mine: false, original: "Hello", translation: "" })
            compare(text_of(bubble, "CaptionFirstLine"), "正在翻译")
            MainWindow.english_ui = true
            compare(text_of(bubble, "CaptionFirstLine"), "Translating")
            compare(text_of(bubble, "CaptionSideLabel"), "Them")
            bubble.mine = true
            compare(text_of(bubble, "CaptionSideLabel"), "Me")
            bubble.speaker_label = "Venue"
            compare(text_of(bubble, "CaptionSideLabel"), "Venue")
        }

        // ---- Live rows: codes, labels, header ----

        function live_pane(rows, extra) {
            verify(Harness.write_rows("transcript_rows", rows))
            const props = Object.assign({ width: 900, height: 600, rows: MainWindow.transcript_rows }, extra || {})
            const pane = createTemporaryObject(pane_component, root, props)
            pane.list.forceLayout()
            return pane
        }
        function row_item(pane, index) {
            return pane.list.itemAtIndex(index)
        }
        function chips(pane, index) {
            const bubble = findChild(row_item(pane, index), "CaptionBubbleBody").parent
            return bubble.original_code + "/" + bubble.translation_code + " " + bubble.side_label
        }

        function test_language_chips_data() {
            return [
                { tag: "direction 0, no codes", direction: 0, own: "ZH/EN 我", other: "EN/ZH 对方" },
                { tag: "direction 1, no codes", direction: 1, own: "EN/ZH 我", other: "ZH/EN 对方" },
                { tag: "meeting codes follow the side", source: "JA", target: "ZH", own: "JA/ZH 我", other: "ZH/JA 对方" },
                { tag: "only a source code", source: "JA", direction: 0, own: "JA/EN 我", other: "EN/ZH 对方" },
                { tag: "venue codes on every line", page: 2, venue_source: "DE", venue_target: "FR",
                  own: "DE/FR 会场", other: "DE/FR 会场" },
                { tag: "venue in English", page: 2, english: true, venue_source: "DE", venue_target: "FR",
                  own: "DE/FR Venue", other: "DE/FR Venue" },
            ]
        }
        function test_language_chips(data) {
            MainWindow.current_page = data.page || 0
            MainWindow.english_ui = !!data.english
            MainWindow.direction_index = data.direction || 0
            MainWindow.meeting_source_code = data.source || ""
            MainWindow.meeting_target_code = data.target || ""
            MainWindow.venue_session_source_code = data.venue_source || ""
            MainWindow.venue_session_target_code = data.venue_target || ""
            const pane = live_pane([{ source_text: "a", translated_text: "b", mine: true },
                                    { source_text: "c", translated_text: "d", mine: false }])
            // The chip shows the translation's code on own lines, the original's on incoming ones.
            compare(chips(pane, 0), data.own)
            compare(chips(pane, 1), data.other)
        }

        function test_first_row_carries_banner_and_start_time_last_row_adds_12() {
            MainWindow.translating = true
            MainWindow.provider_index = 1
            MainWindow.transcript_partial_text = "14:32"
            const pane = live_pane([{ source_text: "a", translated_text: "b", mine: true },
                                    { source_text: "c", translated_text: "d", mine: false }])
            const first = row_item(pane, 0)
            const last = row_item(pane, 1)
            compare(text_of(first, "CaptionStartTimeLabel"), "今天 14:32")
            MainWindow.english_ui = true
            compare(text_of(first, "CaptionStartTimeLabel"), "Today 14:32")
            compare(findChild(first, "CaptionErrorBanner").item, null)
            // No start time, no failure: 20 px above the first bubble.
            MainWindow.transcript_partial_text = ""
            compare(first.header_height, 20)
            const bubble_height = findChild(last, "CaptionBubbleBody").parent.implicitHeight
            compare(last.height, bubble_height + 12)
            compare(findChild(last, "CaptionStartTimeLabel"), null)

            pane.failed = true
            MainWindow.transcript_partial_text = "14:32"
            const banner = findChild(first, "CaptionErrorBanner").item
            verify(banner)
            compare(text_of(banner, "ConnectionErrorBannerTitle"), "Couldn't connect to Gemini Live")
            const label = findChild(first, "CaptionStartTimeLabel")
            compare(first.header_height, 20 + banner.height + 24 + label.height + 20)

            // Retry is the start/stop toggle; the check opens the service tab of the settings.
            MainWindow.settings_tab = 3
            const stops = Harness.count("stop_translation")
            const buttons = []
            for (const node of Harness.accessible_nodes(banner))
                if (node.role === "button")
                    buttons.push(node)
            compare(buttons.length, 2)
            const retry = buttons.find(node => node.name === "Retry")
            const check = buttons.find(node => node.name === "Check service and key")
            verify(Harness.accessible_press(retry.item))
            compare(Harness.count("stop_translation"), stops + 1)
            compare(MainWindow.translating, false)
            verify(Harness.accessible_press(check.item))
            compare(MainWindow.settings_tab, 0)
            compare(MainWindow.settings_open, true)

            // After the system sound server went away, the check is of the audio devices.
            MainWindow.settings_open = false
            MainWindow.sound_server_reachable = false
            MainWindow.session_lost_sound_server = true
            compare(text_of(banner, "ConnectionErrorBannerTitle"), "Couldn't connect to the system sound server")
            MainWindow.sound_server_reachable = true
            MainWindow.session_sound_server_back = true
            compare(text_of(banner, "ConnectionErrorBannerTitle"), "The system sound server is back",
                    "the title follows the server's return, written with the sentence under it")
            const devices = findChild(banner, "ErrorBannerCheckButton")
            compare(devices.text, "Check audio devices")
            verify(Harness.accessible_press(findChild(devices, "AppButtonBody")))
            compare(MainWindow.settings_tab, 1)
            compare(MainWindow.settings_open, true)
        }

        function test_rows_leave_the_gutter_only_while_the_content_overflows() {
            Harness.write_property("startup_done", true)
            const pane = live_pane([{ source_text: "a", translated_text: "b", mine: true }], { height: 400 })
            compare(row_item(pane, 0).width, 900)
            compare(findChild(pane, "LiveCaptionScrollHost").page_bar, null)
            const many = []
            for (let i = 0; i < 20; ++i)
                many.push({ source_text: "line " + i, translated_text: "行 " + i, mine: i % 2 === 0 })
            verify(Harness.write_rows("transcript_rows", many))
            pane.list.forceLayout()
            tryCompare(pane, "content_exceeds_height", true)
            compare(row_item(pane, 0).width, 885)
            verify(findChild(pane, "LiveCaptionScrollHost").page_bar !== null)
        }

        // ---- History rows ----

        function test_history_rows_data() {
            return [
                { tag: "english record, no codes", english: true, own: "EN/ZH 我", other: "ZH/EN 对方" },
                { tag: "chinese record, no codes", english: false, own: "ZH/EN 我", other: "EN/ZH 对方" },
                { tag: "stored codes win", english: false, first: "JA", second: "KO", own: "JA/KO 我", other: "JA/KO 对方" },
                { tag: "venue record", english: false, venue: true, own: "ZH/EN 会场", other: "EN/ZH 会场" },
            ]
        }
        function test_history_rows(data) {
            const rows = [true, false].map(mine => ({ source_text: "s", translated_text: "t", mine: mine,
                first_language: data.first || "", second_language: data.second || "", venue: !!data.venue,
                time_text: "10:00:0" + (mine ? 1 : 2) }))
            verify(Harness.write_rows("record_rows", rows))
            const list = createTemporaryObject(history_component, root,
                { width: 1000, height: 600, rows: MainWindow.record_rows, english_record: data.english })
            list.view.forceLayout()
            const first = list.view.itemAtIndex(0)
            const second = list.view.itemAtIndex(1)
            function codes(row) {
                const bubble = findChild(row, "CaptionBubbleBody").parent
                return bubble.original_code + "/" + bubble.translation_code + " " + bubble.side_label
            }
            compare(codes(first), data.own)
            compare(codes(second), data.other)
            // 1000 wide: bubbles 696 wide at 152; 20 px above the first, 12 below the last.
            const bubble = findChild(first, "CaptionBubbleBody").parent
            compare(bubble.width, 696)
            compare(bubble.x, 152)
            compare(bubble.y, 20)
            compare(first.height, 20 + bubble.implicitHeight)
            compare(second.height, findChild(second, "CaptionBubbleBody").parent.implicitHeight + 12)
            compare(text_of(first, "CaptionTimeBeforeLabel"), "10:00:01")
        }

        // ---- Screen reader ----

        function test_a_screen_reader_reads_each_bubble_in_order_without_samples() {
            MainWindow.translating = true
            verify(Harness.write_rows("transcript_lines", ["10:00:01", "10:00:04", "10:00:09"]))
            const pane = live_pane([{ source_text: "你好", translated_text: "Hello", mine: true },
                                    { source_text: "How are you", translated_text: "你好吗", mine: false },
                                    { source_text: "很好", translated_text: "", mine: true }])
            const names = Harness.accessible_nodes(pane).filter(node => node.role === "text").map(node => node.name)
            compare(names, ["我", "10:00:01", "你好", "EN", "Hello",
                            "对方", "10:00:04", "你好吗", "EN", "How are you",
                            "我", "10:00:09", "很好", "EN", "正在翻译"])
            const lists = Harness.accessible_nodes(pane).filter(node => node.role === "list")
            verify(lists.length >= 1)
        }

        // A new session's captions replace the last one's: the screen reader reads the captions
        // shown, not the rows the list keeps aside for reuse.
        function test_a_screen_reader_reads_only_the_captions_shown() {
            const rows = []
            for (let i = 0; i < 5; ++i)
                rows.push({ source_text: "line " + i, translated_text: "行 " + i, mine: i % 2 === 0 })
            const pane = live_pane(rows)
            verify(Harness.write_rows("transcript_rows", rows.slice(0, 1)))
            pane.list.forceLayout()
            const names = Harness.accessible_nodes(pane).map(node => node.name)
            compare(names.filter(name => name.startsWith("line ")), ["line 0"])
        }
    }
}
