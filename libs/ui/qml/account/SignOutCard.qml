import QtQuick
import Zorvel.Ui

// Signing out of this device, with what it keeps.
AccountActionCard {
    objectName: "SignOutCard"
    title: Tr.pick("退出此账号", "Sign out of this account")
    description: Tr.pick("退出只结束本设备上的登录，不会删除账户余额和本机历史记录。",
                         "Signing out only ends the sign-in on this device; your balance and local history stay.")
    button_label: Tr.pick("退出登录", "Sign out")
    variant: "danger-ghost"
    show_divider: false
}
