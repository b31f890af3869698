import QtQuick
import QtTest
import Zorvel.Ui
import "../clipping.js" as Clipping

// The ready panel inside the real main window: which conditional parts exist per page and
// state, the route texts, the actions with their recorded handlers, the fields, and the
// column's layout and scrolling.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }
    SignalSpy {
        id: said
        target: Announcer
        signalName: "said"
    }

    TestCase {
        id: test_case
        name: "ReadyPanel"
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
        function panel() { return find("ReadyPanel") }

        function apply(state) {
            MainWindow.current_page = state.page || 0
            MainWindow.english_ui = !!state.english
            MainWindow.startup_done = state.startup !== false
            MainWindow.signed_in = state.signed_in !== false
            MainWindow.managed_mode = !!state.managed
            MainWindow.api_key_configured = state.key !== false
            MainWindow.venue_key_configured = state.key !== false
            MainWindow.venue_provider_index = state.venue_provider || 0
            MainWindow.workspace_mode = state.workspace || 0
            MainWindow.virtual_devices_missing = !!state.missing
            // "mic" or "bus": that device alone; true: both.
            MainWindow.virtual_mic_missing = state.missing === true || state.missing === "mic"
            MainWindow.meeting_bus_missing = state.missing === true || state.missing === "bus"
            MainWindow.sound_server_reachable = !state.server_down
            MainWindow.sound_server_responding = !state.server_silent
            MainWindow.voice_settings_message = state.voice_message || ""
            MainWindow.status_text = state.status || "准备就绪"
            MainWindow.session_status_code = ({ "正在连接": 1, "连接失败": 2, "配置错误": 3 })[state.status] || 0
            MainWindow.venue_state = state.venue_state || 0
            MainWindow.translating = false
            MainWindow.venue_active = false
        }

        // ---- Conditional parts ----

        function test_conditional_parts_data() {
            return [
                { tag: "meeting idle", parts: ["ReadyCopyActionA", "ReadyCopyActionB"] },
                { tag: "meeting failed", status: "连接失败",
                  parts: ["ReadyConnectionError", "ReadyCopyActionA", "ReadyCopyActionB"] },
                { tag: "meeting configuration error", status: "配置错误",
                  parts: ["ReadyConnectionError", "ReadyCopyActionA", "ReadyCopyActionB"] },
                { tag: "meeting without key", key: false, parts: ["SetKeyPrompt", "ReadyCopyActionA", "ReadyCopyActionB"] },
                { tag: "meeting hosted without key", key: false, managed: true,
                  parts: ["ReadyCopyActionA", "ReadyCopyActionB"] },
                { tag: "meeting devices missing", missing: true, parts: ["ReadyAction"] },
                { tag: "meeting devices missing before start-up", missing: true, startup: false,
                  parts: ["ReadyAction", "ReadyCopyActionA", "ReadyCopyActionB"] },
                { tag: "meeting voice message", voice_message: "音色设置保存失败，请重试",
                  parts: ["ReadyNote", "ReadyCopyActionA", "ReadyCopyActionB"] },
                { tag: "venue idle, devices missing", page: 2, missing: true, voice_message: "x",
                  parts: ["ReadyCopyActionA", "ReadyCopyActionB"] },
                { tag: "venue failed", page: 2, venue_state: 5,
                  parts: ["ReadyConnectionError", "ReadyCopyActionA", "ReadyCopyActionB"] },
                { tag: "venue Qwen workspace", page: 2, venue_provider: 3, workspace: 1, managed: true,
                  parts: ["SetKeyPrompt", "ReadyCopyActionA", "ReadyCopyActionB"] },
                { tag: "venue Qwen workspace, signed out", page: 2, venue_provider: 3, workspace: 1, managed: true,
                  signed_in: false, parts: ["ReadyCopyActionA", "ReadyCopyActionB"] },
            ]
        }
        function test_conditional_parts(data) {
            apply(data)
            const names = ["ReadyConnectionError", "SetKeyPrompt", "ReadyAction", "ReadyNote",
                           "ReadyCopyActionA", "ReadyCopyActionB"]
            compare(names.filter(name => find(name) !== null), data.parts)
            compare(find("ReadyErrorSpacer").visible, data.parts.indexOf("ReadyConnectionError") >= 0)
        }

        function test_route_text_data() {
            return [
                { tag: "ready", text: "双向音频路由已就绪", muted: false, instruction: "在会议软件（Zoom、腾讯会议等）的音频设置里选择" },
                { tag: "ready, English", english: true, text: "Two-way audio routes ready", muted: false,
                  instruction: "In your meeting app's audio settings (Zoom, Tencent Meeting, etc.), choose" },
                // Linux names the program's own virtual devices, as the wizard and settings do.
                { tag: "missing", missing: true, text: "需创建两个虚拟声卡", muted: true,
                  instruction: "双向会议需先创建两个虚拟声卡" },
                { tag: "missing, English", missing: true, english: true,
                  text: "Create the two virtual devices", muted: true,
                  instruction: "Create the two virtual devices for two-way meetings" },
                // One device missing: that one is named, not a count of two.
                { tag: "meeting bus missing", missing: "bus", text: "需创建虚拟声卡 ZorvelMeetingBus", muted: true,
                  instruction: "双向会议需先创建虚拟声卡 ZorvelMeetingBus" },
                { tag: "virtual microphone missing, English", missing: "mic", english: true,
                  text: "Create the virtual device ZorvelVirtualMic", muted: true,
                  instruction: "Two-way meetings need the virtual device ZorvelVirtualMic" },
                // The sound server gone (its devices unknown): the server is named, no device is called missing.
                { tag: "sound server down, virtual microphone unseen", server_down: true, missing: "mic",
                  text: "系统声音服务无法连接", muted: true, instruction: "在会议软件（Zoom、腾讯会议等）的音频设置里选择" },
                { tag: "before start-up, missing", startup: false, missing: true,
                  text: "未安装，会议里无法听到译声", muted: true, instruction: "在会议软件（Zoom、腾讯会议等）的音频设置里选择" },
                { tag: "before start-up", startup: false, text: "ZorvelVirtualMic · ZorvelMeetingBus", muted: false,
                  instruction: "在会议软件（Zoom、腾讯会议等）的音频设置里选择" },
                { tag: "sound server down", server_down: true, text: "系统声音服务无法连接", muted: true,
                  instruction: "在会议软件（Zoom、腾讯会议等）的音频设置里选择" },
                { tag: "sound server down, English", server_down: true, english: true,
                  text: "System sound server not reachable", muted: true,
                  instruction: "In your meeting app's audio settings (Zoom, Tencent Meeting, etc.), choose" },
                // A sound server that does not respond (a start before it answers): nothing is missing yet.
                { tag: "sound server not responding, devices unseen", server_silent: true, missing: true,
                  text: "系统声音服务没有响应", muted: true, instruction: "在会议软件（Zoom、腾讯会议等）的音频设置里选择" },
                { tag: "sound server not responding, English", server_silent: true, missing: true, english: true,
                  text: "System sound server not responding", muted: true,
                  instruction: "In your meeting app's audio settings (Zoom, Tencent Meeting, etc.), choose" },
            ]
        }
        function test_route_text(data) {
            for (const dark of [false, true]) {
                Harness.set_dark_mode(dark)
                apply(data)
                const text = find("ReadyRouteText")
                compare(text.text, data.text)
                compare(text.color, data.muted ? ThemePalette.text_muted : ThemePalette.text)
                compare(find("ReadyDeviceNote").text, data.instruction)
            }
        }

        // While the sound server is gone no row is marked ready, whatever the devices' last state.
        function test_no_ready_mark_while_the_sound_server_is_down() {
            const rows = ["ReadyMicRowMark", "ReadySpeakerRowMark", "ReadyRouteRowMark"]
            for (const down of [true, false]) {
                apply({ server_down: down })
                MainWindow.mic_ready = true
                MainWindow.speaker_ready = true
                for (const name of rows) {
                    const mark = find(name)
                    verify(mark !== null, name)
                    compare(mark.ok, !down, name + (down ? " warns while the server is down" : " is ready once it is back"))
                }
            }
        }

        // While the sound server is gone or does not respond, the device fields name the server
        // instead of devices that the empty lists would call missing; a microphone switched off
        // stays off.
        function test_device_fields_name_the_sound_server_while_it_is_down() {
            verify(Harness.write_rows("mic_options", ["关闭", "系统默认（未找到麦克风）"]))
            verify(Harness.write_rows("speaker_options", ["系统默认（未找到扬声器）"]))
            for (const state of [{ server_silent: true, text: "系统声音服务没有响应" },
                                 { server_down: true, text: "系统声音服务无法连接" },
                                 { server_silent: true, english: true, text: "System sound server not responding" }]) {
                apply(state)
                MainWindow.mic_index = 1
                MainWindow.speaker_index = 0
                compare(find("ReadyMicField").label, state.text)
                compare(find("ReadySpeakerField").label, state.text)
                MainWindow.mic_index = 0
                compare(find("ReadyMicField").label, "关闭")
            }
            apply({})
            MainWindow.mic_index = 1
            compare(find("ReadyMicField").label, "系统默认（未找到麦克风）", "the list's row once the server responds")
        }

        // The sound server's stop ends (or a start while it did not answer): what the route line
        // shows once the devices are listed again is said, once, as the turn that brought the
        // lists ends (no time is waited for); not the line of the lists made while it answered
        // nothing, and nothing while it does not answer. A route line that changes while the lists
        // are the server's is the notices' to tell.
        function test_the_servers_end_is_said_once_the_devices_are_listed_again_data() {
            return [
                { tag: "a start while it did not answer", stale_from_start: true, spoken: ["双向音频路由已就绪"] },
                { tag: "a start while it did not answer, English", stale_from_start: true, english: true,
                  spoken: ["Two-way audio routes ready"] },
                { tag: "a stop after the devices were listed", stale_from_start: false, spoken: ["双向音频路由已就绪"] },
                { tag: "back with a virtual device missing", stale_from_start: true, still_missing: "bus",
                  spoken: ["需创建虚拟声卡 ZorvelMeetingBus"] },
            ]
        }
        function test_the_servers_end_is_said_once_the_devices_are_listed_again(data) {
            MainWindow.server_devices_listed = !data.stale_from_start
            apply({ english: data.english, missing: data.stale_from_start, server_silent: data.stale_from_start })
            // (What the language switch renamed under the focus is said a turn or two later.)
            for (let i = 0; i < 6; ++i)
                wait(0)
            said.clear()
            if (!data.stale_from_start) {
                MainWindow.sound_server_responding = false
                MainWindow.server_devices_listed = false
                wait(0)
            }
            // It answers again; the lists on show are still those made while it did not.
            MainWindow.sound_server_responding = true
            MainWindow.virtual_devices_missing = true
            MainWindow.virtual_mic_missing = true
            MainWindow.meeting_bus_missing = true
            wait(0)
            compare(said.count, 0, "nothing said of the stale lists: " + said.signalArguments.map(a => a[0]))
            // The devices listed again.
            MainWindow.virtual_devices_missing = !!data.still_missing
            MainWindow.virtual_mic_missing = data.still_missing === "mic"
            MainWindow.meeting_bus_missing = data.still_missing === "bus"
            MainWindow.server_devices_listed = true
            // The lists' turn ends: the line they show is said.
            wait(0)
            compare(said.signalArguments.map(a => a[0]), data.spoken)
            // A line that passes later (a device opened after the others) is another change.
            if (!data.still_missing) {
                MainWindow.virtual_mic_missing = true
                MainWindow.virtual_devices_missing = true
                wait(0)
                MainWindow.virtual_mic_missing = false
                MainWindow.virtual_devices_missing = false
                wait(0)
            }
            compare(said.signalArguments.map(a => a[0]), data.spoken)
            // Later changes of the route line are not the server's end.
            MainWindow.meeting_bus_missing = !MainWindow.meeting_bus_missing
            MainWindow.virtual_devices_missing = MainWindow.meeting_bus_missing
            wait(0)
            compare(said.count, data.spoken.length)
        }

        // ---- Actions ----

        function test_retry_starts_with_the_connecting_state() {
            apply({ status: "连接失败", managed: true })
            const banner = find("ReadyConnectionError")
            banner.retry()
            const call = Harness.last("start_translation")
            verify(call !== undefined)
            compare(call.state.translating, true)
            compare(call.state.status_text, "正在连接")
        }

        function test_retry_on_the_venue_page_and_without_key() {
            apply({ page: 2, venue_state: 5, managed: true })
            find("ReadyConnectionError").retry()
            compare(Harness.count("venue_start"), 1)
            apply({ status: "连接失败", key: false })
            find("ReadyConnectionError").retry()
            verify(MainWindow.api_key_dialog_open)
            compare(Harness.count("start_translation"), 0)
        }

        // The banner names what failed and its second action checks it: the service and its key
        // (the settings' service tab), the audio devices after the system sound server went away
        // (the audio tab), or the device a venue session lost (that device's list on the page).
        function test_check_opens_the_tab_of_what_failed_data() {
            return [
                { tag: "service", label: "检查服务与密钥", tab: 0 },
                { tag: "service, English", english: true, label: "Check service and key", tab: 0 },
                { tag: "sound server", sound_server: true, server_down: true, title: "无法连接到 系统声音服务",
                  label: "检查音频设备", tab: 1 },
                { tag: "sound server, English", sound_server: true, server_down: true, english: true,
                  title: "Couldn't connect to the system sound server", label: "Check audio devices", tab: 1 },
                // Once the application writes that the server that ended the session is back (with
                // the sentence under the title), the title no longer says it cannot be reached.
                { tag: "sound server back", sound_server: true, back: true, title: "系统声音服务已恢复",
                  label: "检查音频设备", tab: 1 },
                { tag: "sound server back, English", sound_server: true, back: true, english: true,
                  title: "The system sound server is back", label: "Check audio devices", tab: 1 },
                // The title follows what the application wrote, not the server's state beside it:
                // the sentence under it was written with that state.
                { tag: "sound server responding, not yet written back", sound_server: true,
                  title: "无法连接到 系统声音服务", label: "检查音频设备", tab: 1 },
                { tag: "sound server not responding", sound_server: true, server_silent: true,
                  title: "无法连接到 系统声音服务", label: "检查音频设备", tab: 1 },
                { tag: "venue service", page: 2, title: "无法连接到 豆包同声传译", label: "检查服务与密钥", tab: 0 },
                { tag: "venue speaker lost", page: 2, lost_device: 2, title: "无法连接到 播报扬声器",
                  label: "检查音频设备", field: "ReadySpeakerField" },
                { tag: "venue speaker lost, English", page: 2, lost_device: 2, english: true,
                  title: "Couldn't connect to Playback speaker", label: "Check audio devices",
                  field: "ReadySpeakerField" },
                { tag: "venue capture device lost", page: 2, lost_device: 1, title: "无法连接到 采集设备",
                  label: "检查音频设备", field: "ReadyMicField" },
                { tag: "venue capture device lost, English", page: 2, lost_device: 1, english: true,
                  title: "Couldn't connect to Capture device", label: "Check audio devices", field: "ReadyMicField" },
                { tag: "meeting after a venue device loss", lost_device: 2, title: "无法连接到 豆包同声传译",
                  label: "检查服务与密钥", tab: 0 },
            ]
        }
        function test_check_opens_the_tab_of_what_failed(data) {
            apply(data.page === 2 ? { page: 2, venue_state: 5, english: data.english }
                                  : { status: "连接失败", english: data.english, server_down: data.server_down,
                                      server_silent: data.server_silent })
            MainWindow.session_lost_sound_server = !!data.sound_server
            MainWindow.session_sound_server_back = !!data.back
            MainWindow.venue_lost_device = data.lost_device || 0
            MainWindow.settings_tab = 3
            const banner = find("ReadyConnectionError")
            if (data.title !== undefined)
                compare(findChild(banner, "ConnectionErrorBannerTitle").text, data.title)
            const check = findChild(banner, "ErrorBannerCheckButton")
            compare(check.text, data.label)
            mouseClick(check)
            if (data.field !== undefined) {
                verify(!MainWindow.settings_open)
                tryVerify(() => find(data.field).expanded, 1000, "the lost device's list opens")
                verify(Root.device_dialog.open)
            } else {
                compare(MainWindow.settings_tab, data.tab)
                verify(MainWindow.settings_open)
            }
        }

        function test_set_key_prompt() {
            apply({ key: false })
            mouseClick(find("SetKeyPrompt"))
            verify(MainWindow.api_key_dialog_open)
            MainWindow.api_key_dialog_open = false
            MainWindow.signed_in = false
            mouseClick(find("SetKeyPrompt"))
            verify(MainWindow.login_dialog_open)
            verify(!MainWindow.api_key_dialog_open)
        }

        function test_ready_action() {
            apply({ missing: true })
            compare(find("ReadyAction").text, "设置")
            mouseClick(find("ReadyAction"))
            compare(MainWindow.settings_tab, 1)
            verify(MainWindow.settings_open)
        }

        function test_copy_actions_copy_the_row_text_data() {
            return [
                { tag: "meeting", page: 0, a: "ZorvelVirtualMic", b: "ZorvelMeetingBus" },
                { tag: "venue", page: 2, a: "Room Mic", b: "Hall Speaker" },
            ]
        }
        function test_copy_actions_copy_the_row_text(data) {
            apply(data)
            MainWindow.venue_input_label = "Room Mic"
            MainWindow.venue_speaker_label = "Hall Speaker"
            compare(find("ReadyMicDeviceRowName").text, data.a)
            mouseClick(find("ReadyCopyActionA"))
            compare(Harness.last("copy_text").args[0], data.a)
            mouseClick(find("ReadyCopyActionB"))
            compare(Harness.last("copy_text").args[0], data.b)
        }

        // Tab reaches the set-key prompt and the copy actions: the focus ring shows, Space and
        // Return act once each, other keys pass on.
        function test_buttons_take_tab_focus_and_keys_data() {
            return [
                { tag: "set key, Space", name: "SetKeyPrompt", key: Qt.Key_Space, state: { key: false } },
                { tag: "set key, Return", name: "SetKeyPrompt", key: Qt.Key_Return, state: { key: false } },
                { tag: "copy A, Return", name: "ReadyCopyActionA", key: Qt.Key_Return, state: {}, copied: "ZorvelVirtualMic" },
                { tag: "copy B, Space", name: "ReadyCopyActionB", key: Qt.Key_Space, state: {}, copied: "ZorvelMeetingBus" },
                { tag: "copy B on the venue page", name: "ReadyCopyActionB", key: Qt.Key_Return, state: { page: 2 },
                  copied: "Hall Speaker" },
            ]
        }
        function test_buttons_take_tab_focus_and_keys(data) {
            apply(data.state)
            MainWindow.venue_speaker_label = "Hall Speaker"
            const button = find(data.name)
            const ring = findChild(button, "AppButtonFocusRing")
            verify(!ring.visible)
            find("window_keys").forceActiveFocus()
            for (let i = 0; i < 40 && !button.focused; ++i)
                keyClick(Qt.Key_Tab)
            verify(button.focused, "Tab reaches the button")
            verify(ring.visible, "the focus ring shows")
            Harness.clear()
            keyClick(Qt.Key_A)
            compare(Harness.count("copy_text"), 0, "other keys do nothing")
            verify(!MainWindow.api_key_dialog_open)
            keyClick(data.key)
            if (data.copied !== undefined) {
                compare(Harness.count("copy_text"), 1)
                compare(Harness.last("copy_text").args, [data.copied])
            } else {
                verify(MainWindow.api_key_dialog_open, "the prompt opens the key dialog")
            }
        }

        // ---- Fields ----

        function test_device_fields_open_their_dialog_and_regain_focus_data() {
            return [
                { tag: "microphone", field: "ReadyMicField", kind: 1, input: true },
                { tag: "speaker", field: "ReadySpeakerField", kind: 2, input: false },
            ]
        }
        function test_device_fields_open_their_dialog_and_regain_focus(data) {
            apply({})
            const field = find(data.field)
            mouseClick(field)
            verify(Root.device_dialog.open)
            compare(Root.device_dialog.kind, data.kind)
            compare(Root.device_dialog.input, data.input)
            verify(field.expanded)
            mouseClick(field)
            verify(!Root.device_dialog.open, "a second click closes it")
            tryVerify(() => field.focused, 2000, "focus returns to the field")

            // Closed while the settings window is open: the focus stays where the settings put it.
            mouseClick(field)
            verify(Root.device_dialog.open)
            MainWindow.settings_open = true
            Root.device_dialog.open = false
            wait(50)
            verify(!field.focused, "no focus return behind the settings window")
            MainWindow.settings_open = false
        }

        // The device and service fields say what they choose before what they show: "我的麦克风
        // ZorvelMicrophone", not the device name alone.
        function test_fields_name_what_they_choose_data() {
            return [
                { tag: "meeting", page: 0, titles: ["我的麦克风", "我的扬声器", "翻译服务"] },
                { tag: "venue, English", page: 2, english: true,
                  titles: ["Capture device", "Playback speaker", "Service"] },
            ]
        }
        function test_fields_name_what_they_choose(data) {
            apply({ page: data.page, english: data.english })
            const fields = ["ReadyMicField", "ReadySpeakerField", "ReadyServiceField"]
            for (let i = 0; i < fields.length; ++i) {
                const field = find(fields[i])
                const node = Harness.accessible_nodes(field).find(n => n.role === "button")
                const value = field.detail.length > 0 ? field.label + " · " + field.detail : field.label
                compare(node.name, data.titles[i] + " " + value, fields[i])
            }
        }

        // Signed out the service field is disabled (a running session replaces the whole panel).
        function test_disabled_service_field_is_inert() {
            apply({ signed_in: false })
            const service = find("ReadyServiceField")
            verify(!service.enabled)
            mouseClick(service)
            verify(!Root.service_picker.open)
            service.activate()
            verify(!Root.service_picker.open)
        }

        function test_service_and_voice_fields_data() {
            return [
                { tag: "meeting", page: 0, mode: 3 },
                { tag: "venue", page: 2, mode: 4 },
            ]
        }
        function test_service_and_voice_fields(data) {
            apply({ page: data.page })
            MainWindow.provider_index = 0
            MainWindow.venue_provider_index = 0
            const service = find("ReadyServiceField")
            mouseClick(service)
            verify(Root.service_picker.open)
            verify(Root.service_picker.anchored)
            compare(Root.service_picker.venue, data.page === 2)
            const voice = find("ReadyVoiceField")
            // The open picker's backdrop takes pointer clicks; the field is activated directly.
            voice.activate()
            verify(!Root.service_picker.open, "the voice list closes the service picker")
            verify(Root.option_list.open)
            compare(Root.option_list.mode, data.mode)
            verify(voice.expanded)
            mouseClick(voice)
            verify(!Root.option_list.open)
            find("window_keys").forceActiveFocus()
            Root.option_list.refocus = Root.option_list.refocus + 1
            verify(voice.focused)

            // An open device list closes when the voice list opens.
            mouseClick(find("ReadyMicField"))
            verify(Root.device_dialog.open)
            voice.activate()
            verify(!Root.device_dialog.open, "the voice list closes the device list")
            verify(Root.option_list.open)
            voice.activate()
            verify(!Root.option_list.open)

            MainWindow.provider_index = 1
            MainWindow.venue_provider_index = 1
            verify(!voice.enabled)
            mouseClick(voice)
            verify(!Root.option_list.open, "a disabled field is inert")
        }

        // The hosted service speaks every meeting session with a Qwen voice: whatever provider
        // a personal key would use, the field offers Qwen's fixed voices, a pick is a Qwen voice
        // change, and the chip names it.
        function test_hosted_meeting_voice_field_offers_the_qwen_voices_data() {
            return [
                { tag: "Doubao chosen", provider: 0 },
                { tag: "Gemini chosen", provider: 1 },
            ]
        }
        function test_hosted_meeting_voice_field_offers_the_qwen_voices(data) {
            apply({ managed: true })
            verify(Harness.write_rows("qwen_voice_labels", ["系统音色 · Tina · 甜美温暖", "系统音色 · Serena · 温柔",
                "系统音色 · Cindy · 台湾口音", "系统音色 · Ethan · 阳光", "系统音色 · Raymond · 清亮",
                "系统音色 · Harvey · 低沉温和", "实时克隆输入声音"]))
            MainWindow.qwen_voice_index = 6
            MainWindow.provider_index = data.provider
            const voice = find("ReadyVoiceField")
            verify(voice.enabled)
            voice.activate()
            verify(Root.option_list.open)
            const rows = []
            for (let i = 0; findChild(window.contentItem, "OptionListRow" + i) !== null; ++i)
                rows.push(findChild(window.contentItem, "OptionListRow" + i).title)
            compare(rows.length, 7)
            compare([rows[0], rows[6]], ["系统音色 · Tina · 甜美温暖", "实时克隆输入声音"])
            verify(findChild(window.contentItem, "OptionListRow6").selected)
            mouseClick(findChild(window.contentItem, "OptionListRow3"))
            compare(Harness.last("voice_changed").args, [3])
            compare(Harness.count("voice_option_selected"), 0)
            compare(voice.label, "音色 · 系统音色 · Ethan · 阳光")
        }

        // ---- Layout and scrolling ----

        function test_column_is_centred_and_failure_pushes_the_title_down() {
            apply({})
            window.width = 1000 + (window.width - panel().width)
            tryCompare(panel(), "width", 1000)
            const column = find("ReadyPanelColumn")
            compare(column.width, 760)
            compare(column.x, 120)
            const title = find("ReadyTitle")
            const before = title.y
            MainWindow.status_text = "连接失败"
            MainWindow.session_status_code = 2
            const banner = find("ReadyConnectionError")
            tryCompare(title, "y", before + banner.height + 20)
        }

        function test_set_key_prompt_narrows_the_service_pair() {
            apply({})
            const service = find("ReadyServiceField")
            const wide = service.width
            const voice = find("ReadyVoiceField")
            const voice_wide = voice.width
            MainWindow.api_key_configured = false
            // The pair gives up 92 px: 46 each.
            compare(service.width, wide - 46)
            compare(voice.width, voice_wide - 46)
        }

        function test_short_window_scrolls_with_the_page_bar() {
            apply({})
            window.height = 420
            tryVerify(() => find("ReadyPanelScrollHost").page_bar !== null, 3000, "the page bar exists")
            const view = find("ReadyPanelView")
            const bar = find("ReadyPanelScrollHost").page_bar
            compare(view.contentY, 0)
            // The bar takes 15 px at the right; the toolkit's own bar stays off.
            compare(view.contentWidth, panel().width - 15)
            compare(find("ReadyPanelColumn").x, (panel().width - 15 - find("ReadyPanelColumn").width) / 2)
            verify(!findChild(find("ReadyPanelScrollHost"), "ToolkitScrollBar").visible)
            mouseWheel(view, 50, 50, 0, -120)
            tryVerify(() => view.contentY > 0, 2000, "the wheel scrolls")
            tryCompare(bar, "viewport_y", -view.contentY)
            window.height = 1200
            tryVerify(() => find("ReadyPanelScrollHost").page_bar === null, 3000, "the bar is gone")
            compare(view.contentWidth, panel().width)
        }

        // A row scrolled out of the panel draws nothing beyond its edge, its line icons (the
        // field's chevron, the ready mark) included: the window looks the same without it.
        function test_a_row_above_the_view_draws_nothing_there() {
            apply({})
            window.height = 420
            const view = find("ReadyPanelView")
            tryVerify(() => view.contentHeight > view.height + 100, 3000)
            const item = find("ReadyMicRow")
            // Scrolled so that the row's last 10 px still show at the top of the view.
            view.contentY = item.mapToItem(view.contentItem, 0, 0).y + item.height - 10
            waitForRendering(window.contentItem)
            const area = Clipping.outside_part(item, view, window)
            verify(area.height >= 20, "a good part of the row lies above the view")
            const shown = Clipping.pixels(test_case, window, area)
            item.visible = false
            const hidden = Clipping.pixels(test_case, window, area)
            compare(shown.filter((pixel, i) => pixel !== hidden[i]).length, 0, "pixels drawn outside the view")
        }

        function test_short_window_scrolls_with_the_arrows_and_the_thumb() {
            apply({ status: "连接失败" })
            window.height = 420
            tryVerify(() => find("ReadyPanelScrollHost").page_bar !== null, 3000, "the page bar exists")
            const view = find("ReadyPanelView")
            const bar = find("ReadyPanelScrollHost").page_bar
            const thumb = findChild(bar, "PageScrollBarThumb")
            verify(view.contentHeight > view.height + 80, "room to scroll")
            compare(thumb.y, 0)

            // Arrows: 40 px a step.
            mouseClick(findChild(bar, "PageScrollBarDown"))
            tryCompare(view, "contentY", 40)
            verify(thumb.y > 0, "scrolling moves the thumb")
            mouseClick(findChild(bar, "PageScrollBarUp"))
            tryCompare(view, "contentY", 0)
            compare(thumb.y, 0)

            // Dragging the thumb to the track's end scrolls to the bottom.
            const track = findChild(bar, "PageScrollBarTrack")
            const x = thumb.x + thumb.width / 2
            const y = thumb.y + thumb.height / 2
            mousePress(track, x, y)
            for (let step = 1; step <= 5; ++step)
                mouseMove(track, x, y + step * track.height / 5)
            mouseRelease(track, x, y + track.height)
            tryCompare(view, "contentY", view.contentHeight - view.height)
            compare(thumb.y + thumb.height, track.height)

            // The view scrolled by other means moves the thumb back.
            view.contentY = 0
            tryCompare(thumb, "y", 0)
        }
    }
}
