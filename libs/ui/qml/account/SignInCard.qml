import QtQuick
import Zorvel.Ui

// The account page's card for a user who is not signed in: its button starts the sign-in.
AccountActionCard {
    objectName: "SignInCard"
    title: Tr.pick("登录 Zorvel", "Sign in to Zorvel")
    description: Tr.pick("登录后查看余额、绑定登录方式和使用记录。",
                         "Sign in to view your balance, link sign-in methods and review usage.")
    button_label: Tr.pick("登录", "Sign in")
    variant: "primary"
    button_width: 84
    show_divider: false
}
