import QtQuick
import QtTest
import Zorvel.Ui
import "../clipping.js" as Clipping

// The audio-devices settings page inside the real main window: its parts by platform and state,
// the device selectors, the copy rows, the voice fields with their focus chain, the manage
// buttons and the save notice.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        id: test_case
        name: "AudioDevicesPage"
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
            MainWindow.is_windows = !!state.windows
            MainWindow.startup_flag = !!state.startup_flag
            // Both devices missing, or the one named.
            MainWindow.virtual_mic_missing = !!state.missing && state.missing !== "bus"
            MainWindow.meeting_bus_missing = !!state.missing && state.missing !== "mic"
            MainWindow.virtual_devices_missing = !!state.missing
            MainWindow.sound_server_reachable = !state.server_down
            MainWindow.translating = !!state.translating
            MainWindow.voice_settings_message = state.message || ""
            MainWindow.voice_windows_allowed = !!state.voice_windows
            MainWindow.english_ui = !!state.english
            MainWindow.settings_tab = 1
            MainWindow.settings_open = true
            tryVerify(() => page() !== null, 3000)
            waitForRendering(page())
            return page()
        }

        function find(name) { return findChild(window.contentItem, name) }
        function page() { return find("AudioDevicesPage") }

        // Scrolls the page so that `item` shows, and lets the column settle; returns the item.
        function reveal(item) {
            const view = page().view
            const y = item.mapToItem(view.contentItem, 0, 0).y
            view.contentY = Math.max(0, Math.min(y - 40, view.contentHeight - view.height))
            waitForRendering(page())
            return item
        }

        function column_entries() {
            const list = []
            const column = page().column
            for (let i = 0; i < column.children.length; ++i) {
                const child = column.children[i]
                if (!child.visible || child.height <= 0)
                    continue
                const item = "sourceComponent" in child ? child.item : child
                if (item)
                    list.push({ name: item.objectName, y: child.y })
            }
            list.sort((a, b) => a.y - b.y)
            return list.map(e => e.name)
        }

        function focus_owner() {
            let item = window.activeFocusItem
            while (item && (item.objectName === "" || item.objectName === "AppButtonBody"
                            || item.objectName === "AnchoredSettingRowBox" || item.objectName === "AnchoredSettingRowFocus"))
                item = item.parent
            return item ? item.objectName : ""
        }

        // ---- Parts ----

        function test_parts_by_state_data() {
            const speak = ["SpeakSectionTitle", "MicrophoneSelect", "ListenSectionTitle", "SpeakerSelect"]
            const meeting = ["MeetingAppSectionTitle", "MeetingMicrophoneRow", "MeetingSpeakerRow", "VoiceSectionTitle",
                             "VoiceSectionNote", "VoiceChoiceCard", "VoiceManageRow"]
            return [
                { tag: "Linux, ready", parts: speak.concat(["OtherSideSourceSelector", "VirtualDevicesSectionTitle",
                    "VirtualMicCableCard", "MeetingBusCableCard"], meeting), status: "已就绪" },
                { tag: "Linux, missing", missing: true, parts: speak.concat(["OtherSideSourceSelector",
                    "VirtualDevicesSectionTitle", "VirtualMicCableCard", "MeetingBusCableCard",
                    "InstallVirtualDevicesRow"], meeting), status: "未创建" },
                { tag: "Linux, missing, English", missing: true, english: true, parts: speak.concat([
                    "OtherSideSourceSelector", "VirtualDevicesSectionTitle", "VirtualMicCableCard",
                    "MeetingBusCableCard", "InstallVirtualDevicesRow"], meeting), status: "Not created",
                    button: "Create virtual devices", width: 182 },
                // The sound server is gone: the cards say so, and creating is not offered.
                { tag: "Linux, sound server gone", missing: true, server_down: true, parts: speak.concat([
                    "OtherSideSourceSelector", "VirtualDevicesSectionTitle", "VirtualMicCableCard",
                    "MeetingBusCableCard"], meeting), status: "系统声音服务无法连接" },
                { tag: "Linux, sound server gone, English", missing: true, server_down: true, english: true,
                  parts: speak.concat(["OtherSideSourceSelector", "VirtualDevicesSectionTitle", "VirtualMicCableCard",
                    "MeetingBusCableCard"], meeting), status: "System sound server not reachable" },
                { tag: "Windows, missing", windows: true, missing: true, parts: speak.concat([
                    "OtherSideSourceSelector", "VirtualDevicesSectionTitle", "CablePairCard", "CableEndpointHint"],
                    meeting), status: "未配置" },
                { tag: "fixed route, translating", startup_flag: true, translating: true, parts: speak.concat([
                    "FixedMeetingRouteCard", "VirtualDevicesSectionTitle", "VirtualMicCableCard",
                    "MeetingBusCableCard"], meeting, ["VoiceSettingsSaveError"]), status: "已就绪" },
                { tag: "message, Doubao button", message: "音色设置保存失败，请重试", voice_windows: true,
                  parts: speak.concat(["OtherSideSourceSelector", "VirtualDevicesSectionTitle", "VirtualMicCableCard",
                    "MeetingBusCableCard"], meeting, ["VoiceSettingsSaveError"]), status: "已就绪" },
            ]
        }
        function test_parts_by_state(data) {
            open_page(data)
            compare(column_entries(), data.parts)
            const card = find(data.windows ? "CablePairCard" : "VirtualMicCableCard")
            compare(findChild(card, "VirtualCableCardStatus").text, data.status)
            if (data.button) {
                const button = find("InstallVirtualDevicesButton")
                compare(button.text, data.button)
                compare(button.width, data.width)
            }
            compare(find("ManageDoubaoVoicesButton") !== null, !!data.voice_windows)
        }

        function test_devices_created_while_open() {
            open_page({ missing: true })
            const mic = find("VirtualMicCableCard")
            verify(find("InstallVirtualDevicesButton") !== null)
            verify(!find("MeetingMicrophoneRow").copy_available)
            mouseClick(reveal(find("InstallVirtualDevicesButton")))
            verify(Root.install_dialog_open)
            Root.install_dialog_open = false
            MainWindow.virtual_mic_missing = false
            MainWindow.meeting_bus_missing = false
            MainWindow.virtual_devices_missing = false
            compare(findChild(mic, "VirtualCableCardStatus").text, "已就绪")
            tryVerify(() => find("InstallVirtualDevicesButton") === null, 3000)
            verify(find("MeetingMicrophoneRow").copy_available)
            verify(findChild(find("MeetingMicrophoneRow"), "CopyableIdRowButton").visible)
        }

        // One device gone: its card alone reads "not created", the other keeps its green badge,
        // and the way to create the devices is offered.
        function test_each_card_follows_its_own_device_data() {
            return [
                { tag: "meeting bus gone", missing: "bus", mic: "已就绪", bus: "未创建" },
                { tag: "virtual microphone gone", missing: "mic", mic: "未创建", bus: "已就绪" },
                { tag: "meeting bus gone, English", missing: "bus", english: true, mic: "Ready", bus: "Not created" },
            ]
        }
        function test_each_card_follows_its_own_device(data) {
            open_page({ missing: data.missing, english: data.english })
            for (const [name, status] of [["VirtualMicCableCard", data.mic], ["MeetingBusCableCard", data.bus]]) {
                const card = find(name)
                compare(findChild(card, "VirtualCableCardStatus").text, status, name)
                compare(card.ready, status === "已就绪" || status === "Ready", name)
            }
            verify(find("InstallVirtualDevicesButton") !== null)
        }

        // A device comes back while the page is open, scrolled to its card: at once the screen
        // shows what the page opened afresh shows, its card reading "已就绪" (the way to create the
        // devices leaves the page in the same moment).
        function test_device_back_drawn_at_once_data() {
            return [
                { tag: "meeting bus", missing: "bus", card: "MeetingBusCableCard" },
                { tag: "virtual microphone", missing: "mic", card: "VirtualMicCableCard" },
            ]
        }
        function test_device_back_drawn_at_once(data) {
            open_page({ missing: data.missing })
            const card = reveal(find(data.card))
            verify(page().view.contentY > 0, "the page is scrolled")
            const area = card.mapToItem(null, 0, 0, card.width, card.height)
            const missing = Clipping.pixels(test_case, window, area)
            MainWindow.virtual_mic_missing = false
            MainWindow.meeting_bus_missing = false
            MainWindow.virtual_devices_missing = false
            compare(findChild(card, "VirtualCableCardStatus").text, "已就绪")
            waitForRendering(window.contentItem)
            const shown = Clipping.pixels(test_case, window, area)
            const content_y = page().view.contentY
            MainWindow.settings_open = false
            tryVerify(() => page() === null, 3000)
            open_page().view.contentY = content_y
            waitForRendering(window.contentItem)
            const afresh = Clipping.pixels(test_case, window, area)
            verify(afresh.some((pixel, i) => pixel !== missing[i]), "the card looks different once its device is back")
            compare(shown.filter((pixel, i) => pixel !== afresh[i]).length, 0, "pixels unlike the page opened afresh")
        }

        function test_page_bar_and_reserve() {
            const frame = open_page()
            verify(frame.content_overflows, "the page is taller than the settings window")
            tryVerify(() => frame.scroll_host.page_bar !== null, 3000)
            compare(find("SpeakerSelect").width, frame.width - 15 - 56)
        }

        // Rows scrolled out of the page draw nothing beyond its edge, their line icons (the copy
        // glyph, the select box's chevron) included: the window looks the same without them.
        function test_rows_outside_the_view_draw_nothing_there_data() {
            return [
                { tag: "below the page", name: "MeetingSpeakerRow", scrolled: false },
                { tag: "above the page", name: "MicrophoneSelect", scrolled: true },
            ]
        }
        function test_rows_outside_the_view_draw_nothing_there(data) {
            const view = open_page().view
            const item = find(data.name)
            // Scrolled: the row's last 10 px still show at the top of the view.
            if (data.scrolled)
                view.contentY = item.mapToItem(view.contentItem, 0, 0).y + item.height - 10
            waitForRendering(window.contentItem)
            const area = Clipping.outside_part(item, view, window)
            verify(area.height >= 20, "a good part of the row lies outside the view")
            const shown = Clipping.pixels(test_case, window, area)
            item.visible = false
            waitForRendering(window.contentItem)
            const hidden = Clipping.pixels(test_case, window, area)
            compare(shown.filter((pixel, i) => pixel !== hidden[i]).length, 0, "pixels drawn outside the view")
        }

        // ---- Device selectors ----

        function test_selectors_open_the_select_dialog_data() {
            return [
                { tag: "microphone", name: "MicrophoneSelect", input: true, output: false },
                { tag: "speakers", name: "SpeakerSelect", input: false, output: true },
                { tag: "other side", name: "OtherSideSourceSelector", input: false, output: false },
                { tag: "other side while translating, dialog open", name: "OtherSideSourceSelector", input: false,
                  output: false, translating: true, already_open: true },
            ]
        }
        function test_selectors_open_the_select_dialog(data) {
            open_page({ translating: data.translating })
            if (data.already_open) {
                // The microphone's select dialog is up, highlighting its second row.
                verify(Harness.write_rows("source_options", ["无", "Meeting bus", "Line in"]))
                MainWindow.source_index = 2
                Root.device_dialog.input = true
                Root.device_dialog.kind_set = false
                Root.device_dialog.open = true
                Root.device_dialog.highlight = 1
                tryVerify(() => find("DeviceSelectDialog") !== null, 3000)
            }
            Harness.probe = () => ({ input: Root.device_dialog.input, output: Root.device_dialog.output,
                                     list: Root.device_dialog.kind_set, open: Root.device_dialog.open })
            const box = findChild(find(data.name), "LabeledValueSelectBox")
            // The open dialog's scrim and card lie over the page, so the pointer cannot reach the
            // selector, and assistive technology no longer sees it: the dialog stays as it is.
            if (data.already_open) {
                verify(!Harness.accessible_press(box), "the selector under the dialog is hidden")
                compare(Harness.count("refresh_audio_devices"), 0)
                verify(Root.device_dialog.input, "the microphone's dialog is not re-targeted")
                Harness.probe = undefined
                return
            }
            mouseClick(box)
            compare(Harness.count("refresh_audio_devices"), 1)
            const at_call = Harness.last("refresh_audio_devices").probe
            compare(at_call.input, data.input)
            compare(at_call.output, data.output)
            compare(at_call.list, false)
            compare(at_call.open, false)
            verify(Root.device_dialog.open)
            tryVerify(() => find("DeviceSelectDialog") !== null, 3000)
            Harness.probe = undefined
        }

        function test_selector_values_follow_the_models() {
            verify(Harness.write_rows("mic_options", ["关闭", "USB Mic", "Headset"]))
            verify(Harness.write_rows("speaker_options", ["系统默认", "Speakers"]))
            MainWindow.mic_index = 2
            MainWindow.speaker_index = 5
            open_page()
            compare(find("MicrophoneSelect").value, "Headset")
            compare(find("SpeakerSelect").value, "")
            MainWindow.mic_index = -1
            compare(find("MicrophoneSelect").value, "")
            MainWindow.speaker_index = 1
            compare(find("SpeakerSelect").value, "Speakers")
        }

        function test_meter_active_only_while_translating_with_a_microphone_data() {
            return [
                { tag: "idle", translating: false, mic: 1, active: false },
                { tag: "translating", translating: true, mic: 1, active: true },
                { tag: "translating, microphone off", translating: true, mic: 0, active: false },
            ]
        }
        function test_meter_active_only_while_translating_with_a_microphone(data) {
            MainWindow.mic_index = data.mic
            MainWindow.mic_level = 0.5
            open_page({ translating: data.translating })
            compare(findChild(find("MicrophoneSelect"), "SettingsLevelMeter").active, data.active)
            compare(find("MicrophoneSelect").meter_level, 0.5)
        }

        // ---- Copy rows ----

        function test_copy_uses_the_current_text() {
            open_page()
            const row = find("MeetingMicrophoneRow")
            MainWindow.virtual_mic_endpoint_text = "zorvel_mic.monitor"
            mouseClick(reveal(findChild(row, "CopyableIdRowButton")))
            compare(Harness.last("copy_text").args, ["zorvel_mic.monitor"])
            mouseClick(reveal(findChild(find("MeetingSpeakerRow"), "CopyableIdRowButton")))
            compare(Harness.last("copy_text").args, ["ZorvelMeetingBus"])
            compare(row.height, 55)
            compare(find("MeetingSpeakerRow").height, 54)
        }

        // The two copy buttons look alike; their names say what each copies.
        function test_copy_button_width_in_both_languages_data() {
            return [{ tag: "Chinese", english: false, text: "复制" }, { tag: "English", english: true, text: "Copy" }]
        }
        function test_copy_button_width_in_both_languages(data) {
            open_page({ english: data.english })
            for (const [row, copied] of [["MeetingMicrophoneRow", "ZorvelVirtualMic"], ["MeetingSpeakerRow", "ZorvelMeetingBus"]]) {
                const button = findChild(find(row), "CopyableIdRowButton")
                compare(button.text, data.text)
                compare(button.width, button.label_width + 50)
                compare(button.height, 30)
                const node = Harness.accessible_nodes(findChild(button, "AppButtonBody"))[0]
                compare(node.role, "button")
                compare(node.name, data.text + " " + copied)
            }
        }

        function test_copy_rule_data() {
            return [
                { tag: "ready", missing: false, startup: true, copy: true },
                { tag: "missing after start-up", missing: true, startup: true, copy: false },
                { tag: "missing before start-up", missing: true, startup: false, copy: true },
            ]
        }
        function test_copy_rule(data) {
            MainWindow.startup_done = data.startup
            open_page({ missing: data.missing })
            const row = find("MeetingSpeakerRow")
            compare(findChild(row, "CopyableIdRowButton").visible, data.copy)
            const value = findChild(row, "CopyableIdRowValue")
            compare(value.x + value.width, data.copy ? row.width - row.button_width - 16 : row.width)
        }

        // ---- Voices and focus ----

        function test_voice_values_and_captions() {
            MainWindow.qwen_voice_index = -1
            MainWindow.doubao_voice_index = 1
            MainWindow.qwen_voice_is_preset = true
            MainWindow.doubao_voice_is_preset = false
            open_page()
            const card = find("VoiceChoiceCard")
            compare(card.qwen_row.value_text, "已保存的音色不可用，请重新选择")
            compare(card.doubao_row.value_text, "系统音色 · VV · 女声")
            compare(card.qwen_row.caption, "按每路输入实时克隆说话人音色，无需预先创建")
            compare(card.doubao_row.caption, "固定音色用于中文或英语译声；两路译声使用同一音色")
            MainWindow.doubao_voice_index = 9
            compare(card.doubao_row.value_text, "")
            MainWindow.english_ui = true
            compare(card.qwen_row.value_text, "The saved voice is unavailable; choose another voice")
            compare(card.height, card.qwen_row.height + card.doubao_row.height)
        }

        function test_voice_fields_toggle_and_retarget_the_list() {
            open_page()
            const card = find("VoiceChoiceCard")
            const qwen_box = findChild(card.qwen_row, "AnchoredSettingRowBox")
            const doubao_box = findChild(card.doubao_row, "AnchoredSettingRowBox")
            reveal(card)
            mouseClick(qwen_box)
            verify(Root.option_list.open)
            compare(Root.option_list.mode, 1)
            const p = qwen_box.mapToItem(null, 0, 0)
            compare(Root.option_list.anchor_mode1, Qt.rect(p.x, p.y, 260, 38))
            verify(card.qwen_row.list_open && !card.doubao_row.list_open)
            mouseClick(doubao_box)
            compare(Root.option_list.mode, 2)
            verify(!Root.option_list.open, "the other field retargets and closes the list")
            mouseClick(doubao_box)
            verify(Root.option_list.open)
            verify(card.doubao_row.list_open && !card.qwen_row.list_open)
            mouseClick(doubao_box)
            verify(!Root.option_list.open)
            MainWindow.translating = true
            mouseClick(qwen_box)
            verify(!Root.option_list.open)
        }

        // The two voice fields by keyboard over the settings window: Down opens the field's list
        // with the voice in use highlighted, which a screen reader finds as the focused row of the
        // list shown over the window; Down moves the highlight; Return chooses; each field is read
        // with its value.
        function test_voice_fields_by_keyboard_data() {
            return [
                { tag: "千问音色", row: "qwen_row", labels: "qwen_voice_labels", index: "qwen_voice_index",
                  voices: ["系统音色 · Cherry", "系统音色 · Serena", "系统音色 · Ethan"] },
                { tag: "豆包音色", row: "doubao_row", labels: "doubao_voice_labels", index: "doubao_voice_index",
                  voices: ["系统音色 · VV · 女声", "系统音色 · 云舟 · 男声", "实时克隆输入声音"] },
            ]
        }
        function test_voice_fields_by_keyboard(data) {
            verify(Harness.write_rows(data.labels, data.voices))
            MainWindow[data.index] = 0
            open_page()
            const field = reveal(find("VoiceChoiceCard"))[data.row]
            const box = findChild(field, "AnchoredSettingRowBox")
            compare(Harness.accessible_nodes(box)[0].name, field.label + " " + data.voices[0])
            field.take_focus()
            tryVerify(() => field.has_focus, 1000)
            const focused_rows = () => Harness.accessible_tree(window)
                .filter(node => node.role === "list item" && node.shown && node.focused).map(node => node.name)
            keyClick(Qt.Key_Down)
            verify(Root.option_list.open)
            tryVerify(() => find("OptionListPopup") !== null, 1000)
            compare(focused_rows(), [data.voices[0] + " · 已选择"])
            keyClick(Qt.Key_Down)
            compare(focused_rows(), [data.voices[1]])
            keyClick(Qt.Key_Return)
            verify(!Root.option_list.open)
            compare(MainWindow[data.index], 1)
            tryVerify(() => field.has_focus, 3000)
            compare(Harness.accessible_nodes(box)[0].name, field.label + " " + data.voices[1])
        }

        // Scrolled out of the page's view, the other field is no target: a click where its box
        // would be only closes the list.
        function test_a_hidden_voice_field_does_not_retarget() {
            open_page()
            const card = reveal(find("VoiceChoiceCard"))
            mouseClick(findChild(card.qwen_row, "AnchoredSettingRowBox"))
            verify(Root.option_list.open)
            verify(Root.option_list.switch_rect.height > 0, "the Doubao field shows")
            page().view.contentY = 0
            const top = page().mapToItem(null, 0, 0).y
            tryVerify(() => Root.option_list.anchor_mode2.y >= top + page().height, 3000, "the Doubao field is below the view")
            compare(Root.option_list.switch_rect.height, 0)
            const box = Root.option_list.anchor_mode2
            if (box.y + 19 < window.height)
                mouseClick(window.contentItem, box.x + 130, box.y + 19)
            else
                Root.option_list.open = false
            verify(!Root.option_list.open)
            compare(Root.option_list.mode, 1)
        }

        function test_focus_returns_to_the_field_after_a_pick() {
            open_page()
            const card = reveal(find("VoiceChoiceCard"))
            mouseClick(findChild(card.doubao_row, "AnchoredSettingRowBox"))
            verify(Root.option_list.open)
            Root.option_list.choose_row(1)
            verify(!Root.option_list.open)
            compare(MainWindow.doubao_voice_index, 1)
            tryVerify(() => card.doubao_row.has_focus, 3000)
        }

        function test_tab_chain_data() {
            return [
                { tag: "without the Doubao button", voice_windows: false,
                  forward: ["DoubaoVoiceRow", "ManageQwenVoicesButton", "SettingsCloseButton"] },
                { tag: "with the Doubao button", voice_windows: true,
                  forward: ["DoubaoVoiceRow", "ManageQwenVoicesButton", "ManageDoubaoVoicesButton", "SettingsCloseButton"] },
            ]
        }
        function test_tab_chain(data) {
            open_page({ voice_windows: data.voice_windows })
            const card = find("VoiceChoiceCard")
            card.qwen_row.take_focus()
            const seen = []
            for (let i = 0; i < data.forward.length; ++i) {
                keyClick(Qt.Key_Tab)
                seen.push(focus_owner())
            }
            compare(seen, data.forward)
            // And back: from the last button to the Qwen field, then on to the copy button of the
            // meeting speaker row before it.
            if (data.voice_windows)
                find("ManageDoubaoVoicesButton").forceActiveFocus()
            else
                find("ManageQwenVoicesButton").forceActiveFocus()
            const back = []
            const expected = (data.voice_windows ? ["ManageQwenVoicesButton"] : [])
                .concat(["DoubaoVoiceRow", "QwenVoiceRow", "CopyableIdRowButton"])
            for (let i = 0; i < expected.length; ++i) {
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                back.push(focus_owner())
            }
            compare(back, expected)
        }

        function test_manage_buttons() {
            open_page({ voice_windows: true })
            Root.option_list.open = true
            reveal(find("VoiceManageRow"))
            Harness.probe = () => ({ list: Root.option_list.open, doubao: MainWindow.voice_tools_doubao,
                                     open: MainWindow.voice_library_open })
            // By keyboard: the open voice list lies over the page.
            find("ManageQwenVoicesButton").forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(Harness.last("voice_library_toggled").args, [false])
            compare(Harness.last("voice_library_toggled").probe, { list: false, doubao: false, open: true })
            MainWindow.voice_library_open = false
            mouseClick(find("ManageDoubaoVoicesButton"))
            // Opened (false), on the Doubao set the window names; true would close it again.
            compare(Harness.last("voice_library_toggled").args, [false])
            compare(Harness.last("voice_library_toggled").probe, { list: false, doubao: true, open: true })
            Harness.probe = undefined
            const row = find("VoiceManageRow")
            compare(find("ManageQwenVoicesButton").width, (row.width - 12) / 2)
            MainWindow.voice_windows_allowed = false
            tryVerify(() => find("ManageDoubaoVoicesButton") === null, 3000)
            compare(find("ManageQwenVoicesButton").width, row.width)
        }

        function test_manage_buttons_while_translating() {
            open_page({ translating: true, voice_windows: true })
            const button = reveal(find("ManageQwenVoicesButton"))
            compare(button.opacity, 0.45)
            mouseClick(button)
            Harness.accessible_press(findChild(button, "AppButtonBody"))
            mouseClick(find("ManageDoubaoVoicesButton"))
            compare(Harness.count("voice_library_toggled"), 0)
            verify(!MainWindow.voice_library_open)
            button.forceActiveFocus()
            verify(!button.focused, "a disabled button takes no focus")
        }

        function test_focus_returns_when_the_library_closes_data() {
            return [
                { tag: "Qwen library", doubao: false, translating: false, focus: "ManageQwenVoicesButton" },
                { tag: "Qwen library while translating", doubao: false, translating: true, focus: "" },
                { tag: "Doubao set", doubao: true, translating: false, focus: "ManageDoubaoVoicesButton" },
            ]
        }
        function test_focus_returns_when_the_library_closes(data) {
            open_page({ voice_windows: true })
            MainWindow.voice_tools_doubao = data.doubao
            MainWindow.voice_library_open = true
            MainWindow.translating = data.translating
            find("MicrophoneSelect").children[0].forceActiveFocus()
            const before = focus_owner()
            MainWindow.voice_library_open = false
            if (data.focus === "")
                compare(focus_owner(), before)
            else
                tryVerify(() => focus_owner() === data.focus, 3000, focus_owner())
        }

        function test_save_notice_data() {
            return [
                { tag: "translating", translating: true, message: "音色设置保存失败，请重试",
                  text: "翻译中不能更改音色，请先停止翻译", colour: "#6b6b6b" },
                { tag: "save failed", message: "音色设置保存失败，请重试", text: "音色设置保存失败，请重试",
                  colour: "#dc2626" },
                { tag: "save failed, English", english: true, message: "音色设置保存失败，请重试",
                  text: "Couldn't save the voice setting; try again", colour: "#dc2626" },
                { tag: "left-over refusal shown as itself", message: "翻译中不能更改音色，请先停止翻译",
                  text: "翻译中不能更改音色，请先停止翻译", colour: "#dc2626" },
                { tag: "other message shown as itself", message: "所选音色与当前模型不匹配",
                  text: "所选音色与当前模型不匹配", colour: "#dc2626" },
            ]
        }
        function test_save_notice(data) {
            open_page(data)
            const notice = find("VoiceSettingsSaveError")
            compare(notice.text, data.text)
            compare(String(notice.color), data.colour)
        }
    }
}
