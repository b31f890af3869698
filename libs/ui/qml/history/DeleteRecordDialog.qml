import QtQuick
import Zorvel.Ui

// Asks before an archived session is deleted: a scrim over the window and a centred card that
// names the record, with Cancel and Delete. Delete removes the record that is selected at that
// moment. The scrim takes every press, so nothing beneath changes the selection while the
// dialog is open; Escape closes it like Cancel (the window's Escape order). It opens with the
// keyboard focus on Cancel, the safe answer.
Item {
    id: dialog

    objectName: "DeleteRecordDialog"
    // Where the keyboard focus goes when the dialog opens (Main.qml).
    readonly property Item first_focus: cancel

    // A message box to assistive technology (an alert dialog), named by its title and read with
    // the record it names and that it cannot be undone, in either language, the focused button
    // after them (accessible_traits.hpp).
    AccessibleTraits.kind: AccessibleTraits.AlertDialog
    Accessible.role: Accessible.AlertMessage
    Accessible.name: Tr.pick("删除这条记录？", "Delete this record?")

    Rectangle {
        objectName: "DeleteRecordScrim"
        anchors.fill: parent
        color: ThemePalette.scrim
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }
    }

    Rectangle {
        id: card
        objectName: "DeleteRecordCard"
        width: 440
        height: body.height + 147
        x: (dialog.width - width) / 2
        y: (dialog.height - height) / 2
        radius: 16
        color: ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border

        AppText {
            objectName: "DeleteRecordTitle"
            x: 25
            y: 25
            width: 390
            height: 24
            text: Tr.pick("删除这条记录？", "Delete this record?")
            font_size: 20
            font_weight: 700
            line_height: 24
            color: ThemePalette.text
        }
        AppText {
            id: body
            objectName: "DeleteRecordBody"
            x: 25
            y: 63
            width: 390
            height: implicitHeight
            text: Tr.pick("“{}”的全部字幕会从本机删除，无法恢复。",
                          "All captions from “{}” will be removed from this device. This can't be undone.",
                          MainWindow.record_title)
            font_size: 14
            color: ThemePalette.text_muted
            wrap: Text.WordWrap
        }
        AppButton {
            id: cancel
            objectName: "DeleteRecordDialogButtonA"
            x: delete_button.x - 8 - width
            y: body.height + 83
            width: label_width + 34
            height: 39
            variant: "secondary"
            text: Tr.pick("取消", "Cancel")
            onClicked: Root.delete_dialog_open = false
        }
        AppButton {
            id: delete_button
            objectName: "DeleteRecordDialogButtonB"
            x: 25 + 390 - width
            y: body.height + 83
            width: label_width + 34
            height: 39
            variant: "danger"
            text: Tr.pick("删除", "Delete")
            onClicked: {
                MainWindow.delete_record(MainWindow.selected_record_id)
                Root.delete_dialog_open = false
            }
        }
    }
}
