import QtQuick
import QtTest
import Zorvel.Ui
import "../controls/colours.js" as Colours

// The sign-in dialog inside the real main window, with recording handlers: its parts and texts
// per mode, the cancel routes, the action buttons' labels, states and callbacks, the notes, the
// two-way fields, the focus trap, the backdrop and the card layout.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }
    Component {
        id: bare_dialog
        SignInDialog {}
    }
    Component {
        id: small_host
        Item {
            width: 400
            height: 500
        }
    }

    TestCase {
        name: "SignInDialog"
        when: windowShown

        property var window: null

        readonly property var part_names: ["GoogleContinueButton", "GoogleSignInNote", "PhoneSignInDivider",
            "PhoneNumberField", "SendCodeButton", "SmsCodeField", "SignInSubmitButton", "SmsStatusNote"]
        readonly property string conflict: "此手机号码已属于另外一个账号。请使用未注册的手机号码绑定。"

        function init() {
            failOnWarning(/Binding loop/)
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
        function dialog() { return find("SignInDialog") }

        function open(mode, state) {
            state = state || {}
            MainWindow.english_ui = !!state.english
            MainWindow.google_login_available = state.google_available !== false
            MainWindow.sms_login_available = state.sms_available !== false
            MainWindow.google_login_pending = !!state.login_pending
            MainWindow.google_bind_pending = !!state.bind_pending
            MainWindow.sms_busy = !!state.busy
            MainWindow.sms_resend_seconds = state.seconds || 0
            MainWindow.login_dialog_mode = mode
            MainWindow.login_dialog_open = true
            tryVerify(() => dialog() !== null && dialog().mode === mode, 2000, "the dialog is open")
            return dialog()
        }

        // The parts that exist, in the order of their places in the card.
        function shown_parts() {
            const present = part_names.map(name => find(name)).filter(item => item !== null)
            present.sort((a, b) => a.mapToItem(null, 0, 0).y - b.mapToItem(null, 0, 0).y)
            return present.map(item => item.objectName)
        }

        function button_body(name) {
            return findChild(find(name), "AppButtonBody")
        }

        // ---- Parts, texts and cancel per mode ----

        function test_modes_data() {
            const all = ["GoogleContinueButton", "GoogleSignInNote", "PhoneSignInDivider", "PhoneNumberField",
                         "SendCodeButton", "SmsCodeField", "SignInSubmitButton", "SmsStatusNote"]
            return [
                { tag: "sign-in", mode: 0, parts: all, cancel: "cancel_sign_in",
                  zh: ["欢迎使用 Zorvel", "登录后即可使用按量翻译服务"],
                  en: ["Welcome to Zorvel", "Sign in to use pay-as-you-go translation"] },
                { tag: "Google binding", mode: 1, parts: ["GoogleContinueButton", "GoogleSignInNote"],
                  cancel: "cancel_binding",
                  zh: ["绑定 Google 账号", "将 Google 账号绑定到当前 Zorvel 账号，保留余额、权益和历史"],
                  en: ["Link Google account",
                       "Link a Google account to the current Zorvel account; balance, entitlements and history stay"] },
                { tag: "phone binding", mode: 2, parts: all.slice(2), cancel: "cancel_binding",
                  zh: ["绑定手机号", "将手机号绑定到当前 Zorvel 账号，保留余额、权益和历史"],
                  en: ["Link phone number",
                       "Link a phone number to the current Zorvel account; balance, entitlements and history stay"] },
                { tag: "unknown mode", mode: 7, parts: all, cancel: "cancel_binding",
                  zh: ["绑定手机号", "将手机号绑定到当前 Zorvel 账号，保留余额、权益和历史"],
                  en: ["Link phone number",
                       "Link a phone number to the current Zorvel account; balance, entitlements and history stay"] },
            ]
        }
        function test_modes(data) {
            for (const english of [false, true]) {
                open(data.mode, { english: english })
                compare(shown_parts(), data.parts)
                const texts = english ? data.en : data.zh
                compare(find("SignInTitle").text, texts[0])
                compare(find("SignInSubtitle").text, texts[1])
                compare(find("SignInProductName").text, "Zorvel")
                compare(findChild(find("SignInCancelButton"), "AppButtonLabel").text, english ? "Cancel" : "取消")
            }
            const other = data.cancel === "cancel_sign_in" ? "cancel_binding" : "cancel_sign_in"
            for (const how of ["click", "space", "return", "accessibility", "escape"]) {
                open(data.mode)
                Harness.clear()
                const cancel = find("SignInCancelButton")
                if (how === "click") {
                    mouseClick(cancel)
                } else if (how === "accessibility") {
                    verify(Harness.accessible_press(findChild(cancel, "AppButtonBody")))
                } else if (how === "escape") {
                    keyClick(Qt.Key_Escape)
                } else {
                    cancel.forceActiveFocus()
                    keyClick(how === "space" ? Qt.Key_Space : Qt.Key_Return)
                }
                compare(Harness.count(data.cancel), 1, how)
                compare(Harness.count(other), 0, how)
                const call = Harness.last(data.cancel)
                compare(call.state.login_dialog_open, true, "the callback runs before the dialog closes")
                verify(!MainWindow.login_dialog_open, how)
                compare(MainWindow.login_dialog_mode, 0, how)
                tryVerify(() => dialog() === null, 2000, "the dialog is gone")
            }
        }

        function test_mode_change_while_open_keeps_the_typed_texts() {
            const d = open(0)
            find("PhoneNumberInput").focus_input()
            keyClick(Qt.Key_1)
            keyClick(Qt.Key_3)
            compare(MainWindow.phone_number, "13")
            MainWindow.login_dialog_mode = 1
            compare(shown_parts(), ["GoogleContinueButton", "GoogleSignInNote"])
            MainWindow.login_dialog_mode = 0
            compare(find("PhoneNumberInput").text, "13")
            compare(MainWindow.phone_number, "13")
        }

        // ---- Action buttons ----

        function test_button_states_data() {
            // Labels are [Chinese, English]; `on` lists the enabled buttons of google, send, submit.
            const cont = ["使用 Google 账号继续", "Continue with Google"]
            const link = ["使用 Google 账号绑定", "Link with Google"]
            const wait = ["正在等待浏览器授权…", "Waiting for browser authorization…"]
            const send = ["获取验证码", "Send code"]
            const sign = ["登录", "Sign in"]
            const verifying = ["正在验证…", "Verifying…"]
            const confirm = ["确认绑定", "Confirm link"]
            const linking = ["正在绑定…", "Linking…"]
            return [
                { tag: "idle", mode: 0, labels: [cont, send, sign], on: [true, true, true] },
                { tag: "login pending", mode: 0, login_pending: true, labels: [wait, send, sign], on: [false, false, false] },
                { tag: "bind pending, sign-in mode", mode: 0, bind_pending: true, labels: [cont, send, sign],
                  on: [false, false, false] },
                { tag: "sms busy", mode: 0, busy: true, labels: [cont, send, verifying], on: [false, false, false] },
                { tag: "google unavailable", mode: 0, google_available: false, labels: [cont, send, sign],
                  on: [false, true, true] },
                { tag: "sms unavailable", mode: 0, sms_available: false, labels: [cont, send, sign],
                  on: [true, false, false] },
                { tag: "countdown -1", mode: 0, seconds: -1, labels: [cont, send, sign], on: [true, true, true] },
                { tag: "countdown 1", mode: 0, seconds: 1, labels: [cont, ["重新获取 (1s)", "Resend (1s)"], sign],
                  on: [true, false, true] },
                { tag: "countdown 59", mode: 0, seconds: 59, labels: [cont, ["重新获取 (59s)", "Resend (59s)"], sign],
                  on: [true, false, true] },
                { tag: "Google binding idle", mode: 1, labels: [link, null, null], on: [true, null, null] },
                { tag: "Google binding pending", mode: 1, bind_pending: true, labels: [wait, null, null],
                  on: [false, null, null] },
                { tag: "Google binding, sign-in pending", mode: 1, login_pending: true, labels: [link, null, null],
                  on: [false, null, null] },
                { tag: "phone binding idle", mode: 2, labels: [null, send, confirm], on: [null, true, true] },
                { tag: "phone binding busy", mode: 2, busy: true, labels: [null, send, linking], on: [null, false, false] },
                { tag: "phone binding, bind pending", mode: 2, bind_pending: true, labels: [null, send, confirm],
                  on: [null, false, false] },
                { tag: "other mode", mode: 7, labels: [cont, send, sign], on: [true, true, true] },
            ]
        }
        function test_button_states(data) {
            const names = ["GoogleContinueButton", "SendCodeButton", "SignInSubmitButton"]
            const routes = {
                0: ["google_sign_in", "sms_send_code", "sms_verify_code"],
                1: ["google_bind", null, null],
                2: [null, "bind_phone_send_code", "bind_phone_verify"],
                7: ["google_sign_in", "sms_send_code", "sms_verify_code"],
            }
            for (const english of [false, true]) {
                open(data.mode, Object.assign({}, data, { english: english }))
                for (let i = 0; i < 3; ++i) {
                    const button = find(names[i])
                    if (data.labels[i] === null) {
                        compare(button, null, names[i])
                        continue
                    }
                    compare(button.text, data.labels[i][english ? 1 : 0], names[i])
                    compare(button.available, data.on[i], names[i])
                    compare(button.opacity, data.on[i] ? 1 : 0.45, names[i])
                    const node = Harness.accessible_nodes(button).find(n => n.role === "button")
                    compare(node.name, button.text)
                }
            }
            // Each way of activating records exactly one callback, chosen by the mode.
            for (let i = 0; i < 3; ++i) {
                if (data.labels[i] === null)
                    continue
                for (const how of ["click", "space", "return", "accessibility"]) {
                    open(data.mode, data)
                    const button = find(names[i])
                    if (how === "space" || how === "return") {
                        // Focus first, then the state that the row asks for (a request may start
                        // while the button holds the focus).
                        open(data.mode)
                        find(names[i]).forceActiveFocus()
                        verify(find(names[i]).focused)
                        open(data.mode, data)
                    }
                    Harness.clear()
                    if (how === "click")
                        mouseClick(button)
                    else if (how === "accessibility")
                        Harness.accessible_press(findChild(button, "AppButtonBody"))
                    else
                        keyClick(how === "space" ? Qt.Key_Space : Qt.Key_Return)
                    const expected = data.on[i] ? [routes[data.mode][i]] : []
                    compare(Harness.names(), expected, names[i] + " " + how)
                }
            }
        }

        // ---- Notes ----

        function test_status_note_data() {
            return [
                { tag: "conflict", mode: 2, message: "此手机号码已属于另外一个账号。请使用未注册的手机号码绑定。",
                  zh: "此手机号码已属于另外一个账号。请使用未注册的手机号码绑定。",
                  en: "This phone number belongs to another account. Please link an unregistered phone number.",
                  red: true },
                { tag: "conflict in sign-in mode", mode: 0, message: "此手机号码已属于另外一个账号。请使用未注册的手机号码绑定。",
                  zh: "此手机号码已属于另外一个账号。请使用未注册的手机号码绑定。",
                  en: "This phone number belongs to another account. Please link an unregistered phone number.",
                  red: true },
                { tag: "English form of the conflict", mode: 2,
                  message: "This phone number belongs to another account. Please link an unregistered phone number.",
                  zh: "T(This phone number belongs to another account. Please link an unregistered phone number.)→zh",
                  en: "T(This phone number belongs to another account. Please link an unregistered phone number.)→en",
                  red: false },
                { tag: "progress", mode: 0, message: "正在发送验证码…", zh: "T(正在发送验证码…)→zh", en: "T(正在发送验证码…)→en",
                  red: false },
                { tag: "unavailable", mode: 2, sms_available: false, message: "",
                  zh: "短信登录暂不可用", en: "SMS sign-in is unavailable", red: false },
                { tag: "binding hint", mode: 2, message: "", zh: "将向该手机号发送绑定验证码",
                  en: "A linking code will be sent to this phone number", red: false },
                { tag: "sign-in hint", mode: 0, message: "", zh: "验证码短信可能产生运营商费用",
                  en: "The SMS code may incur carrier charges", red: false },
                { tag: "other mode hint", mode: 7, message: "", zh: "验证码短信可能产生运营商费用",
                  en: "The SMS code may incur carrier charges", red: false },
            ]
        }
        function test_status_note(data) {
            Harness.install_stand_in_translator("T")
            Harness.set_translator_enabled(true)
            MainWindow.login_dialog_message = data.message
            for (const dark of [false, true]) {
                Harness.set_dark_mode(dark)
                for (const english of [false, true]) {
                    open(data.mode, { english: english, sms_available: data.sms_available })
                    const note = find("SmsStatusNote")
                    const text = findChild(note, "SignInNoteText")
                    compare(note.text, english ? data.en : data.zh)
                    compare(text.color, data.red ? ThemePalette.danger : ThemePalette.text_muted)
                    compare(Harness.accessible_nodes(note)[0].name, note.text)
                }
            }
        }

        function test_google_note() {
            Harness.install_stand_in_translator("T")
            Harness.set_translator_enabled(true)
            open(0)
            const note = () => find("GoogleSignInNote")
            compare(note().text, "将在系统浏览器中安全登录；Zorvel 不获取你的 Google 密码")
            MainWindow.login_dialog_mode = 1
            compare(note().text, "绑定不会退出当前账号；取消或失败不会改动账号")
            MainWindow.account_message = "正在等待系统浏览器授权…"
            compare(note().text, "T(正在等待系统浏览器授权…)→zh")
            MainWindow.english_ui = true
            compare(note().text, "T(正在等待系统浏览器授权…)→en")
            compare(findChild(note(), "SignInNoteText").color, ThemePalette.text_muted)
            MainWindow.account_message = ""
            compare(note().text, "Linking never signs you out; cancelling or failing leaves the account unchanged")
            MainWindow.login_dialog_mode = 0
            compare(note().text, "Sign-in opens in your system browser; Zorvel never sees your Google password")
        }

        // ---- Fields ----

        function type_text(text) {
            for (const ch of text)
                keyClick(ch)
        }

        function test_typing_stores_exactly_what_was_typed() {
            open(0)
            find("PhoneCountryCodeInput").focus_input()
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            compare(MainWindow.phone_country_code, "")
            compare(findChild(find("PhoneCountryCodeInput"), "InputFieldPlaceholder").text, "+86")
            type_text("1")
            compare(MainWindow.phone_country_code, "1")
            find("PhoneNumberInput").focus_input()
            type_text("138 0013-80")
            compare(MainWindow.phone_number, "138 0013-80")
            find("SmsCodeField").focus_input()
            type_text("12ab5678")
            compare(MainWindow.sms_code, "12ab5678")
            // The application clears the code while the field holds the focus.
            verify(find("SmsCodeField").has_focus)
            Harness.write_property("sms_code", "")
            compare(find("SmsCodeField").text, "")
            compare(findChild(find("SmsCodeField"), "InputFieldText").text, "")
            type_text("9")
            compare(MainWindow.sms_code, "9")
            // An assistive technology's set-value is an edit too.
            verify(Harness.accessible_set_value(findChild(find("SmsCodeField"), "InputFieldText"), "654321"))
            compare(MainWindow.sms_code, "654321")
        }

        function test_fields_are_read_only_while_busy_or_unavailable_data() {
            return [
                { tag: "busy", busy: true },
                { tag: "unavailable", sms_available: false },
                { tag: "unavailable in phone binding", mode: 2, sms_available: false },
            ]
        }
        function test_fields_are_read_only_while_busy_or_unavailable(data) {
            MainWindow.phone_number = "138"
            MainWindow.sms_code = "12"
            open(data.mode || 0, data)
            for (const name of ["PhoneCountryCodeInput", "PhoneNumberInput", "SmsCodeField"]) {
                const field = find(name)
                verify(field.read_only, name)
                field.focus_input()
                type_text("5")
                keyClick(Qt.Key_Return)
                verify(findChild(field, "InputFieldText").readOnly, name)
            }
            compare(MainWindow.phone_country_code, "+86")
            compare(MainWindow.phone_number, "138")
            compare(MainWindow.sms_code, "12")
            compare(Harness.names(), [])
            // Editable again once the request ends.
            MainWindow.sms_busy = false
            MainWindow.sms_login_available = true
            find("SmsCodeField").focus_input()
            type_text("3")
            compare(MainWindow.sms_code, "123")
        }

        function test_return_in_the_fields_invokes_nothing() {
            open(0)
            for (const name of ["PhoneCountryCodeInput", "PhoneNumberInput", "SmsCodeField"]) {
                find(name).focus_input()
                keyClick(Qt.Key_Return)
                keyClick(Qt.Key_Enter)
            }
            compare(Harness.names(), [])
            verify(MainWindow.login_dialog_open)
        }

        function test_texts_survive_closing_and_reopening() {
            open(0)
            find("PhoneNumberInput").focus_input()
            type_text("555")
            find("SmsCodeField").focus_input()
            type_text("42")
            mouseClick(find("SignInCancelButton"))
            tryVerify(() => dialog() === null)
            open(2)
            compare(find("PhoneCountryCodeInput").text, "+86")
            compare(find("PhoneNumberInput").text, "555")
            compare(find("SmsCodeField").text, "42")
            // A re-created dialog writes nothing back, also over an emptied country code.
            MainWindow.login_dialog_open = false
            MainWindow.phone_country_code = "+44"
            Harness.clear()
            open(0)
            compare(find("PhoneCountryCodeInput").text, "+44")
            compare(MainWindow.phone_country_code, "+44")
        }

        // ---- Keyboard and pointer ----

        function test_focus_stays_in_the_dialog_data() {
            return [
                { tag: "sign-in", mode: 0, first: "PhoneCountryCodeInput", google: "GoogleContinueButton" },
                { tag: "Google binding", mode: 1, first: "GoogleContinueButton", google: "GoogleContinueButton" },
                { tag: "phone binding", mode: 2, first: "PhoneCountryCodeInput", google: "" },
            ]
        }
        function test_focus_stays_in_the_dialog(data) {
            open(data.mode)
            const first = data.google !== "" ? data.google : data.first
            const focus_of = name => name === "GoogleContinueButton" ? find(name).focused : find(name).has_focus
            // The dialog opens with the focus on its first control.
            tryVerify(() => focus_of(first), 1000, "the dialog starts on its first control: "
                      + chain(window.activeFocusItem))
            verify(!find("SignInCancelButton").focused)
            // Tab through the card to Cancel, then once more straight back to the first control.
            let guard = 0
            while (!find("SignInCancelButton").focused && guard++ < 20)
                keyClick(Qt.Key_Tab)
            verify(find("SignInCancelButton").focused)
            keyClick(Qt.Key_Tab)
            verify(focus_of(first), "Tab after Cancel wraps to the first control: " + chain(window.activeFocusItem))
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(find("SignInCancelButton").focused, "Shift+Tab wraps back to Cancel: "
                   + chain(window.activeFocusItem))
            verify(dialog().activeFocus || isInside(window.activeFocusItem, dialog()))
        }

        function chain(item) {
            const names = []
            for (let it = item; it !== null; it = it.parent)
                names.push(it.objectName || String(it).split("(")[0])
            return names.join(" < ")
        }

        function isInside(item, ancestor) {
            for (let it = item; it !== null; it = it.parent) {
                if (it === ancestor)
                    return true
            }
            return false
        }

        // "登录" (or "确认绑定") keeps the focus while the code is checked, and after a wrong code
        // it is still there (not on "取消"), ready for the next try.
        function test_a_wrong_code_leaves_the_focus_on_the_submit_button_data() {
            return [
                { tag: "sign-in", mode: 0, callback: "sms_verify_code" },
                { tag: "phone binding", mode: 2, callback: "bind_phone_verify" },
            ]
        }
        function test_a_wrong_code_leaves_the_focus_on_the_submit_button(data) {
            failOnWarning(/activeFocusOnTab/)
            Harness.set_effect(data.callback, () => Harness.write_property("sms_busy", true))
            open(data.mode)
            MainWindow.sms_code = "000000"
            const submit = find("SignInSubmitButton")
            submit.forceActiveFocus()
            verify(submit.focused)
            keyClick(Qt.Key_Return)
            compare(Harness.count(data.callback), 1)
            verify(MainWindow.sms_busy)
            wait(0)
            verify(submit.focused, "the busy button keeps the focus: " + chain(window.activeFocusItem))
            const node = Harness.accessible_nodes(submit).find(n => n.role === "button")
            verify(node.focused && !node.enabled, "it reads focused and unavailable")
            keyClick(Qt.Key_Return)
            compare(Harness.count(data.callback), 1, "a second Return meanwhile asks nothing")
            // The application's answer: the code was wrong.
            Harness.write_property("login_dialog_message", "INVALID_CODE")
            Harness.write_property("sms_busy", false)
            wait(0)
            verify(submit.focused, "the focus is on the button after the answer: " + chain(window.activeFocusItem))
            verify(!find("SignInCancelButton").focused)
            keyClick(Qt.Key_Return)
            compare(Harness.count(data.callback), 2, "the next Return tries again")
        }

        // A click moves the keyboard focus to the control clicked, as the toolkit's controls do.
        function test_a_click_moves_the_focus() {
            open(0)
            tryVerify(() => find("GoogleContinueButton").focused, 1000)
            mouseClick(find("SendCodeButton"))
            verify(find("SendCodeButton").focused)
            verify(!find("GoogleContinueButton").focused)
        }

        function test_backdrop_and_shortcuts_reach_nothing_behind() {
            MainWindow.current_page = 0
            MainWindow.audio_route_ready = true
            MainWindow.managed_mode = true
            const entry = find("SettingsEntry")
            verify(entry !== null)
            open(0)
            // In a field, where Return does nothing.
            find("PhoneNumberInput").focus_input()
            tryVerify(() => find("PhoneNumberInput").has_focus, 1000)
            Harness.clear()
            mouseClick(entry)
            mouseClick(dialog(), 5, 5)
            verify(!MainWindow.settings_open)
            verify(MainWindow.login_dialog_open)
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            Harness.press_key_with_shortcuts(dialog(), Qt.Key_Return, Qt.ControlModifier, false)
            compare(Harness.count("start_translation"), 0)
            verify(!MainWindow.translating)
            compare(Harness.names(), [])
        }

        // ---- Layout ----

        function card_box() {
            const card = find("SignInCard")
            const p = card.mapToItem(dialog(), 0, 0)
            return { x: p.x, y: p.y, width: card.width, height: card.height }
        }

        function test_footer_stays_on_the_bottom_padding() {
            for (const mode of [0, 1, 2, 7]) {
                open(mode)
                const card = find("SignInCard")
                const cancel = find("SignInCancelButton")
                const p = cancel.mapToItem(card, 0, 0)
                compare(p.y + cancel.height, card.height - 28, "mode " + mode)
                compare(p.x, 28 + 394 - 80)
                compare(card.width, 450)
                compare(card.height, 620)
                const rows = find("SignInRows")
                compare(rows.mapToItem(card, 0, 0).y, 28)
            }
        }

        function test_long_status_note_gives_way() {
            MainWindow.english_ui = true
            const message = "Verification failed because the service could not confirm the code; "
                + "please request a new code, check that the number is right, wait for the message "
                + "and type the six digits again before the code expires in five minutes from now. "
                + "If the message never arrives, try again later or sign in with Google instead."
            Harness.install_stand_in_translator("")
            MainWindow.login_dialog_message = message
            open(0, { english: true })
            const card = find("SignInCard")
            const note = find("SmsStatusNote")
            const cancel = find("SignInCancelButton")
            verify(note.full_height >= 4 * 18, "the message needs four lines")
            const note_bottom = note.mapToItem(card, 0, note.height).y
            const cancel_top = cancel.mapToItem(card, 0, 0).y
            verify(note_bottom + 22 <= cancel_top + 0.5, "the note ends above the footer: " + note_bottom)
            compare(cancel_top + cancel.height, card.height - 28)
            verify(findChild(note, "SignInNoteText").truncated)
            compare(Harness.accessible_nodes(note)[0].name, message)
            // A short message needs no room beyond its lines.
            MainWindow.login_dialog_message = "正在验证…"
            compare(note.height, 18)
        }

        // The phone divider's two lines are crisp: one whole row of pixels in the divider
        // colour with the card's surface right above and below, in both themes and languages and
        // in a window of odd size (a line at a half pixel is spread over two rows at half
        // strength, barely visible).
        function test_divider_lines_are_crisp_data() {
            return [
                { tag: "light, Chinese", dark: false, english: false, line: "#E5E5E5", surface: "#FFFFFF" },
                { tag: "dark, English", dark: true, english: true, line: "#363636", surface: "#2A2A2A" },
                { tag: "odd window size", dark: false, english: false, line: "#E5E5E5", surface: "#FFFFFF",
                  width: 1181, height: 781 },
            ]
        }
        function test_divider_lines_are_crisp(data) {
            Harness.set_dark_mode(data.dark)
            if (data.width) {
                window.width = data.width
                window.height = data.height
                tryVerify(() => window.contentItem.width === data.width && window.contentItem.height === data.height,
                          2000, "the window resized")
            }
            open(0, { english: data.english })
            const image = grabImage(window.contentItem)
            const pixel = (x, y) => Colours.text(image.pixel(x, y))
            for (const name of ["PhoneSignInDividerLeft", "PhoneSignInDividerRight"]) {
                const line = find(name)
                verify(line.width > 20, name + " is " + line.width + " wide")
                const top = line.mapToItem(window.contentItem, 0, 0)
                const x = Math.round(top.x + line.width / 2)
                compare(top.y, Math.round(top.y), name + " starts on a whole pixel")
                compare(pixel(x, top.y), data.line + "FF", name)
                compare(pixel(x, top.y - 1), data.surface + "FF", "above " + name)
                compare(pixel(x, top.y + 1), data.surface + "FF", "below " + name)
            }
        }

        // A window lower than the card: the card stays centred across, starts its margin below the
        // window's top and scrolls (a small-window test scrolls it).
        function test_small_window_keeps_the_card_centred() {
            const host = createTemporaryObject(small_host, root)
            const d = createTemporaryObject(bare_dialog, host, { width: 400, height: 500 })
            const card = findChild(d, "SignInCard")
            compare(card.x, -25)
            compare(card.mapToItem(d, 0, 0).y, 20)
            compare(card.width, 450)
            compare(card.height, 620)
            verify(findChild(d, "SignInCardView").interactive)
        }

        function test_logo_is_the_window_icon() {
            open(0)
            const logo = find("SignInLogo")
            tryVerify(() => logo.status === Image.Ready, 2000)
            compare(logo.width, 38)
            compare(logo.height, 38)
            compare(logo.implicitWidth, 38)
            const node = Harness.accessible_nodes(find("SignInHeader")).find(n => n.role === "image")
            verify(node !== undefined)
        }
    }
}
