import QtQuick
import Zorvel.Ui

// One LedgerRow per record of an activity model, in model order, 8 px apart; 0 px high while the
// model has no records.
Column {
    id: list

    property var rows: null

    spacing: 8

    Repeater {
        model: list.rows
        LedgerRow {
            required property var model
            objectName: "LedgerRow"
            width: list.width
            label_text: model.label_text
            detail_text: model.detail_text
            amount_text: model.amount_text
        }
    }
}
