import QtQuick
import Zorvel.Ui

// The phone sign-in method: linked (the button dimmed) or a button that links a number.
AccountActionCard {
    // Whether a phone number is linked to this account.
    property bool linked: false

    objectName: "PhoneMethodCard"
    title: Tr.pick("手机号码", "Phone number")
    description: linked
        ? Tr.pick("已绑定，可使用手机号登录此账号", "Linked. Use your phone to sign in to this account.")
        : Tr.pick("绑定一个尚未注册 Zorvel 的手机号，即可用短信验证码登录",
                  "Link a phone number not yet registered with Zorvel to sign in with an SMS code.")
    button_label: linked ? Tr.pick("已绑定", "Linked") : Tr.pick("绑定", "Link")
    button_accessible_label: linked ? Tr.pick("手机号码已绑定", "Phone number linked") : Tr.pick("绑定手机号码", "Link a phone number")
    variant: linked ? "ghost" : "secondary"
    button_width: linked ? 76 : 96
    show_divider: false
}
