import QtQuick
import Zorvel.Ui

// The centred device dialog of the settings window, for one two-way device: my microphone, the
// output of the other side's translated voice, or the other side's audio. Choosing a row applies
// it (Root.choose_device_row); Refresh asks for new device lists; Done and a click beside the
// card only close it. Its keys go to the device dialogs' key scope; Tab goes round the list and
// the buttons.
Item {
    id: dialog
    objectName: "DeviceSelectDialog"

    // A dialog to assistive technology, named by its title (button_accessibility.hpp).
    AccessibleTraits.kind: AccessibleTraits.Dialog
    Accessible.role: Accessible.Dialog
    Accessible.name: dialog.title

    readonly property real card_height: Math.min(dialog.height - 80, 430)
    readonly property string title: Root.device_dialog.input ? Tr.pick("选择我的麦克风", "Select my microphone")
        : Root.device_dialog.output ? Tr.pick("译声播放设备", "Translated audio output")
        : Tr.pick("选择对方音频", "Select other-side audio")
    readonly property string subtitle: Root.device_dialog.output
        ? Tr.pick("请选择用于播放对方译声的真实输出设备",
                  "Choose a physical output device for the other side’s translated voice")
        : Tr.pick("选择当前可用的音频设备", "Choose an available audio device")
    // The list's Tab stop (Main.qml's Tab from the list goes on from it).
    readonly property Item list_stop: list_frame.list_stop

    Rectangle {
        objectName: "DeviceSelectBackdrop"
        anchors.fill: parent
        color: ThemePalette.scrim
    }
    MouseArea {
        anchors.fill: parent
        onClicked: Root.device_dialog.open = false
    }

    Rectangle {
        id: card
        objectName: "DeviceSelectCard"
        x: (dialog.width - 480) / 2
        y: (dialog.height - dialog.card_height) / 2
        width: 480
        height: dialog.card_height
        radius: ThemePalette.radius_large
        color: ThemePalette.surface

        Item {
            objectName: "DeviceSelectHeader"
            x: 24
            y: 24
            width: 432
            height: Math.max(30, title_text.implicitHeight)

            Text {
                id: title_text
                objectName: "DeviceSelectTitle"
                width: 432 - 8 - 60
                text: dialog.title
                color: ThemePalette.text
                font.pixelSize: 20
                font.weight: 600
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AppButton {
                objectName: "DeviceSelectRefreshButton"
                x: 372
                width: 60
                height: 30
                variant: "secondary"
                text: Tr.pick("刷新", "Refresh")
                onClicked: MainWindow.refresh_audio_devices()
            }
        }
        Text {
            id: subtitle_text
            objectName: "DeviceSelectSubtitle"
            x: 24
            y: 24 + 30 + 10
            width: 432
            text: dialog.subtitle
            color: ThemePalette.text_muted
            font.pixelSize: 12
            elide: Text.ElideRight
            textFormat: Text.PlainText
            // Said as the list's name (the dialog's is its title), not again as a text of its own.
            Accessible.ignored: true
        }
        DeviceListFrame {
            id: list_frame
            objectName: "DeviceSelectFrame"
            list_name: dialog.subtitle
            x: 24
            y: subtitle_text.y + subtitle_text.height + 10
            width: 432
            height: Math.max(50, dialog.card_height - 24 - 36 - 10 - y)
            options: Root.device_dialog.rows
            current_index: Root.device_dialog.current
            highlight_index: Root.device_dialog.highlight
            mark_first_row: !Root.device_dialog.output
            scroll_y: Root.device_dialog.scroll
            onScroll_moved: value => Root.device_dialog.scroll = value
            onRow_chosen: row => Root.device_dialog.choose_row(row)
        }
        AppButton {
            objectName: "DeviceSelectDoneButton"
            x: 24
            y: dialog.card_height - 24 - 36
            width: 74
            height: 36
            variant: "secondary"
            text: Tr.pick("完成", "Done")
            label_font_size: 14
            onClicked: Root.device_dialog.open = false
        }
    }
}
