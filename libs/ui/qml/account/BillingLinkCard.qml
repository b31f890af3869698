import QtQuick
import Zorvel.Ui

// The way from the account tab to the usage and billing tab.
AccountActionCard {
    objectName: "BillingLinkCard"
    title: Tr.pick("用量与账单", "Usage & billing")
    description: Tr.pick("查看独立用量单、扣费记录和交易历史",
                         "Review per-stream usage, charges and transaction history.")
    button_label: Tr.pick("查看账单", "View bills")
    variant: "ghost"
    show_divider: true
}
