import QtQuick
import Zorvel.Ui

// The Google sign-in method: linked (the button dimmed) or a button that links one.
AccountActionCard {
    // Whether a Google account is linked to this one.
    property bool linked: false

    objectName: "GoogleMethodCard"
    title: Tr.pick("Google 账号", "Google account")
    description: linked
        ? Tr.pick("已绑定，可使用 Google 登录此账号", "Linked. Use Google to sign in to this account.")
        : Tr.pick("绑定尚未关联其他 Zorvel 账号的 Google 账号",
                  "Link a Google account not associated with another Zorvel account.")
    button_label: linked ? Tr.pick("已绑定", "Linked") : Tr.pick("绑定", "Link")
    button_accessible_label: linked ? Tr.pick("Google 账号已绑定", "Google account linked") : Tr.pick("绑定 Google 账号", "Link a Google account")
    variant: linked ? "ghost" : "secondary"
    button_width: linked ? 76 : 96
    show_divider: true
}
