import QtQuick
import Zorvel.Ui

// The balance with its detail lines, and the top-up button.
AccountActionCard {
    objectName: "TopUpCard"
    button_label: Tr.pick("充值", "Top up")
    variant: "primary"
    show_divider: true
}
