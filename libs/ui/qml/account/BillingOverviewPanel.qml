import QtQuick
import Zorvel.Ui

// The tinted balance panel of the billing view: the available balance in large type and the
// wrapped breakdown under it; at least 88 px high.
Rectangle {
    id: panel

    property string balance_text: ""
    property string balance_detail_text: ""

    height: Math.max(detail.implicitHeight + 58, 88)
    implicitHeight: height
    radius: ThemePalette.radius_medium
    color: ThemePalette.accent_tint_10

    AppText {
        objectName: "BillingBalanceLine"
        x: 16
        y: 14
        width: Math.max(0, panel.width - 32)
        height: 24
        text: panel.balance_text
        font_size: 20
        font_weight: 600
        color: ThemePalette.text
    }
    AppText {
        id: detail
        objectName: "BillingBalanceDetail"
        x: 16
        y: 44
        width: Math.max(0, panel.width - 32)
        height: implicitHeight
        text: panel.balance_detail_text
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
}
