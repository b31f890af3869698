import QtQuick
import QtTest
import Zorvel.Ui

// What the window shows by itself reaches a screen reader as it appears, in the real main window:
// each message below, written as the application writes it (or brought about by a key), is said
// through the window's announcer while the keyboard focus is elsewhere; a message standing when
// its screen was built is not said again by a change of something else.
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
        name: "SpokenMessages"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.startup_done = true
            MainWindow.signed_in = true
            window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.contentItem.width === window.width, 5000, "the window is ready")
        }

        function find(name) { return findChild(window.contentItem, name) }
        function spoken() { return said.signalArguments.map(args => args[0]) }
        // Runs `show` (the screen the message is shown on), lets it settle, then `tell` (the
        // message as it appears); returns what was said from then on.
        function said_after(show, tell) {
            show()
            wait(0)
            said.clear()
            tell()
            wait(0)
            return spoken()
        }

        function test_a_message_is_said_as_it_appears_data() {
            return [
                { tag: "a code sent, in the sign-in dialog",
                  show: () => { MainWindow.login_dialog_open = true },
                  tell: () => { MainWindow.login_dialog_message = "验证码已发送至 +86 138****0000，5 分钟内有效" },
                  spoken: "验证码已发送至 +86 138****0000，5 分钟内有效",
                  // The note it replaces is the dialog's standing guidance, read with the dialog.
                  unsaid: "验证码短信可能产生运营商费用" },
                { tag: "a wrong code, in the sign-in dialog",
                  show: () => {
                      MainWindow.login_dialog_open = true
                      MainWindow.login_dialog_message = "验证码已发送至 +86 138****0000，5 分钟内有效"
                  },
                  tell: () => { MainWindow.login_dialog_message = "验证码无效或已过期" },
                  spoken: "验证码无效或已过期" },
                { tag: "the browser sign-in, in the sign-in dialog",
                  show: () => { MainWindow.login_dialog_open = true },
                  tell: () => { MainWindow.account_message = "正在等待系统浏览器授权…" },
                  spoken: "正在等待系统浏览器授权…" },
                { tag: "the account page's notice",
                  show: () => { MainWindow.settings_tab = 3; MainWindow.settings_open = true },
                  tell: () => { MainWindow.account_message = "已退出登录" },
                  spoken: "已退出登录" },
                { tag: "a key refused in the key dialog",
                  show: () => { MainWindow.api_key_dialog_open = true },
                  tell: () => { Root.api_key_dialog_error = "密钥看起来不完整，请检查是否整段粘贴" },
                  spoken: "密钥看起来不完整，请检查是否整段粘贴" },
                { tag: "the live page's notice",
                  show: () => {},
                  tell: () => { MainWindow.notice_text = "请检查音频设备" },
                  spoken: "请检查音频设备" },
                { tag: "a session that failed",
                  show: () => { MainWindow.translating = true; MainWindow.session_status_code = 0 },
                  tell: () => {
                      MainWindow.notice_text = "连接已断开"
                      MainWindow.translating = false
                      MainWindow.session_status_code = 2
                  },
                  match: /^无法连接到 .+。连接已断开$/ },
                { tag: "a voice setting not saved, on the service tab",
                  show: () => { MainWindow.provider_index = 3; MainWindow.settings_tab = 0; MainWindow.settings_open = true },
                  tell: () => { MainWindow.voice_settings_message = "音色设置保存失败，请重试" },
                  spoken: "音色设置保存失败，请重试" },
                { tag: "a voice creation refused for the missing key",
                  show: () => { MainWindow.voice_create_open = true },
                  tell: () => { MainWindow.create_state = 1 },
                  spoken: "请先配置当前服务的 API key" },
                { tag: "a voice creation refused for its name",
                  show: () => { MainWindow.voice_create_open = true },
                  tell: () => { MainWindow.create_state = 13 },
                  spoken: "请输入显示名称，最多 80 字符，不含控制字符" },
                { tag: "a voice trained",
                  show: () => { MainWindow.voice_tools_doubao = true; MainWindow.voice_windows_allowed = true
                                MainWindow.voice_create_open = true },
                  tell: () => { MainWindow.create_progress = 2 },
                  spoken: "音色已就绪并保存，请到音色库选择使用" },
                { tag: "a recording started",
                  show: () => { MainWindow.mic_ready = true; MainWindow.reference_audio_open = true },
                  tell: () => { MainWindow.reference_duration_text = "00:01"; MainWindow.reference_has_result = true },
                  spoken: "正在录制" },
                { tag: "a recording ended",
                  show: () => { MainWindow.mic_ready = true; MainWindow.reference_audio_open = true
                                MainWindow.reference_has_result = true },
                  tell: () => {
                      MainWindow.reference_has_result = false
                      MainWindow.reference_detail_text = "00:05 · 24 kHz"
                      MainWindow.reference_has_file = true
                  },
                  spoken: "录制的音频 00:05 · 24 kHz" },
                { tag: "a reference clip refused",
                  show: () => { MainWindow.reference_audio_open = true },
                  tell: () => { MainWindow.reference_state = 5 },
                  spoken: "音频没有声音，请重新录制或选择文件" },
                { tag: "the voice library's message",
                  show: () => { MainWindow.voice_library_open = true },
                  tell: () => { MainWindow.voice_library_message = "音色列表读取失败" },
                  spoken: "音色列表读取失败" },
            ]
        }
        function test_a_message_is_said_as_it_appears(data) {
            const heard = said_after(data.show, data.tell)
            if (data.match)
                verify(heard.some(text => data.match.test(text)), JSON.stringify(heard))
            else
                verify(heard.indexOf(data.spoken) >= 0, JSON.stringify(heard))
            if (data.unsaid)
                verify(heard.indexOf(data.unsaid) < 0, JSON.stringify(heard))
        }

        // The live page's state is said as a session starts, runs and stops, once per change (a
        // start sets its two parts one after the other); its first state is not said as the page
        // is built.
        function test_the_session_state_is_said_as_it_changes() {
            const states = () => spoken().filter(text => ["未开始", "正在连接", "翻译中"].indexOf(text) >= 0)
            wait(0)
            compare(states(), [])
            said.clear()
            Root.start_meeting_session()
            wait(0)
            compare(states(), ["正在连接"])
            said.clear()
            MainWindow.session_status_code = 0
            wait(0)
            compare(states(), ["翻译中"])
            said.clear()
            MainWindow.translating = false
            MainWindow.session_status_code = 4
            wait(0)
            compare(states(), ["未开始"])
        }

        // The swap button and the appearance toggle keep the focus: what they changed is said.
        function test_the_language_swap_is_said() {
            const button = find("SwapButton")
            findChild(button, "AppButtonBody").keys.forceActiveFocus(Qt.TabFocusReason)
            said.clear()
            keyClick(Qt.Key_Space)
            compare(MainWindow.direction_index, 1)
            tryVerify(() => said.count > 0, 1000)
            const expected = find("LeftSelector").title + " " + find("LeftSelector").value + "，"
                + find("RightSelector").title + " " + find("RightSelector").value
            compare(spoken(), [expected])
        }

        function test_the_theme_change_is_said() {
            const toggle = find("AppearanceToggle")
            findChild(toggle, "AppButtonBody").keys.forceActiveFocus(Qt.TabFocusReason)
            said.clear()
            keyClick(Qt.Key_Space)
            compare(spoken(), ["深色"])
            said.clear()
            keyClick(Qt.Key_Space)
            compare(spoken(), ["浅色"])
        }

        // The focused device button renamed as its device goes: its new name is said.
        function test_the_focused_device_button_renamed_is_said() {
            verify(Harness.write_rows("mic_options", ["关闭", "系统默认", "USB Mic"]))
            MainWindow.mic_index = 1
            const button = find("ControlBarMicButton")
            verify(button !== null)
            Harness.accessible_nodes(button)
            findChild(button, "ControlBarDeviceButtonKeys").forceActiveFocus(Qt.TabFocusReason)
            wait(0)
            said.clear()
            verify(Harness.write_rows("mic_options", ["关闭", "系统默认（未找到麦克风）", "USB Mic"]))
            wait(0)
            compare(spoken(), ["我的麦克风: 系统默认（未找到麦克风）"])
        }
    }
}
