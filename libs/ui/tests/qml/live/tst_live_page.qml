import QtQuick
import QtTest
import Zorvel.Ui

// The live page inside the real main window: which main-area part shows for each page and
// session state, the language bar's buttons, selectors, chip and status pill, and the
// listening indicator.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "LivePage"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.contentItem.width === window.width, 5000, "the window is ready")
        }

        function find(name) {
            return findChild(window.contentItem, name)
        }

        function caption(n) {
            const rows = []
            for (let i = 0; i < n; ++i)
                rows.push({ source: "s" + i, translation: "t" + i, mine: i % 2 === 0 })
            return rows
        }

        function main_parts() {
            return ["ReadyPanel", "ListeningIndicator", "LiveCaptionHost"].filter(name => find(name) !== null)
        }

        // ---- Main area ----

        function test_main_area_data() {
            return [
                { tag: "meeting idle", page: 0, shown: "ReadyPanel" },
                { tag: "meeting translating, no caption", page: 0, translating: true, shown: "ListeningIndicator" },
                { tag: "meeting translating with captions", page: 0, translating: true, rows: 2, shown: "LiveCaptionHost" },
                { tag: "meeting failed, no caption", page: 0, code: 2, status: "连接失败", shown: "ReadyPanel" },
                { tag: "meeting failed with captions", page: 0, code: 2, status: "Connection failed", rows: 2,
                  shown: "LiveCaptionHost" },
                { tag: "meeting configuration error with captions", page: 0, code: 3, status: "配置错误", rows: 1,
                  shown: "LiveCaptionHost" },
                { tag: "meeting stopped with captions", page: 0, code: 4, status: "已停止", rows: 2, shown: "ReadyPanel" },
                { tag: "venue inactive", page: 2, venue_rows: 2, shown: "ReadyPanel" },
                { tag: "venue active, visible, no caption", page: 2, venue_active: true, visible: true,
                  shown: "ListeningIndicator" },
                { tag: "venue active, visible, captions", page: 2, venue_active: true, visible: true, venue_rows: 2,
                  shown: "LiveCaptionHost" },
                { tag: "venue active, hidden, captions", page: 2, venue_active: true, visible: false, venue_rows: 2,
                  shown: "ListeningIndicator" },
                { tag: "venue failed", page: 2, venue_state: 5, venue_rows: 2, shown: "ReadyPanel" },
            ]
        }
        function test_main_area(data) {
            MainWindow.current_page = data.page
            MainWindow.translating = !!data.translating
            MainWindow.session_status_code = data.code || 0
            MainWindow.status_text = data.status || ""
            MainWindow.venue_active = !!data.venue_active
            MainWindow.venue_session_visible = !!data.visible
            MainWindow.venue_state = data.venue_state || 0
            verify(Harness.write_rows("transcript_rows", caption(data.rows || 0)))
            verify(Harness.write_rows("venue_rows", caption(data.venue_rows || 0)))
            compare(main_parts(), [data.shown])
        }

        function test_the_first_caption_replaces_the_listening_indicator() {
            MainWindow.translating = true
            compare(main_parts(), ["ListeningIndicator"])
            verify(Harness.write_rows("transcript_rows", caption(1)))
            compare(main_parts(), ["LiveCaptionHost"])
            MainWindow.translating = false
            compare(main_parts(), ["ReadyPanel"])
        }

        function test_page_column() {
            const bar = find("LanguageBar")
            const area = find("LiveMainArea")
            const controls = find("LiveControlBar")
            compare(bar.height, 52)
            compare(area.y, 52)
            compare(controls.height, 100.5)
            compare(area.height + 52 + controls.height, find("LivePage").height)
            MainWindow.translating = true
            MainWindow.session_live = true
            compare(controls.height, 100)
            compare(area.height + 52 + controls.height, find("LivePage").height)
        }

        // ---- Swap ----

        function activate(item, how) {
            if (how === "click") {
                mouseClick(item)
            } else if (how === "accessible") {
                const body = findChild(item, "AppButtonBody")
                verify(Harness.accessible_press(body))
            } else {
                item.forceActiveFocus()
                Harness.send_key(item, how, how === Qt.Key_Space ? " " : "\r", false)
                Harness.send_key(item, how, how === Qt.Key_Space ? " " : "\r", true)
            }
        }

        function test_swap_data() {
            return [
                { tag: "click", how: "click" },
                { tag: "space, held", how: Qt.Key_Space },
                { tag: "return, held", how: Qt.Key_Return },
                { tag: "keypad enter, held", how: Qt.Key_Enter },
                { tag: "accessible", how: "accessible" },
            ]
        }
        function test_swap(data) {
            const swap = find("SwapButton")
            compare(find("LeftSelector").value, "中文")
            activate(swap, data.how)
            compare(MainWindow.direction_index, 1)
            compare(Harness.count("direction_changed"), 1)
            compare(Harness.last("direction_changed").args, [1])
            compare(find("LeftSelector").value, "English")
            compare(find("RightSelector").value, "中文")
        }

        function test_swap_on_the_venue_page_and_when_inert() {
            MainWindow.current_page = 2
            MainWindow.venue_voice_valid = true
            mouseClick(find("SwapButton"))
            compare(Harness.count("venue_settings_changed"), 1)
            compare(Harness.count("direction_changed"), 0)
            MainWindow.venue_voice_valid = false
            compare(find("SwapButton").opacity, 0.45)
            mouseClick(find("SwapButton"))
            compare(Harness.count("venue_settings_changed"), 1)
            MainWindow.current_page = 0
            MainWindow.translating = true
            mouseClick(find("SwapButton"))
            compare(Harness.count("direction_changed"), 0)
            compare(MainWindow.direction_index, 0)
        }

        // ---- Selectors ----

        function test_selectors_open_the_language_picker() {
            mouseClick(find("LeftSelector"))
            verify(Root.language_picker.open)
            compare(Root.language_picker.side, 0)
            verify(find("LeftSelector").expanded)
            mouseClick(find("RightSelector"))
            compare(Root.language_picker.side, 1)
            verify(find("RightSelector").expanded && !find("LeftSelector").expanded)
            mouseClick(find("RightSelector"))
            verify(!Root.language_picker.open)
        }

        function test_venue_selector_needs_two_spoken_languages() {
            MainWindow.current_page = 2
            verify(Harness.write_rows("venue_source_language_options", ["中文"]))
            verify(!find("LeftSelector").enabled)
            verify(find("RightSelector").enabled)
            verify(Harness.write_rows("venue_source_language_options", ["中文", "English"]))
            verify(find("LeftSelector").enabled)
            compare(find("LeftSelector").title, "输入")
            MainWindow.english_ui = true
            compare(find("RightSelector").title, "Output")
        }

        // ---- Service button ----

        function test_service_button() {
            const button = find("ServiceButton")
            mouseClick(button)
            verify(!Root.service_picker.open, "signed out: inert")
            verify(!findChild(button, "AppButtonChevron").visible)
            compare(button.opacity, 1)
            MainWindow.signed_in = true
            verify(findChild(button, "AppButtonChevron").visible)
            Root.service_picker.anchored = true
            mouseClick(button)
            verify(Root.service_picker.open)
            verify(!Root.service_picker.anchored)
            verify(!Root.service_picker.venue)
            mouseClick(button)
            verify(!Root.service_picker.open, "a second activation closes the picker")
            MainWindow.current_page = 2
            mouseClick(find("ServiceButton"))
            verify(Root.service_picker.open && Root.service_picker.venue)
        }

        // The service's label changes while the program runs (the picker, signing in, the
        // interface language): the button follows its whole text at once, without eliding it.
        function test_service_label_width_follows_its_text_data() {
            return [
                { tag: "personal key to the hosted service", from: { managed_mode: false, provider_index: 1 },
                  to: { managed_mode: true } },
                { tag: "hosted service to a personal key", from: { managed_mode: true },
                  to: { managed_mode: false, provider_index: 3 } },
                { tag: "another provider", from: { managed_mode: false, provider_index: 1 },
                  to: { provider_index: 0 } },
                { tag: "English", from: { managed_mode: true }, to: { english_ui: true } },
            ]
        }
        function test_service_label_width_follows_its_text(data) {
            MainWindow.signed_in = true
            for (const key in data.from)
                MainWindow[key] = data.from[key]
            const button = find("ServiceButton")
            const label = findChild(button, "AppButtonLabel")
            const whole = () => label.text === Root.page.service_label && !label.truncated
                                && Math.abs(button.width - (label.implicitWidth + 42)) < 0.5
            tryVerify(whole, 1000, "whole before: " + label.text)
            const before = label.text
            for (const key in data.to)
                MainWindow[key] = data.to[key]
            verify(label.text !== before, "the label changed")
            tryVerify(whole, 1000, "whole after: " + label.text + " in " + button.width)
            MainWindow.english_ui = false
            MainWindow.signed_in = false
            MainWindow.managed_mode = false
            MainWindow.provider_index = 0
        }

        function test_service_face_is_22_px_narrower_during_a_session() {
            const wide = find("ServiceButton").width
            MainWindow.translating = true
            compare(find("ServiceButton").width, wide - 22)
        }

        // At every width the window allows, the bar's cells keep 10 px apart: the service button,
        // the language fields and the sign-in chip give way (their texts elide), the status pill
        // keeps its width; the language picker opens under the selectors where they are. On a
        // screen too small for the window's minimum (900 px wide, 760 px) the window is narrower
        // than that, and the bar is as wide as the page the window leaves, or the page's least.
        function test_bar_cells_never_overlap_data() {
            const rows = []
            for (const english of [false, true]) {
                for (const width of [760, 898, 980, 1040, 1050, 1180]) {
                    for (const page of [0, 2])
                        rows.push({ tag: (english ? "English" : "Chinese") + ", " + width + ", page " + page,
                                    english: english, width: width, page: page })
                }
            }
            return rows
        }
        function test_bar_cells_never_overlap(data) {
            if (data.width < window.minimumWidth)
                window.minimumWidth = data.width
            window.width = data.width
            MainWindow.english_ui = data.english
            MainWindow.current_page = data.page
            MainWindow.signed_in = true
            MainWindow.managed_mode = true
            MainWindow.account_name = "A very long account name that will not fit into the chip at all"
            Harness.write_rows("venue_source_language_options", ["Português (Brasil) · Portuguese (Brazil)", "English"])
            Harness.write_rows("venue_target_language_options", ["Bahasa Indonesia · Indonesian", "English"])
            const bar = find("LanguageBar")
            const at = name => {
                const item = find(name)
                const p = item.mapToItem(bar, 0, 0)
                return { left: p.x, right: p.x + item.width }
            }
            const check = state => {
                waitForRendering(bar)
                const cells = [at("ServiceButton"), at("LanguageBarDivider"), at("LeftSelector"), at("SwapButton"),
                               at("RightSelector"), at("SignInChip"), at("StatusPill")]
                for (let i = 1; i < cells.length; ++i)
                    verify(cells[i].left >= cells[i - 1].right, state + ": cell " + i + " starts at " + cells[i].left
                           + ", the one before it ends at " + cells[i - 1].right)
                verify(cells[5].left - cells[4].right >= 10, state + ": the right end keeps 10 px from the selectors")
                compare(cells[6].right, bar.width - 16, state)
                for (const name of ["LeftSelector", "RightSelector"]) {
                    const field = find(name)
                    const value = findChild(field, "DropdownFieldValue")
                    verify(value.mapToItem(field, value.width, 0).x <= field.width, state + ": " + name + "'s value")
                }
                compare(Root.language_bar.their_language_chip_x, at("RightSelector").left + 252, state + ": the picker's place")
            }
            check("idle")
            MainWindow.translating = true
            MainWindow.session_live = true
            MainWindow.elapsed_text = "00:02"
            MainWindow.venue_active = true
            MainWindow.venue_state = 2
            MainWindow.venue_elapsed_text = "00:02"
            check("running")
        }

        // ---- Sign-in chip ----

        function test_chip() {
            const chip = find("SignInChip")
            compare(findChild(chip, "SignInChipText").text, "登录")
            mouseClick(chip)
            verify(MainWindow.login_dialog_open)
            compare(MainWindow.login_dialog_mode, 0)
            compare(Harness.count("fetch_login_methods"), 1)
            MainWindow.login_dialog_open = false
            MainWindow.signed_in = true
            MainWindow.account_name = "A very long account name that will not fit into the chip at all"
            compare(chip.width, 172)
            compare(findChild(chip, "SignInChipText").elide, Text.ElideRight)
            verify(Harness.accessible_press(chip))
            compare(MainWindow.settings_tab, 3)
            verify(MainWindow.settings_open)
            compare(Harness.count("sync_account_billing"), 1)
            MainWindow.account_name = ""
            compare(chip.width, 26)
            // Under the settings the chip is hidden from assistive technology.
            compare(Harness.accessible_nodes(chip).filter(n => n.role === "button").length, 0)
            MainWindow.settings_open = false
            compare(Harness.accessible_nodes(chip)[0].name, "我的账号")
        }

        // ---- Status pill ----

        function test_status_pill_data() {
            return [
                { tag: "idle", page: 0, tone: "idle", label: "未开始", detail: false },
                { tag: "connecting", page: 0, translating: true, code: 1, tone: "connecting", label: "正在连接", detail: false },
                { tag: "live", page: 0, translating: true, live: true, tone: "live", label: "翻译中", detail: true },
                { tag: "failed", page: 0, code: 2, tone: "danger", label: "连接失败", detail: false },
                { tag: "configuration error", page: 0, code: 3, tone: "danger", label: "连接失败", detail: false },
                { tag: "connecting but not translating", page: 0, code: 1, tone: "connecting", label: "未开始", detail: false },
                { tag: "venue interpreting", page: 2, venue_active: true, venue_state: 2, tone: "live", label: "口译中", detail: true },
                { tag: "venue connecting", page: 2, venue_active: true, venue_state: 1, tone: "connecting", label: "正在连接", detail: false },
                { tag: "venue failed", page: 2, venue_state: 5, tone: "danger", label: "连接失败", detail: false },
                { tag: "english", page: 0, translating: true, live: true, english: true, tone: "live", label: "Translating", detail: true },
            ]
        }
        function test_status_pill(data) {
            MainWindow.current_page = data.page
            MainWindow.english_ui = !!data.english
            MainWindow.translating = !!data.translating
            MainWindow.session_live = !!data.live
            MainWindow.session_status_code = data.code || 0
            MainWindow.venue_active = !!data.venue_active
            MainWindow.venue_state = data.venue_state || 0
            MainWindow.elapsed_text = "00:07"
            MainWindow.venue_elapsed_text = "00:07"
            const pill = find("StatusPill")
            compare(pill.tone, data.tone)
            compare(pill.label, data.label)
            compare(pill.show_detail, data.detail)
            compare(pill.width, pill.natural_width)
            const bar = find("LanguageBar")
            compare(pill.parent.x + pill.parent.width, bar.width - 16)
        }

        // ---- Listening indicator ----

        function test_listening_indicator() {
            window.width = 1252   // a 1,000-px page
            tryCompare(find("LivePage"), "width", 1000)
            MainWindow.translating = true
            MainWindow.session_status_code = 1
            const indicator = find("ListeningIndicator")
            compare(indicator.parent.x, 152)
            compare(indicator.width, 696)
            compare(find("ListeningTitle").text, "正在连接 Zorvel 服务")
            verify(find("ListeningBusyIndicator") !== null)
            compare(find("ListeningWaveIcon"), null)
            compare(find("ListeningIconSlot").y, 116)
            compare(find("ListeningTitle").y, 142)
            compare(find("ListeningHint").width, 360)
            MainWindow.english_ui = true
            compare(find("ListeningTitle").text, "Connecting to Zorvel service")
            MainWindow.session_status_code = 0
            compare(find("ListeningBusyIndicator"), null)
            verify(find("ListeningWaveIcon") !== null)
            compare(find("ListeningTitle").y, 156)
            compare(find("ListeningTitle").text, "Listening")
            compare(find("ListeningHint").text, "Captions appear here in speaking order once someone talks.")
        }

        function test_venue_listening_hint() {
            MainWindow.current_page = 2
            MainWindow.venue_active = true
            MainWindow.venue_state = 2
            compare(find("ListeningHint").text, "现场有人开口后，原文和译文会按发言顺序出现在这里。")
        }
    }
}
