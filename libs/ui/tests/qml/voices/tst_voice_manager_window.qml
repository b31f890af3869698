import QtQuick
import QtTest
import Zorvel.Ui
import "../controls/colours.js" as Colours

// The voice manager window on the real facade: the frame, the rows and what using one does,
// the Tab order, scrolling a focused row into view, the Doubao lookup form and its links with the
// main window, the notices and the list's scroll bar.
Item {
    id: root
    width: 700
    height: 640

    // Sees the keys that the window leaves unaccepted.
    Keys.onPressed: event => { key_sink.seen += 1 }
    QtObject {
        id: key_sink
        property int seen: 0
    }

    Component {
        id: manager
        VoiceManagerWindow {}
    }

    TestCase {
        name: "VoiceManagerWindow"
        when: windowShown

        property var window: null
        property var page: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.english_ui = false
            MainWindow.voice_library_open = true
            MainWindow.voice_list_has_selection = true
            root.width = 700
            root.height = 640
        }

        function open() {
            window = createTemporaryObject(manager, root)
            verify(window !== null)
            // Keys reach the focused control only while the window is active.
            root.Window.window.requestActivate()
            tryVerify(() => root.Window.active, 5000, "the test window is active")
            page = window.page
            waitForRendering(window)
            return window
        }

        function row(id, name, fields) {
            const entry = { detail: id + " · ws-1", entry_id: id, name: name, needs_fee_confirmation: false,
                            usable: true, in_use: false }
            for (const key in fields)
                entry[key] = fields[key]
            return entry
        }
        function rows(n) {
            const list = []
            for (let i = 0; i < n; ++i)
                list.push(row("voice_" + i, "音色 " + i, {}))
            return list
        }
        function set_rows(list) {
            verify(Harness.write_rows("voice_library_rows", list))
            tryCompare(page, "row_count", list.length)
            // Every row made and laid out.
            tryVerify(() => list.length === 0
                      || (page.row_at(list.length - 1) !== null && page.row_at(list.length - 1).y === 72 * (list.length - 1)))
        }

        // A colour against the design's #RRGGBB with an alpha out of 255.
        function is_colour(c, hex, alpha) {
            const a = alpha === undefined ? 255 : alpha
            const ok = Colours.same(c, Colours.design(hex + ("0" + a.toString(16)).slice(-2)))
            if (!ok)
                console.warn("colour", Colours.text(c), "expected", hex, a)
            return ok
        }

        function find(name) {
            return findChild(window, name)
        }
        function row_item(i) {
            return page.row_at(i)
        }
        function row_button(i) {
            return findChild(row_item(i), "VoiceRowButton")
        }

        // Where keyboard focus really is, by stop.
        function stop() {
            if (page.close_button.focused)
                return "close"
            if (page.reference_button.focused)
                return "reference"
            const form = page.query_form
            if (form) {
                if (form.kind_focused)
                    return "kind"
                if (form.field.has_focus)
                    return "field"
                if (form.query_button.focused)
                    return "query"
            }
            const sheet = page.confirm_sheet
            if (sheet) {
                if (sheet.cancel_button.focused)
                    return "cancel"
                if (sheet.confirm_button.focused)
                    return "confirm"
            }
            for (let i = 0; i < page.row_count; ++i) {
                const item = row_item(i)
                if (item && (item.row_focused || findChild(item, "VoiceRowButton").focused))
                    return "row " + i
            }
            return "elsewhere"
        }
        function tab(times, backward) {
            const stops = []
            for (let i = 0; i < times; ++i) {
                if (backward)
                    keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                else
                    keyClick(Qt.Key_Tab)
                stops.push(stop())
            }
            return stops
        }

        // ---- Frame ----------------------------------------------------------------------

        function test_card_geometry_data() {
            return [
                { tag: "600 x 500", w: 600, h: 500, card: [24, 24, 552, 452] },
                { tag: "1200 x 900", w: 1200, h: 900, card: [260, 160, 680, 580] },
                { tag: "728 x 628", w: 728, h: 628, card: [24, 24, 680, 580] },
            ]
        }
        function test_card_geometry(data) {
            root.width = data.w
            root.height = data.h
            open()
            const card = find("VoiceOverlayCard")
            compare([card.x, card.y, card.width, card.height], data.card)
            compare(page.width, data.card[2])
            compare(page.height, data.card[3])
        }

        function test_backdrop_click_closes_and_card_click_does_not() {
            root.width = 600
            root.height = 500
            open()
            mouseClick(root, 300, 470)   // inside the card, below the list
            verify(MainWindow.voice_library_open)
            mouseClick(root, 10, 10)
            verify(!MainWindow.voice_library_open)
        }

        function test_backdrop_follows_the_theme() {
            open()
            const backdrop = find("VoiceOverlayBackdrop")
            verify(is_colour(backdrop.color, "#111111", 97))
            Harness.set_dark_mode(true)
            verify(is_colour(backdrop.color, "#000000", 153))
            verify(is_colour(find("VoiceOverlayCard").color, "#2A2A2A"))
        }

        function test_title_by_voice_set_and_language() {
            open()
            const title = find("VoiceLibraryTitle")
            compare(title.text, "千问 · 我的音色")
            MainWindow.voice_tools_doubao = true
            compare(title.text, "豆包 · 我的音色")
            MainWindow.english_ui = true
            compare(title.text, "Doubao · My voices")
            verify(find("VoiceQueryForm") !== null)
            MainWindow.voice_tools_doubao = false
            compare(title.text, "Qwen · My voices")
            verify(!find("VoiceQueryFormSlot").active)
            tryVerify(() => find("VoiceQueryForm") === null)
        }

        function test_close_button_and_reference_button() {
            open()
            verify(page.close_button.focused, "the close button has focus on opening")
            keyClick(Qt.Key_Return)
            verify(!MainWindow.voice_library_open)
            MainWindow.voice_library_open = true
            mouseClick(page.reference_button)
            verify(MainWindow.reference_audio_open)
            MainWindow.reference_audio_open = false
            Harness.write_property("voice_query_has_result", true)
            verify(!page.reference_button.enabled)
            compare(page.reference_button.opacity, 0.45)
            mouseClick(page.reference_button)
            verify(!MainWindow.reference_audio_open)
            verify(!Harness.accessible_press(findChild(page.reference_button, "AppButtonBody"))
                   || !MainWindow.reference_audio_open)
            verify(!MainWindow.reference_audio_open)
        }

        // ---- Rows -----------------------------------------------------------------------

        // How a row's use is asked for.
        function activate(i, how) {
            const item = row_item(i)
            const button = row_button(i)
            if (how === "click") {
                mouseClick(button)
            } else if (how === "space on row" || how === "return on row") {
                page.focus_row(i)
                verify(item.row_focused)
                keyClick(how === "space on row" ? Qt.Key_Space : Qt.Key_Return)
            } else if (how === "return on button") {
                button.forceActiveFocus()
                if (button.focused)
                    keyClick(Qt.Key_Return)
            } else if (how === "accessible") {
                Harness.accessible_press(findChild(button, "AppButtonBody"))
            }
        }

        function test_row_states_data() {
            const states = [
                { state: "usable", fields: {}, label: "使用此音色", enabled: true, warning: false, outcome: "use" },
                { state: "in use", fields: { in_use: true }, label: "使用中", enabled: false, warning: false, outcome: "none" },
                { state: "not usable", fields: { usable: false }, label: "使用此音色", enabled: false, warning: true, outcome: "none" },
                { state: "needs confirmation", fields: { needs_fee_confirmation: true }, label: "使用此音色", enabled: true,
                  warning: false, outcome: "pending" },
                { state: "query in flight", fields: {}, query: true, label: "使用此音色", enabled: false, warning: false,
                  outcome: "none" },
                { state: "translating", fields: {}, translating: true, label: "使用此音色", enabled: false, warning: false,
                  outcome: "none" },
            ]
            const ways = ["click", "space on row", "return on row", "return on button", "accessible"]
            const table = []
            for (const s of states)
                for (const how of ways)
                    table.push(Object.assign({ tag: s.state + ", " + how, how: how }, s))
            return table
        }
        function test_row_states(data) {
            open()
            set_rows([row("voice_a", "First", {}), row("voice_b", "Second voice", data.fields)])
            if (data.query)
                Harness.write_property("voice_query_has_result", true)
            if (data.translating)
                Harness.write_property("translating", true)
            const button = row_button(1)
            compare(button.text, data.label)
            compare(button.enabled, data.enabled)
            compare(button.opacity, data.enabled ? 1 : 0.45)
            const node = Harness.accessible_nodes(findChild(button, "AppButtonBody"))[0]
            compare([node.role, node.name], ["button", data.label])
            const detail = findChild(row_item(1), "VoiceRowDetail")
            if (data.warning) {
                compare(detail.text, "与当前服务配置不兼容")
                verify(is_colour(detail.color, "#7F6423"))
            } else {
                compare(detail.text, "voice_b · ws-1")
                verify(is_colour(detail.color, "#6B6B6B"))
            }
            Harness.clear()
            activate(1, data.how)
            if (data.outcome === "use") {
                compare(Harness.count("use_library_voice"), 1)
                compare(Harness.last("use_library_voice").args, ["voice_b", false])
                compare(page.pending_voice_id, "")
            } else if (data.outcome === "pending") {
                compare(Harness.count("use_library_voice"), 0)
                compare(page.pending_voice_id, "voice_b")
                compare(page.pending_voice_name, "Second voice")
                verify(page.confirm_sheet !== null)
            } else {
                compare(Harness.count("use_library_voice"), 0)
                compare(page.pending_voice_id, "")
            }
        }

        // Each row is an item of the named list of saved voices, named by its voice (the voice in
        // use says so in its name), described by its detail line, and it says so when Tab gives it
        // the focus.
        function test_rows_are_list_items_of_a_named_list() {
            open()
            set_rows([row("voice_a", "First", {}), row("voice_b", "Second voice", { in_use: true })])
            const tree = () => Harness.accessible_tree(root.Window.window).filter(node => node.role === "list item")
            const rows = tree()
            compare(rows.map(node => node.name), ["First", "Second voice · 使用中"])
            for (let i = 0; i < rows.length; ++i)
                compare([rows[i].parent_role, rows[i].parent_name, rows[i].index, rows[i].siblings],
                        ["list", "已保存的音色", i, 2])
            compare(tab(1, false), ["row 0"])
            const focused = () => tree().filter(node => node.focused).map(node => node.name)
            compare(focused(), ["First"])
            compare(tab(1, false), ["row 1"])
            compare(focused(), ["Second voice · 使用中"])
        }

        function test_row_texts_in_english_and_dark() {
            MainWindow.english_ui = true
            Harness.set_dark_mode(true)
            open()
            set_rows([row("a", "A", { in_use: true }), row("b", "B", { usable: false })])
            compare(row_button(0).text, "In use")
            compare(row_button(1).text, "Use this voice")
            const detail = findChild(row_item(1), "VoiceRowDetail")
            compare(detail.text, "Incompatible with the current service settings")
            verify(is_colour(detail.color, "#E8C14A"))
        }

        // On screen, the warning line of a voice that does not fit is drawn in the amber text
        // colour: its strongest glyph pixel lies on the line from the card colour to the amber
        // (the same share of each channel), not towards grey.
        function test_warning_pixels_data() {
            return [{ tag: "light", dark: false, amber: "#7F6423" }, { tag: "dark", dark: true, amber: "#E8C14A" }]
        }
        function test_warning_pixels(data) {
            Harness.set_dark_mode(data.dark)
            open()
            set_rows([row("old", "Old voice", { usable: false })])
            waitForRendering(window)
            const detail = findChild(row_item(0), "VoiceRowDetail")
            const origin = detail.mapToItem(root, 0, 0)
            const image = grabImage(root)
            const card = Colours.design(data.dark ? "#2A2A2A" : "#FFFFFF")
            const amber = Colours.design(data.amber)
            let strongest = null
            let strongest_distance = -1
            for (let x = Math.ceil(origin.x); x < origin.x + detail.contentWidth; ++x) {
                for (let y = Math.ceil(origin.y); y < origin.y + detail.height; ++y) {
                    const c = image.pixel(x, y)
                    const distance = Math.abs(c.r - card.r) + Math.abs(c.g - card.g) + Math.abs(c.b - card.b)
                    if (distance > strongest_distance) {
                        strongest_distance = distance
                        strongest = c
                    }
                }
            }
            const shares = ["r", "g", "b"].map(k => (strongest[k] - card[k]) / (amber[k] - card[k]))
            verify(shares[0] > 0.6, "a solid glyph pixel " + Colours.text(strongest))
            verify(Math.max(...shares) - Math.min(...shares) < 0.15,
                   "pixel " + Colours.text(strongest) + " lies towards " + data.amber + ": " + shares)
        }

        function test_row_geometry() {
            root.width = 600
            root.height = 500
            open()
            set_rows(rows(2))
            const item = row_item(1)
            compare(item.width, 504)   // 552 - 48
            compare(item.y, 72)
            compare(row_button(1).x, 504 - 128)
            compare(findChild(item, "VoiceRowFocusOutline").width, 504 - 18)
        }

        // ---- Keyboard focus -------------------------------------------------------------

        function test_tab_qwen_data() {
            return [
                { tag: "no rows", n: 0, forward: ["reference", "close", "reference"], backward: ["reference", "close"] },
                { tag: "no rows, reference disabled", n: 0, query: true, forward: ["close", "close"],
                  backward: ["close", "close"] },
                { tag: "one row", n: 1, forward: ["row 0", "reference", "close"], backward: ["reference", "row 0", "close"] },
                { tag: "three rows", n: 3, forward: ["row 0", "row 1", "row 2", "reference", "close"],
                  backward: ["reference", "row 2", "row 1", "row 0", "close"] },
                { tag: "three rows, translating", n: 3, translating: true, forward: ["row 0", "row 1", "row 2", "close"],
                  backward: ["row 2", "row 1", "row 0", "close"] },
            ]
        }
        function test_tab_qwen(data) {
            open()
            set_rows(rows(data.n))
            if (data.query)
                Harness.write_property("voice_query_has_result", true)
            if (data.translating)
                Harness.write_property("translating", true)
            compare(stop(), "close")
            compare(tab(data.forward.length, false), data.forward)
            page.focus_close_button()
            compare(tab(data.backward.length, true), data.backward)
        }

        function test_tab_doubao_data() {
            return [
                { tag: "no rows, no id", n: 0, id: "", forward: ["kind", "field", "reference", "close"],
                  backward: ["reference", "field", "kind", "close"] },
                { tag: "no rows, id", n: 0, id: "S_1", forward: ["kind", "field", "query", "reference", "close"],
                  backward: ["reference", "query", "field", "kind", "close"] },
                { tag: "one row, id, no key", n: 1, id: "S_1", no_key: true, forward: ["kind", "field", "row 0", "reference"],
                  backward: ["reference", "row 0", "field", "kind", "close"] },
                { tag: "three rows, id", n: 3, id: "name", forward: ["kind", "field", "query", "row 0", "row 1", "row 2", "reference", "close"],
                  backward: ["reference", "row 2", "row 1", "row 0", "query", "field", "kind", "close"] },
                { tag: "three rows, query in flight", n: 3, id: "name", query: true,
                  forward: ["kind", "field", "row 0", "row 1", "row 2", "close"],
                  backward: ["row 2", "row 1", "row 0", "field", "kind", "close"] },
            ]
        }
        function test_tab_doubao(data) {
            MainWindow.voice_tools_doubao = true
            MainWindow.create_draft_text = data.id
            if (data.no_key)
                MainWindow.voice_list_has_selection = false
            open()
            set_rows(rows(data.n))
            if (data.query)
                Harness.write_property("voice_query_has_result", true)
            compare(tab(data.forward.length, false), data.forward)
            page.focus_close_button()
            compare(tab(data.backward.length, true), data.backward)
        }

        function test_tab_with_the_sheet_open_data() {
            return [
                { tag: "confirm enabled", forward: ["confirm", "cancel", "confirm"] },
                { tag: "query in flight", query: true, forward: ["cancel", "cancel"] },
                { tag: "translating", translating: true, forward: ["cancel", "cancel"] },
            ]
        }
        function test_tab_with_the_sheet_open(data) {
            open()
            set_rows([row("a", "A", {}), row("b", "B", { needs_fee_confirmation: true })])
            page.focus_row(1)
            keyClick(Qt.Key_Return)
            compare(page.pending_voice_id, "b")
            compare(stop(), "cancel")
            if (data.query)
                Harness.write_property("voice_query_has_result", true)
            if (data.translating)
                Harness.write_property("translating", true)
            compare(tab(data.forward.length, false), data.forward)
            page.confirm_sheet.cancel_button.forceActiveFocus()
            compare(tab(1, true), [data.query || data.translating ? "cancel" : "confirm"])
        }

        function test_focus_returns_after_the_reference_window_data() {
            return [
                { tag: "enabled", enabled: true },
                { tag: "disabled by a query", enabled: false },
            ]
        }
        function test_focus_returns_after_the_reference_window(data) {
            open()
            set_rows(rows(2))
            MainWindow.reference_audio_open = true
            page.focus_row(1)
            if (!data.enabled)
                Harness.write_property("voice_query_has_result", true)
            MainWindow.reference_audio_open = false
            compare(stop(), data.enabled ? "reference" : "row 1")
            // A second round trip returns again.
            Harness.write_property("voice_query_has_result", false)
            page.focus_row(0)
            MainWindow.reference_audio_open = true
            MainWindow.reference_audio_open = false
            compare(stop(), "reference")
        }

        // The reference-audio and creation windows open over the library and cover its card:
        // a screen reader then reads nothing of the library (its lookup's slot choice, its rows,
        // its buttons), and all of it again once they close.
        function test_covered_library_is_not_read_data() {
            return [
                { tag: "reference audio over it", flag: "reference_audio_open" },
                { tag: "creation over it", flag: "voice_create_open" },
            ]
        }
        function test_covered_library_is_not_read(data) {
            MainWindow.voice_tools_doubao = true
            open()
            set_rows(rows(2))
            const read = () => Harness.accessible_nodes(window).map(node => node.role + " " + node.name)
            const shown = read()
            verify(shown.indexOf("radio button 已有预付费槽位") >= 0, shown.join("; "))
            verify(shown.indexOf("button 准备参考音频") >= 0, shown.join("; "))
            MainWindow[data.flag] = true
            compare(read(), [])
            MainWindow[data.flag] = false
            compare(read(), shown)
        }

        // The focus stays with the voice it was on when the list changes around it (rows dropped
        // before it), and where the same rows only change, on the same row.
        function test_focus_stays_with_its_row_when_the_list_changes_data() {
            return [
                { tag: "rows changed in place", change: list => list.map(entry => Object.assign({}, entry, { in_use: true })),
                  row: 2 },
                { tag: "rows dropped before it", change: list => list.slice(2), row: 0 },
            ]
        }
        function test_focus_stays_with_its_row_when_the_list_changes(data) {
            open()
            set_rows(rows(3))
            page.focus_row(2)
            compare(stop(), "row 2")
            set_rows(data.change(rows(3)))
            compare(stop(), "row " + data.row)
            compare(row_item(data.row).entry_id, "voice_2")
        }

        function test_focused_rows_scroll_into_view() {
            open()
            set_rows(rows(20))
            // Make the list exactly 300 high (below 628 the card follows the window height).
            root.height = 560
            root.height += 300 - page.list_visible_height
            tryCompare(page, "list_visible_height", 300)
            page.focus_row(10)
            tryCompare(page, "list_viewport_y", -492)
            compare(stop(), "row 10")
            page.focus_row(2)
            tryCompare(page, "list_viewport_y", -144)
            compare(stop(), "row 2")
            // Tab from the last row of the visible part scrolls one row on.
            page.focus_row(5)
            wait(0)
            compare(page.list_viewport_y, -144)
            keyClick(Qt.Key_Tab)
            compare(stop(), "row 6")
            tryCompare(page, "list_viewport_y", -(7 * 72 - 300))
            // Shift+Tab goes back the same way.
            page.focus_row(2)
            tryCompare(page, "list_viewport_y", -144)
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            compare(stop(), "row 1")
            tryCompare(page, "list_viewport_y", -72)
        }

        // ---- Confirm-and-use sheet ------------------------------------------------------

        function test_sheet_confirm_and_cancel_data() {
            return [
                { tag: "confirm by click", button: "confirm", how: "click", used: true },
                { tag: "confirm by return", button: "confirm", how: "key", used: true },
                { tag: "confirm by accessibility", button: "confirm", how: "accessible", used: true },
                { tag: "cancel by click", button: "cancel", how: "click", used: false },
                { tag: "cancel by space", button: "cancel", how: "key", used: false },
            ]
        }
        function test_sheet_confirm_and_cancel(data) {
            open()
            set_rows([row("a", "A", {}), row("post_1", "Post-paid voice", { needs_fee_confirmation: true })])
            mouseClick(row_button(1))
            const sheet = page.confirm_sheet
            verify(sheet !== null)
            compare(findChild(sheet, "VoiceUseConfirmName").text, "Post-paid voice")
            Harness.clear()
            const button = data.button === "confirm" ? sheet.confirm_button : sheet.cancel_button
            if (data.how === "click") {
                mouseClick(button)
            } else if (data.how === "key") {
                button.forceActiveFocus()
                keyClick(data.button === "confirm" ? Qt.Key_Return : Qt.Key_Space)
            } else {
                verify(Harness.accessible_press(findChild(button, "AppButtonBody")))
            }
            compare(Harness.count("use_library_voice"), data.used ? 1 : 0)
            if (data.used)
                compare(Harness.last("use_library_voice").args, ["post_1", true])
            compare(page.pending_voice_id, "")
            tryCompare(page, "confirm_sheet", null)
            compare(stop(), "row 1")
        }

        function test_sheet_confirm_is_disabled_while_busy_data() {
            return [{ tag: "query", name: "voice_query_has_result" }, { tag: "translating", name: "translating" }]
        }
        function test_sheet_confirm_is_disabled_while_busy(data) {
            open()
            set_rows([row("post_1", "P", { needs_fee_confirmation: true })])
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Space)
            const sheet = page.confirm_sheet
            Harness.write_property(data.name, true)
            verify(!sheet.confirm_button.enabled)
            compare(sheet.confirm_button.opacity, 0.45)
            mouseClick(sheet.confirm_button)
            Harness.accessible_press(findChild(sheet.confirm_button, "AppButtonBody"))
            compare(Harness.count("use_library_voice"), 0)
            compare(page.pending_voice_id, "post_1")
            keyClick(Qt.Key_Tab)
            compare(stop(), "cancel")
        }

        function test_sheet_layout_and_colours() {
            root.width = 800
            open()
            set_rows([row("post_1", "P", { needs_fee_confirmation: true })])
            mouseClick(row_button(0))
            const sheet = page.confirm_sheet
            compare(sheet.width, 632)
            compare(sheet.confirm_button.x, 632 - 12 - 140)
            compare(sheet.cancel_button.x, 632 - 12 - 228)
            verify(is_colour(sheet.color, "#EAB308", 41))
            verify(is_colour(findChild(sheet, "VoiceUseConfirmNotice").color, "#7F6423"))
            compare(sheet.height, 12 + findChild(sheet, "VoiceUseConfirmNotice").height + 8
                    + findChild(sheet, "VoiceUseConfirmName").height + 8 + 36 + 12)
        }

        // ---- Lookup form ----------------------------------------------------------------

        function test_lookup_links_with_the_main_window() {
            MainWindow.voice_tools_doubao = true
            open()
            const form = page.query_form
            const choice = findChild(form, "VoiceQueryKindChoice")
            verify(choice.second_selected, "post-paid name by default")
            compare(form.field.placeholder, "ZorvelVoice01")
            compare(form.field.accessible_label, "豆包自定义名称")
            verify(!form.query_button.enabled)
            compare(form.query_button.opacity, 0.45)
            // Typing reaches create_draft_text at once.
            form.field.focus_input()
            keyClick(Qt.Key_A)
            compare(MainWindow.create_draft_text, "a")
            verify(form.query_button.enabled)
            keyClick(Qt.Key_B)
            compare(MainWindow.create_draft_text, "ab")
            // The application's writes show.
            Harness.write_property("create_draft_text", "S_123")
            compare(form.field.text, "S_123")
            Harness.write_property("create_flag_d", false)
            verify(!choice.second_selected)
            compare(form.field.placeholder, "S_…")
            compare(form.field.accessible_label, "豆包槽位 ID")
            // A pointer choice writes create_flag_d and moves focus to the kind.
            mouseClick(findChild(choice, "SecondSegment"))
            verify(MainWindow.create_flag_d)
            compare(stop(), "kind")
            keyClick(Qt.Key_Left)
            verify(!MainWindow.create_flag_d)
            keyClick(Qt.Key_Right)
            verify(MainWindow.create_flag_d)
            keyClick(Qt.Key_Space)
            verify(!MainWindow.create_flag_d)
            compare(form.field.text, "S_123", "the identifier stays when the kind changes")
        }

        function test_lookup_opened_with_the_prepaid_kind() {
            MainWindow.voice_tools_doubao = true
            MainWindow.create_flag_d = false
            MainWindow.english_ui = true
            open()
            const form = page.query_form
            verify(!findChild(form, "VoiceQueryKindChoice").second_selected)
            compare(findChild(form, "FirstSegment").label, "Existing prepaid slot")
            compare(form.field.placeholder, "S_…")
            compare(form.field.accessible_label, "Doubao slot ID")
            MainWindow.english_ui = false
            compare(findChild(form, "FirstSegment").label, "已有预付费槽位")
        }

        function test_lookup_button_rule_data() {
            return [
                { tag: "key, id, idle", key: true, id: "S_1", query: false, enabled: true },
                { tag: "no key", key: false, id: "S_1", query: false, enabled: false },
                { tag: "no id", key: true, id: "", query: false, enabled: false },
                { tag: "query in flight", key: true, id: "S_1", query: true, enabled: false },
            ]
        }
        function test_lookup_button_rule(data) {
            MainWindow.voice_tools_doubao = true
            MainWindow.voice_list_has_selection = data.key
            MainWindow.create_draft_text = data.id
            MainWindow.voice_query_has_result = data.query
            open()
            const button = page.query_form.query_button
            compare(button.enabled, data.enabled)
            mouseClick(button)
            compare(Harness.count("query_voice_status"), data.enabled ? 1 : 0)
            if (data.enabled) {
                // The form's kind (true: a post-paid name) and identifier.
                compare(Harness.last("query_voice_status").args, [MainWindow.create_flag_d, data.id])
                button.forceActiveFocus()
                compare(stop(), "query")
                keyClick(Qt.Key_Space)
                keyClick(Qt.Key_Return)
                verify(Harness.accessible_press(findChild(button, "AppButtonBody")))
                compare(Harness.count("query_voice_status"), 4)
            }
        }

        function test_return_in_the_field_asks_nothing() {
            MainWindow.voice_tools_doubao = true
            MainWindow.create_draft_text = "S_1"
            open()
            page.query_form.field.focus_input()
            compare(stop(), "field")
            keyClick(Qt.Key_Return)
            compare(Harness.count("query_voice_status"), 0)
        }

        function test_kind_is_frozen_while_a_query_runs() {
            MainWindow.voice_tools_doubao = true
            Harness.write_property("voice_query_has_result", true)
            open()
            const form = page.query_form
            mouseClick(findChild(form, "FirstSegment"))
            verify(MainWindow.create_flag_d)
            compare(stop(), "kind")
            for (const key of [Qt.Key_Left, Qt.Key_Space]) {
                keyClick(key)
                verify(MainWindow.create_flag_d)
            }
            // The keys are still consumed: they never reach the window behind the page.
            key_sink.seen = 0
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Space)
            compare(key_sink.seen, 0)
            Harness.write_property("voice_query_has_result", false)
            keyClick(Qt.Key_Left)
            verify(!MainWindow.create_flag_d)
        }

        function test_links_outlive_the_window() {
            MainWindow.voice_tools_doubao = true
            open()
            page.query_form.field.focus_input()
            keyClick(Qt.Key_X)
            mouseClick(findChild(page.query_form, "FirstSegment"))
            window.destroy()
            wait(0)
            compare(MainWindow.create_draft_text, "x")
            verify(!MainWindow.create_flag_d)
            open()
            compare(page.query_form.field.text, "x")
            verify(!findChild(page.query_form, "VoiceQueryKindChoice").second_selected)
        }

        // ---- Notices --------------------------------------------------------------------

        function test_status_codes_data() {
            return [
                { tag: "0", code: 0, zh: null },
                { tag: "-1", code: -1, zh: null },
                { tag: "1", code: 1, zh: "音色已同步", en: "Voices synced" },
                { tag: "2", code: 2, zh: "音色尚未创建", en: "This voice hasn't been created" },
                { tag: "3", code: 3, zh: "音色训练中，请稍后再次查询", en: "Voice training is in progress; query again later" },
                { tag: "4", code: 4, zh: "音色训练失败；当前选择未改变", en: "Voice training failed; your selection was kept" },
                { tag: "5", code: 5, zh: "音色尚不兼容当前同传模型", en: "This voice isn't compatible with the current translation model" },
                { tag: "6", code: 6, zh: "已保存音色选择", en: "Voice selection saved" },
                { tag: "1000", code: 1000, zh: "已保存音色选择", en: "Voice selection saved" },
            ]
        }
        function test_status_codes(data) {
            open()
            Harness.write_property("voice_library_state", data.code)
            const notice = find("VoiceLibraryStatusNotice")
            if (data.zh === null) {
                verify(!notice.active)
                return
            }
            compare(notice.item.text, data.zh)
            verify(is_colour(notice.item.color, "#6B6B6B"))
            MainWindow.english_ui = true
            compare(notice.item.text, data.en)
        }

        function test_error_line_goes_through_the_translator() {
            Harness.install_stand_in_translator("T")
            open()
            Harness.write_property("voice_library_message", "音色查询失败")
            const notice = find("VoiceLibraryErrorNotice")
            verify(notice.active)
            compare(notice.item.text, "音色查询失败")
            verify(is_colour(notice.item.color, "#DC2626"))
            Harness.set_translator_enabled(true)
            MainWindow.english_ui = true
            compare(notice.item.text, "T(音色查询失败)→en")
            Harness.set_dark_mode(true)
            verify(is_colour(notice.item.color, "#F06363"))
            Harness.write_property("voice_library_message", "")
            verify(!notice.active)
        }

        function test_notices_follow_their_conditions() {
            open()
            verify(find("VoiceLibraryEmptyState").active)
            compare(find("VoiceLibraryEmptyText").text, "还没有可用的克隆音色")
            compare(find("VoiceLibraryEmptyState").height, 60)
            verify(!find("LocalVoicesOnlyNotice").active)
            Harness.write_property("voice_list_has_selection", false)
            verify(find("LocalVoicesOnlyNotice").active)
            verify(is_colour(find("LocalVoicesOnlyNotice").item.color, "#7F6423"))
            Harness.write_property("translating", true)
            compare(find("VoiceChangeLockedNotice").item.text, "翻译中不能更改音色，请先停止翻译")
            Harness.write_property("voice_query_has_result", true)
            verify(find("VoiceQueryBusyIndicator").active)
            set_rows(rows(1))
            verify(!find("VoiceLibraryEmptyState").active)
            // Column order and spacing: each notice 12 below the one before.
            const order = ["LocalVoicesOnlyNotice", "VoiceQueryBusyIndicator", "VoiceChangeLockedNotice", "VoiceLibraryList"]
            waitForRendering(window)
            for (let i = 1; i < order.length; ++i) {
                const above = find(order[i - 1])
                compare(find(order[i]).y, above.y + above.height + 12, order[i])
            }
        }

        function test_empty_list_keeps_its_minimum_height() {
            root.width = 600
            root.height = 300
            MainWindow.voice_list_has_selection = false
            Harness.write_property("translating", true)
            Harness.write_property("voice_library_message", "一条很长的错误信息")
            open()
            compare(find("VoiceLibraryList").height, 50)
        }

        // ---- Scroll bar -----------------------------------------------------------------

        function test_own_scroll_bar_data() {
            return [
                { tag: "switch off, overflowing", started: false, n: 20, bar: false },
                { tag: "switch on, fitting", started: true, n: 1, bar: false },
                { tag: "switch on, overflowing", started: true, n: 20, bar: true },
            ]
        }
        function test_own_scroll_bar(data) {
            Harness.write_property("startup_done", data.started)
            open()
            set_rows(rows(data.n))
            const host = find("VoiceLibraryScrollHost")
            tryCompare(page, "list_overflows", data.n === 20)
            compare(host.page_bar !== null, data.bar)
            compare(page.list_view.width, page.list_width - (data.bar ? 15 : 0))
            if (data.bar) {
                compare(host.x, page.list_width - 15)
                compare(host.page_bar.height, page.list_visible_height)
            }
        }
    }
}
