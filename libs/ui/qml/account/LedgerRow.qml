import QtQuick
import Zorvel.Ui

// One framed record of the recent-usage and recent-transactions lists: the title at the left of
// the first line (elided when the amount needs the room), the amount whole at its right end, and
// the wrapped detail under them. Max(detail + 36, 62) px high. The title and the detail are
// application texts shown through the run-time translator; the amount is shown as it is.
Rectangle {
    id: row

    property string label_text: ""
    property string detail_text: ""
    property string amount_text: ""

    readonly property real inner_width: Math.max(0, width - 16)
    readonly property real detail_height: detail.implicitHeight

    height: Math.max(detail_height + 36, 62)
    implicitHeight: height
    radius: ThemePalette.radius_small
    color: ThemePalette.background
    border.width: 1
    border.color: ThemePalette.border

    AppText {
        id: title
        objectName: "LedgerRowTitle"
        x: 8
        y: 8
        width: Math.max(0, Math.min(implicitWidth, row.inner_width - amount.width))
        height: 18
        text: UiTranslator.tr(row.label_text)
        font_size: 12
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: amount
        objectName: "LedgerRowAmount"
        x: row.width - 8 - width
        y: 8
        width: text.length > 0 ? implicitWidth : 0
        height: 18
        text: row.amount_text
        font_size: 12
        color: ThemePalette.accent
    }
    AppText {
        id: detail
        objectName: "LedgerRowDetail"
        x: 8
        y: 28
        width: row.inner_width
        height: implicitHeight
        text: UiTranslator.tr(row.detail_text)
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
}
