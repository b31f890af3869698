import QtQuick
import QtTest
import Zorvel.Ui

// The settings window: its geometry in hosts of two sizes, closing by every input, the focus
// trap and the Tab order, the voice-field Tab counter, the tabs and the header actions.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    // A bare host of a given size, for the geometry.
    Component {
        id: host
        Item {
            SettingsWindow { anchors.fill: parent }
        }
    }

    TestCase {
        name: "SettingsWindowGeometry"
        when: windowShown

        function init() {
            Harness.reset()
        }

        function test_panel_geometry_data() {
            return [
                { tag: "1000 x 800", w: 1000, h: 800, panel: [110, 110, 780, 580] },
                { tag: "700 x 500", w: 700, h: 500, panel: [40, 35, 620, 430] },
                { tag: "860 x 650", w: 860, h: 650, panel: [40, 35, 780, 580] },
            ]
        }
        function test_panel_geometry(data) {
            const frame = createTemporaryObject(host, root, { width: data.w, height: data.h })
            const panel = findChild(frame, "SettingsPanel")
            compare([panel.x, panel.y, panel.width, panel.height], data.panel)
            compare(findChild(frame, "SettingsSidebar").width, 200)
            compare(findChild(frame, "SettingsContentColumn").width, data.panel[2] - 202)
        }

        function test_sidebar_rows() {
            const frame = createTemporaryObject(host, root, { width: 1000, height: 800 })
            const tops = [0, 1, 2, 3, 4].map(i => findChild(frame, "SettingsTab" + i).y)
            compare(tops, [66, 104, 142, 194, 232])
            const close = findChild(frame, "SettingsCloseButton")
            const at = close.mapToItem(findChild(frame, "SettingsSidebar"), 0, 0)
            compare([at.x, at.y, close.width, close.height], [12, 16, 36, 36])
        }

        function test_header_by_tab_data() {
            return [
                { tag: "translation", tab: 0, block: 56, row: 24, heading: "翻译服务", actions: [] },
                { tag: "audio", tab: 1, block: 62, row: 30, heading: "音频设备", actions: ["RefreshDevicesButton"] },
                { tag: "general", tab: 2, block: 56, row: 24, heading: "通用", actions: [] },
                { tag: "account", tab: 3, block: 56, row: 24, heading: "账号", actions: ["SettingsRefreshButton"] },
                { tag: "billing", tab: 4, block: 56, row: 24, heading: "用量与账单",
                  actions: ["SettingsRefreshButton"] },
                { tag: "billing, English", tab: 4, english: true, block: 56, row: 24, heading: "Usage & billing",
                  actions: ["SettingsRefreshButton"] },
                { tag: "out of range", tab: 7, block: 56, row: 24, heading: "", actions: ["SettingsRefreshButton"] },
                { tag: "negative", tab: -1, block: 56, row: 24, heading: "", actions: [] },
            ]
        }
        function test_header_by_tab(data) {
            MainWindow.english_ui = !!data.english
            MainWindow.settings_tab = data.tab
            const frame = createTemporaryObject(host, root, { width: 1000, height: 800 })
            compare(findChild(frame, "SettingsHeaderBlock").height, data.block)
            compare(findChild(frame, "SettingsHeaderRow").height, data.row)
            compare(findChild(frame, "SettingsHeading").text, data.heading)
            const actions = ["SettingsRefreshButton", "RefreshDevicesButton"].filter(name => findChild(frame, name) !== null)
            compare(actions, data.actions)
            // The selection follows the tab; none outside 0-4.
            const selected = [0, 1, 2, 3, 4].filter(i => findChild(frame, "SettingsTab" + i).active)
            compare(selected, data.tab >= 0 && data.tab <= 4 ? [data.tab] : [])
            MainWindow.english_ui = false
        }

        // A screen reader says the selected state of no page tab: the selected tab says it in its
        // description, which is read after the tab.
        function test_the_selected_tab_says_so() {
            MainWindow.settings_tab = 1
            const frame = createTemporaryObject(host, root, { width: 1000, height: 800 })
            const said = () => Harness.accessible_nodes(findChild(frame, "SettingsTabBar"))
                .filter(node => node.role === "page tab").map(node => node.name + "|" + node.description)
            compare(said(), ["翻译服务|", "音频设备|已选择", "通用|", "账号|", "用量与账单|"])
            MainWindow.settings_tab = 2
            MainWindow.english_ui = true
            compare(said(), ["Translation|", "Audio devices|", "General|Selected", "Account|", "Usage & billing|"])
            MainWindow.english_ui = false
        }

        function test_tab_labels_in_both_languages() {
            const frame = createTemporaryObject(host, root, { width: 1000, height: 800 })
            const labels = () => [0, 1, 2, 3, 4].map(i => findChild(frame, "SettingsTab" + i).text)
            compare(labels(), ["翻译服务", "音频设备", "通用", "账号", "用量与账单"])
            MainWindow.english_ui = true
            compare(labels(), ["Translation", "Audio devices", "General", "Account", "Usage & billing"])
            MainWindow.english_ui = false
        }

        // The account refresh button: text, enabled state and width by sign-in and pending flags.
        function test_account_refresh_button_data() {
            return [
                { tag: "signed out", signed_in: false, text: "刷新", enabled: false, width: 100 },
                { tag: "signed in", signed_in: true, text: "刷新", enabled: true, width: 100 },
                { tag: "signed in, English", signed_in: true, english: true, text: "Refresh", enabled: true, width: 148 },
                { tag: "browser sign-in waits", signed_in: true, google_login_pending: true, text: "刷新中…",
                  enabled: false, width: 100 },
                { tag: "browser sign-in waits, English", signed_in: true, google_login_pending: true, english: true,
                  text: "Refreshing…", enabled: false, width: 148 },
                { tag: "binding waits", signed_in: true, google_bind_pending: true, text: "刷新", enabled: false,
                  width: 100 },
                { tag: "code request runs", signed_in: true, sms_busy: true, text: "刷新", enabled: false, width: 100 },
                { tag: "a sync runs", signed_in: true, account_syncing: true, text: "刷新中…", enabled: false,
                  width: 100 },
                { tag: "a sync runs, English", signed_in: true, account_syncing: true, english: true,
                  text: "Refreshing…", enabled: false, width: 148 },
            ]
        }
        function test_account_refresh_button(data) {
            MainWindow.settings_tab = 3
            MainWindow.signed_in = data.signed_in
            MainWindow.english_ui = !!data.english
            MainWindow.google_login_pending = !!data.google_login_pending
            MainWindow.google_bind_pending = !!data.google_bind_pending
            MainWindow.sms_busy = !!data.sms_busy
            MainWindow.account_syncing = !!data.account_syncing
            const frame = createTemporaryObject(host, root, { width: 1000, height: 800 })
            const button = findChild(frame, "SettingsRefreshButton")
            compare(button.text, data.text)
            compare(button.enabled, data.enabled)
            compare(button.width, data.width)
            compare(button.height, 30)
            compare(button.opacity, data.enabled ? 1 : 0.45)
            mouseClick(button)
            compare(Harness.count("sync_account_billing"), data.enabled ? 1 : 0)
            MainWindow.english_ui = false
        }

        function test_refresh_devices_button_width_and_action() {
            MainWindow.settings_tab = 1
            const frame = createTemporaryObject(host, root, { width: 1000, height: 800 })
            const button = findChild(frame, "RefreshDevicesButton")
            compare(button.width, 100)
            compare(findChild(button, "RefreshDevicesAction").text, "刷新设备")
            MainWindow.english_ui = true
            compare(button.width, 144)
            compare(findChild(button, "RefreshDevicesAction").text, "Refresh devices")
            mouseClick(findChild(button, "RefreshDevicesAction"))
            mouseClick(findChild(button, "RefreshDevicesAction"))
            compare(Harness.count("refresh_audio_devices"), 2)
            MainWindow.english_ui = false
        }

        function test_panel_clips_only_after_start_up() {
            MainWindow.startup_done = false
            const frame = createTemporaryObject(host, root, { width: 1000, height: 800 })
            verify(!findChild(frame, "SettingsPanelClip").clip)
            MainWindow.startup_done = true
            verify(findChild(frame, "SettingsPanelClip").clip)
        }

        function test_dark_theme_recolours_the_frame() {
            const frame = createTemporaryObject(host, root, { width: 1000, height: 800 })
            const backdrop = frame.children[0]
            Harness.set_dark_mode(false)
            compare(String(findChild(frame, "SettingsSidebar").color), "#f1f1f1")
            compare(Math.round(backdrop.color.a * 255), 97)
            Harness.set_dark_mode(true)
            compare(String(findChild(frame, "SettingsSidebar").color), "#101010")
            compare(String(findChild(frame, "SettingsContentColumn").color), "#2a2a2a")
            compare(Math.round(backdrop.color.a * 255), 153)
            Harness.set_dark_mode(false)
        }
    }

    TestCase {
        name: "SettingsWindowInMain"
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

        function open(tab) {
            MainWindow.settings_tab = tab
            MainWindow.settings_open = true
            tryVerify(() => find("SettingsWindow") !== null, 3000)
            return find("SettingsWindow")
        }

        // The named control that holds keyboard focus: the nearest named ancestor of the focus
        // item, with the choice's name in front of a segment's.
        function focus_owner() {
            let item = window.activeFocusItem
            while (item && (item.objectName === "" || item.objectName === "AppButtonBody"
                            || item.objectName === "NavIconBackground"))
                item = item.parent
            if (!item)
                return ""
            if (item.objectName === "FirstSegment" || item.objectName === "SecondSegment")
                return item.parent.objectName + "." + item.objectName
            return item.objectName
        }

        function close_button_target() {
            return find("SettingsCloseButton")
        }

        // ---- Closing ----

        function test_backdrop_click_closes_and_panel_click_does_not() {
            open(2)
            const frame = find("SettingsWindow")
            const panel = find("SettingsPanel")
            // The empty sidebar below the last tab and the empty header area.
            mouseClick(panel, 100, panel.height - 20)
            mouseClick(panel, panel.width - 60, 30)
            verify(MainWindow.settings_open)
            mouseClick(frame, 10, 10)
            verify(!MainWindow.settings_open)
        }

        function test_close_button_closes_data() {
            return [
                { tag: "click" }, { tag: "Space", key: Qt.Key_Space }, { tag: "Return", key: Qt.Key_Return },
                { tag: "accessibility action", accessible: true },
            ]
        }
        function test_close_button_closes(data) {
            const frame = open(2)
            const button = find("SettingsCloseButton")
            if (data.key) {
                frame.focus_close_button()
                verify(button.focused)
                keyClick(data.key)
            } else if (data.accessible) {
                verify(Harness.accessible_press(findChild(button, "AppButtonBody")))
            } else {
                mouseClick(button)
            }
            verify(!MainWindow.settings_open)
        }

        function test_other_keys_on_the_close_button_do_nothing() {
            const frame = open(2)
            frame.focus_close_button()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Down)
            verify(MainWindow.settings_open)
        }

        function test_close_button_accessibility() {
            const button = open(2) && find("SettingsCloseButton")
            const node = Harness.accessible_nodes(findChild(button, "AppButtonBody"))[0]
            compare(node.role, "button")
            compare(node.name, "关闭设置")
            MainWindow.english_ui = true
            compare(Harness.accessible_nodes(findChild(button, "AppButtonBody"))[0].name, "Close settings")
        }

        function test_escape_closes_when_nothing_is_above() {
            open(2)
            Root.settings_open_menu = 1
            keyClick(Qt.Key_Escape)
            verify(MainWindow.settings_open, "the open menu closes first")
            compare(Root.settings_open_menu, -1)
            keyClick(Qt.Key_Escape)
            verify(!MainWindow.settings_open)
        }

        // Space on a tab that is not the current one: that it is selected now is said before its
        // page is built, so a screen reader takes the message before the page's parts (which it
        // would otherwise read out first, the message seconds later); said once.
        function test_a_tab_chosen_by_space_is_said_selected_before_its_page_is_built_data() {
            return [
                { tag: "the account page", from: 1, tab: 3, page: "AccountPage" },
                { tag: "the audio devices page", from: 0, tab: 1, page: "AudioDevicesPage" },
                { tag: "the account page, English", from: 0, tab: 3, page: "AccountPage", english: true },
            ]
        }
        function test_a_tab_chosen_by_space_is_said_selected_before_its_page_is_built(data) {
            MainWindow.english_ui = !!data.english
            open(data.from)
            const tab = find("SettingsTab" + data.tab)
            findChild(tab, "NavIconBackground").keys.forceActiveFocus(Qt.TabFocusReason)
            for (let i = 0; i < 6; ++i)
                wait(0)
            verify(find(data.page) === null, "the page is not built yet")
            const heard = []
            const note = text => heard.push([text, find(data.page) !== null])
            Announcer.said.connect(note)
            keyClick(Qt.Key_Space)
            for (let i = 0; i < 6; ++i)
                wait(0)
            Announcer.said.disconnect(note)
            compare(MainWindow.settings_tab, data.tab)
            verify(find(data.page) !== null, "the page is built")
            verify(tab.focused, "the focus stays on the tab")
            compare(heard, [[data.english ? "Selected" : "已选择", false]])
            MainWindow.english_ui = false
        }

        // A tab reached by Tab shows its whole outline, and the current tab its whole tint: the
        // square corner where the side bar meets the page lies beneath them, not over their
        // right edge. Each edge is probed in the window as drawn, light and dark.
        function test_a_focused_tab_is_drawn_whole_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_a_focused_tab_is_drawn_whole(data) {
            Harness.set_dark_mode(data.dark)
            open(1)
            let tab = null
            for (let i = 0; i < 8 && tab === null; ++i) {
                keyClick(Qt.Key_Tab)
                if (find("SettingsTab1").focused)
                    tab = find("SettingsTab1")
            }
            verify(tab !== null, "Tab reaches the current tab")
            verify(findChild(tab, "NavIconFocusOutline").visible)
            window.width = window.width + 1
            waitForRendering(window.contentItem)
            window.width = window.width - 1
            waitForRendering(window.contentItem)
            const image = grabImage(window.contentItem)
            const at = (x, y) => {
                const p = tab.mapToItem(window.contentItem, x, y)
                return String(image.pixel(Math.round(p.x), Math.round(p.y)))
            }
            const middle = Math.round(tab.height / 2)
            compare(at(tab.width - 1, middle), at(0, middle), "the outline's right edge as its left")
            compare(at(tab.width - 5, middle), at(5, middle), "the tint up to the right edge")
            const bar = findChild(find("SettingsWindow"), "SettingsSidebar")
            const beside = bar.mapToItem(window.contentItem, bar.width - 3, tab.mapToItem(bar, 0, middle).y)
            verify(String(image.pixel(Math.round(beside.x), Math.round(beside.y))) !== at(tab.width - 5, middle),
                   "the side bar beside the tab is not tinted")
        }

        // A click gives the focus, without the outline.
        function test_a_click_gives_the_focus_without_the_outline() {
            open(2)
            mouseClick(find("SettingsTab0"))
            compare(MainWindow.settings_tab, 0)
            verify(find("SettingsTab0").focused)
            verify(!findChild(find("SettingsTab0"), "NavIconFocusOutline").visible)
            mouseClick(find("SettingsTab2"))
            verify(!find("GeneralStartButton").focused)
        }

        // ---- Focus ----

        function test_tab_cycles_inside_the_window() {
            open(2)
            // The window opens with the focus on its first control.
            tryVerify(() => focus_owner() === "SettingsCloseButton", 1000, focus_owner())
            const forward = ["SettingsCloseButton", "SettingsTab0", "SettingsTab1", "SettingsTab2", "SettingsTab3",
                             "SettingsTab4", "GeneralLanguageChoice.FirstSegment", "GeneralLanguageChoice.SecondSegment",
                             "GeneralThemeChoice.FirstSegment", "GeneralThemeChoice.SecondSegment",
                             "GeneralStartButton"]
            const seen = []
            for (let i = 1; i < forward.length; ++i) {
                keyClick(Qt.Key_Tab)
                seen.push(focus_owner())
            }
            compare(seen, forward.slice(1))
            // Past the last control the close button comes next: no stop on nothing between.
            keyClick(Qt.Key_Tab)
            compare(focus_owner(), "SettingsCloseButton")

            // Shift+Tab runs the other way: before the close button comes the last control.
            const backward = []
            for (let i = 0; i < forward.length; ++i) {
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                backward.push(focus_owner())
            }
            compare(backward, forward.slice(1).reverse().concat(["SettingsCloseButton"]))
            verify(MainWindow.settings_open)
        }

        // Every page of the window in the states that change its controls: Tab from the close
        // button goes round every control back to it, and Shift+Tab goes round the same controls
        // in the opposite order. `through` names controls the round must pass.
        function test_shift_tab_retraces_tab_data() {
            return [
                { tag: "translation, Doubao, signed out", tab: 0, provider: 0, signed_in: false,
                  through: ["HostedServiceRow", "ServiceVoiceField"] },
                { tag: "translation, Doubao, signed in", tab: 0, provider: 0, signed_in: true,
                  through: ["ApiKeyButton", "ServiceVoiceField"] },
                { tag: "translation, Qwen, signed in", tab: 0, provider: 3, signed_in: true,
                  through: ["QwenWorkspaceInput", "ServiceVoiceField"] },
                { tag: "translation, OpenAI, signed in, English", tab: 0, provider: 2, signed_in: true, english: true,
                  through: ["ApiKeyButton"] },
                { tag: "audio devices", tab: 1, through: ["QwenVoiceRow", "DoubaoVoiceRow", "ManageQwenVoicesButton"] },
                { tag: "audio devices, both manage buttons", tab: 1, voice_windows: true,
                  through: ["CopyableIdRowButton", "QwenVoiceRow", "DoubaoVoiceRow", "ManageQwenVoicesButton",
                            "ManageDoubaoVoicesButton"] },
                { tag: "general", tab: 2, through: ["GeneralStartButton"] },
                { tag: "account, signed in", tab: 3, signed_in: true, through: ["SettingsRefreshButton"] },
                { tag: "billing, signed out", tab: 4, signed_in: false, through: ["SettingsTab4"] },
            ]
        }
        function test_shift_tab_retraces_tab(data) {
            MainWindow.signed_in = !!data.signed_in
            MainWindow.provider_index = data.provider || 0
            MainWindow.voice_windows_allowed = !!data.voice_windows
            MainWindow.english_ui = !!data.english
            open(data.tab)
            tryVerify(() => focus_owner() === "SettingsCloseButton", 1000, focus_owner())
            const start = window.activeFocusItem
            const forward = []
            for (let i = 0; i < 80 && (forward.length === 0 || window.activeFocusItem !== start); ++i) {
                keyClick(Qt.Key_Tab)
                forward.push(window.activeFocusItem)
            }
            compare(forward[forward.length - 1], start, "Tab comes back round to the close button")
            const names = forward.map(owner_of)
            for (const name of data.through)
                verify(names.indexOf(name) >= 0, name + " in " + names.join(", "))
            const backward = []
            for (let i = 0; i < forward.length; ++i) {
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                backward.push(window.activeFocusItem)
            }
            // Tab went c1 … cn, close; Shift+Tab from close goes cn … c1, close.
            const expected = forward.slice(0, -1).reverse().concat([start])
            compare(backward.map(owner_of), expected.map(owner_of))
            verify(backward.every((item, i) => item === expected[i]), "the very same controls")
            verify(MainWindow.settings_open)
        }

        function named_item(item) {
            while (item && (item.objectName === "" || item.objectName === "AppTextLabel"))
                item = item.parent
            return item ? item.objectName : ""
        }

        // The named control around `item`, as focus_owner names the focused one.
        function owner_of(item) {
            while (item && (item.objectName === "" || item.objectName === "AppButtonBody"
                            || item.objectName === "NavIconBackground" || item.objectName === "AnchoredSettingRowFocus"
                            || item.objectName === "InputFieldText" || item.objectName === "InputFieldBox"))
                item = item.parent
            while (item && item.objectName.startsWith("AnchoredSettingRow"))
                item = item.parent
            if (!item)
                return ""
            if (item.objectName === "FirstSegment" || item.objectName === "SecondSegment")
                return item.parent.objectName + "." + item.objectName
            return item.objectName
        }

        // Tab and Shift+Tab in a voice field's open list close it and go on as they would from
        // the field: to the control after it, or the one before it.
        function test_tab_from_an_open_voice_list_data() {
            return [
                { tag: "translation voice, Tab", tab: 0, provider: 0, field: "ServiceVoiceField", back: false },
                { tag: "translation voice, Shift+Tab", tab: 0, provider: 0, field: "ServiceVoiceField", back: true },
                { tag: "translation voice, Qwen, Shift+Tab", tab: 0, provider: 3, field: "ServiceVoiceField", back: true },
                { tag: "Qwen voice, Tab", tab: 1, field: "QwenVoiceRow", back: false },
                { tag: "Qwen voice, Shift+Tab", tab: 1, field: "QwenVoiceRow", back: true },
                { tag: "Doubao voice, Tab", tab: 1, field: "DoubaoVoiceRow", back: false },
                { tag: "Doubao voice, Shift+Tab", tab: 1, field: "DoubaoVoiceRow", back: true },
            ]
        }
        function test_tab_from_an_open_voice_list(data) {
            MainWindow.signed_in = true
            MainWindow.provider_index = data.provider || 0
            open(data.tab)
            tryVerify(() => find(data.field) !== null, 3000)
            const field = find(data.field)
            const press = () => {
                if (data.back)
                    keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                else
                    keyClick(Qt.Key_Tab)
            }
            // Where the key goes from the field itself.
            field.take_focus()
            press()
            const neighbour = window.activeFocusItem
            verify(neighbour && !field.has_focus)
            field.take_focus()
            keyClick(Qt.Key_Down)
            verify(Root.option_list.open)
            verify(!field.has_focus, "the list has the keys")
            press()
            verify(!Root.option_list.open)
            compare(owner_of(window.activeFocusItem), owner_of(neighbour))
            verify(window.activeFocusItem === neighbour)
            // The focus stays there once the window's focus rules have run.
            wait(0)
            verify(window.activeFocusItem === neighbour)
        }

        // ---- What a screen reader says of the window as it opens ----

        // A screen reader says a dialog that takes the focus by its name, then every text inside
        // it that names no control (Orca: shown labels of three words or more between spaces,
        // outside combo boxes and lists, that are neither the dialog's nor their parent's name),
        // and its description only where there are none. The window says its name and one short
        // description: none of its texts is such a label, on any tab, in either language.
        function test_the_window_is_read_by_its_name_and_description_data() {
            const rows = []
            for (const english of [false, true]) {
                for (let tab = 0; tab < 5; ++tab) {
                    for (const signed_in of [false, true])
                        rows.push({ tag: ["tab " + tab, english ? "English" : "Chinese", signed_in ? "signed in" : "signed out"].join(", "),
                                    tab: tab, english: english, signed_in: signed_in })
                }
            }
            rows.push({ tag: "Qwen, English", tab: 0, english: true, signed_in: true, provider: 3 })
            rows.push({ tag: "audio devices missing, translating, English", tab: 1, english: true, signed_in: true,
                        missing: true, translating: true })
            return rows
        }
        function test_the_window_is_read_by_its_name_and_description(data) {
            MainWindow.english_ui = data.english
            MainWindow.signed_in = data.signed_in
            MainWindow.provider_index = data.provider || 0
            MainWindow.virtual_devices_missing = !!data.missing
            MainWindow.virtual_mic_missing = !!data.missing
            MainWindow.translating = !!data.translating
            MainWindow.voice_windows_allowed = true
            const frame = open(data.tab)
            waitForRendering(frame)
            const dialog = Harness.accessible_nodes(frame)[0]
            compare(dialog.role, "dialog")
            compare(dialog.name, data.english ? "Settings" : "设置")
            compare(dialog.description, data.english ? "Settings for translation, audio devices, the app and your account"
                                                     : "翻译、音频设备、通用与账号的设置")
            const skipped = ["combo box", "list", "list item"]
            const read = Harness.accessible_tree(frame)
                .filter(node => node.role === "text" && node.shown && skipped.indexOf(node.parent_role) < 0
                        && node.name !== node.parent_name)
                .filter(node => node.name.trim().split(/\s+/).length >= 3 && dialog.name.indexOf(node.name) < 0)
                .map(node => node.name + " <" + named_item(node.item) + ">")
            compare(read, [], "read out with the window")
            MainWindow.translating = false
            MainWindow.english_ui = false
        }

        // ---- Tabs ----

        function test_tabs_switch_pages() {
            open(0)
            verify(find("TranslationServicePage") !== null)
            mouseClick(find("SettingsTab2"))
            compare(MainWindow.settings_tab, 2)
            verify(find("GeneralSettingsPage") !== null)
            verify(find("TranslationServicePage") === null)
            mouseClick(find("SettingsTab1"))
            verify(find("AudioDevicesPage") !== null)
            verify(find("GeneralSettingsPage") === null)
            compare(Harness.count("sync_account_billing"), 0)
        }

        function test_account_tabs_share_one_page() {
            open(3)
            const page = find("AccountPage")
            verify(page !== null)
            mouseClick(find("SettingsTab4"))
            compare(find("AccountPage"), page)
            mouseClick(find("SettingsTab0"))
            tryVerify(() => find("AccountPage") === null, 3000)
            mouseClick(find("SettingsTab3"))
            verify(find("AccountPage") !== null)
            verify(find("AccountPage") !== page)
            // Creating the page leaves the focus where it was.
            MainWindow.settings_open = false
            tryVerify(() => find("SettingsWindow") === null, 3000)
            open(3)
            tryVerify(() => focus_owner() === "SettingsCloseButton", 1000, focus_owner())
        }

        function test_account_tabs_sync_only_while_signed_in_data() {
            return [
                { tag: "signed out", signed_in: false, syncs: 0 },
                { tag: "signed in", signed_in: true, syncs: 1 },
            ]
        }
        function test_account_tabs_sync_only_while_signed_in(data) {
            MainWindow.signed_in = data.signed_in
            open(2)
            let writes = []
            Harness.probe = () => ({ tab: MainWindow.settings_tab, open: MainWindow.settings_open })
            mouseClick(find("SettingsTab3"))
            compare(MainWindow.settings_tab, 3)
            verify(MainWindow.settings_open)
            compare(Harness.count("sync_account_billing"), data.syncs)
            if (data.syncs > 0)
                compare(Harness.last("sync_account_billing").probe, { tab: 3, open: true })
            // Again on every activation, the selected tab included, by key and by the action too.
            mouseClick(find("SettingsTab3"))
            verify(Harness.accessible_press(findChild(find("SettingsTab4"), "NavIconBackground")))
            compare(MainWindow.settings_tab, 4)
            compare(Harness.count("sync_account_billing"), 3 * data.syncs)
            Harness.probe = undefined
        }

        function test_tab_accessibility() {
            open(0)
            // Page tabs, the open one selected, in a tab bar.
            const tab = i => Harness.accessible_nodes(findChild(find("SettingsTab" + i), "NavIconBackground"))[0]
            const node = tab(1)
            compare(node.role, "page tab")
            compare(node.name, "音频设备")
            compare([0, 1, 2, 3, 4].map(i => tab(i).selected), [true, false, false, false, false])
            compare(Harness.accessible_nodes(find("SettingsTabBar"))[0].role, "page tab list")
            verify(Harness.accessible_press(findChild(find("SettingsTab1"), "NavIconBackground")))
            compare(MainWindow.settings_tab, 1)
            compare([0, 1, 2, 3, 4].map(i => tab(i).selected), [false, true, false, false, false])
            compare(tab(1).checked, true)
        }

        function test_refresh_devices_by_key_once_per_press() {
            open(1)
            tryVerify(() => focus_owner() === "SettingsCloseButton", 1000, focus_owner())
            for (let i = 0; i < 6; ++i)
                keyClick(Qt.Key_Tab)
            compare(focus_owner(), "RefreshDevicesAction")
            keyClick(Qt.Key_Return)
            compare(Harness.count("refresh_audio_devices"), 1)
        }

        function test_every_opening_starts_anew() {
            open(2)
            tryVerify(() => find("SettingsCloseButton").focused, 1000)
            keyClick(Qt.Key_Tab)
            verify(find("SettingsTab0").focused)
            MainWindow.settings_open = false
            tryVerify(() => find("SettingsWindow") === null, 3000)
            open(2)
            // Anew: on its first control again, not where the last opening left it.
            tryVerify(() => focus_owner() === "SettingsCloseButton", 1000, focus_owner())
            compare(MainWindow.settings_tab, 2)
        }
    }
}
