import QtQuick
import QtTest
import Zorvel.Ui
import "../controls/colours.js" as Colours

// The voice creation window on the real facade: when creating is possible and what the footer
// buttons send, the fields and switches linked with the main window, the result messages and
// notices, and the page's own focus order with its scrolling.
Item {
    id: root
    width: 800
    height: 700

    Component {
        id: create_window
        VoiceCreateWindow {}
    }

    TestCase {
        name: "VoiceCreateWindow"
        when: windowShown

        property var window: null
        property var page: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.english_ui = false
            MainWindow.reference_audio_open = true
            MainWindow.voice_create_open = true
            root.width = 800
            root.height = 700
        }

        function open() {
            window = createTemporaryObject(create_window, root)
            verify(window !== null)
            // Keys reach the focused control only while the window is active.
            root.Window.window.requestActivate()
            tryVerify(() => root.Window.active, 5000, "the test window is active")
            page = window.page
            waitForRendering(window)
            return window
        }
        function find(name) {
            return findChild(window, name)
        }
        // Clicks an option of a switch in the form, scrolled into view first.
        function click_option(row, name) {
            const body = page.body
            const top = row.mapToItem(body.contentItem, 0, 0).y
            body.contentY = Math.max(0, Math.min(top, body.contentHeight - body.height))
            mouseClick(findChild(row, name))
        }
        function write(values) {
            for (const name in values)
                verify(Harness.write_property(name, values[name]), name)
        }

        // ---- Create rule and footer -----------------------------------------------------

        function test_create_rule_data() {
            return [
                { tag: "no file", v: {}, enabled: false, label: "上传并创建音色" },
                { tag: "file", v: { reference_has_file: true }, enabled: true, label: "上传并创建音色" },
                { tag: "code 4 without file", v: { create_state: 4 }, enabled: true, label: "重试保存" },
                { tag: "code 9 with file", v: { reference_has_file: true, create_state: 9 }, enabled: false, label: "上传并创建音色" },
                { tag: "code 0 with file", v: { reference_has_file: true, create_state: 0 }, enabled: true, label: "上传并创建音色" },
                { tag: "busy", v: { reference_has_file: true, create_has_reference: true }, enabled: false, label: "上传并创建音色" },
                { tag: "translating", v: { reference_has_file: true, translating: true }, enabled: false, label: "上传并创建音色" },
                { tag: "training", v: { reference_has_file: true, create_progress: 3 }, enabled: false, label: "上传并创建音色" },
                { tag: "code 4 while training", v: { create_state: 4, create_progress: 3 }, enabled: false, label: "重试保存" },
            ]
        }
        function test_create_rule(data) {
            write(data.v)
            open()
            const button = page.create_button
            compare(button.text, data.label)
            // (A running creation leaves the button enabled but busy: it keeps the focus.)
            compare(button.available, data.enabled)
            compare(button.opacity, data.enabled ? 1 : 0.45)
            const body = findChild(button, "AppButtonBody")
            compare(Harness.accessible_nodes(body)[0].name, data.label)
            mouseClick(button)
            Harness.accessible_press(body)
            if (data.enabled) {
                button.forceActiveFocus()
                keyClick(Qt.Key_Return)
                keyClick(Qt.Key_Space)
            }
            compare(Harness.count("create_voice"), data.enabled ? 4 : 0)
        }

        function test_close_clears_the_open_flag() {
            write({ create_has_reference: true })
            open()
            compare(page.close_button.accessible_label, "返回参考音频")
            mouseClick(page.close_button)
            verify(!MainWindow.voice_create_open)
            verify(MainWindow.reference_audio_open, "only the creation window closes")
            MainWindow.voice_create_open = true
            page.focus_element()
            keyClick(Qt.Key_Space)
            verify(!MainWindow.voice_create_open)
        }

        function test_query_button() {
            open()
            compare(page.query_button, null, "Qwen has no query button")
            MainWindow.voice_tools_doubao = true
            MainWindow.create_doubao_prepaid_slot = false
            MainWindow.create_voice_id = "S_slot1"
            const button = page.query_button
            compare(button.text, "查询训练状态")
            mouseClick(button)
            // The slot the form names: its kind (false: a prepaid slot id) and its id.
            compare(Harness.names(), ["query_voice_status"])
            compare(Harness.last("query_voice_status").args, [false, "S_slot1"])
            Harness.write_property("translating", true)
            verify(!button.enabled)
            mouseClick(button)
            compare(Harness.count("query_voice_status"), 1)
        }

        function test_library_button_data() {
            return [
                { tag: "qwen", doubao: false, calls: ["voice_library_toggled"], args: [false] },
                { tag: "doubao", doubao: true, calls: ["voice_library_refresh"], args: [] },
            ]
        }
        function test_library_button(data) {
            MainWindow.voice_tools_doubao = data.doubao
            MainWindow.voice_library_open = true
            open()
            Harness.probe = () => MainWindow.reference_audio_open
            mouseClick(page.library_button)
            compare(Harness.names(), data.calls)
            compare(Harness.last(data.calls[0]).args, data.args)
            compare(Harness.last(data.calls[0]).probe, false, "the reference window was closed first")
            verify(MainWindow.voice_library_open)
        }

        function test_library_button_is_off_while_busy() {
            write({ create_has_reference: true })
            open()
            verify(!page.library_button.enabled)
            compare(page.library_button.opacity, 0.45)
            mouseClick(page.library_button)
            Harness.accessible_press(findChild(page.library_button, "AppButtonBody"))
            compare(Harness.names(), [])
            verify(MainWindow.reference_audio_open)
        }

        function test_footer_shares_the_row() {
            open()
            compare(page.create_button.width, (632 - 8) / 2)
            compare(page.library_button.x, (632 - 8) / 2 + 8)
            MainWindow.voice_tools_doubao = true
            fuzzyCompare(page.create_button.width, (632 - 16) / 3, 0.001)
            fuzzyCompare(page.query_button.parent.x, (632 - 16) / 3 + 8, 0.001)
            fuzzyCompare(page.library_button.x, 2 * ((632 - 16) / 3 + 8), 0.001)
            compare(find("VoiceCreateFooter").y, 580 - 24 - 36)
        }

        // ---- Linked values --------------------------------------------------------------

        function test_fields_link_both_ways_data() {
            return [
                { tag: "display name", field: "display_name_field", name: "create_display_name", language: 0 },
                { tag: "voice id", field: "voice_id_field", name: "create_voice_id", language: 2 },
                { tag: "reference text", field: "reference_text_field", name: "create_reference_text", language: 0 },
            ]
        }
        function test_fields_link_both_ways(data) {
            MainWindow.create_voice_id = ""
            open()
            const field = page[data.field]
            field.focus_input()
            keyClick(Qt.Key_A)
            compare(MainWindow[data.name], "a")
            keyClick(Qt.Key_B)
            compare(MainWindow[data.name], "ab")
            compare(Harness.count("creation_language_changed"), data.language, "one per user edit of the voice ID")
            Harness.write_property(data.name, "from the application")
            compare(field.text, "from the application")
            compare(Harness.count("creation_language_changed"), data.language, "application writes raise nothing")
        }

        function test_main_window_values_win_on_opening() {
            MainWindow.voice_tools_doubao = true
            write({ create_preview_text: "你好，这是试听。", create_doubao_prepaid_slot: false, create_display_name: "我的",
                    create_voice_id: "S_42", create_reference_english: true, create_flag_c: true })
            open()
            const rows = page.doubao_rows
            compare(rows.preview_field.text, "你好，这是试听。")
            compare(find("VoiceCreateVoiceIdCaption").text, "豆包槽位 ID")
            compare(page.voice_id_field.placeholder, "S_…")
            verify(!rows.slot_choice.second_selected)
            verify(page.language_frame.second_selected)
            compare(page.display_name_field.text, "我的")
            compare(rows.retrain_button.text, "已确认消耗训练次数")
            // The slot choice writes through, and the caption follows.
            click_option(rows.slot_choice, "SecondSegment")
            verify(MainWindow.create_doubao_prepaid_slot)
            compare(find("VoiceCreateVoiceIdCaption").text, "豆包自定义名称")
            compare(page.voice_id_field.placeholder, "ZorvelVoice01")
            compare(Harness.count("creation_language_changed"), 0, "the slot kind raises nothing")
            rows.retrain_button.forceActiveFocus()
            mouseClick(rows.retrain_button)
            verify(!MainWindow.create_flag_c)
            compare(rows.retrain_button.text, "允许重新训练未启用音色")
        }

        function test_language_switch_data() {
            return [
                { tag: "pointer on English", how: "click second", english: true },
                { tag: "pointer on the chosen option", how: "click first", english: false },
                { tag: "right", how: Qt.Key_Right, english: true },
                { tag: "left", how: Qt.Key_Left, english: false },
                { tag: "space", how: Qt.Key_Space, english: true },
            ]
        }
        function test_language_switch(data) {
            open()
            const frame = page.language_frame
            if (typeof data.how === "string") {
                click_option(frame, data.how === "click second" ? "SecondSegment" : "FirstSegment")
            } else {
                frame.forceActiveFocus()
                keyClick(data.how)
            }
            compare(MainWindow.create_reference_english, data.english)
            compare(Harness.count("creation_language_changed"), 1)
            // Up and Down raise nothing.
            frame.forceActiveFocus()
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Down)
            compare(Harness.count("creation_language_changed"), 1)
        }

        function test_busy_freezes_and_translating_locks_data() {
            return [
                { tag: "busy", v: { create_has_reference: true }, frozen: true },
                { tag: "translating", v: { translating: true }, frozen: false },
            ]
        }
        function test_busy_freezes_and_translating_locks(data) {
            MainWindow.voice_tools_doubao = true
            MainWindow.create_doubao_prepaid_slot = true
            open()
            write(data.v)
            for (const field of [page.display_name_field, page.voice_id_field, page.reference_text_field,
                                 page.doubao_rows.preview_field])
                verify(field.read_only)
            click_option(page.language_frame, "SecondSegment")
            compare(MainWindow.create_reference_english, !data.frozen)
            click_option(page.doubao_rows.slot_choice, "FirstSegment")
            compare(MainWindow.create_doubao_prepaid_slot, data.frozen)
            page.language_frame.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(MainWindow.create_reference_english, false, "space toggles back unless frozen")
        }

        // ---- Results --------------------------------------------------------------------

        function test_result_messages_data() {
            const zh = ["请先配置当前服务的 API key", "请检查名称、音色 ID、语言和文本长度", "请返回并准备可用的参考音频",
                        "结果保存失败，请重试保存；不会重复创建音色", "此豆包音色已启用，不能重新训练", "此音色正在训练，请查询状态",
                        "此槽位没有剩余训练次数", "已有未启用音色；请确认重新训练会消耗训练次数",
                        "创建结果未知，不会自动重试。豆包可查询槽位；千问请在服务控制台核对账号记录。",
                        "服务请求失败，请检查账号权限与配置", "回执保存失败，未上传音频或发起创建",
                        "账号配置已变化；创建记录已保留，请在原账号核对音色", "请输入显示名称，最多 80 字符，不含控制字符",
                        "千问名称前缀须为 1–16 位英文字母、数字或下划线", "请填写有效的豆包音色槽位 ID 或后付费自定义名称",
                        "参考文本可选，填写时最多 2000 字符", "试听文本可选，填写时须为 4–300 字符",
                        "业务空间配置有误，请在千问设置中检查 Space ID 或 API URL；尚未上传音频"]
            const en = ["Configure an API key for this service first", "Check the name, voice ID, language and text length",
                        "Return and prepare valid reference audio",
                        "Could not save the result. Retry saving; the voice will not be created again.",
                        "This Doubao voice is active and cannot be retrained", "This voice is training. Query its status.",
                        "This slot has no training attempts left",
                        "An unused voice already exists. Confirm that retraining uses a training attempt.",
                        "The creation result is unknown and will not be retried automatically. Query the Doubao slot or check your Qwen account in its console.",
                        "Service request failed. Check account permissions and settings.",
                        "Could not save the receipt. No audio was uploaded and no creation was requested.",
                        "Account settings changed. The creation record was kept; check the voice in the original account.",
                        "Enter a display name of up to 80 characters without control characters",
                        "The Qwen name prefix must contain 1–16 ASCII letters, digits or underscores",
                        "Enter a valid Doubao slot ID or postpaid custom name",
                        "Reference text is optional; use at most 2000 characters",
                        "Preview text is optional; use 4–300 characters when provided",
                        "Invalid workspace configuration. Check the Space ID or API URL in Qwen settings. Audio has not been uploaded."]
            const owner = { 13: "display", 14: "voice", 15: "voice", 16: "reference", 17: "preview" }
            const table = []
            for (let i = 0; i < 18; ++i)
                table.push({ tag: String(i + 1), code: i + 1, zh: zh[i], en: en[i], field: owner[i + 1] || "" })
            table.push({ tag: "25", code: 25, zh: "", en: "", field: "" })
            return table
        }
        function test_result_messages(data) {
            MainWindow.voice_tools_doubao = true
            open()
            Harness.write_property("create_state", data.code)
            const notice = find("VoiceCreateErrorNotice")
            verify(notice.active)
            compare(notice.item.text, data.zh)
            const fields = { display: page.display_name_field, voice: page.voice_id_field,
                             reference: page.reference_text_field, preview: page.doubao_rows.preview_field }
            for (const key in fields)
                compare(fields[key].error_text, key === data.field ? data.zh : "", key)
            MainWindow.english_ui = true
            compare(notice.item.text, data.en)
            if (data.code === 14 || data.code === 17)
                verify(data.en.indexOf("–") > 0 && data.zh.indexOf("–") > 0, "en dash")
        }

        function test_no_error_notice_for_zero_and_below() {
            open()
            for (const code of [0, -1]) {
                Harness.write_property("create_state", code)
                verify(!find("VoiceCreateErrorNotice").active)
            }
        }

        function test_error_notice_with_status_text() {
            Harness.install_stand_in_translator("T")
            open()
            write({ create_state: 10, create_status_text: "HTTP 403" })
            const notice = find("VoiceCreateErrorNotice").item
            compare(notice.text, "服务请求失败，请检查账号权限与配置 · HTTP 403")
            verify(Colours.same(notice.color, Colours.design("#DC2626")))
            Harness.set_translator_enabled(true)
            MainWindow.english_ui = true
            compare(notice.text, "Service request failed. Check account permissions and settings. · T(HTTP 403)→en")
            Harness.write_property("create_state", 30)
            compare(notice.text, " · T(HTTP 403)→en")
        }

        function test_status_notice_data() {
            return [
                { tag: "0", progress: 0, text: null },
                { tag: "1", progress: 1, text: "槽位尚未创建音色" },
                { tag: "2", progress: 2, text: "音色已就绪并保存，请到音色库选择使用" },
                { tag: "3", progress: 3, text: "音色正在训练；可关闭页面，稍后查询状态" },
                { tag: "4", progress: 4, text: "音色训练失败；请检查参考音频" },
                { tag: "5", progress: 5, text: "槽位尚未创建音色" },
                { tag: "3 while busy", progress: 3, busy: true, text: null },
            ]
        }
        function test_status_notice(data) {
            open()
            write({ create_progress: data.progress, create_has_reference: !!data.busy })
            const notice = find("VoiceCreateStatusNotice")
            compare(notice.active, data.text !== null)
            if (data.text !== null)
                compare(notice.item.text, data.text)
            compare(find("VoiceCreateBusyIndicator").active, !!data.busy)
        }

        function test_notices_take_room_from_the_body() {
            root.width = 728
            root.height = 628
            open()
            const body = find("VoiceCreateBody")
            compare(body.height, 580 - 48 - 36 - 36 - 2 * 12)
            write({ create_state: 3, create_has_reference: true })
            const busy = find("VoiceCreateBusyIndicator")
            const error = find("VoiceCreateErrorNotice")
            waitForRendering(window)
            verify(busy.height > 0 && error.height > 0)
            compare(body.height, 436 - busy.height - error.height - 24)
            compare(error.y, busy.y + busy.height + 12)
        }

        // ---- Focus and scrolling --------------------------------------------------------

        function stop() {
            const named = [["close", page.close_button.focused], ["name", page.display_name_field.has_focus],
                           ["id", page.voice_id_field.has_focus], ["language", page.language_frame.activeFocus],
                           ["reference", page.reference_text_field.has_focus], ["create", page.create_button.focused],
                           ["library", page.library_button.focused]]
            const rows = page.doubao_rows
            if (rows)
                named.push(["preview", rows.preview_field.has_focus], ["slot", rows.slot_choice.activeFocus],
                           ["retrain", rows.retrain_button.focused])
            if (page.query_button)
                named.push(["query", page.query_button.focused])
            for (const [name, has] of named) {
                if (has)
                    return name
            }
            return "elsewhere"
        }
        function tab(times, backward) {
            const stops = []
            for (let i = 0; i < times; ++i) {
                keyClick(backward ? Qt.Key_Backtab : Qt.Key_Tab, backward ? Qt.ShiftModifier : Qt.NoModifier)
                stops.push(stop())
            }
            return stops
        }

        function test_tab_order_data() {
            return [
                { tag: "qwen, create enabled", doubao: false, file: true,
                  forward: ["name", "id", "language", "reference", "create", "library", "close"],
                  backward: ["library", "create", "reference", "language", "id", "name", "close"] },
                { tag: "qwen, create disabled", doubao: false, file: false,
                  forward: ["name", "id", "language", "reference", "library", "close"],
                  backward: ["library", "reference", "language", "id", "name", "close"] },
                { tag: "doubao, create enabled", doubao: true, file: true,
                  forward: ["name", "id", "language", "reference", "preview", "slot", "retrain", "create", "query", "library", "close"],
                  backward: ["library", "query", "create", "retrain", "slot", "preview", "reference", "language", "id", "name", "close"] },
                { tag: "doubao, create disabled", doubao: true, file: false,
                  forward: ["name", "id", "language", "reference", "preview", "slot", "retrain", "query", "library", "close"],
                  backward: ["library", "query", "retrain", "slot", "preview", "reference", "language", "id", "name", "close"] },
            ]
        }
        function test_tab_order(data) {
            MainWindow.voice_tools_doubao = data.doubao
            write({ reference_has_file: data.file })
            open()
            compare(stop(), "close")
            compare(tab(data.forward.length, false), data.forward)
            compare(tab(data.backward.length, true), data.backward)
        }

        // While a creation runs or a session translates, the fields stay stops a screen reader
        // can read (read-only), and Tab passes over the actions that cannot act.
        function test_tab_while_busy_or_translating_data() {
            return [{ tag: "busy", name: "create_has_reference" }, { tag: "translating", name: "translating" }]
        }
        function test_tab_while_busy_or_translating(data) {
            write({ reference_has_file: true })
            open()
            page.voice_id_field.focus_input()
            Harness.write_property(data.name, true)
            compare(tab(1, false), ["language"])
            page.voice_id_field.focus_input()
            compare(tab(1, true), ["name"])
            page.reference_text_field.focus_input()
            compare(tab(2, false), [data.name === "create_has_reference" ? "close" : "library", data.name === "create_has_reference" ? "name" : "close"])
        }

        function test_tab_in_the_reference_text_is_no_text() {
            open()
            page.reference_text_field.focus_input()
            keyClick(Qt.Key_Tab)
            compare(MainWindow.create_reference_text, "")
            compare(stop(), "library")
        }

        // The voice ID field is named as its caption calls it, by service and slot kind.
        function test_voice_id_field_is_named_by_its_caption_data() {
            return [
                { tag: "Qwen", doubao: false, name: "千问名称前缀" },
                { tag: "Doubao, post-paid name", doubao: true, postpaid: true, name: "豆包自定义名称" },
                { tag: "Doubao, prepaid slot", doubao: true, postpaid: false, name: "豆包槽位 ID" },
                { tag: "Qwen, English", doubao: false, english: true, name: "Qwen name prefix" },
            ]
        }
        function test_voice_id_field_is_named_by_its_caption(data) {
            MainWindow.voice_tools_doubao = data.doubao
            MainWindow.english_ui = !!data.english
            if (data.postpaid !== undefined)
                write({ create_doubao_prepaid_slot: data.postpaid })
            open()
            const node = Harness.accessible_nodes(page.voice_id_field).find(n => n.role === "text input")
            compare(node.name, data.name)
            verify(find("VoiceCreateVoiceIdCaption").text.startsWith(data.name))
        }

        // The form scrolls to show the control Tab or Shift+Tab moved the focus to.
        function test_focused_elements_scroll_into_view() {
            MainWindow.voice_tools_doubao = true
            root.height = 520
            open()
            const body = page.body
            const shown = item => {
                const top = item.mapToItem(body, 0, 0).y
                return top >= 0 && top + item.height <= body.height
            }
            const retrain = page.doubao_rows.retrain_button
            verify(!shown(retrain), "the consent button starts out of view")
            page.reference_text_field.focus_input()
            compare(tab(3, false), ["preview", "slot", "retrain"])
            tryVerify(() => shown(retrain), 1000, "Tab brought the consent button into view")
            verify(body.contentY > 0)
            for (let i = 0; i < 12 && stop() !== "name"; ++i)
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            compare(stop(), "name")
            tryVerify(() => shown(page.display_name_field), 1000, "Shift+Tab brought the display name back into view")
        }

        function test_provider_switch_resets_focus_and_scroll() {
            MainWindow.voice_tools_doubao = true
            root.height = 520
            open()
            page.doubao_rows.retrain_button.forceActiveFocus()
            tryVerify(() => page.body.contentY > 0)
            MainWindow.voice_tools_doubao = false
            compare(page.body.contentY, 0)
            compare(stop(), "close")
        }

        function test_own_scroll_bar() {
            Harness.write_property("startup_done", true)
            MainWindow.voice_tools_doubao = true
            root.height = 560
            open()
            verify(page.content_overflows)
            const host = find("VoiceCreateScrollHost")
            verify(host.page_bar !== null)
            compare(host.x, 632 - 15)
            Harness.write_property("startup_done", false)
            compare(host.page_bar, null)
        }

        function test_frame_geometry() {
            root.width = 600
            root.height = 500
            open()
            const card = find("VoiceOverlayCard")
            compare([card.x, card.y, card.width, card.height], [24, 24, 552, 452])
            mouseClick(root, 5, 5)
            verify(!MainWindow.voice_create_open)
        }
    }
}
