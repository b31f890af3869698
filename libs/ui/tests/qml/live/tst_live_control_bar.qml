import QtQuick
import QtTest
import Zorvel.Ui

// The live control bar inside the real main window: the main button per page and state and its
// activation, the start/stop key chord from the live page, the device buttons, the hint line
// with its legend or playback text, and the level meter.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }
    // A focused element of the page that is no control (as a list or a text field is): the key
    // chord there is the window's.
    Component {
        id: no_control
        Item {
            width: 10
            height: 10
        }
    }

    TestCase {
        name: "LiveControlBar"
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
        function bar() { return find("LiveControlBar") }
        function main_button() { return find("LiveControlBarMainButton") }
        function mic_button() { return find("ControlBarMicButton") }
        function speaker_button() { return find("ControlBarSpeakerButton") }
        function main_glyph() { return findChild(main_button(), "IconButtonGlyph").icon }

        function meeting_ready() {
            MainWindow.current_page = 0
            MainWindow.audio_route_ready = true
            MainWindow.api_key_configured = true
            MainWindow.signed_in = true
            MainWindow.mic_ready = true
            MainWindow.source_ready = true
        }

        function apply(state) {
            MainWindow.current_page = state.page || 0
            MainWindow.english_ui = !!state.english
            MainWindow.signed_in = true
            MainWindow.managed_mode = !!state.managed
            MainWindow.audio_route_ready = state.route !== false
            MainWindow.api_key_configured = state.key !== false
            MainWindow.venue_input_available = state.route !== false
            MainWindow.venue_speaker_available = state.route !== false
            MainWindow.venue_key_configured = state.key !== false
            MainWindow.venue_can_start = !!state.can_start
            MainWindow.translating = !!state.translating
            MainWindow.status_text = state.status || "准备就绪"
            MainWindow.session_status_code = ({ "正在连接": 1, "连接失败": 2, "配置错误": 3 })[state.status] || 0
            MainWindow.venue_active = !!state.venue_active
            MainWindow.venue_state = state.venue_state || 0
            MainWindow.sound_server_reachable = !state.server_down
            MainWindow.sound_server_responding = !state.server_silent
            MainWindow.speak_route_opening = !!state.speak_opening
            MainWindow.listen_route_opening = !!state.listen_opening
        }

        // ---- Main button ----

        function test_main_button_data() {
            return [
                { tag: "meeting idle ready", label: "开始翻译", glyph: "play", variant: "primary", enabled: true,
                  runs: "start_translation" },
                { tag: "meeting idle ready, English", english: true, label: "Start", glyph: "play",
                  variant: "primary", enabled: true, runs: "start_translation" },
                { tag: "meeting devices not ready", route: false, label: "选择音频来源", glyph: "play",
                  variant: "primary", enabled: false },
                { tag: "meeting no key", key: false, label: "设置密钥以开始", glyph: "play", variant: "primary",
                  enabled: true, runs: "setup prompt" },
                { tag: "meeting hosted without key", key: false, managed: true, label: "开始翻译", glyph: "play",
                  variant: "primary", enabled: true, runs: "start_translation" },
                { tag: "meeting connecting", translating: true, status: "正在连接", label: "取消", glyph: "close",
                  variant: "secondary", enabled: true, runs: "stop_translation" },
                { tag: "meeting live", translating: true, status: "正在翻译", label: "停止", glyph: "stop",
                  variant: "dark", enabled: true, runs: "stop_translation" },
                { tag: "meeting live, English", english: true, translating: true, status: "x", label: "Stop",
                  glyph: "stop", variant: "dark", enabled: true, runs: "stop_translation" },
                { tag: "meeting failed", status: "连接失败", label: "重新开始", glyph: "refresh", variant: "primary",
                  enabled: true, runs: "start_translation" },
                // The sound server gone: no meeting session can start, whatever the last one did.
                { tag: "meeting, sound server gone", route: false, server_down: true, label: "声音服务未连接",
                  glyph: "play", variant: "primary", enabled: false },
                { tag: "meeting failed, sound server gone, English", english: true, route: false, server_down: true,
                  status: "连接失败", label: "No sound server", glyph: "play", variant: "primary", enabled: false },
                { tag: "meeting, sound server gone, devices listed before", server_down: true,
                  label: "声音服务未连接", glyph: "play", variant: "primary", enabled: false },
                // A sound server that does not respond (stopped, or not yet answering at the start).
                { tag: "meeting, sound server not responding", route: false, server_silent: true,
                  label: "声音服务没有响应", glyph: "play", variant: "primary", enabled: false },
                { tag: "meeting, sound server not responding, English", english: true, server_silent: true,
                  label: "Sound server not responding", glyph: "play", variant: "primary", enabled: false },
                { tag: "meeting live, sound server not responding", translating: true, status: "正在翻译",
                  server_silent: true, label: "停止", glyph: "stop", variant: "dark", enabled: true,
                  runs: "stop_translation" },
                // The devices' first openings not answered yet: nothing is to be chosen; once the
                // server is judged not responding, that is said.
                { tag: "meeting devices opening", route: false, speak_opening: true, listen_opening: true,
                  label: "开始翻译", glyph: "play", variant: "primary", enabled: false },
                { tag: "meeting their side opening, English", english: true, route: false, listen_opening: true,
                  label: "Start", glyph: "play", variant: "primary", enabled: false },
                { tag: "meeting devices opening, sound server not responding", route: false, speak_opening: true,
                  listen_opening: true, server_silent: true, label: "声音服务没有响应", glyph: "play",
                  variant: "primary", enabled: false },
                { tag: "venue devices missing, meeting devices opening", page: 2, route: false, managed: true,
                  speak_opening: true, label: "选择音频来源", glyph: "play", variant: "primary", enabled: false },
                { tag: "meeting configuration error, English", english: true, status: "配置错误",
                  label: "Start again", glyph: "refresh", variant: "primary", enabled: true,
                  runs: "start_translation" },
                { tag: "venue key, cannot start", page: 2, can_start: false, label: "开始口译", glyph: "play",
                  variant: "primary", enabled: false },
                { tag: "venue key, can start", page: 2, can_start: true, label: "开始口译", glyph: "play",
                  variant: "primary", enabled: true, runs: "venue_start" },
                { tag: "venue without key", page: 2, key: false, label: "设置密钥以开始", glyph: "play",
                  variant: "primary", enabled: true, runs: "setup prompt" },
                { tag: "venue hosted", page: 2, managed: true, english: true, label: "Start interpretation",
                  glyph: "play", variant: "primary", enabled: true, runs: "venue_start" },
                { tag: "venue devices missing", page: 2, route: false, managed: true, label: "选择音频来源",
                  glyph: "play", variant: "primary", enabled: false },
                { tag: "venue connecting", page: 2, venue_active: true, venue_state: 1, label: "取消",
                  glyph: "close", variant: "secondary", enabled: true, runs: "venue_stop" },
                { tag: "venue live", page: 2, venue_active: true, venue_state: 2, label: "停止", glyph: "stop",
                  variant: "dark", enabled: true, runs: "venue_stop" },
                { tag: "venue failed", page: 2, venue_state: 5, can_start: true, label: "重新开始",
                  glyph: "refresh", variant: "primary", enabled: true, runs: "venue_start" },
                { tag: "venue, sound server gone", page: 2, server_down: true, can_start: true, label: "开始口译",
                  glyph: "play", variant: "primary", enabled: true, runs: "venue_start" },
            ]
        }

        function ran(runs) {
            if (runs === "setup prompt")
                return MainWindow.api_key_dialog_open
            return Harness.count(runs) === 1
        }
        function nothing_ran() {
            return ["start_translation", "stop_translation", "venue_start", "venue_stop"]
                .every(name => Harness.count(name) === 0) && !MainWindow.api_key_dialog_open
        }

        function test_main_button(data) {
            const activations = ["click", "space", "return", "enter", "accessibility"]
            for (const how of activations) {
                apply(data)
                MainWindow.api_key_dialog_open = false
                Harness.clear()
                const button = main_button()
                compare(button.text, data.label, how)
                compare(main_glyph(), data.glyph)
                compare(button.variant, data.variant)
                compare(button.enabled, data.enabled)
                compare(button.opacity, data.enabled ? 1 : 0.45)
                compare(button.width, button.label_width + 68)
                if (how === "click") {
                    mouseClick(button)
                } else if (how === "accessibility") {
                    Harness.accessible_press(findChild(button, "AppButtonBody"))
                } else {
                    if (!data.enabled)
                        continue // a disabled button takes no focus; its keys reach the window
                    button.forceActiveFocus()
                    verify(button.focused)
                    keyClick(how === "space" ? Qt.Key_Space : how === "return" ? Qt.Key_Return : Qt.Key_Enter)
                }
                if (data.enabled)
                    verify(ran(data.runs), how + " runs " + data.runs)
                else
                    verify(nothing_ran(), how + " does nothing")
            }
        }

        function test_a_start_records_the_connecting_state() {
            meeting_ready()
            mouseClick(main_button())
            const call = Harness.last("start_translation")
            verify(call !== undefined)
            compare(call.state.translating, true)
            compare(call.state.status_text, "正在连接")
            compare(main_button().text, "取消")
        }

        function test_a_held_space_activates_once() {
            meeting_ready()
            main_button().forceActiveFocus()
            verify(main_button().focused)
            Harness.send_key(window.activeFocusItem, Qt.Key_Space, " ", false)
            for (let i = 0; i < 4; ++i)
                Harness.send_key(window.activeFocusItem, Qt.Key_Space, " ", true)
            compare(Harness.count("start_translation"), 1)
            compare(Harness.count("stop_translation"), 0)
        }

        // ---- The start/stop key chord from the live page ----

        // A focused control takes the key chord as its own activation, whatever modifiers are
        // held: a device button opens its list and starts nothing; the main button starts the
        // session (once while held) and stops it through its own action.
        function test_key_chord_with_focus_on_a_bar_control_data() {
            return [
                { tag: "microphone button", focus: "ControlBarMicButtonKeys", list: 3 },
                { tag: "speaker button", focus: "ControlBarSpeakerButtonKeys", list: 4 },
                { tag: "main button", focus: "main" },
            ]
        }
        function test_key_chord_with_focus_on_a_bar_control(data) {
            meeting_ready()
            let target
            if (data.focus === "main") {
                main_button().forceActiveFocus()
                target = window.activeFocusItem
            } else {
                target = findChild(data.focus === "ControlBarMicButtonKeys" ? mic_button() : speaker_button(),
                                   "ControlBarDeviceButtonKeys")
            }
            target.forceActiveFocus()
            verify(target.activeFocus)
            if (data.list !== undefined) {
                Harness.press_key_with_shortcuts(target, Qt.Key_Return, Qt.ControlModifier, false)
                keyRelease(Qt.Key_Return, Qt.ControlModifier)
                verify(Root.device_dialog.open, "the button's own list opens")
                compare(Root.device_dialog.kind, data.list)
                compare(Harness.count("start_translation"), 0, "no session starts")
                return
            }
            Harness.press_key_with_shortcuts(target, Qt.Key_Return, Qt.ControlModifier, false)
            for (let i = 0; i < 3; ++i)
                Harness.press_key_with_shortcuts(target, Qt.Key_Return, Qt.ControlModifier, true)
            keyRelease(Qt.Key_Return, Qt.ControlModifier)
            compare(Harness.count("start_translation"), 1, "held, it starts once")
            verify(!Root.device_dialog.open, "no device dialog opens")
            Harness.press_key_with_shortcuts(window.activeFocusItem, Qt.Key_Return, Qt.ControlModifier, false)
            compare(Harness.count("stop_translation"), 1)
            verify(!Root.device_dialog.open)
        }

        function test_key_chord_on_the_meeting_page_data() {
            return [
                { tag: "route not ready", route: false, notice: "请检查音频设备" },
                { tag: "route not ready, English", route: false, english: true, notice: "Check audio devices" },
                { tag: "no key", key: false, prompt: true },
                { tag: "venue", page: 2, can_start: true, runs: "venue_start" },
            ]
        }
        function test_key_chord_on_the_meeting_page(data) {
            apply(data)
            MainWindow.notice_text = ""
            const element = createTemporaryObject(no_control, find("window_keys"))
            element.forceActiveFocus()
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            if (data.notice !== undefined) {
                compare(MainWindow.notice_text, data.notice)
                compare(find("LiveControlBarHint").text, data.notice)
                verify(nothing_ran())
            } else if (data.prompt) {
                verify(MainWindow.api_key_dialog_open)
                compare(Harness.count("start_translation"), 0)
            } else {
                compare(Harness.count(data.runs), 1)
            }
        }

        // ---- Device buttons ----

        function test_device_buttons_show_the_page_devices_data() {
            return [
                { tag: "meeting", page: 0, mic: "我的麦克风", speaker: "我的扬声器", mic_name: "USB Mic",
                  speaker_name: "Headphones" },
                { tag: "meeting, English", page: 0, english: true, mic: "My microphone", speaker: "My speakers",
                  mic_name: "USB Mic", speaker_name: "Headphones" },
                { tag: "meeting, index outside the list", page: 0, outside: true, mic: "我的麦克风",
                  speaker: "我的扬声器", mic_name: "", speaker_name: "" },
                { tag: "venue", page: 2, mic: "采集设备", speaker: "播报扬声器", mic_name: "Room Mic",
                  speaker_name: "Hall" },
                { tag: "venue, English", page: 2, english: true, mic: "Capture device", speaker: "Playback speaker",
                  mic_name: "Room Mic", speaker_name: "Hall" },
            ]
        }
        function test_device_buttons_show_the_page_devices(data) {
            MainWindow.english_ui = !!data.english
            verify(Harness.write_rows("mic_options", ["关闭", "USB Mic"]))
            verify(Harness.write_rows("speaker_options", ["Speakers", "Headphones"]))
            verify(Harness.write_rows("venue_input_options", ["Room Mic"]))
            verify(Harness.write_rows("venue_speaker_options", ["Lectern", "Hall"]))
            MainWindow.mic_index = data.outside ? 5 : 1
            MainWindow.speaker_index = data.outside ? -1 : 1
            MainWindow.venue_input_index = 0
            MainWindow.venue_speaker_index = 1
            MainWindow.current_page = data.page
            compare(mic_button().caption, data.mic)
            compare(speaker_button().caption, data.speaker)
            compare(mic_button().device_name, data.mic_name)
            compare(speaker_button().device_name, data.speaker_name)
            compare(findChild(mic_button(), "ControlBarDeviceButtonName").text, data.mic_name)
        }

        // While the sound server is gone or does not respond nothing is known of the devices: the
        // buttons name the server, in the interface language; a switched-off microphone stays off.
        function test_device_buttons_name_the_sound_server_while_it_is_down_data() {
            return [
                { tag: "not responding", server_silent: true, name: "系统声音服务没有响应" },
                { tag: "not responding, English", server_silent: true, english: true,
                  name: "System sound server not responding" },
                { tag: "gone", server_down: true, name: "系统声音服务无法连接" },
                { tag: "not responding, microphone off", server_silent: true, mic_off: true,
                  name: "系统声音服务没有响应", mic_name: "关闭" },
            ]
        }
        function test_device_buttons_name_the_sound_server_while_it_is_down(data) {
            meeting_ready()
            verify(Harness.write_rows("mic_options", ["关闭", "USB Mic"]))
            verify(Harness.write_rows("speaker_options", ["Speakers", "Headphones"]))
            MainWindow.mic_index = data.mic_off ? 0 : 1
            MainWindow.speaker_index = 1
            apply({ english: data.english, server_silent: data.server_silent, server_down: data.server_down })
            compare(mic_button().device_name, data.mic_name || data.name)
            compare(speaker_button().device_name, data.name)
            apply({ english: data.english })
            compare(mic_button().device_name, data.mic_off ? "关闭" : "USB Mic")
            compare(speaker_button().device_name, "Headphones")
        }

        function test_the_switched_off_microphone_is_a_grey_placeholder_with_an_idle_meter() {
            meeting_ready()
            verify(Harness.write_rows("mic_options", ["关闭", "USB Mic"]))
            MainWindow.mic_index = 0
            MainWindow.translating = true
            MainWindow.status_text = "正在翻译"
            MainWindow.mic_level = 1
            const name = findChild(mic_button(), "ControlBarDeviceButtonName")
            compare(name.color, ThemePalette.text_muted)
            const meter = findChild(mic_button(), "LevelMeter")
            verify(!meter.active)
            MainWindow.mic_index = 1
            compare(name.color, ThemePalette.text)
            verify(meter.active)
            verify(findChild(speaker_button(), "LevelMeter") === null, "the speaker button has no meter")
        }

        function test_a_device_button_opens_its_dialog_and_regains_focus_data() {
            return [
                { tag: "microphone", button: "ControlBarMicButton", kind: 3, input: true },
                { tag: "speaker", button: "ControlBarSpeakerButton", kind: 4, input: false },
            ]
        }
        function test_a_device_button_opens_its_dialog_and_regains_focus(data) {
            const button = find(data.button)
            const other = button === mic_button() ? speaker_button() : mic_button()
            mouseClick(button)
            verify(Root.device_dialog.open)
            compare(Root.device_dialog.kind, data.kind)
            verify(Root.device_dialog.kind_set)
            compare(Root.device_dialog.input, data.input)
            compare(Harness.count("refresh_audio_devices"), 1)
            verify(button.expanded)
            verify(!other.expanded)
            // Assistive technology hears which list is open; the buttons keep the default action.
            const node = b => Harness.accessible_nodes(findChild(b, "ControlBarDeviceButtonBody"))[0]
            compare([node(button).expandable, node(button).expanded], [true, true])
            compare([node(other).expandable, node(other).expanded], [true, false])
            compare(node(button).actions, ["Press"])
            Root.device_dialog.open = false
            tryVerify(() => button.focused, 2000, "focus returns to the button")
            verify(!button.expanded)
            compare(node(button).expanded, false)

            // A second click on the same button closes the dialog.
            mouseClick(button)
            verify(Root.device_dialog.open)
            mouseClick(button)
            verify(!Root.device_dialog.open)

            // Not while the settings window is open.
            find("window_keys").forceActiveFocus()
            mouseClick(button)
            MainWindow.settings_open = true
            Root.device_dialog.open = false
            wait(50)
            verify(!button.focused)
        }

        function test_device_buttons_are_inert_during_a_venue_session() {
            apply({ page: 2, venue_active: true, venue_state: 2 })
            for (const button of [mic_button(), speaker_button()]) {
                verify(!button.enabled)
                mouseClick(button)
                verify(!Root.device_dialog.open)
                verify(!Harness.accessible_press(findChild(button, "ControlBarDeviceButtonBody"))
                       || !Root.device_dialog.open)
                verify(!Root.device_dialog.open)
            }
            MainWindow.current_page = 0
            verify(mic_button().enabled, "the meeting page keeps them during its own session")
        }

        function test_device_button_keys_open_the_dialog_once() {
            const keys = findChild(mic_button(), "ControlBarDeviceButtonKeys")
            keys.forceActiveFocus()
            verify(mic_button().focused)
            keyClick(Qt.Key_Return)
            verify(Root.device_dialog.open)
            compare(Root.device_dialog.kind, 3)
        }

        function test_anchors_are_window_rectangles_that_follow_the_layout() {
            function expected(button) {
                const corner = button.mapToItem(null, 0, 0)
                return Qt.rect(corner.x, corner.y, 210, 40)
            }
            tryCompare(Root.device_dialog, "bar_mic_anchor", expected(mic_button()), 2000)
            tryCompare(Root.device_dialog, "bar_speaker_anchor", expected(speaker_button()), 2000)
            verify(Root.device_dialog.bar_mic_anchor.y > 0)
            // A new layout of the bar (as a window resize gives it) is reported again.
            const before_x = Root.device_dialog.bar_mic_anchor.x
            bar().width = bar().width - 200
            tryVerify(() => Root.device_dialog.bar_mic_anchor.x !== before_x, 2000, "the anchor follows the layout")
            tryCompare(Root.device_dialog, "bar_mic_anchor", expected(mic_button()), 2000)
            tryCompare(Root.device_dialog, "bar_speaker_anchor", expected(speaker_button()), 2000)
        }

        // ---- Hint line ----

        function test_hint_line_data() {
            return [
                { tag: "both directions", mic: true, source: true, text: "一个服务，同时翻译我说与我听", red: false },
                { tag: "my voice only", mic: true, text: "仅翻译我的语音", red: false },
                { tag: "their audio only, English", source: true, english: true,
                  text: "Translating their audio only", red: false },
                { tag: "no device", text: "请检查音频设备", red: false },
                // A direction waiting only for its devices' first openings counts as it will once they open.
                { tag: "both directions opening", speak_opening: true, listen_opening: true,
                  text: "一个服务，同时翻译我说与我听", red: false },
                { tag: "my voice ready, their side opening", mic: true, listen_opening: true,
                  text: "一个服务，同时翻译我说与我听", red: false },
                { tag: "my voice opening only", speak_opening: true, text: "仅翻译我的语音", red: false },
                { tag: "their side opening only, English", listen_opening: true, english: true,
                  text: "Translating their audio only", red: false },
                { tag: "opening, with a notice", speak_opening: true, listen_opening: true,
                  notice: "系统声音服务没有响应，暂时收不到声音；恢复后翻译会自动继续",
                  text: "系统声音服务没有响应，暂时收不到声音；恢复后翻译会自动继续", red: true },
                { tag: "notice", mic: true, source: true, notice: "语言设置保存失败，请重试",
                  text: "语言设置保存失败，请重试", red: true },
                { tag: "venue message on the meeting page", mic: true, venue_message: "x",
                  text: "仅翻译我的语音", red: false },
                { tag: "venue", page: 2, notice: "ignored",
                  text: "现场发言翻译为目标语言，通过所选扬声器播报", red: false },
                { tag: "venue, English", page: 2, english: true,
                  text: "Translate venue speech into the target language and play it through your speaker", red: false },
                { tag: "venue message", page: 2, venue_message: "采集设备已断开", text: "采集设备已断开", red: true },
            ]
        }
        function test_hint_line(data) {
            for (const dark of [false, true]) {
                Harness.set_dark_mode(dark)
                MainWindow.english_ui = !!data.english
                MainWindow.current_page = data.page || 0
                MainWindow.mic_ready = !!data.mic
                MainWindow.source_ready = !!data.source
                MainWindow.speak_route_opening = !!data.speak_opening
                MainWindow.listen_route_opening = !!data.listen_opening
                MainWindow.notice_text = data.notice || ""
                MainWindow.venue_message = data.venue_message || ""
                const hint = find("LiveControlBarHint")
                compare(hint.text, data.text)
                compare(hint.color, data.red ? ThemePalette.danger : ThemePalette.text_muted)
            }
        }

        function test_legend_or_playback_text_and_the_bar_height_data() {
            return [
                { tag: "idle", legend: true, height: 100.5 },
                { tag: "connecting", translating: true, status: "正在连接", legend: true, height: 100.5 },
                { tag: "live", translating: true, status: "正在翻译", queue: "虚拟麦待播：未连接",
                  playback: "虚拟麦待播：未连接", height: 100 },
                { tag: "venue connecting", page: 2, venue_active: true, venue_state: 1, legend: true, height: 100.5 },
                { tag: "venue live", page: 2, venue_active: true, venue_state: 2, queue: "ignored",
                  playback: "直接播报译声", height: 100 },
                { tag: "venue live, English", page: 2, english: true, venue_active: true, venue_state: 2,
                  playback: "Direct speech playback", height: 100 },
            ]
        }
        function test_legend_or_playback_text_and_the_bar_height(data) {
            apply(data)
            MainWindow.virtual_mic_queue_text = data.queue || ""
            const legend = find("StartStopKeyHint")
            const playback = find("PlaybackStatusText")
            compare(legend !== null, !!data.legend)
            compare(playback !== null, !data.legend)
            compare(bar().height, data.height)
            if (playback)
                compare(playback.text, data.playback)
        }

        function test_the_legend_names_the_keys_data() {
            return [
                { tag: "after start-up", done: true, first: "Ctrl", enter: true, label: "开始 / 停止" },
                { tag: "after start-up, English", done: true, english: true, first: "Ctrl", enter: true,
                  label: "Start / Stop" },
                { tag: "before start-up", done: false, first: "\u2318", enter: false, label: "开始 / 停止" },
            ]
        }
        function test_the_legend_names_the_keys(data) {
            MainWindow.startup_done = data.done
            MainWindow.english_ui = !!data.english
            const legend = find("StartStopKeyHint")
            const names = Harness.accessible_nodes(legend).map(node => node.name)
            compare(names[0], data.first)
            compare(find("StartStopShortcutHint") === null, data.enter)
            compare(names.indexOf("Enter") >= 0, data.enter)
            compare(names[names.length - 1], data.label)
        }

        function test_card_width_follows_the_page_data() {
            return [
                { tag: "700", width: 700, card: 636 },
                { tag: "1200", width: 1200, card: 760 },
            ]
        }
        function test_card_width_follows_the_page(data) {
            bar().width = data.width
            const card = find("LiveControlBarCard")
            compare(card.width, data.card)
            compare(card.x, (data.width - data.card) / 2)
            const button = main_button()
            compare(button.x + button.width, data.card - 9)
        }

        // ---- Level meter ----

        function test_meter_bars_data() {
            return [
                { tag: "inactive", active: false, level: 1, heights: [4, 4, 4, 4, 4] },
                { tag: "level 0", active: true, level: 0, heights: [4, 4, 4, 4, 4] },
                { tag: "below 0", active: true, level: -2, heights: [4, 4, 4, 4, 4] },
                { tag: "level 0.5", active: true, level: 0.5, heights: [7, 9, 8, 9, 7] },
                { tag: "level 1", active: true, level: 1, heights: [10, 14, 12, 14, 10] },
                { tag: "above 1", active: true, level: 3, heights: [10, 14, 12, 14, 10] },
            ]
        }
        function test_meter_bars(data) {
            meeting_ready()
            verify(Harness.write_rows("mic_options", ["关闭", "USB Mic"]))
            MainWindow.mic_index = 1
            MainWindow.translating = data.active
            MainWindow.status_text = "正在翻译"
            MainWindow.mic_level = data.level
            const meter = findChild(mic_button(), "LevelMeter")
            for (let i = 0; i < 5; ++i) {
                const bar = findChild(meter, "LevelMeterBar" + i)
                tryCompare(bar, "height", data.heights[i], 2000)
                compare(bar.y, 14 - data.heights[i])
                compare(bar.x, 5 * i)
            }
            const first = findChild(meter, "LevelMeterBar0")
            tryCompare(first, "color", data.active ? ThemePalette.success : ThemePalette.text_tint_22, 2000)
        }
    }
}
