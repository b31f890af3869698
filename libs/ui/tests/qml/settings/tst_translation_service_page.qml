import QtQuick
import QtTest
import Zorvel.Ui

// The translation-service settings page inside the real main window: its column by state, the
// scroll bar, the language rows in both modes, the service and key section, the voice and
// workspace fields with their focus moves.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "TranslationServicePage"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.startup_done = true
            window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.contentItem.width === window.width, 5000, "the window is ready")
        }

        function open_page(state) {
            state = state || {}
            MainWindow.signed_in = state.signed_in !== false
            MainWindow.managed_mode = !!state.managed
            MainWindow.provider_index = state.provider === undefined ? 3 : state.provider
            MainWindow.translating = !!state.translating
            MainWindow.voice_settings_message = state.message || ""
            MainWindow.english_ui = !!state.english
            MainWindow.settings_tab = 0
            MainWindow.settings_open = true
            tryVerify(() => page() !== null, 3000)
            waitForRendering(page())
            return page()
        }

        function find(name) { return findChild(window.contentItem, name) }
        function page() { return find("TranslationServicePage") }

        // Scrolls the page so that `item` shows, and lets the column settle.
        function reveal(item) {
            const view = page().view
            const y = item.mapToItem(view.contentItem, 0, 0).y
            view.contentY = Math.max(0, Math.min(y - 40, view.contentHeight - view.height))
            waitForRendering(page())
        }

        // Opens a language row's picker and waits for the column to make room for it.
        function open_picker(row) {
            mouseClick(findChild(row, "DropdownSettingRowBox"))
            waitForRendering(page())
            tryVerify(() => {
                const next = find("TheirLanguageRow")
                return row !== find("MyLanguageRow") || next.y >= row.y + row.height
            }, 3000)
            return findChild(row, "ServicePagePicker")
        }

        // The column's entries that take room, top to bottom, by name (a slot by its part).
        function column_entries() {
            const column = page().column
            const list = []
            for (let i = 0; i < column.children.length; ++i) {
                const child = column.children[i]
                if (!child.visible || child.height <= 0)
                    continue
                const item = "sourceComponent" in child ? child.item : child
                if (item)
                    list.push({ name: item.objectName, y: child.y, height: child.height })
            }
            list.sort((a, b) => a.y - b.y)
            return list
        }

        function focus_owner() {
            let item = window.activeFocusItem
            while (item && (item.objectName === "" || item.objectName === "AppButtonBody"
                            || item.objectName === "InputFieldBox" || item.objectName === "AnchoredSettingRowBox"
                            || item.objectName === "AnchoredSettingRowFocus" || item.objectName === "InputFieldText"))
                item = item.parent
            return item ? item.objectName : ""
        }

        // ---- Column ----

        function test_column_by_state_data() {
            const head = ["ServicePageLanguagesTitle", "MyLanguageRow", "TheirLanguageRow", "DirectionSentence",
                          "ServicePageServiceTitle", "HostedServiceRow"]
            const providers = ["ProviderChoiceRow0", "ProviderChoiceRow1", "ProviderChoiceRow2", "ProviderChoiceRow3"]
            return [
                { tag: "signed out, Doubao", signed_in: false, provider: 0,
                  rows: head.concat(["ApiKeyRow", "ServiceVoiceField", "KeyStorageNote"]) },
                { tag: "signed out, Qwen", signed_in: false, provider: 3,
                  rows: head.concat(["ApiKeyRow", "ServiceVoiceField", "KeyStorageNote"]) },
                { tag: "signed in, Gemini", provider: 1,
                  rows: head.concat(providers, ["ProviderSettingsHeader", "ApiKeyRow", "KeyStorageNote"]) },
                { tag: "signed in, Qwen", provider: 3,
                  rows: head.concat(providers, ["ProviderSettingsHeader", "ApiKeyRow", "QwenWorkspaceField",
                                                "ServiceVoiceField", "KeyStorageNote"]) },
                { tag: "signed in, Doubao, translating, message", provider: 0, translating: true,
                  message: "音色设置保存失败，请重试",
                  rows: head.concat(providers, ["ServiceSwitchLockedNote", "ProviderSettingsHeader", "ApiKeyRow",
                                                "ServiceVoiceField", "ServicePageNotice", "KeyStorageNote"]) },
            ]
        }
        function test_column_by_state(data) {
            open_page(data)
            const entries = column_entries()
            compare(entries.map(e => e.name), data.rows)
            // Stacked without gaps from the top.
            let y = 0
            for (const entry of entries) {
                compare(entry.y, y, entry.name)
                y += entry.height
            }
            compare(page().column_height, y + 24)
            const height = name => entries.find(e => e.name === name).height
            compare(height("ServicePageLanguagesTitle"), 31.5)
            compare(height("ServicePageServiceTitle"), 47.5)
            if (data.translating) {
                compare(height("ServiceSwitchLockedNote"), 22)
                MainWindow.english_ui = true
                compare(find("ServiceSwitchLockedNote").height, 22)
            }
            // Signed out the key row keeps its band but shows nothing.
            verify(height("ApiKeyRow") >= 55)
            compare(find("ApiKeyRowBody").visible, data.signed_in !== false)
        }

        function test_overflow_at_opening_and_by_sign_in() {
            // Signed out with Gemini the column fits; signing in adds the provider rows.
            open_page({ signed_in: false, provider: 1 })
            const frame = page()
            verify(!frame.content_overflows)
            verify(frame.scroll_host.page_bar === null)
            compare(find("HostedServiceRow").width, frame.width - 56)
            MainWindow.signed_in = true
            tryVerify(() => frame.content_overflows && frame.scroll_host.page_bar !== null, 3000)
            compare(find("HostedServiceRow").width, frame.width - 15 - 56)
            MainWindow.signed_in = false
            tryVerify(() => !frame.content_overflows && frame.scroll_host.page_bar === null, 3000)
            compare(find("HostedServiceRow").width, frame.width - 56)
        }

        function test_overflowing_page_is_narrow_from_the_start() {
            const frame = open_page({ provider: 3 })
            verify(frame.content_overflows)
            verify(frame.scroll_host.page_bar !== null)
            compare(find("HostedServiceRow").width, frame.width - 15 - 56)
        }

        // ---- Language rows ----

        function test_two_language_choices_data() {
            return [
                { tag: "I speak English", side: 0, entry: 1, start: 0, direction: 1, calls: 1 },
                { tag: "I speak Chinese again", side: 0, entry: 0, start: 0, direction: 0, calls: 0 },
                { tag: "they speak Chinese", side: 1, entry: 0, start: 0, direction: 1, calls: 1 },
                { tag: "they speak English", side: 1, entry: 1, start: 1, direction: 0, calls: 1 },
                { tag: "they speak English already", side: 1, entry: 1, start: 0, direction: 0, calls: 0 },
            ]
        }
        function test_two_language_choices(data) {
            MainWindow.direction_index = data.start
            open_page()
            const row = find(data.side === 0 ? "MyLanguageRow" : "TheirLanguageRow")
            const picker = open_picker(row)
            compare(Root.settings_open_menu, data.side)
            compare(picker.height, 82)
            compare(row.height, (row.closed_height - 1 - 38) / 2 + 38 + 6 + 82 + 13)
            mouseClick(findChild(picker, data.entry === 0 ? "ServicePagePickerFirstChoice" : "ServicePagePickerSecondChoice"))
            compare(Root.settings_open_menu, -1)
            compare(MainWindow.direction_index, data.direction)
            compare(Harness.count("direction_changed"), data.calls)
            if (data.calls)
                compare(Harness.last("direction_changed").args, [data.direction])
            const mine = findChild(find("MyLanguageRow"), "DropdownSettingRowValue").text
            compare(mine, data.direction === 0 ? "中文" : "English · 英语")
        }

        function test_listed_mode_uses_the_published_lists() {
            Harness.fill_meeting_languages(3)
            verify(MainWindow.meeting_languages_ready)
            open_page()
            const row = find("MyLanguageRow")
            const labels = MainWindow.meeting_language_labels
            compare(findChild(row, "DropdownSettingRowValue").text, labels.get(MainWindow.meeting_source_index))
            const picker = open_picker(row)
            verify(labels.count >= 8)
            compare(picker.height, 320)
            tryVerify(() => findChild(picker, "ServicePagePickerScrollHost").page_bar !== null, 3000)
            compare(findChild(picker, "ServicePagePickerScrollHost").x, 245)
            // An entry that is not allowed on this side ignores the click; an allowed one reports.
            const flags = MainWindow.meeting_source_choice_flags
            let allowed = -1
            let refused = -1
            for (let i = 0; i < Math.min(labels.count, 7); ++i) {
                if (flags.get(i) === true && allowed < 0)
                    allowed = i
                if (flags.get(i) !== true && refused < 0)
                    refused = i
            }
            verify(allowed >= 0)
            if (refused >= 0) {
                mouseClick(findChild(picker, "ServicePagePickerOption" + refused))
                compare(Harness.count("meeting_language_selected"), 0)
            }
            const direction = MainWindow.direction_index
            mouseClick(findChild(picker, "ServicePagePickerOption" + allowed))
            compare(Harness.last("meeting_language_selected").args, [0, allowed])
            compare(Root.settings_open_menu, -1)
            compare(MainWindow.direction_index, direction)
        }

        function test_list_panel_heights_data() {
            return [
                { tag: "one", n: 1, height: 48, bar: false },
                { tag: "seven", n: 7, height: 288, bar: false },
                { tag: "eight", n: 8, height: 320, bar: true },
            ]
        }
        function test_list_panel_heights(data) {
            const labels = []
            const flags = []
            for (let i = 0; i < data.n; ++i) {
                labels.push("语言 " + i)
                flags.push(true)
            }
            verify(Harness.write_rows("meeting_language_labels", labels))
            verify(Harness.write_rows("meeting_target_choice_flags", flags))
            MainWindow.meeting_languages_ready = true
            open_page()
            const picker = open_picker(find("TheirLanguageRow"))
            compare(picker.height, data.height)
            compare(findChild(picker, "ServicePagePickerOption0").y, 4)
            waitForRendering(picker)
            compare(findChild(picker, "ServicePagePickerScrollHost").page_bar !== null, data.bar)
            mouseClick(findChild(picker, "ServicePagePickerOption" + (data.n - 1)), 20, 20)
            if (!data.bar)
                compare(Harness.last("meeting_language_selected").args, [1, data.n - 1])
        }

        // A picker once built stays, hidden while closed: each opening shows its list as a new
        // one would (from the top, with the entry in force in view), wherever the list was left.
        function test_each_opening_shows_a_fresh_list_data() {
            return [
                { tag: "scrolled down by the wheel, an entry near the top in force", selected: 5, leave: "wheel" },
                { tag: "scrolled to the end, an entry far down in force", selected: 15, leave: "end" },
                { tag: "the highlight moved down by keys, then Escape", selected: 5, leave: "keys" },
            ]
        }
        function test_each_opening_shows_a_fresh_list(data) {
            const labels = []
            const flags = []
            for (let i = 0; i < 20; ++i) {
                labels.push("语言 " + i)
                flags.push(true)
            }
            verify(Harness.write_rows("meeting_language_labels", labels))
            verify(Harness.write_rows("meeting_target_choice_flags", flags))
            MainWindow.language_index = data.selected
            MainWindow.meeting_languages_ready = true
            open_page()
            const row = find("TheirLanguageRow")
            const picker = open_picker(row)
            const view = findChild(picker, "ServicePagePickerView")
            const fresh = view.contentY
            const entry_top = 4 + 40 * data.selected
            verify(entry_top >= fresh && entry_top + 40 <= fresh + view.height, "the entry in force shows")
            if (data.leave === "wheel") {
                mouseWheel(view, 100, 100, 0, -120)
                verify(view.contentY > fresh && view.contentY <= entry_top, "scrolled, the entry still in view")
            } else if (data.leave === "end") {
                for (let i = 0; i < 20 && view.contentY < view.contentHeight - view.height; ++i)
                    mouseWheel(view, 100, 100, 0, -120)
                compare(view.contentY, view.contentHeight - view.height)
            } else {
                for (let i = 0; i < 7; ++i)
                    keyClick(Qt.Key_Down)
                verify(view.contentY > fresh, "the highlight was followed down")
            }
            if (data.leave === "keys")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(findChild(row, "DropdownSettingRowBox"))
            verify(!row.picker_open)
            verify(open_picker(row) === picker, "the same picker, shown again")
            compare(view.contentY, fresh)
        }

        // The language rows by keyboard, as the window's pickers: the picker takes the keys as it
        // opens with the selected entry highlighted (the current one to a screen reader); Down and
        // Up move the highlight over the entries that can be chosen; Return chooses; the focus is
        // back on the box, which is read with its new value.
        function test_language_row_by_keyboard_data() {
            return [
                { tag: "fixed choices", listed: false },
                { tag: "language list", listed: true },
            ]
        }
        function test_language_row_by_keyboard(data) {
            MainWindow.direction_index = 0
            if (data.listed)
                Harness.fill_meeting_languages(3)
            open_page()
            const row = find("MyLanguageRow")
            const box = findChild(row, "DropdownSettingRowBox")
            const current = () => Harness.accessible_nodes(findChild(row, "ServicePagePicker"))
                .filter(node => node.focused).map(node => node.name)
            findChild(row, "DropdownSettingRowKeys").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(Root.settings_open_menu, 0)
            const selected = row.selected_index
            compare(row.highlight, selected)
            compare(current().length, 1)
            const selected_name = current()[0]
            // The entry alone speaks for the picker's keys: the settings window around them does
            // not claim the focus (a screen reader would read the whole window out first).
            const focused = Harness.accessible_tree(window).filter(node => node.shown && node.focused)
            compare(focused.map(node => node.name), [selected_name])
            if (data.listed)
                verify(selected_name.endsWith(" · 已选择"), selected_name)
            // Down: the next entry that can be chosen on this side.
            keyClick(Qt.Key_Down)
            let next = selected
            do {
                next = (next + 1) % row.entry_count
            } while (!row.choosable(next))
            compare(row.highlight, next)
            compare(current().length, 1)
            verify(current()[0] !== selected_name)
            keyClick(Qt.Key_Up)
            compare(row.highlight, selected)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(Root.settings_open_menu, -1)
            if (data.listed) {
                compare(Harness.last("meeting_language_selected").args, [0, next])
            } else {
                compare(MainWindow.direction_index, 1)
                compare(Harness.last("direction_changed").args, [1])
            }
            tryVerify(() => row.has_focus, 1000, "the focus is back on the box")
            const node = Harness.accessible_nodes(box)[0]
            compare(node.name, "我说 " + row.value_text)
        }

        // The picker holds the keys while open, also when the mouse opened it: the focus it gives
        // back after a pick by mouse shows no outline, after one by keyboard it does.
        function test_the_focus_given_back_shows_its_outline_only_after_keys_data() {
            return [
                { tag: "mouse", mouse: true },
                { tag: "keyboard", mouse: false },
            ]
        }
        function test_the_focus_given_back_shows_its_outline_only_after_keys(data) {
            Harness.fill_meeting_languages(3)
            open_page()
            const row = find("MyLanguageRow")
            const outline = findChild(row, "DropdownSettingRowFocusOutline")
            if (data.mouse) {
                const picker = open_picker(row)
                verify(!outline.visible)
                mouseClick(findChild(picker, "ServicePagePickerOption1"))
            } else {
                findChild(row, "DropdownSettingRowKeys").forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
                keyClick(Qt.Key_Return)
            }
            compare(Root.settings_open_menu, -1)
            tryVerify(() => row.has_focus, 1000)
            compare(outline.visible, !data.mouse)
        }

        // An open language picker is left by Tab and Shift+Tab as the box is: the picker closes,
        // nothing is chosen, and the focus goes on to the control after or before the box.
        function test_tab_leaves_an_open_language_picker_data() {
            return [
                { tag: "Tab from my language", row: "MyLanguageRow", key: Qt.Key_Tab, to: "TheirLanguageRow" },
                { tag: "Shift+Tab from their language", row: "TheirLanguageRow", key: Qt.Key_Backtab,
                  mods: Qt.ShiftModifier, to: "MyLanguageRow" },
            ]
        }
        function test_tab_leaves_an_open_language_picker(data) {
            Harness.fill_meeting_languages(3)
            open_page()
            const row = find(data.row)
            findChild(row, "DropdownSettingRowKeys").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            verify(row.picker_open)
            keyClick(Qt.Key_Down)
            Harness.clear()
            keyClick(data.key, data.mods || Qt.NoModifier)
            verify(!row.picker_open, "Tab closes the picker")
            compare(Root.settings_open_menu, -1)
            compare(Harness.names(), [], "nothing is chosen")
            tryVerify(() => find(data.to).has_focus, 1000, "the focus goes on to the box of " + data.to)
        }

        // The picker's keys go with the settings window: closed with a picker open, the window
        // gives the focus back to its own control that opened the settings.
        function test_closing_the_settings_with_a_picker_open_takes_its_keys_away() {
            Harness.fill_meeting_languages(3)
            MainWindow.signed_in = true
            tryVerify(() => find("SettingsEntry") !== null, 2000)
            find("SettingsEntry").forceActiveFocus(Qt.TabFocusReason)
            open_page()
            const row = find("MyLanguageRow")
            findChild(row, "DropdownSettingRowKeys").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            verify(row.picker_open)
            compare(window.activeFocusItem.objectName, "DropdownSettingRowPickerKeys")
            MainWindow.settings_open = false
            tryVerify(() => find("TranslationServicePage") === null, 2000)
            tryVerify(() => window.activeFocusItem !== null && window.activeFocusItem.objectName !== "DropdownSettingRowPickerKeys"
                      && inside_item(window.activeFocusItem, find("SettingsEntry")), 2000,
                      "the focus is back on the side bar's settings entry, not on " + window.activeFocusItem)
            const keys = []
            const walk = item => {
                if (item.objectName === "DropdownSettingRowPickerKeys")
                    keys.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(window.contentItem)
            compare(keys.length, 0, "the picker's keys are gone with the settings")
        }
        function inside_item(item, ancestor) {
            for (let up = item; up; up = up.parent) {
                if (up === ancestor)
                    return true
            }
            return false
        }

        // Space on the entry the picker opened on (the one in force) closes it without choosing it
        // again; on another entry it chooses that one, as Return does.
        function test_space_on_the_entry_in_force_closes_the_picker_data() {
            return [
                { tag: "fixed choices", listed: false },
                { tag: "language list", listed: true },
            ]
        }
        function test_space_on_the_entry_in_force_closes_the_picker(data) {
            MainWindow.direction_index = 0
            if (data.listed)
                Harness.fill_meeting_languages(3)
            open_page()
            const row = find("MyLanguageRow")
            findChild(row, "DropdownSettingRowKeys").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            verify(row.picker_open)
            Harness.clear()
            keyClick(Qt.Key_Space)
            verify(!row.picker_open, "Space closes the picker")
            compare(Harness.names(), [], "the language in force is not chosen again")
            tryVerify(() => row.has_focus, 1000, "the focus is back on the box")
            keyClick(Qt.Key_Space)
            verify(row.picker_open, "Space on the box opens it again")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Space)
            verify(!row.picker_open)
            compare(Harness.names(), data.listed ? ["meeting_language_selected"] : ["direction_changed"],
                    "Space on another entry chooses it")
        }

        // Entries this side may not choose are passed over.
        function test_the_highlight_passes_over_entries_that_cannot_be_chosen() {
            verify(Harness.write_rows("meeting_language_labels", ["中文", "English · 英语", "日本語 · 日语", "한국어 · 韩语"]))
            verify(Harness.write_rows("meeting_source_choice_flags", [true, false, false, true]))
            MainWindow.meeting_source_index = 0
            MainWindow.meeting_languages_ready = true
            open_page()
            const row = find("MyLanguageRow")
            findChild(row, "DropdownSettingRowKeys").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(row.highlight, 0)
            keyClick(Qt.Key_Down)
            compare(row.highlight, 3)
            keyClick(Qt.Key_Down)
            compare(row.highlight, 0, "round the list")
            keyClick(Qt.Key_Up)
            compare(row.highlight, 3)
        }

        function test_one_open_picker_and_escape() {
            open_page()
            // (A picker once built stays, hidden while closed.)
            const shown = name => {
                const picker = findChild(find(name), "ServicePagePicker")
                return picker !== null && picker.visible
            }
            mouseClick(findChild(find("MyLanguageRow"), "DropdownSettingRowBox"))
            verify(shown("MyLanguageRow"))
            mouseClick(findChild(find("TheirLanguageRow"), "DropdownSettingRowBox"))
            tryVerify(() => !shown("MyLanguageRow"), 3000)
            verify(shown("TheirLanguageRow"))
            mouseClick(findChild(find("TheirLanguageRow"), "DropdownSettingRowBox"))
            compare(Root.settings_open_menu, -1)
            mouseClick(findChild(find("TheirLanguageRow"), "DropdownSettingRowBox"))
            keyClick(Qt.Key_Escape)
            compare(Root.settings_open_menu, -1)
            verify(MainWindow.settings_open, "Escape closes the picker first")
        }

        function test_language_rows_locked_while_translating() {
            open_page({ translating: true })
            const row = find("MyLanguageRow")
            mouseClick(findChild(row, "DropdownSettingRowBox"))
            compare(Root.settings_open_menu, -1)
            verify(Harness.accessible_expand(findChild(row, "DropdownSettingRowBox")))
            compare(Root.settings_open_menu, -1)
            compare(String(findChild(row, "DropdownSettingRowValue").color), "#6b6b6b")
            const node = Harness.accessible_nodes(findChild(row, "DropdownSettingRowBox"))[0]
            compare(node.role, "combo box")
            // Named with its value: a screen reader reads no value of a combo box.
            compare(node.name, "我说 " + findChild(row, "DropdownSettingRowValue").text)
            compare(node.value, findChild(row, "DropdownSettingRowValue").text)
            compare([node.enabled, node.expandable, node.expanded], [false, true, false])
        }

        // A picker opened before the session began stays open (it is the page's); of its
        // entries only the two fixed choices still take a click.
        function test_open_picker_once_translating_data() {
            return [
                { tag: "fixed choices", listed: false, entry: "ServicePagePickerSecondChoice",
                  callback: "direction_changed", args: [1] },
                { tag: "language list", listed: true, entry: "ServicePagePickerOption0",
                  callback: "meeting_language_selected", args: null },
            ]
        }
        function test_open_picker_once_translating(data) {
            MainWindow.direction_index = 0
            if (data.listed) {
                verify(Harness.write_rows("meeting_language_labels", ["中文", "English · 英语", "日本語 · 日语"]))
                verify(Harness.write_rows("meeting_source_choice_flags", [true, true, true]))
                MainWindow.meeting_languages_ready = true
            }
            open_page()
            const row = find("MyLanguageRow")
            const picker = open_picker(row)
            MainWindow.translating = true
            verify(findChild(row, "ServicePagePicker") === picker)
            mouseClick(findChild(picker, data.entry))
            if (data.args) {
                compare(Harness.last(data.callback).args, data.args)
                compare(Root.settings_open_menu, -1)
            } else {
                compare(Harness.count(data.callback), 0)
                compare(Root.settings_open_menu, 0)
            }
            // The box itself stays locked.
            Root.settings_open_menu = -1
            mouseClick(findChild(row, "DropdownSettingRowBox"))
            compare(Root.settings_open_menu, -1)
        }

        // ---- Service and key ----

        function test_key_status_text_data() {
            return [
                { tag: "saved, English", status: "已保存到本机文件", flags: [false, false, false, false], english: true,
                  text: "Saved on this device", button: "Set key" },
                { tag: "this run only", status: "仅本次运行可用 · 保存失败", flags: [false, false, false, true],
                  text: "仅本次运行可用 · 保存失败", button: "更换密钥" },
                { tag: "flag set", status: "已配置密钥", flags: [false, false, false, true], text: "密钥已配置",
                  button: "更换密钥" },
                { tag: "flag set, English", status: "x", flags: [false, false, false, true], english: true,
                  text: "Key configured", button: "Replace key" },
                { tag: "no key, English", status: "x", flags: [true, true, true, false], english: true, text: "no key",
                  button: "Set key" },
                { tag: "empty flags", status: "", flags: [], text: "未配置密钥", button: "设置密钥" },
            ]
        }
        function test_key_status_text(data) {
            verify(Harness.write_rows("provider_options", data.flags))
            MainWindow.api_key_status_text = data.status
            open_page({ provider: 3, english: data.english })
            compare(findChild(find("ApiKeyRow"), "ApiKeyRowStatus").text, data.text)
            const button = find("ApiKeyButton")
            compare(button.text, data.button)
            compare(button.width, button.label_width + 26)
        }

        function test_key_button_prefills_the_workspace_data() {
            return [{ tag: "workspace", workspace: "ws-123" }, { tag: "empty", workspace: "" }]
        }
        function test_key_button_prefills_the_workspace(data) {
            MainWindow.workspace_id = data.workspace
            MainWindow.api_key_dialog_workspace = "stale"
            open_page({ provider: 0 })
            Harness.probe = () => MainWindow.api_key_dialog_workspace
            reveal(find("ApiKeyButton"))
            mouseClick(find("ApiKeyButton"))
            verify(MainWindow.api_key_dialog_open)
            compare(MainWindow.api_key_dialog_workspace, data.workspace)
            compare(Root.api_key_dialog.provider, 0)
            Harness.probe = undefined
            // Under the key dialog the button is hidden from assistive technology; closed, it is
            // a button again.
            compare(Harness.accessible_nodes(findChild(find("ApiKeyButton"), "AppButtonBody"))
                        .filter(n => n.role === "button").length, 0)
            MainWindow.api_key_dialog_open = false
            const node = Harness.accessible_nodes(findChild(find("ApiKeyButton"), "AppButtonBody"))[0]
            compare(node.role, "button")
        }

        function test_hosted_row_data() {
            return [
                { tag: "idle", calls: 1 },
                { tag: "translating", translating: true, calls: 0 },
                { tag: "venue session", venue: true, calls: 0 },
            ]
        }
        function test_hosted_row(data) {
            open_page({ provider: 1, translating: data.translating })
            MainWindow.venue_active = !!data.venue
            const row = find("HostedServiceRow")
            mouseClick(row, 40, 10)
            Harness.accessible_press(row)
            compare(Harness.count("service_mode_selected"), 2 * data.calls)
            if (data.calls)
                compare(Harness.last("service_mode_selected").args, [true])
            const node = Harness.accessible_nodes(row)[0]
            compare(node.role, "radio button")
            compare(node.checked, false)
            // The element with the radio role is disabled exactly while the choice is.
            compare(node.enabled, data.calls > 0)
            compare(node.actions, ["Press"])
            MainWindow.managed_mode = true
            compare(Harness.accessible_nodes(row)[0].checked, true)
            verify(findChild(row, "ServicePageSelectedMarker") !== null)
            MainWindow.venue_active = false
        }

        function test_key_storage_note_by_platform() {
            open_page()
            const text = () => findChild(find("KeyStorageNote"), "KeyStorageNoteText").text
            compare(text(), "在此保存的密钥经 AES-256-GCM 加密并绑定当前用户，不会写入 settings.toml。")
            MainWindow.is_windows = true
            compare(text(), "在此保存的密钥由 Windows DPAPI 加密，不会写入 settings.toml。")
            MainWindow.english_ui = true
            compare(text(), "Keys saved here are encrypted with Windows DPAPI, never written to settings.toml.")
        }

        // ---- Voice and workspace ----

        function test_voice_value_and_caption_data() {
            return [
                { tag: "Qwen system voice", provider: 3, index: 1, clone: false, value: "系统音色 · Serena · 温柔",
                  caption: "切换后请重新开始翻译；两路译声使用同一音色" },
                { tag: "Qwen unavailable", provider: 3, index: -1, clone: true, value: "已保存的音色不可用，请重新选择",
                  caption: "按每路输入实时克隆说话人音色，无需预先创建" },
                { tag: "Doubao clone", provider: 0, index: 0, clone: true, value: "实时克隆输入声音",
                  caption: "按每路输入实时克隆说话人音色，无需预先创建" },
                { tag: "Doubao out of range", provider: 0, index: 9, clone: false, value: "",
                  caption: "切换后请重新开始翻译；两路译声使用同一音色" },
            ]
        }
        function test_voice_value_and_caption(data) {
            MainWindow.qwen_voice_index = data.index
            MainWindow.doubao_voice_index = data.index
            MainWindow.qwen_voice_is_preset = data.clone
            MainWindow.doubao_voice_is_preset = data.clone
            open_page({ provider: data.provider })
            const field = find("ServiceVoiceField")
            compare(field.value_text, data.value)
            compare(field.caption, data.caption)
        }

        function test_voice_field_opens_the_list_in_mode_0() {
            open_page({ provider: 3 })
            const field = find("ServiceVoiceField")
            Root.option_list.mode = 2
            const box = findChild(field, "AnchoredSettingRowBox")
            reveal(field)
            mouseClick(box)
            verify(Root.option_list.open)
            compare(Root.option_list.mode, 0)
            verify(Root.option_list.in_settings)
            const p = box.mapToItem(null, 0, 0)
            compare(Root.option_list.anchor_mode0, Qt.rect(p.x, p.y, 260, 38))
            mouseClick(box)
            verify(!Root.option_list.open)
            // The anchor follows scrolling.
            page().view.contentY = page().view.contentY - 60
            const q = box.mapToItem(null, 0, 0)
            compare(Root.option_list.anchor_mode0.y, q.y)
            verify(q.y !== p.y)
            MainWindow.translating = true
            mouseClick(box)
            verify(!Root.option_list.open)
        }

        // Tab and Shift+Tab go from the voice field to the page's next and previous controls,
        // whichever service and sign-in state shape the page.
        function test_voice_field_tab_moves_data() {
            return [
                { tag: "Tab", back: false, provider: 3, focus: "SettingsCloseButton" },
                { tag: "Shift+Tab, Doubao", back: true, provider: 0, focus: "ApiKeyButton" },
                { tag: "Shift+Tab, Qwen", back: true, provider: 3, focus: "QwenWorkspaceInput" },
                { tag: "Shift+Tab, signed out", back: true, provider: 0, signed_in: false, focus: "HostedServiceRow" },
            ]
        }
        function test_voice_field_tab_moves(data) {
            open_page({ provider: data.provider, signed_in: data.signed_in })
            const field = find("ServiceVoiceField")
            field.take_focus()
            keyClick(data.back ? Qt.Key_Backtab : Qt.Key_Tab, data.back ? Qt.ShiftModifier : Qt.NoModifier)
            compare(focus_owner(), data.focus)
            verify(!field.has_focus)
            verify(!Root.option_list.open)
        }

        // The voice field by keyboard over the settings window: Down opens its list with the voice
        // in use highlighted, which a screen reader finds as the focused row of the list over the
        // window; Down moves the highlight; Return chooses; the field is read with the new value.
        function test_voice_field_by_keyboard() {
            verify(Harness.write_rows("qwen_voice_labels", ["系统音色 · Cherry", "系统音色 · Serena", "系统音色 · Ethan"]))
            MainWindow.qwen_voice_index = 1
            open_page({ provider: 3 })
            const field = find("ServiceVoiceField")
            reveal(field)
            field.take_focus()
            tryVerify(() => field.has_focus, 1000)
            const focused_rows = () => Harness.accessible_tree(window)
                .filter(node => node.role === "list item" && node.shown && node.focused).map(node => node.name)
            keyClick(Qt.Key_Down)
            verify(Root.option_list.open)
            tryVerify(() => find("OptionListPopup") !== null, 1000)
            compare(focused_rows(), ["系统音色 · Serena · 已选择"])
            keyClick(Qt.Key_Down)
            compare(focused_rows(), ["系统音色 · Ethan"])
            keyClick(Qt.Key_Return)
            verify(!Root.option_list.open)
            compare(MainWindow.qwen_voice_index, 2)
            tryVerify(() => field.has_focus, 3000)
            compare(Harness.accessible_nodes(findChild(field, "AnchoredSettingRowBox"))[0].name, "翻译音色 系统音色 · Ethan")
        }

        function test_focus_returns_to_the_field_after_a_pick() {
            open_page({ provider: 3 })
            const field = find("ServiceVoiceField")
            reveal(field)
            mouseClick(findChild(field, "AnchoredSettingRowBox"))
            verify(Root.option_list.open)
            tryVerify(() => find("OptionListPopup") !== null, 3000)
            Root.option_list.choose_row(2)
            verify(!Root.option_list.open)
            compare(MainWindow.qwen_voice_index, 2)
            tryVerify(() => field.has_focus, 3000)
        }

        function test_workspace_is_checked_and_saved_on_return_only() {
            MainWindow.workspace_id = ""
            MainWindow.workspace_mode = 0
            open_page({ provider: 3 })
            const input = find("QwenWorkspaceInput")
            const row = find("QwenWorkspaceField")
            // A scripted handler: a Beijing API URL is reduced to its workspace ID; anything
            // without "ws" is refused.
            Harness.probe = () => {
                const text = MainWindow.workspace_id
                const match = /workspaces\/([a-z0-9-]+)/.exec(text)
                if (match) {
                    MainWindow.workspace_id = match[1]
                    MainWindow.workspace_mode = 0
                } else if (text === "" || text.startsWith("ws")) {
                    MainWindow.workspace_mode = 0
                } else {
                    MainWindow.workspace_mode = 1
                }
                return text
            }
            const plain = row.height
            input.focus_input()
            // Keys only update workspace_id: an unfinished ID is neither checked nor saved, so no
            // message flashes and the row keeps its height.
            for (const key of "llm-a")
                keyClick(key)
            compare(MainWindow.workspace_id, "llm-a")
            compare(Harness.count("workspace_id_entered"), 0)
            compare(input.error_text, "")
            compare(row.height, plain)

            // Return hands over what the input holds.
            verify(Harness.accessible_set_value(input.text_area, "https://dashscope.aliyuncs.com/api/v1/workspaces/ws-42/apps"))
            compare(Harness.count("workspace_id_entered"), 0)
            keyClick(Qt.Key_Return)
            compare(Harness.count("workspace_id_entered"), 1)
            compare(input.text, "ws-42")
            compare(input.error_text, "")

            verify(Harness.accessible_set_value(input.text_area, "nonsense"))
            compare(input.error_text, "")
            keyClick(Qt.Key_Return)
            compare(Harness.last("workspace_id_entered").args, ["nonsense"])
            compare(input.error_text, "业务空间 ID 或北京 API URL 无效")
            compare(input.text, "nonsense")
            compare(input.height, 58)
            const hint = findChild(row, "QwenWorkspaceHint")
            compare(row.height, Math.max(58, hint.implicitHeight + 23) + 25)
            verify(row.height > plain)

            // Leaving the input without Return hands nothing over, though workspace_id holds the
            // typed text.
            verify(Harness.accessible_set_value(input.text_area, "ws-7"))
            keyClick(Qt.Key_Tab)
            tryVerify(() => !input.has_focus, 3000)
            compare(Harness.count("workspace_id_entered"), 2)
            compare(MainWindow.workspace_id, "ws-7")
            Harness.probe = undefined
        }
    }
}
