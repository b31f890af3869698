import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The sign-in dialog: a dimmed backdrop over the whole window and a 450 x 620 card in its middle,
// for signing in (mode 0: Google in the system browser, or a phone number and an SMS code),
// linking a Google account (mode 1) or linking a phone number (mode 2); any other mode shows the
// phone-binding texts with every part. It keeps no account state: it shows main-window
// properties, writes the three typed texts and invokes the account callbacks. Cancel (and the
// window's Escape binding) closes it. It opens with the keyboard focus on its first control
// (Main.qml); its layer keeps Tab and Shift+Tab going round inside the dialog (ModalLayer.qml).
Rectangle {
    id: dialog

    objectName: "SignInDialog"

    // A dialog to assistive technology, named by its title (button_accessibility.hpp).
    AccessibleTraits.kind: AccessibleTraits.Dialog
    Accessible.role: Accessible.Dialog
    Accessible.name: dialog.title_text

    readonly property int mode: MainWindow.login_dialog_mode
    readonly property bool google_parts: mode !== 2
    readonly property bool phone_parts: mode !== 1

    // The red rule compares the stored Chinese message.
    readonly property string conflict_message: "此手机号码已属于另外一个账号。请使用未注册的手机号码绑定。"
    readonly property bool conflict_shown: MainWindow.login_dialog_message === conflict_message

    readonly property string title_text: mode === 0 ? Tr.pick("欢迎使用 Zorvel", "Welcome to Zorvel")
        : mode === 1 ? Tr.pick("绑定 Google 账号", "Link Google account")
        : Tr.pick("绑定手机号", "Link phone number")
    readonly property string subtitle_text: mode === 0
        ? Tr.pick("登录后即可使用按量翻译服务", "Sign in to use pay-as-you-go translation")
        : mode === 1
          ? Tr.pick("将 Google 账号绑定到当前 Zorvel 账号，保留余额、权益和历史",
                    "Link a Google account to the current Zorvel account; balance, entitlements and history stay")
          : Tr.pick("将手机号绑定到当前 Zorvel 账号，保留余额、权益和历史",
                    "Link a phone number to the current Zorvel account; balance, entitlements and history stay")

    readonly property string google_note_text: MainWindow.account_message !== ""
        ? Root.texts.account_message_shown
        : mode === 1
          ? Tr.pick("绑定不会退出当前账号；取消或失败不会改动账号",
                    "Linking never signs you out; cancelling or failing leaves the account unchanged")
          : Tr.pick("将在系统浏览器中安全登录；Zorvel 不获取你的 Google 密码",
                    "Sign-in opens in your system browser; Zorvel never sees your Google password")
    readonly property string sms_note_text: conflict_shown
        ? Tr.pick(conflict_message,
                  "This phone number belongs to another account. Please link an unregistered phone number.")
        : MainWindow.login_dialog_message !== ""
          ? Root.texts.login_dialog_message_shown
          : !MainWindow.sms_login_available
            ? Tr.pick("短信登录暂不可用", "SMS sign-in is unavailable")
            : mode === 2
              ? Tr.pick("将向该手机号发送绑定验证码", "A linking code will be sent to this phone number")
              : Tr.pick("验证码短信可能产生运营商费用", "The SMS code may incur carrier charges")

    // What the application reports in the dialog (a code sent, a wrong code, a sign-in that
    // failed) is said as it appears; the notes' standing guidance is read with the dialog.
    // A message that stood before the dialog opened (the sign-out's, said as it came) is read
    // with the dialog, not said again.
    // About the sign-in under way: its buttons renamed with it ("正在验证…") are no message beside it.
    Announced {
        text: MainWindow.account_message !== "" ? dialog.google_note_text : ""
        initial: false
        about: "sign-in"
    }
    Announced {
        text: MainWindow.login_dialog_message !== "" ? dialog.sms_note_text : ""
        initial: false
        about: "sign-in"
    }

    readonly property bool google_enabled: !MainWindow.google_login_pending && !MainWindow.sms_busy
        && !MainWindow.google_bind_pending && MainWindow.google_login_available
    // The SMS way is open (nothing else under way); it is usable while no code request or check runs.
    readonly property bool sms_available: MainWindow.sms_login_available
        && !MainWindow.google_login_pending && !MainWindow.google_bind_pending
    readonly property bool sms_enabled: !MainWindow.sms_busy && sms_available
    readonly property bool send_enabled: sms_enabled && MainWindow.sms_resend_seconds <= 0
    readonly property bool fields_read_only: MainWindow.sms_busy || !MainWindow.sms_login_available

    // ---- Card geometry: padding 28, rows 11 apart, the footer on the bottom padding. --------

    readonly property real card_width: 450
    readonly property real card_height: 620
    // The least room kept above and below the card.
    readonly property real card_margin: 20
    readonly property real column_width: 394
    readonly property real footer_y: card_height - 28 - 36
    // The rows above the flexible spacer end no lower than this (the spacer and the footer each
    // keep their 11-px gap); the notes give way when the rows would need more.
    readonly property real rows_limit: footer_y - 11 - 11 - 28
    readonly property real note_line_height: 18

    readonly property real fixed_rows_height: {
        const heights = [38, title.height, subtitle.height]
        if (google_parts)
            heights.push(42)
        if (phone_parts)
            heights.push(18, 38, 38, 38, 42)
        const notes = (google_parts ? 1 : 0) + (phone_parts ? 1 : 0)
        return heights.reduce((a, b) => a + b, 0) + 11 * (heights.length + notes - 1)
    }
    readonly property real notes_room: Math.max(0, rows_limit - fixed_rows_height)
    readonly property real google_note_natural: google_parts ? google_note_measure.implicitHeight : 0
    readonly property real sms_note_natural: phone_parts ? sms_note_measure.implicitHeight : 0
    // The status note gives way first, then the Google note; each keeps at least one line.
    readonly property int sms_note_lines: Math.max(1, Math.floor(
        Math.max(note_line_height, notes_room - google_note_natural) / note_line_height + 0.001))
    readonly property real sms_note_height: Math.min(sms_note_natural, sms_note_lines * note_line_height)
    readonly property int google_note_lines: Math.max(1, Math.floor(
        Math.max(note_line_height, notes_room - sms_note_height) / note_line_height + 0.001))

    function cancel() {
        if (MainWindow.login_dialog_mode === 0)
            MainWindow.cancel_sign_in()
        else
            MainWindow.cancel_binding()
        MainWindow.login_dialog_open = false
        MainWindow.login_dialog_mode = 0
    }

    function google_activated() {
        if (MainWindow.login_dialog_mode === 1)
            MainWindow.google_bind()
        else
            MainWindow.google_sign_in()
    }
    function send_activated() {
        if (MainWindow.login_dialog_mode === 2)
            MainWindow.bind_phone_send_code()
        else
            MainWindow.sms_send_code()
    }
    function submit_activated() {
        if (MainWindow.login_dialog_mode === 2)
            MainWindow.bind_phone_verify()
        else
            MainWindow.sms_verify_code()
    }

    color: ThemePalette.scrim

    // ---- Hidden measuring texts: the notes' full heights at 394 px. -----------------------

    Item {
        width: 0
        height: 0
        clip: true
        visible: false

        Text {
            id: google_note_measure
            width: dialog.column_width
            text: dialog.google_note_text
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: dialog.note_line_height
            textFormat: Text.PlainText
        }
        Text {
            id: sms_note_measure
            width: dialog.column_width
            text: dialog.sms_note_text
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: dialog.note_line_height
            textFormat: Text.PlainText
        }
    }

    // ---- Elements -------------------------------------------------------------------------

    // Takes every press, click and wheel turn outside the card; nothing happens.
    MouseArea {
        objectName: "SignInClickShield"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => { wheel.accepted = true }
    }

    // A window lower than the card and its margins scrolls the card, by the wheel, the bar and
    // the keyboard focus; elsewhere it stands still in the middle.
    Flickable {
        id: card_view
        objectName: "SignInCardView"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, dialog.card_height + 2 * dialog.card_margin)
        interactive: height > 0 && contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        Controls.ScrollBar.vertical: card_scroll.toolkit_bar

        Rectangle {
            id: card
            objectName: "SignInCard"
            // Centred on whole pixels, so its lines stay crisp in a window of odd size.
            x: Math.round((dialog.width - dialog.card_width) / 2)
            y: Math.round((card_view.contentHeight - dialog.card_height) / 2)
            width: dialog.card_width
            height: dialog.card_height
            radius: ThemePalette.radius_large
            color: ThemePalette.surface
            border.width: 1
            border.color: ThemePalette.border

            Column {
                id: rows
                objectName: "SignInRows"
                x: 28
                y: 28
                width: dialog.column_width
                spacing: 11

                Item {
                    objectName: "SignInHeader"
                    width: dialog.column_width
                    height: 38

                    Image {
                        objectName: "SignInLogo"
                        width: 38
                        height: 38
                        source: "image://zorvel/logo"
                        sourceSize.width: 38
                        sourceSize.height: 38
                        smooth: true
                        Accessible.role: Accessible.Graphic
                        Accessible.name: ""
                    }
                    AppText {
                        objectName: "SignInProductName"
                        x: 48
                        width: dialog.column_width - 48
                        height: 38
                        text: "Zorvel"
                        font_size: 24
                        font_weight: Font.Bold
                        color: ThemePalette.text
                        vertical_alignment: Text.AlignVCenter
                    }
                }
                AppText {
                    id: title
                    objectName: "SignInTitle"
                    width: dialog.column_width
                    height: implicitHeight
                    text: dialog.title_text
                    font_size: 24
                    font_weight: Font.Bold
                    color: ThemePalette.text
                    overflow: Text.ElideRight
                }
                AppText {
                    id: subtitle
                    objectName: "SignInSubtitle"
                    width: dialog.column_width
                    height: implicitHeight
                    text: dialog.subtitle_text
                    font_size: 14
                    color: ThemePalette.text_muted
                    wrap: Text.WordWrap
                }

                Loader {
                    objectName: "google_continue_slot"
                    active: dialog.google_parts
                    visible: active
                    width: dialog.column_width
                    height: 42
                    sourceComponent: Component {
                        AppButton {
                            objectName: "GoogleContinueButton"
                            told_by: "sign-in"
                            width: dialog.column_width
                            height: 42
                            variant: "primary"
                            // While the browser's answer is awaited the button keeps the focus
                            // (busy, not disabled), so the focus is where it was when it comes.
                            enabled: dialog.google_enabled || busy
                            busy: dialog.mode === 1 ? MainWindow.google_bind_pending : MainWindow.google_login_pending
                            text: dialog.mode === 1
                                  ? (MainWindow.google_bind_pending
                                     ? Tr.pick("正在等待浏览器授权…", "Waiting for browser authorization…")
                                     : Tr.pick("使用 Google 账号绑定", "Link with Google"))
                                  : (MainWindow.google_login_pending
                                     ? Tr.pick("正在等待浏览器授权…", "Waiting for browser authorization…")
                                     : Tr.pick("使用 Google 账号继续", "Continue with Google"))
                            onClicked: dialog.google_activated()
                        }
                    }
                }
                Loader {
                    objectName: "google_note_slot"
                    active: dialog.google_parts
                    visible: active
                    width: dialog.column_width
                    height: item ? (item as Item).height : 0
                    sourceComponent: Component {
                        SignInNote {
                            objectName: "GoogleSignInNote"
                            width: dialog.column_width
                            text: dialog.google_note_text
                            full_height: dialog.google_note_natural
                            max_lines: dialog.google_note_lines
                            line_height: dialog.note_line_height
                            color: ThemePalette.text_muted
                        }
                    }
                }
                Loader {
                    objectName: "phone_divider_slot"
                    active: dialog.phone_parts
                    visible: active
                    width: dialog.column_width
                    height: 18
                    sourceComponent: Component {
                        Item {
                            objectName: "PhoneSignInDivider"
                            width: dialog.column_width
                            height: 18

                            readonly property real line_width: Math.max(0, (width - 16 - divider_label.implicitWidth) / 2)
                            // Each line is one row of pixels centred at 8.5 from the top: rows 8 to 9,
                            // drawn whole (a line placed at 8.5 is spread over two rows at half
                            // strength and barely shows).
                            readonly property real line_y: 8

                            Rectangle {
                                objectName: "PhoneSignInDividerLeft"
                                y: parent.line_y
                                width: parent.line_width
                                height: 1
                                color: ThemePalette.border
                            }
                            Text {
                                id: divider_label
                                objectName: "PhoneSignInDividerLabel"
                                x: parent.line_width + 8
                                height: 18
                                text: dialog.mode === 2 ? Tr.pick("输入要绑定的手机号", "Phone number to link")
                                                        : Tr.pick("或使用手机号登录", "Or sign in with a phone number")
                                font.pixelSize: 12
                                color: ThemePalette.text_muted
                                verticalAlignment: Text.AlignVCenter
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Rectangle {
                                objectName: "PhoneSignInDividerRight"
                                x: parent.width - width
                                y: parent.line_y
                                width: parent.line_width
                                height: 1
                                color: ThemePalette.border
                            }
                        }
                    }
                }
                Loader {
                    objectName: "phone_number_slot"
                    active: dialog.phone_parts
                    visible: active
                    width: dialog.column_width
                    height: 38
                    sourceComponent: Component {
                        Item {
                            objectName: "PhoneNumberField"
                            width: dialog.column_width
                            height: 38

                            InputField {
                                objectName: "PhoneCountryCodeInput"
                                width: 86
                                height: 38
                                text: MainWindow.phone_country_code
                                placeholder: "+86"
                                read_only: dialog.fields_read_only
                                onEdited: value => { MainWindow.phone_country_code = value }
                            }
                            InputField {
                                objectName: "PhoneNumberInput"
                                x: 94
                                width: parent.width - 94
                                height: 38
                                text: MainWindow.phone_number
                                placeholder: Tr.pick("手机号", "Phone number")
                                read_only: dialog.fields_read_only
                                onEdited: value => { MainWindow.phone_number = value }
                            }
                        }
                    }
                }
                Loader {
                    objectName: "send_code_slot"
                    active: dialog.phone_parts
                    visible: active
                    width: dialog.column_width
                    height: 38
                    sourceComponent: Component {
                        AppButton {
                            objectName: "SendCodeButton"
                            width: dialog.column_width
                            height: 38
                            variant: "secondary"
                            enabled: dialog.send_enabled
                            text: Root.texts.sms_button_text
                            onClicked: dialog.send_activated()
                        }
                    }
                }
                Loader {
                    objectName: "sms_code_slot"
                    active: dialog.phone_parts
                    visible: active
                    width: dialog.column_width
                    height: 38
                    sourceComponent: Component {
                        InputField {
                            objectName: "SmsCodeField"
                            width: dialog.column_width
                            height: 38
                            text: MainWindow.sms_code
                            placeholder: Tr.pick("6 位验证码", "6-digit code")
                            read_only: dialog.fields_read_only
                            onEdited: value => { MainWindow.sms_code = value }
                        }
                    }
                }
                Loader {
                    objectName: "submit_slot"
                    active: dialog.phone_parts
                    visible: active
                    width: dialog.column_width
                    height: 42
                    sourceComponent: Component {
                        AppButton {
                            objectName: "SignInSubmitButton"
                            told_by: "sign-in"
                            width: dialog.column_width
                            height: 42
                            variant: "primary"
                            // While the code is being checked the button keeps the focus, so
                            // after a wrong code it is where it was.
                            enabled: dialog.sms_available
                            busy: MainWindow.sms_busy
                            text: dialog.mode === 2
                                  ? (MainWindow.sms_busy ? Tr.pick("正在绑定…", "Linking…") : Tr.pick("确认绑定", "Confirm link"))
                                  : (MainWindow.sms_busy ? Tr.pick("正在验证…", "Verifying…") : Tr.pick("登录", "Sign in"))
                            onClicked: dialog.submit_activated()
                        }
                    }
                }
                Loader {
                    objectName: "sms_note_slot"
                    active: dialog.phone_parts
                    visible: active
                    width: dialog.column_width
                    height: item ? (item as Item).height : 0
                    sourceComponent: Component {
                        SignInNote {
                            objectName: "SmsStatusNote"
                            width: dialog.column_width
                            text: dialog.sms_note_text
                            full_height: dialog.sms_note_natural
                            max_lines: dialog.sms_note_lines
                            line_height: dialog.note_line_height
                            color: dialog.conflict_shown ? ThemePalette.danger : ThemePalette.text_muted
                        }
                    }
                }
            }

            Item {
                objectName: "SignInFooter"
                x: 28
                y: dialog.footer_y
                width: dialog.column_width
                height: 36

                AppButton {
                    objectName: "SignInCancelButton"
                    x: parent.width - 80
                    width: 80
                    height: 36
                    variant: "secondary"
                    text: Tr.pick("取消", "Cancel")
                    onClicked: dialog.cancel()
                }
            }
        }
    }
    PageScrollHost {
        id: card_scroll
        objectName: "SignInScrollHost"
        x: dialog.width - 15
        height: dialog.height
        flickable: card_view
    }
}
