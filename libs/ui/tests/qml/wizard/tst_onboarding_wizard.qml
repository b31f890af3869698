import QtQuick
import QtTest
import Zorvel.Ui

// The first-run wizard in the real main window with recording handlers: navigation and its
// guards, finishing, the key step signed in and out, service cards, platform texts, the content
// scrolling in a short window, and what a screen reader is told as the step changes or the
// devices are made.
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
        name: "OnboardingWizard"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.startup_done = true
            MainWindow.is_windows = false
            MainWindow.english_ui = false
            MainWindow.signed_in = true
            MainWindow.virtual_devices_missing = false
            MainWindow.virtual_devices_installing = false
            MainWindow.provider_index = 0
            MainWindow.managed_mode = false
            MainWindow.show_onboarding = true
            window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.contentItem.width === window.width, 5000, "the window is ready")
            tryVerify(() => wizard() !== null, 3000)
        }

        function cleanup() {
            Harness.probe = undefined
        }

        function find(name) { return findChild(window.contentItem, name) }
        function wizard() { return find("OnboardingWizard") }
        function primary() { return find("WizardPrimaryButton") }
        function back() { return find("WizardBackButton") }
        function later() { return find("WizardLaterButton") }
        function shown(name) {
            const item = find(name)
            return item !== null && item.visible
        }
        function text_of(name) { return find(name).text }
        function next() { mouseClick(primary()) }
        function go_to(step) { Root.onboarding_step = step }

        function test_next_walks_the_steps_and_back_returns() {
            compare(Root.onboarding_step, 0)
            verify(!shown("WizardBackButton"))
            verify(shown("WizardIntroBlock"))
            const expected = ["WizardIntroBlock", "WizardPermissionStep", "WizardDevicesStep",
                              "WizardServiceStep", "WizardMeetingStep"]
            for (let step = 1; step <= 4; ++step) {
                next()
                compare(Root.onboarding_step, step)
                verify(shown(expected[step]), expected[step])
                verify(find(expected[step - 1]) === null, "the previous step's blocks are gone")
                verify(shown("WizardBackButton"))
            }
            compare(Harness.count("onboarding_finished"), 0)
            mouseClick(back())
            compare(Root.onboarding_step, 3)
            mouseClick(back())
            mouseClick(back())
            mouseClick(back())
            compare(Root.onboarding_step, 0)
            verify(!shown("WizardBackButton"))
            // The step list follows: row 1 current again.
            compare(find("WizardStepRow0").is_current, true)
            compare(find("WizardStepRow1").is_done, false)
        }

        function test_finishing_hides_the_wizard_before_reporting_once() {
            Harness.probe = () => MainWindow.show_onboarding
            go_to(4)
            compare(text_of("WizardPrimaryButton"), "开始使用")
            primary().forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(Harness.count("onboarding_finished"), 1)
            compare(Harness.last("onboarding_finished").probe, false)
            verify(!MainWindow.show_onboarding)
            tryVerify(() => wizard() === null, 3000)
            compare(Harness.count("onboarding_finished"), 1)
            compare(Root.onboarding_step, 4)
        }

        function test_device_step_guards() {
            MainWindow.virtual_devices_missing = true
            go_to(2)
            verify(!primary().enabled)
            compare(primary().opacity, 0.45)
            mouseClick(primary())
            compare(Root.onboarding_step, 2)
            // Creating: Next stays off, Later is dimmed and inert, the chips say so.
            MainWindow.virtual_devices_installing = true
            verify(!primary().enabled)
            verify(shown("WizardLaterButton"))
            verify(!later().enabled)
            compare(later().opacity, 0.45)
            mouseClick(later())
            compare(Root.onboarding_step, 2)
            compare(findChild(find("WizardVirtualMicCard"), "WizardItemCardStatus").text, "创建中")
            verify(!find("WizardInstallButton").enabled)
            // Back to missing: Later moves on.
            MainWindow.virtual_devices_installing = false
            verify(later().enabled)
            mouseClick(later())
            compare(Root.onboarding_step, 3)
            mouseClick(back())
            compare(Root.onboarding_step, 2)
            verify(shown("WizardLaterButton"))
            // The devices appear: Later goes, Next works.
            MainWindow.virtual_devices_missing = false
            verify(!shown("WizardLaterButton"))
            verify(!shown("WizardInstallAction"))
            verify(primary().enabled)
            next()
            compare(Root.onboarding_step, 3)
        }


        // From the keyboard: Back and Later are gone from the steps that do not offer them; the
        // focus goes on to the next control, the primary button, and the next key acts on that.
        function test_back_and_later_leave_with_their_focus_data() {
            return [
                { tag: "back from step 1", step: 1, missing: false, button: "WizardBackButton", after: 0 },
                { tag: "later on the device step", step: 2, missing: true, button: "WizardLaterButton", after: 3 },
            ]
        }
        function test_back_and_later_leave_with_their_focus(data) {
            MainWindow.virtual_devices_missing = data.missing
            go_to(data.step)
            find(data.button).forceActiveFocus(Qt.TabFocusReason)
            verify(find(data.button).focused)
            keyClick(Qt.Key_Space)
            compare(Root.onboarding_step, data.after)
            tryVerify(() => find(data.button) === null, 1000, "the button is removed")
            tryVerify(() => primary().focused, 1000, "the focus went on to the primary button")
            keyClick(Qt.Key_Space)
            compare(Root.onboarding_step, data.after + 1, "Space acts on the primary button")
        }

        // Back by keyboard, from every step that keeps its Back button, puts the focus on the
        // earlier step's primary button, as from the first step that has one: the next key goes
        // on from the earlier step.
        function test_back_puts_the_focus_on_the_earlier_steps_primary_button_data() {
            return [
                { tag: "from the devices step", step: 2 },
                { tag: "from the service step", step: 3 },
                { tag: "from the meeting app step", step: 4 },
            ]
        }
        function test_back_puts_the_focus_on_the_earlier_steps_primary_button(data) {
            MainWindow.virtual_devices_missing = false
            go_to(data.step)
            back().forceActiveFocus(Qt.TabFocusReason)
            verify(back().focused)
            keyClick(Qt.Key_Space)
            compare(Root.onboarding_step, data.step - 1)
            tryVerify(() => primary().focused, 1000, "the focus on the primary button")
            wait(0)
            verify(primary().focused, "and it stays there")
            keyClick(Qt.Key_Space)
            compare(Root.onboarding_step, data.step, "Space acts on the primary button")
        }

        function test_later_goes_when_the_devices_appear_while_it_has_focus() {
            MainWindow.virtual_devices_missing = true
            go_to(2)
            later().forceActiveFocus(Qt.TabFocusReason)
            verify(later().focused)
            MainWindow.virtual_devices_missing = false
            tryVerify(() => later() === null, 1000, "Later is removed")
            tryVerify(() => primary().focused, 1000, "the focus went on to the primary button")
            // Tab goes through what remains: no stop lands on a removed button.
            for (let i = 0; i < 12; ++i) {
                keyClick(Qt.Key_Tab)
                const item = window.activeFocusItem
                verify(item === null || item.visible, "focus on a shown item")
            }
            compare(Root.onboarding_step, 2)
        }
        // The focus stays on the footer as the step changes: each new step's title and text are
        // said, going on and going back.
        function test_each_step_says_its_title_and_text() {
            said.clear()
            const titles = ["欢迎使用 Zorvel", "允许 Zorvel 听到声音", "创建两个虚拟声卡", "选择翻译服务",
                            "在会议软件里选好设备"]
            const told = () => said.signalArguments.map(args => args[0])
            const step_told = title => told().filter(text => text.startsWith(title + "。"))
            for (let step = 1; step <= 4; ++step) {
                primary().forceActiveFocus(Qt.TabFocusReason)
                said.clear()
                keyClick(Qt.Key_Space)
                compare(Root.onboarding_step, step)
                compare(step_told(titles[step]), [titles[step] + "。" + text_of("WizardBody")])
            }
        }

        // Back by keyboard moves the focus onto the earlier step's primary button, which a screen
        // reader reads with that step's title (its description) as the focus comes: the step is
        // said once, its title with the button and its text after it, never the title again.
        function test_back_says_the_earlier_step_once_data() {
            return [
                { tag: "from the devices step", step: 2, title: "允许 Zorvel 听到声音" },
                { tag: "from the service step", step: 3, title: "创建两个虚拟声卡" },
                { tag: "from the meeting app step", step: 4, title: "选择翻译服务" },
            ]
        }
        function test_back_says_the_earlier_step_once(data) {
            go_to(data.step)
            back().forceActiveFocus(Qt.TabFocusReason)
            wait(50)
            said.clear()
            keyClick(Qt.Key_Space)
            compare(Root.onboarding_step, data.step - 1)
            tryVerify(() => said.count > 0, 1000, "the step said")
            wait(50)
            verify(primary().focused)
            const button = Harness.accessible_nodes(primary()).find(node => node.role === "button" && node.focused)
            verify(button !== undefined, "the focused primary button is exposed")
            compare(button.description, data.title, "read with the earlier step's title")
            compare(said.signalArguments.map(args => args[0]), [text_of("WizardBody")])
        }

        // Back by the pointer where the primary button already holds the focus: no focus moves,
        // so the step is said whole, title and text.
        function test_back_with_the_focus_left_on_the_primary_button_says_the_title_too() {
            go_to(3)
            primary().forceActiveFocus(Qt.TabFocusReason)
            wait(50)
            said.clear()
            wizard().go_back()
            compare(Root.onboarding_step, 2)
            tryVerify(() => said.count > 0, 1000, "the step said")
            wait(50)
            compare(said.signalArguments.map(args => args[0]), ["创建两个虚拟声卡。" + text_of("WizardBody")])
        }

        // The primary button renamed with the step ("继续" to "开始使用") holds the focus: the new
        // step is said, once, and the button's new name is not said beside it.
        function test_a_step_change_is_said_once_and_the_renamed_button_not() {
            go_to(3)
            primary().forceActiveFocus(Qt.TabFocusReason)
            wait(50)
            said.clear()
            keyClick(Qt.Key_Space)
            compare(Root.onboarding_step, 4)
            wait(50)
            compare(primary().text, "开始使用")
            verify(primary().focused)
            compare(said.signalArguments.map(args => args[0]), [find("WizardTitle").text + "。" + text_of("WizardBody")])
        }

        // The devices step while the devices are missing turns "继续" off as it comes: the focus
        // goes into the step (its create button), and a screen reader reads the dialog with the
        // step's title and text as it comes back into it; the step is not said once more.
        function test_a_step_that_moves_the_focus_into_it_is_read_by_its_dialog() {
            MainWindow.virtual_devices_missing = true
            go_to(1)
            primary().forceActiveFocus(Qt.TabFocusReason)
            wait(50)
            said.clear()
            keyClick(Qt.Key_Space)
            compare(Root.onboarding_step, 2)
            wait(50)
            verify(!primary().focused)
            compare(said.count, 0)
        }

        // Devices made from the devices step by keyboard: what the step now shows is said and the
        // focus goes on to "继续" (the create button that had it is gone), where it was left on
        // "上一步" before.
        function test_devices_made_are_said_and_the_focus_goes_on_to_continue_data() {
            return [
                { tag: "listed as the work ends", refresh_missed: false,
                  said: "ZorvelVirtualMic 已就绪，ZorvelMeetingBus 已就绪" },
                { tag: "a refresh missed them before anything else ran", refresh_missed: true,
                  said: "ZorvelVirtualMic 已就绪，ZorvelMeetingBus 已就绪" },
                // One sentence: the state after each name is not written as a sentence's start.
                { tag: "in English", refresh_missed: false, english: true,
                  said: "ZorvelVirtualMic ready, ZorvelMeetingBus ready" },
            ]
        }
        function test_devices_made_are_said_and_the_focus_goes_on_to_continue(data) {
            MainWindow.english_ui = !!data.english
            MainWindow.virtual_devices_missing = true
            // The endpoints are filled in by the device refresh that follows the creation.
            MainWindow.virtual_mic_endpoint_text = "未配置"
            MainWindow.meeting_bus_endpoint_text = "未配置"
            go_to(2)
            find("WizardInstallButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            verify(Root.install_dialog_open)
            Root.install_dialog_open = false
            MainWindow.virtual_devices_installing = true
            tryVerify(() => find("InstallProgressDialog") !== null, 1000)
            said.clear()
            // As the application ends the work: first the progress, then the devices.
            MainWindow.virtual_devices_installing = false
            MainWindow.virtual_devices_missing = false
            if (data.refresh_missed) {
                // A device refresh that came before them says they are missing once more.
                MainWindow.virtual_devices_missing = true
                wait(50)
                compare(said.count, 0, "nothing is said while they are missing")
                MainWindow.virtual_devices_missing = false
            }
            tryVerify(() => primary().focused, 1000, "the focus went on to the primary button")
            wait(50)
            verify(primary().focused, "and stays there")
            compare(said.signalArguments.map(args => args[0]), [data.said])
            // The device refresh that follows may miss the new devices for one listing: the create
            // button comes back and takes the focus, and goes again as they are listed.
            MainWindow.virtual_devices_missing = true
            tryVerify(() => find("WizardInstallButton").focused, 1000, "the create button back, with the focus")
            MainWindow.virtual_devices_missing = false
            tryVerify(() => primary().focused, 1000, "the focus on the primary button again, not on a hidden button")
        }

        // A failed creation is the toast's to tell: nothing is said of the step and the focus is
        // not moved to the primary button, which stays off.
        function test_devices_not_made_leave_the_step_unsaid() {
            MainWindow.virtual_devices_missing = true
            go_to(2)
            find("WizardInstallButton").forceActiveFocus(Qt.TabFocusReason)
            MainWindow.virtual_devices_installing = true
            wait(0)
            said.clear()
            MainWindow.virtual_devices_installing = false
            wait(50)
            compare(said.count, 0)
            verify(!primary().focused)
        }

        function test_install_action_opens_the_dialog() {
            MainWindow.virtual_devices_missing = true
            go_to(2)
            verify(shown("WizardInstallAction"))
            mouseClick(find("WizardInstallButton"))
            verify(Root.install_dialog_open)
            compare(Harness.count("install_virtual_devices"), 0)
        }

        function test_short_key_stays_with_the_message() {
            go_to(3)
            const input = find("WizardApiKeyInput")
            Root.api_key_dialog.key = "sk-12345678"   // 11 characters
            next()
            compare(Root.onboarding_step, 3)
            compare(Root.api_key_dialog.error, "密钥看起来不完整，请检查是否整段粘贴")
            compare(input.error_text, "密钥看起来不完整，请检查是否整段粘贴")
            compare(input.height, 59)
            compare(Harness.count("save_provider_key"), 0)
            // Typing clears the message.
            input.focus_input()
            keyClick(Qt.Key_A)
            compare(Root.api_key_dialog.error, "")
            compare(input.height, 39)
        }

        function test_full_key_is_saved_and_the_wizard_moves_on() {
            MainWindow.provider_index = 2
            go_to(3)
            Root.api_key_dialog.key = "sk-123456789"   // 12 characters
            next()
            compare(Harness.count("save_provider_key"), 1)
            compare(Harness.last("save_provider_key").args, [2, "sk-123456789"])
            compare(Root.api_key_dialog.key, "")
            compare(Root.onboarding_step, 4)
        }

        function test_empty_key_skips_the_check_except_for_qwen() {
            go_to(3)
            next()
            compare(Root.onboarding_step, 4)
            compare(Harness.names().filter(n => n === "workspace_id_entered" || n === "save_provider_key").length, 0)
        }

        function test_qwen_reports_the_workspace_before_the_key() {
            Harness.set_result("extract_workspace_id", "ws-beijing-1")
            MainWindow.workspace_id = "ws-saved"
            MainWindow.provider_index = 3
            go_to(3)
            verify(shown("WizardWorkspaceField"))
            // The root's reaction fills the field from the saved workspace when the step opens.
            compare(find("WizardWorkspaceInput").text, "ws-saved")
            Root.api_key_dialog.key = "sk-123456789"
            next()
            const names = Harness.calls.map(c => c.name).filter(n => n === "workspace_id_entered" || n === "save_provider_key")
            compare(names, ["workspace_id_entered", "save_provider_key"])
            compare(Harness.last("extract_workspace_id").args, ["ws-saved"])
            compare(Harness.last("workspace_id_entered").args, ["ws-beijing-1"])
            compare(Harness.last("save_provider_key").args, [3, "sk-123456789"])
            compare(Root.onboarding_step, 4)
        }

        // The key dialog shares the typed key and its message with this step: what an earlier
        // attempt left neither shows here nor holds the step.
        function test_the_service_step_starts_clean_data() {
            return [
                { tag: "Qwen, workspace only", provider: 3, key: "" },
                { tag: "OpenAI, a full key", provider: 2, key: "sk-123456789" },
            ]
        }
        function test_the_service_step_starts_clean(data) {
            Harness.set_result("extract_workspace_id", "ws-saved")
            MainWindow.workspace_id = "ws-saved"
            MainWindow.provider_index = data.provider
            go_to(2)
            Root.api_key_dialog.key = "abc"
            Root.api_key_dialog.error = "密钥看起来不完整，请检查是否整段粘贴"
            go_to(3)
            const input = find("WizardApiKeyInput")
            compare(input.error_text, "")
            compare(input.text, "")
            compare(input.height, 39)
            Root.api_key_dialog.key = data.key
            next()
            compare(Root.onboarding_step, 4)
            // Back on the step, a message of this step's own check still holds it.
            go_to(3)
            Root.api_key_dialog.key = "sk-short"
            next()
            compare(Root.onboarding_step, 3)
            compare(find("WizardApiKeyInput").error_text, "密钥看起来不完整，请检查是否整段粘贴")
        }

        function test_signed_out_cards_inputs_and_check_do_nothing() {
            MainWindow.signed_in = false
            MainWindow.provider_index = 3
            go_to(3)
            mouseClick(find("WizardProviderOption1"))
            compare(MainWindow.provider_index, 3)
            compare(Harness.count("provider_selected"), 0)
            verify(find("WizardApiKeyInput").read_only)
            verify(find("WizardWorkspaceInput").read_only)
            Root.api_key_dialog.key = "short"
            next()
            compare(Root.onboarding_step, 4)
            compare(Root.api_key_dialog.error, "")
            compare(Harness.count("workspace_id_entered"), 0)
            compare(Harness.count("save_provider_key"), 0)
            compare(Harness.count("extract_workspace_id"), 0)
        }

        function test_card_activation_order() {
            MainWindow.workspace_id = "ws-saved"
            go_to(3)
            Root.api_key_dialog.key = "typed"
            Root.api_key_dialog.error = "old message"
            MainWindow.api_key_dialog_workspace = "edited"
            Harness.probe = () => ({ key: Root.api_key_dialog.key, error: Root.api_key_dialog.error })
            mouseClick(find("WizardProviderOption3"))
            const call = Harness.last("provider_selected")
            compare(call.args, [3])
            compare(call.probe.key, "")
            compare(call.probe.error, "")
            compare(call.state.api_key_dialog_workspace, "ws-saved")
            compare(call.state.provider_index, 3)
            verify(find("WizardProviderOption3").selected)
            verify(shown("WizardWorkspaceField"))
            // Another service keeps the workspace text as it is.
            MainWindow.api_key_dialog_workspace = "edited"
            // (the accessibility action: a second pointer click right after the first would be
            // taken for a double click by the test's synthetic events)
            verify(Harness.accessible_press(find("WizardProviderOption1")))
            compare(MainWindow.api_key_dialog_workspace, "edited")
            compare(MainWindow.provider_index, 1)
            verify(!shown("WizardWorkspaceField"))
            // Choosing the selected card again reports again.
            verify(Harness.accessible_press(find("WizardProviderOption1")))
            compare(Harness.count("provider_selected"), 3)
        }

        // The service cards are the step's first Tab stops, in index order; Space and Return
        // choose the focused card, whose halo shows while it is focused.
        function test_service_cards_are_tab_stops_in_order_data() {
            return [
                { tag: "Space", key: Qt.Key_Space },
                { tag: "Return", key: Qt.Key_Return },
            ]
        }
        function test_service_cards_are_tab_stops_in_order(data) {
            go_to(3)
            tryVerify(() => shown("WizardProviderOption3"))
            const card = index => find("WizardProviderOption" + index)
            const order = []
            for (let i = 0; i < 30 && order.length < 4; ++i) {
                keyClick(Qt.Key_Tab)
                for (let index = 0; index < 4; ++index) {
                    if (card(index).focused && order[order.length - 1] !== index)
                        order.push(index)
                }
            }
            compare(order, [0, 1, 2, 3])
            const focused = card(3)
            verify(focused.focused)
            verify(!focused.selected)
            verify(findChild(focused, "WizardProviderHalo").visible, "the halo shows on focus")
            verify(!findChild(card(1), "WizardProviderHalo").visible, "an unfocused, unselected card has none")
            keyClick(data.key)
            compare(MainWindow.provider_index, 3)
            compare(Harness.last("provider_selected").args, [3])
            verify(focused.focused, "the chosen card keeps the focus")
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(card(2).focused)
            keyClick(Qt.Key_A)
            compare(MainWindow.provider_index, 3, "any other key does nothing")
        }

        // After Tab has put the focus on one card, a click on another selects it and takes the
        // focus: the first card's halo goes, Space and Tab go on from the clicked card.
        function test_a_click_selects_and_focuses_a_card() {
            MainWindow.provider_index = 0
            go_to(3)
            tryVerify(() => shown("WizardProviderOption3"))
            const card = index => find("WizardProviderOption" + index)
            for (let i = 0; i < 30 && !card(1).focused; ++i)
                keyClick(Qt.Key_Tab)
            verify(card(1).focused)
            verify(findChild(card(1), "WizardProviderHalo").visible)
            mouseClick(card(2))
            compare(MainWindow.provider_index, 2)
            verify(card(2).focused, "the clicked card takes the focus")
            verify(!card(1).focused)
            verify(!findChild(card(1), "WizardProviderHalo").visible, "the first card's halo goes")
            keyClick(Qt.Key_Space)
            compare(Harness.last("provider_selected").args, [2], "Space acts on the clicked card")
            keyClick(Qt.Key_Tab)
            verify(card(3).focused, "Tab goes on from the clicked card")
        }

        function test_a_handler_moving_the_provider_back_moves_the_selection() {
            MainWindow.provider_index = 0
            go_to(3)
            Harness.probe = () => { MainWindow.provider_index = 0 }
            mouseClick(find("WizardProviderOption2"))
            compare(Harness.last("provider_selected").args, [2])
            compare(MainWindow.provider_index, 0)
            verify(find("WizardProviderOption0").selected)
            verify(!find("WizardProviderOption2").selected)
            verify(findChild(find("WizardProviderOption0"), "WizardProviderMarker").visible)
            verify(!findChild(find("WizardProviderOption2"), "WizardProviderMarker").visible)
        }

        function card_title(card) { return findChild(find(card), "WizardItemCardTitle").text }
        function card_badge(card) { return findChild(find(card), "WizardItemCardBadgeText").text }
        function card_text(card) { return findChild(find(card), "WizardItemCardDescription").text }
        function card_status(card) { return findChild(find(card), "WizardItemCardStatus").text }
        function card_button_shown(card) { return findChild(find(card), "WizardItemCardButton").visible }

        function test_platform_texts_data() {
            return [
                { tag: "linux-zh", windows: false, english: false,
                  step1: "Linux 桌面无需为麦克风单独授权；请在系统声音设置中选好麦克风并确认未静音。",
                  mic_button: false,
                  audio_badge: "无需授权",
                  audio_text: "系统或应用的声音取自声音服务器（PulseAudio 或 PipeWire）的监听流，无需权限。",
                  permission_note: "此页面不检测麦克风；开始前可在音频设置里查看输入电平。",
                  step2_name: "虚拟声卡", step2_title: "创建两个虚拟声卡",
                  missing_chip: "未创建", busy_chip: "创建中", ready_chip: "已就绪",
                  missing_titles: ["ZorvelVirtualMic", "ZorvelMeetingBus"],
                  install: "创建虚拟声卡", later: "稍后创建",
                  install_note: "设备建在当前用户的声音服务器中，无需管理员权限，通话不受影响；声音服务器重启后需重新创建。",
                  key_note: "在此保存的密钥经 AES-256-GCM 加密并绑定当前用户" },
                { tag: "linux-en", windows: false, english: true,
                  step1: "Linux desktops need no separate microphone permission. Select your microphone in the sound settings and make sure it is not muted.",
                  mic_button: false,
                  audio_badge: "No permission needed",
                  audio_text: "System or per-app audio comes from the sound server's monitor streams (PulseAudio or PipeWire); no permission needed.",
                  permission_note: "This page does not test the microphone; check its input level in the audio settings first.",
                  step2_name: "Virtual devices", step2_title: "Create two virtual audio devices",
                  missing_chip: "Not created", busy_chip: "Creating", ready_chip: "Ready",
                  missing_titles: ["ZorvelVirtualMic", "ZorvelMeetingBus"],
                  install: "Create virtual devices", later: "Create later",
                  install_note: "The devices live in your user's sound server: no administrator rights, calls keep running. Create them again after the sound server restarts.",
                  key_note: "Keys saved here are encrypted with AES-256-GCM and bound to this user" },
                { tag: "windows-zh", windows: true, english: false,
                  step1: "请在 Windows 隐私设置中允许桌面应用访问麦克风，以翻译你说的话。",
                  mic_button: true,
                  audio_badge: "无需授权",
                  audio_text: "Windows 系统或应用音频使用环回采集，不需要麦克风权限。",
                  permission_note: "权限状态请在系统设置中确认；此页面不会自动检测授权结果。",
                  step2_name: "虚拟线缆", step2_title: "配置两条虚拟线缆",
                  missing_chip: "未配置", busy_chip: "安装中", ready_chip: "已就绪",
                  missing_titles: ["虚拟麦克风", "虚拟扬声器"],
                  install: "", later: "稍后配置",
                  install_note: "双向会议需要两条独立虚拟线缆。用 zorvel.exe --list-audio-devices 查看端点 ID，并在 Zorvel/settings.toml 的 [windows_audio] 中配置。",
                  key_note: "在此保存的密钥由 Windows DPAPI 加密并绑定当前用户" },
                { tag: "windows-en", windows: true, english: true,
                  step1: "Allow desktop apps to access the microphone in Windows privacy settings to translate your speech.",
                  mic_button: true,
                  audio_badge: "No permission needed",
                  audio_text: "Windows system or per-app audio uses loopback capture and does not require microphone permission.",
                  permission_note: "Confirm permissions in System Settings; this page does not automatically detect authorization.",
                  step2_name: "Virtual cables", step2_title: "Configure two virtual cables",
                  missing_chip: "Not configured", busy_chip: "Installing", ready_chip: "Ready",
                  missing_titles: ["Virtual microphone", "Virtual speaker"],
                  install: "", later: "Configure later",
                  install_note: "Two-way meetings need two independent virtual cables. Run zorvel.exe --list-audio-devices to find endpoint IDs and configure [windows_audio] in Zorvel/settings.toml.",
                  key_note: "Keys saved here are encrypted with Windows DPAPI and bound to this user" },
            ]
        }

        function test_platform_texts(data) {
            MainWindow.is_windows = data.windows
            MainWindow.english_ui = data.english
            MainWindow.virtual_mic_endpoint_text = "Mic endpoint"
            MainWindow.meeting_bus_endpoint_text = "Bus endpoint"
            compare(findChild(find("WizardStepRow2"), "WizardStepName").text, data.step2_name)
            compare(findChild(find("WizardIntroRow1"), "WizardIntroName").text, data.step2_name)

            go_to(1)
            compare(text_of("WizardBody"), data.step1)
            compare(card_button_shown("WizardMicrophoneCard"), data.mic_button)
            if (data.mic_button) {
                mouseClick(findChild(find("WizardMicrophoneCard"), "WizardItemCardButton"))
                compare(Harness.count("open_microphone_settings"), 1)
            }
            compare(card_badge("WizardSystemAudioCard"), data.audio_badge)
            compare(card_text("WizardSystemAudioCard"), data.audio_text)
            compare(findChild(find("WizardPermissionNote"), "WizardAlertNoteText").text, data.permission_note)

            MainWindow.virtual_devices_missing = true
            go_to(2)
            compare(text_of("WizardTitle"), data.step2_title)
            compare(card_status("WizardVirtualMicCard"), data.missing_chip)
            compare([card_title("WizardVirtualMicCard"), card_title("WizardMeetingBusCard")], data.missing_titles)
            compare(shown("WizardInstallAction"), data.install !== "")
            if (data.install !== "")
                compare(text_of("WizardInstallButton"), data.install)
            compare(text_of("WizardLaterButton"), data.later)
            compare(findChild(find("WizardInstallNote"), "WizardAlertNoteText").text, data.install_note)
            MainWindow.virtual_devices_installing = true
            compare(card_status("WizardMeetingBusCard"), data.busy_chip)
            MainWindow.virtual_devices_installing = false
            MainWindow.virtual_devices_missing = false
            compare(card_status("WizardVirtualMicCard"), data.ready_chip)
            compare([card_title("WizardVirtualMicCard"), card_title("WizardMeetingBusCard")],
                    ["Mic endpoint", "Bus endpoint"])

            go_to(3)
            compare(findChild(find("WizardKeyStorageNote"), "WizardAlertNoteText").text, data.key_note)

            // Copy buttons: hidden while the devices are missing, on every platform.
            go_to(4)
            const copy = findChild(find("MeetingMicrophoneRow"), "CopyableDeviceCopyButton")
            verify(copy.visible)
            mouseClick(copy)
            compare(Harness.last("copy_text").args, ["Mic endpoint"])
            mouseClick(findChild(find("MeetingSpeakerRow"), "CopyableDeviceCopyButton"))
            compare(Harness.last("copy_text").args, ["Bus endpoint"])
            MainWindow.virtual_devices_missing = true
            verify(!copy.visible)
        }

        function test_step_four_diagrams() {
            MainWindow.english_ui = true
            Harness.write_rows("mic_options", ["Off", "USB Mic"])
            Harness.write_rows("speaker_options", ["Headphones"])
            MainWindow.mic_index = 0
            MainWindow.speaker_index = 0
            MainWindow.virtual_mic_endpoint_text = "ZorvelVirtualMic"
            MainWindow.meeting_bus_endpoint_text = "ZorvelMeetingBus"
            go_to(4)
            const speak = find("WizardSpeakDiagram")
            compare(findChild(findChild(speak, "RouteFromBox"), "RouteBoxTitle").text, "Your microphone")
            compare(findChild(findChild(speak, "RouteToBox"), "RouteBoxTitle").text, "ZorvelVirtualMic")
            MainWindow.mic_index = 1
            compare(findChild(findChild(speak, "RouteFromBox"), "RouteBoxTitle").text, "USB Mic")
            const listen = find("WizardListenDiagram")
            compare(findChild(findChild(listen, "RouteFromBox"), "RouteBoxTitle").text, "ZorvelMeetingBus")
            compare(findChild(findChild(listen, "RouteToBox"), "RouteBoxTitle").text, "Headphones")
            MainWindow.speaker_index = 3
            compare(findChild(findChild(listen, "RouteToBox"), "RouteBoxTitle").text, "")
        }

        // The device names are names to pick in another program, drawn as such: 14 px at the
        // regular weight in a monospace font (eight "i" as wide as eight "W", within 2 px).
        function test_meeting_device_names_in_monospace() {
            MainWindow.virtual_mic_endpoint_text = "iiiiiiii"
            MainWindow.meeting_bus_endpoint_text = "WWWWWWWW"
            go_to(4)
            const names = ["MeetingMicrophoneRow", "MeetingSpeakerRow"].map(
                row => findChild(findChild(find(row), "CopyableDeviceName"), "AppTextLabel"))
            for (const name of names) {
                compare(name.font.pixelSize, 14)
                compare(name.font.weight, Font.Normal)
            }
            compare(names[0].text, "iiiiiiii")
            fuzzyCompare(names[0].implicitWidth, names[1].implicitWidth, 2)
        }

        function test_scrolling_in_a_short_window() {
            window.width = 980
            window.height = 500
            const w = wizard()
            const view = find("WizardContentView")
            tryCompare(w, "width", 980)
            go_to(1)
            tryVerify(() => !w.content_overflows, 3000, "step 1 fits")
            verify(find("WizardScrollHost").page_bar === null)
            compare(w.viewport_width, 980 - 252)
            go_to(4)
            tryVerify(() => w.content_overflows, 3000, "step 4 overflows")
            verify(find("WizardScrollHost").page_bar !== null)
            compare(w.viewport_width, 980 - 252 - 15)
            compare(find("WizardMeetingDevices").width, Math.min(980 - 252 - 15, 600) - 64)
            tryVerify(() => view.contentHeight > view.height + 100, 3000)
            view.contentY = view.contentHeight - view.height
            verify(view.contentY > 0)
            mouseClick(back())
            compare(Root.onboarding_step, 3)
            compare(view.contentY, 0)
            // Without the switch: no page bar and the full width.
            go_to(4)
            MainWindow.startup_done = false
            tryVerify(() => find("WizardScrollHost").page_bar === null, 3000)
            compare(w.viewport_width, 980 - 252)
        }

        function test_dark_theme_colours() {
            Harness.set_dark_mode(true)
            compare(String(wizard().color), "#1f1f1f")
            compare(String(find("WizardSidebar").color), "#101010")
            Harness.set_dark_mode(false)
            compare(String(wizard().color), "#fafafa")
            compare(String(find("WizardSidebar").color), "#f1f1f1")
        }
    }
}
