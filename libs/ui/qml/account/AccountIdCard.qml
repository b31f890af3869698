import QtQuick
import Zorvel.Ui

// The account's ID, and the button that copies it.
AccountActionCard {
    objectName: "AccountIdCard"
    title: Tr.pick("账号 ID", "Account ID")
    button_label: Tr.pick("复制", "Copy")
    button_accessible_label: Tr.pick("复制账号 ID", "Copy account ID")
    icon: "copy"
    variant: "ghost"
    button_width: 76
    show_divider: true
}
