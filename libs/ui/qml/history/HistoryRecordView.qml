import QtQuick
import Zorvel.Ui

// The selected archived session: its title and meta line, Export and Delete, and below them
// its captions. Showing a record, also the one already shown, starts its captions at the top.
// Its least width keeps both buttons whole beside 64 px of the title (which elides).
Item {
    id: view

    objectName: "HistoryRecordView"

    implicitWidth: 88 + export_button_width + delete_button_width + 64

    readonly property real export_button_width: export_button.label_width + 52
    readonly property real delete_button_width: delete_button.label_width + 52
    readonly property real text_column_width: width - 88 - export_button_width - delete_button_width
    readonly property real header_height: meta.height + 65

    Rectangle {
        id: header
        objectName: "HistoryRecordHeader"
        width: view.width
        height: view.header_height
        color: ThemePalette.background

        AppText {
            objectName: "HistoryRecordTitle"
            x: 32
            y: 20
            width: Math.max(0, view.text_column_width)
            height: 24
            text: MainWindow.record_title
            font_size: 20
            font_weight: 600
            line_height: 24
            color: ThemePalette.text
            overflow: Text.ElideRight
        }
        AppText {
            id: meta
            objectName: "HistoryRecordMeta"
            x: 32
            y: 48
            width: Math.max(0, view.text_column_width)
            height: implicitHeight
            text: MainWindow.record_meta_text
            font_size: 12
            color: ThemePalette.text_muted
            wrap: Text.WordWrap
        }
        AppButton {
            id: export_button
            objectName: "HistoryExportButton"
            x: view.width - 32 - view.delete_button_width - 12 - width
            y: 20
            width: view.export_button_width
            height: 30
            variant: "secondary"
            icon: "download"
            text: Tr.pick("导出", "Export")
            onClicked: MainWindow.export_record(MainWindow.selected_record_id)
        }
        AppButton {
            id: delete_button
            objectName: "HistoryDeleteButton"
            x: view.width - 32 - width
            y: 20
            width: view.delete_button_width
            height: 30
            variant: "danger-ghost"
            icon: "trash"
            text: Tr.pick("删除", "Delete")
            onClicked: Root.delete_dialog_open = true
        }
        Rectangle {
            objectName: "HistoryRecordDivider"
            y: parent.height - 1
            width: parent.width
            height: 1
            color: ThemePalette.border
        }
    }

    HistoryCaptionList {
        id: captions
        objectName: "HistoryRecordCaptions"
        y: view.header_height
        width: view.width
        height: Math.max(0, view.height - view.header_height)
        rows: MainWindow.record_rows
        record_key: MainWindow.selected_record_id
        english_record: MainWindow.record_is_english
    }

    // A new row set (the same record shown again included) starts at the first line.
    Connections {
        target: MainWindow
        function onRecord_rows_changed() { captions.reset_to_top() }
        function onSelected_record_id_changed() { captions.reset_to_top() }
    }
}
