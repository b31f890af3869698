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
        // Lets the turns of the event loop that a change queues run, each wait(0) one of them: what
        // a change says comes a turn or two after it, however loaded the machine (a wait of some
        // milliseconds can end before the second turn).
        function run_turns() {
            for (let i = 0; i < 6; ++i)
                wait(0)
        }
        function spoken() { return said.signalArguments.map(args => args[0]) }
        // Runs `act` on the timer of History's search that waits for typing to pause.
        function typing_pause(act) {
            const pause = findChild(find("HistoryBrowser"), "HistorySearchTypingPause")
            if (pause)
                act(pause)
        }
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
                  tell: () => { Root.api_key_dialog.error = "密钥看起来不完整，请检查是否整段粘贴" },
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
                { tag: "the voice library opened empty",
                  show: () => {},
                  tell: () => { MainWindow.voice_library_open = true },
                  spoken: "还没有可用的克隆音色" },
                { tag: "the voice library opened empty, English",
                  show: () => { MainWindow.english_ui = true },
                  tell: () => { MainWindow.voice_library_open = true },
                  spoken: "No cloned voices available yet" },
            ]
        }
        function test_a_message_is_said_as_it_appears(data) {
            said_after(data.show, data.tell)
            // (A dialog's own messages come once the focus has come into it, a few turns later.)
            const heard = () => data.match ? spoken().some(text => data.match.test(text))
                                           : spoken().indexOf(data.spoken) >= 0
            tryVerify(heard, 1000, JSON.stringify(spoken()))
            if (data.unsaid)
                verify(spoken().indexOf(data.unsaid) < 0, JSON.stringify(spoken()))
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

        // The program's answer to a swap, as it writes it once the fields show the pair it holds.
        function answer_swap(swapped) {
            MainWindow.language_swap_refused = !swapped
            MainWindow.language_swap_answers += 1
        }

        // The swap button and the appearance toggle keep the focus: what they changed is said.
        function test_the_language_swap_is_said() {
            Harness.set_effect("direction_changed", args => answer_swap(true))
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

        // A swap the program cannot save is refused with its notice, which says why: the press is
        // answered by that notice, said once, not by a second, vaguer line beside it. Pressed again
        // with the notice still shown, the refusal is said.
        function test_a_swap_refused_with_a_notice_says_the_notice_once() {
            const why = "语言设置保存失败，语言未更改，请重试"
            Harness.set_effect("direction_changed", args => {
                MainWindow.notice_text = why
                MainWindow.direction_index = 0
                answer_swap(false)
            })
            MainWindow.direction_index = 0
            findChild(find("SwapButton"), "AppButtonBody").keys.forceActiveFocus(Qt.TabFocusReason)
            run_turns()
            said.clear()
            keyClick(Qt.Key_Space)
            run_turns()
            compare(spoken(), [why])
            compare(find("LeftSelector").value, "中文", "the fields as they were")
            said.clear()
            keyClick(Qt.Key_Space)
            run_turns()
            compare(spoken(), ["无法互换语言"])
            verify(find("SwapButton").focused, "the focus stays on the swap button")
        }

        // On the venue page the program trades the two languages after the press, one field
        // after the other, then answers: the pair is said once it has answered, each way; a swap
        // it refuses (the pair it holds no longer trades) is said as refused, the fields as they
        // were.
        function test_the_venue_swap_is_said_as_the_program_answers_it_data() {
            return [
                { tag: "traded, each way", swaps: [[0, 2, "输入 中文，输出 日本語"], [2, 0, "输入 日本語，输出 中文"]] },
                { tag: "refused", swaps: [[null, null, "无法互换语言"]] },
                { tag: "refused, English", english: true, swaps: [[null, null, "The languages can't be swapped"]] },
                { tag: "refused, then traded", swaps: [[null, null, "无法互换语言"], [0, 2, "输入 中文，输出 日本語"]] },
            ]
        }
        function test_the_venue_swap_is_said_as_the_program_answers_it(data) {
            MainWindow.english_ui = !!data.english
            MainWindow.current_page = 2
            MainWindow.venue_voice_valid = true
            verify(Harness.write_rows("venue_source_language_options", ["中文", "English", "日本語"]))
            verify(Harness.write_rows("venue_target_language_options", ["中文", "English", "日本語"]))
            MainWindow.venue_source_language_index = 2
            MainWindow.venue_target_language_index = 0
            wait(0)
            findChild(find("SwapButton"), "AppButtonBody").keys.forceActiveFocus(Qt.TabFocusReason)
            wait(0)
            for (const [source, target, said_then] of data.swaps) {
                said.clear()
                keyClick(Qt.Key_Space)
                wait(0)
                if (source !== null) {
                    MainWindow.venue_source_language_index = source
                    wait(0)
                    compare(spoken(), [], "nothing while one field holds the old language")
                    MainWindow.venue_target_language_index = target
                    wait(0)
                }
                compare(spoken(), [], "nothing before the program answers")
                answer_swap(source !== null)
                wait(0)
                compare(spoken(), [said_then])
                verify(find("SwapButton").focused, "the focus stays on the swap button")
            }
            compare(Harness.count("venue_settings_changed"), data.swaps.length)
        }

        // What a change brings is said once, as it holds, while the focus stays where it was: a
        // control renamed with it in passing (the start button, the sign-in button) is no message
        // beside the state the window says, and what was said already is not said again as
        // another part opens. `turns` are the changes the program makes, each in a turn of its
        // own, as its callbacks and results come; `focus` is the control that holds the focus.
        function sessions(count) {
            const rows = []
            for (let i = 0; i < count; ++i)
                rows.push({ day_label: "今天", record_id: "rec-" + i, title: "Session " + i,
                            subtitle: "14:0" + i + " · 12 分钟 · 豆包同声传译", new_day: i === 0 })
            return rows
        }
        function button_keys(name) { return findChild(find(name), "AppButtonBody").keys }
        // The side bar's recent session row of `record_id`.
        function recent_row(record_id) {
            const rows = []
            const walk = item => {
                if (item.objectName === "RecentSessionRow" && item.record_id === record_id)
                    rows.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(window.contentItem)
            return rows[0] || null
        }
        // The program's writes as a sign-in succeeds: the dialog closed, its result, the refused
        // start's notice answered, the account shown.
        function signed_in_as(name) {
            MainWindow.sms_busy = false
            MainWindow.google_login_pending = false
            MainWindow.login_dialog_open = false
            MainWindow.account_message = "登录成功"
            MainWindow.login_dialog_message = ""
            MainWindow.notice_text = ""
            MainWindow.signed_in = true
            MainWindow.account_name = name
        }
        // Signed out, with what `also` shows, the focus on `opener` (the keyboard element of the
        // control the user acted on), the sign-in dialog opened from it.
        function sign_in_opened_from(opener, also) {
            MainWindow.sms_login_available = true
            MainWindow.google_login_available = true
            MainWindow.audio_route_ready = true
            MainWindow.signed_in = false
            MainWindow.account_name = "未登录"
            if (also)
                also()
            opener().forceActiveFocus(Qt.TabFocusReason)
            MainWindow.login_dialog_open = true
        }
        function test_a_change_is_said_once_as_it_holds_data() {
            return [
                { tag: "a session start, live a turn after the press",
                  show: () => { MainWindow.audio_route_ready = true },
                  focus: () => button_keys("LiveControlBarMainButton"),
                  turns: [() => keyClick(Qt.Key_Space),
                          () => { MainWindow.session_status_code = 0; MainWindow.session_live = true }],
                  spoken: ["正在连接", "翻译中"] },
                { tag: "a session stop",
                  show: () => { MainWindow.audio_route_ready = true; MainWindow.translating = true
                                MainWindow.session_status_code = 0; MainWindow.session_live = true },
                  focus: () => button_keys("LiveControlBarMainButton"),
                  turns: [() => keyClick(Qt.Key_Space),
                          () => { MainWindow.session_live = false; MainWindow.session_status_code = 4 }],
                  spoken: ["未开始"] },
                { tag: "an SMS code checked and refused",
                  show: () => { MainWindow.sms_login_available = true; MainWindow.login_dialog_open = true },
                  focus: () => button_keys("SignInSubmitButton"),
                  turns: [() => { MainWindow.sms_busy = true; MainWindow.login_dialog_message = "正在验证…" },
                          () => { MainWindow.sms_busy = false; MainWindow.login_dialog_message = "验证码无效或已过期" }],
                  spoken: ["正在验证…", "验证码无效或已过期"] },
                { tag: "signed in: the dialog closes and the focus comes back to the renamed chip",
                  show: () => sign_in_opened_from(() => find("SignInChip").keys),
                  focus: () => button_keys("SignInSubmitButton"),
                  turns: [() => { MainWindow.sms_busy = true; MainWindow.login_dialog_message = "正在验证…" },
                          () => { MainWindow.sms_busy = false; MainWindow.signed_in = true
                                  MainWindow.login_dialog_open = false }],
                  spoken: ["正在验证…"], focus_back: () => find("SignInChip").keys },
                { tag: "signed in by SMS from a start refused for it: the chip's new name, the focus back on Start",
                  show: () => sign_in_opened_from(() => button_keys("LiveControlBarMainButton"),
                                                  () => { MainWindow.notice_text = "需要登录" }),
                  focus: () => button_keys("SignInSubmitButton"),
                  turns: [() => { MainWindow.sms_busy = true; MainWindow.login_dialog_message = "正在验证…" },
                          () => signed_in_as("测试用户")],
                  spoken: ["正在验证…", "测试用户"], focus_back: () => button_keys("LiveControlBarMainButton") },
                { tag: "signed in with Google from a start refused for it",
                  show: () => sign_in_opened_from(() => button_keys("LiveControlBarMainButton"),
                                                  () => { MainWindow.notice_text = "需要登录" }),
                  focus: () => button_keys("GoogleContinueButton"),
                  turns: [() => { MainWindow.google_login_pending = true
                                  MainWindow.account_message = "正在等待系统浏览器授权…" },
                          () => signed_in_as("测试用户")],
                  spoken: ["正在等待系统浏览器授权…", "测试用户"],
                  focus_back: () => button_keys("LiveControlBarMainButton") },
                { tag: "signed in from the account page: its own result, not the chip behind the settings",
                  show: () => sign_in_opened_from(() => button_keys("SettingsCloseButton"), () => {
                      MainWindow.settings_tab = 3
                      MainWindow.settings_open = true
                  }),
                  focus: () => button_keys("SignInSubmitButton"),
                  turns: [() => { MainWindow.sms_busy = true; MainWindow.login_dialog_message = "正在验证…" },
                          () => signed_in_as("测试用户")],
                  spoken: ["正在验证…", "登录成功"] },
                { tag: "the stored sign-in restored as the window starts: no sign-in made",
                  show: () => { MainWindow.signed_in = false; MainWindow.account_name = "未登录" },
                  turns: [() => { MainWindow.signed_in = true; MainWindow.account_name = "账户信息待同步" },
                          () => { MainWindow.account_name = "测试用户" }],
                  spoken: [] },
                { tag: "a Google sign-in waiting for the browser",
                  show: () => { MainWindow.google_login_available = true; MainWindow.login_dialog_open = true },
                  focus: () => button_keys("GoogleContinueButton"),
                  turns: [() => keyClick(Qt.Key_Space),
                          () => { MainWindow.google_login_pending = true
                                  MainWindow.account_message = "正在等待系统浏览器授权…" }],
                  spoken: ["正在等待系统浏览器授权…"], focus_kept: true },
                { tag: "signed out, then the sign-in dialog opened",
                  show: () => { MainWindow.settings_tab = 3; MainWindow.settings_open = true },
                  turns: [() => { MainWindow.signed_in = false; MainWindow.account_message = "已退出登录" },
                          () => { MainWindow.settings_open = false; MainWindow.login_dialog_open = true }],
                  spoken: ["已退出登录"] },
                { tag: "a recording started",
                  show: () => {
                      MainWindow.mic_ready = true
                      MainWindow.reference_audio_open = true
                      Harness.set_effect("reference_record_toggle", () => { MainWindow.reference_has_audio = true })
                  },
                  focus: () => button_keys("ReferenceAudioRecordButton"),
                  turns: [() => keyClick(Qt.Key_Space),
                          () => { MainWindow.reference_has_audio = false; MainWindow.reference_has_result = true }],
                  spoken: ["正在录制"], focus_kept: true },
                { tag: "the side bar's History by Return, then the meeting page",
                  focus: () => findChild(find("HistoryEntry"), "NavIconBackground").keys,
                  turns: [() => keyClick(Qt.Key_Return),
                          () => findChild(find("MeetingEntry"), "NavIconBackground").keys.forceActiveFocus(Qt.TabFocusReason),
                          () => keyClick(Qt.Key_Return)],
                  spoken: ["历史记录", "会议翻译"] },
                { tag: "a search with matches, then one without",
                  show: () => {
                      MainWindow.current_page = 1
                      verify(Harness.write_rows("history_rows", sessions(3)))
                      Harness.set_effect("search_history", args => {
                          verify(Harness.write_rows("history_rows", sessions(args[0] === "Session" ? 2 : 0)))
                      })
                  },
                  // Each said once typing pauses (the test ends the pause).
                  turns: [() => typing_pause(pause => { pause.interval = 3600000 }),
                          () => find("HistoryBrowser").search("Session"), () => typing_pause(pause => pause.stop()),
                          () => find("HistoryBrowser").search("zz"), () => typing_pause(pause => pause.stop())],
                  spoken: ["找到 2 条记录", "没有与“zz”匹配的记录"] },
                { tag: "a History record opened",
                  show: () => {
                      MainWindow.current_page = 1
                      verify(Harness.write_rows("history_rows", sessions(2)))
                      Harness.set_effect("select_record", args => {
                          MainWindow.selected_record_id = args[0]
                          MainWindow.record_title = "Session 1"
                          MainWindow.record_meta_text = "豆包同声传译 · 14:01 · 12 分钟"
                      })
                  },
                  turns: [() => MainWindow.select_record("rec-1")],
                  spoken: ["Session 1，豆包同声传译 · 14:01 · 12 分钟"] },
                { tag: "a recent session chosen in the side bar while History shows another",
                  show: () => {
                      MainWindow.current_page = 1
                      verify(Harness.write_rows("history_rows", sessions(2)))
                      verify(Harness.write_rows("recent_rows", sessions(2)))
                      MainWindow.selected_record_id = "rec-0"
                      Harness.set_effect("select_record", args => {
                          MainWindow.selected_record_id = args[0]
                          MainWindow.record_title = "Session 1"
                          MainWindow.record_meta_text = "豆包同声传译 · 14:01 · 12 分钟"
                      })
                  },
                  focus: () => findChild(recent_row("rec-1"), "NavIconBackground").keys,
                  turns: [() => keyClick(Qt.Key_Space)],
                  spoken: ["Session 1，豆包同声传译 · 14:01 · 12 分钟"] },
                { tag: "a voice used from the library: its row renamed with the library's state, said once",
                  show: () => {
                      verify(Harness.write_rows("voice_library_rows", [
                          { detail: "v1 · ws-1", entry_id: "v1", name: "音色 1", needs_fee_confirmation: false,
                            usable: true, in_use: false }]))
                      MainWindow.voice_library_open = true
                      Harness.set_effect("use_library_voice", () => {
                          verify(Harness.write_rows("voice_library_rows", [
                              { detail: "v1 · ws-1", entry_id: "v1", name: "音色 1", needs_fee_confirmation: false,
                                usable: true, in_use: true }]))
                          MainWindow.voice_library_state = 6
                      })
                  },
                  focus: () => find("VoiceRowFocus").keys,
                  turns: [() => keyClick(Qt.Key_Space)],
                  spoken: ["已保存音色选择"] },
                { tag: "a key saved in the key dialog",
                  show: () => {
                      MainWindow.api_key_dialog_open = true
                      Harness.set_effect("save_provider_key", () => { MainWindow.api_key_storage = 1 })
                  },
                  turns: [() => { Root.api_key_dialog.key = "sk-0123456789abcdef"; Root.api_key_dialog.validate_workspace_and_key() }],
                  spoken: ["已保存到本机文件"] },
                { tag: "the devices made from the settings",
                  show: () => {
                      MainWindow.virtual_devices_missing = true
                      MainWindow.virtual_mic_missing = true
                      MainWindow.meeting_bus_missing = true
                      MainWindow.settings_tab = 1
                      MainWindow.settings_open = true
                  },
                  turns: [() => { MainWindow.virtual_devices_installing = true },
                          () => { MainWindow.virtual_devices_installing = false; MainWindow.virtual_mic_missing = false
                                  MainWindow.meeting_bus_missing = false; MainWindow.virtual_devices_missing = false }],
                  spoken: ["ZorvelVirtualMic 已就绪，ZorvelMeetingBus 已就绪"] },
                // What the focused control shows of itself changed, and no message tells it.
                { tag: "a settings tab chosen by Space: it is selected now",
                  show: () => { MainWindow.settings_tab = 0; MainWindow.settings_open = true },
                  focus: () => findChild(find("SettingsTab1"), "NavIconBackground").keys,
                  turns: [() => keyClick(Qt.Key_Space)],
                  spoken: ["已选择"], focus_kept: true },
                { tag: "the interface language switched by its toggle: its new name, no state",
                  focus: () => button_keys("LanguageToggle"),
                  turns: [() => keyClick(Qt.Key_Space)],
                  spoken: ["Switch the interface to 中文"], focus_kept: true },
                // A message about something else does not take the place of the rename.
                { tag: "the focused device button renamed as a toast comes",
                  show: () => {
                      verify(Harness.write_rows("mic_options", ["关闭", "系统默认", "USB Mic"]))
                      MainWindow.mic_index = 1
                  },
                  focus: () => findChild(find("ControlBarMicButton"), "ControlBarDeviceButtonKeys"),
                  turns: [() => {
                      verify(Harness.write_rows("mic_options", ["关闭", "系统默认（未找到麦克风）", "USB Mic"]))
                      MainWindow.toast_text = "已复制"
                  }],
                  spoken: ["已复制", "我的麦克风: 系统默认（未找到麦克风）"] },
                // The end of what a live session waited for, with the line that takes its place.
                { tag: "a device waited for delivers again in a live session",
                  show: () => {
                      MainWindow.audio_route_ready = true; MainWindow.mic_ready = true; MainWindow.source_ready = true
                      MainWindow.translating = true; MainWindow.session_status_code = 0; MainWindow.session_live = true
                      MainWindow.notice_text = "所选麦克风不可用：所选麦克风没有传来音频，正在等待"
                  },
                  focus: () => button_keys("LiveControlBarMainButton"),
                  turns: [() => { MainWindow.notice_text = "" }],
                  spoken: ["一个服务，同时翻译我说与我听"] },
                { tag: "a device waited for back in a live session: that it is back, once",
                  show: () => {
                      MainWindow.audio_route_ready = true; MainWindow.mic_ready = true; MainWindow.source_ready = true
                      MainWindow.translating = true; MainWindow.session_status_code = 0; MainWindow.session_live = true
                      MainWindow.notice_text = "对方音频来源不可用：会议声卡没有传来音频，正在等待"
                  },
                  focus: () => button_keys("LiveControlBarMainButton"),
                  turns: [() => { MainWindow.notice_text = "会议音频已恢复" }],
                  spoken: ["会议音频已恢复"] },
                { tag: "a message that a stop ends: the stop is said, not the line after it",
                  show: () => {
                      MainWindow.audio_route_ready = true; MainWindow.mic_ready = true; MainWindow.source_ready = true
                      MainWindow.translating = true; MainWindow.session_status_code = 0; MainWindow.session_live = true
                      MainWindow.notice_text = "所选麦克风不可用：所选麦克风没有传来音频，正在等待"
                  },
                  focus: () => button_keys("LiveControlBarMainButton"),
                  turns: [() => keyClick(Qt.Key_Space),
                          () => { MainWindow.notice_text = ""; MainWindow.session_live = false
                                  MainWindow.session_status_code = 4 }],
                  spoken: ["未开始"] },
                { tag: "a failed session's banner taken down in the turn its sentence went: only the state",
                  show: () => {
                      MainWindow.session_lost_sound_server = true
                      MainWindow.session_sound_server_back = true
                      MainWindow.notice_text = "现在可以重新开始。它断开时翻译已停止，已出现的字幕会保留。"
                      MainWindow.status_text = "连接失败"
                      MainWindow.session_status_code = 2
                  },
                  // As a change of the direction leaves it: the sentence cleared, then the state.
                  turns: [() => { MainWindow.notice_text = ""; MainWindow.status_text = "已切换方向"
                                  MainWindow.session_status_code = 0 }],
                  spoken: ["未开始"] },
                { tag: "the devices gone while the wizard shows its devices step",
                  show: () => {
                      MainWindow.show_onboarding = true
                      Root.onboarding_step = 2
                  },
                  focus: () => button_keys("WizardBackButton"),
                  turns: [() => { MainWindow.virtual_mic_missing = true; MainWindow.meeting_bus_missing = true
                                  MainWindow.virtual_devices_missing = true }],
                  spoken: ["ZorvelVirtualMic 未创建，ZorvelMeetingBus 未创建"], focus_kept: true },
            ]
        }
        function test_a_change_is_said_once_as_it_holds(data) {
            if (data.show)
                data.show()
            wait(20)
            run_turns()
            const focused = data.focus ? data.focus() : null
            if (focused)
                focused.forceActiveFocus(Qt.TabFocusReason)
            wait(20)
            run_turns()
            said.clear()
            for (const turn of data.turns) {
                turn()
                wait(20)
                run_turns()
            }
            compare(spoken(), data.spoken)
            if (data.focus_kept)
                verify(focused.activeFocus, "the focus stayed on the control pressed")
            if (data.focus_back)
                verify(data.focus_back().activeFocus, "the focus came back to the control acted on")
        }

        // The page a side-bar entry switches to is said as the key switches it, before the page
        // is built: a screen reader takes the window's messages in their order, and each part of
        // the new page that appears is one of them. It is said once, and the entry's selected state
        // that comes with it is no message beside it.
        function test_the_side_bar_says_its_page_before_the_page_is_built_data() {
            const live = page => () => {
                const shown = findChild(window.contentItem, "LivePage")
                return shown !== null && shown.page === page
            }
            return [
                { tag: "History", entry: "HistoryEntry", page: 1, spoken: "历史记录",
                  built: () => find("HistoryHeader") !== null },
                { tag: "the venue page", entry: "VenueEntry", page: 2, spoken: "会场口译", built: live(2) },
                { tag: "the meeting page, from History", from: 1, entry: "MeetingEntry", page: 0, spoken: "会议翻译",
                  built: live(0) },
                { tag: "the venue page, English", english: true, entry: "VenueEntry", page: 2,
                  spoken: "Venue interpretation", built: live(2) },
            ]
        }
        function test_the_side_bar_says_its_page_before_the_page_is_built(data) {
            MainWindow.english_ui = !!data.english
            MainWindow.current_page = data.from || 0
            wait(0)
            findChild(find(data.entry), "NavIconBackground").keys.forceActiveFocus(Qt.TabFocusReason)
            wait(0)
            verify(!data.built())
            said.clear()
            const heard = []
            const note = text => heard.push({ text: text, page_built: data.built() })
            Announcer.said.connect(note)
            keyClick(Qt.Key_Return)
            Announcer.said.disconnect(note)
            compare(heard, [{ text: data.spoken, page_built: false }])
            verify(data.built(), "the page shows")
            run_turns()
            compare(spoken(), [data.spoken])
        }

        // The program gives the two fields their new values after the swap's press, one after
        // the other and in its own time, then answers the swap: the pair is said once, as the
        // program answers, and a swap pressed again before the program answered says the pair
        // the last answer holds; where every swap since the first unanswered press was refused,
        // that is said.
        function test_the_swapped_pair_is_said_once_the_program_answers_data() {
            const both = ["meeting_source_index", "language_index"]
            return [
                { tag: "both fields in one turn", steps: ["press", { to: "en-zh", set: both }, "answer"],
                  spoken: ["我说 English，对方说 中文"] },
                { tag: "my language first, their language a turn later",
                  steps: ["press", { to: "en-zh", set: ["meeting_source_index"] },
                          { to: "en-zh", set: ["language_index"] }, "answer"],
                  spoken: ["我说 English，对方说 中文"] },
                { tag: "their language first, my language a turn later",
                  steps: ["press", { to: "en-zh", set: ["language_index"] },
                          { to: "en-zh", set: ["meeting_source_index"] }, "answer"],
                  spoken: ["我说 English，对方说 中文"] },
                { tag: "swapped back, each swap answered in turn",
                  steps: ["press", { to: "en-zh", set: ["meeting_source_index"] }, { to: "en-zh", set: ["language_index"] },
                          "answer", "press", { to: "zh-en", set: ["language_index"] },
                          { to: "zh-en", set: ["meeting_source_index"] }, "answer"],
                  spoken: ["我说 English，对方说 中文", "我说 中文，对方说 English"] },
                { tag: "pressed twice before the program answered",
                  steps: ["press", "press", { to: "en-zh", set: both }, "answer", { to: "zh-en", set: both }, "answer"],
                  spoken: ["我说 中文，对方说 English"] },
                { tag: "pressed twice, the second refused",
                  steps: ["press", "press", { to: "en-zh", set: both }, "answer", "refusal"],
                  spoken: ["我说 English，对方说 中文"] },
                { tag: "refused", steps: ["press", "refusal"], spoken: ["无法互换语言"] },
                { tag: "an answer to no press of the bar", steps: ["answer", "press", { to: "en-zh", set: both }, "answer"],
                  spoken: ["我说 English，对方说 中文"] },
                { tag: "in English", english: true,
                  steps: ["press", { to: "en-zh", set: ["language_index"] }, { to: "en-zh", set: ["meeting_source_index"] },
                          "answer"],
                  spoken: ["I speak English, they speak 中文"] },
            ]
        }
        function test_the_swapped_pair_is_said_once_the_program_answers(data) {
            MainWindow.english_ui = !!data.english
            verify(Harness.fill_meeting_languages(0, false, "zh", "en"))
            const row_of = code => {
                for (let i = 0; i < Root.rows.row_count(MainWindow.meeting_language_options); ++i) {
                    if (Root.rows.row_at(MainWindow.meeting_language_options, i).code === code)
                        return i
                }
                return -1
            }
            const indexes = {
                "en-zh": { meeting_source_index: row_of("en"), language_index: row_of("zh") },
                "zh-en": { meeting_source_index: row_of("zh"), language_index: row_of("en") },
            }
            verify(indexes["en-zh"].meeting_source_index >= 0 && indexes["en-zh"].language_index >= 0)
            MainWindow.direction_index = 0
            const button = find("SwapButton")
            findChild(button, "AppButtonBody").keys.forceActiveFocus(Qt.TabFocusReason)
            wait(0)
            said.clear()
            for (const step of data.steps) {
                const before = spoken().length
                const answers = step === "answer" || step === "refusal"
                if (step === "press") {
                    keyClick(Qt.Key_Space)
                } else if (answers) {
                    answer_swap(step === "answer")
                } else {
                    for (const name of step.set)
                        MainWindow[name] = indexes[step.to][name]
                }
                wait(0)
                if (!answers)
                    compare(spoken().length, before, "said on a step other than the program's answer: " + spoken())
            }
            compare(spoken(), data.spoken)
            const last = data.spoken[data.spoken.length - 1]
            if (last.indexOf("English") >= 0)
                compare([find("LeftSelector").value, find("RightSelector").value],
                        last.indexOf("English，") >= 0 || last.indexOf("English, ") >= 0
                        ? ["English", "中文"] : ["中文", "English"], "what is said is what the fields show")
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
            // The device goes later than the focus came (a turn of its own, as its listing comes).
            wait(50)
            said.clear()
            verify(Harness.write_rows("mic_options", ["关闭", "系统默认（未找到麦克风）", "USB Mic"]))
            tryVerify(() => said.count > 0, 1000)
            wait(50)
            compare(spoken(), ["我的麦克风: 系统默认（未找到麦克风）"])
        }
    }
}
