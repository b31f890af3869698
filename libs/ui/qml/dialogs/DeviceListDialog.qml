import QtQuick
import Zorvel.Ui

// The device card anchored to the control that opened it: under the ready panel's microphone
// or speaker field, or above the control bar's input or output button. It lists the devices of
// the open kind, checks the one in use, refreshes the lists on demand and applies a row as soon
// as it is chosen (Root.choose_device_row). A click beside the card closes it; a click on
// another device control re-targets it (the role switches lie over those controls). Its keys go
// to the device dialogs' key scope; Tab goes round the list and the refresh button.
Item {
    id: dialog
    objectName: "DeviceListDialog"

    readonly property int kind: Root.device_dialog.kind
    readonly property bool upward: kind === 3 || kind === 4
    readonly property real button_width: MainWindow.english_ui ? 96 : 78
    readonly property real footer_height: footer_text.implicitHeight + 10
    readonly property real available_height: upward ? Root.device_dialog.anchor_y - 54
                                                    : dialog.height - Root.device_dialog.anchor_y - 10
    readonly property real content_height: footer_height + 10 + Root.rows.row_count(Root.device_dialog.rows) * 40 + 44 + 14
    readonly property real card_x: Math.max(Math.min(Root.device_dialog.anchor_x, dialog.width - 344), 262)
    readonly property real card_height: Math.min(content_height, Math.min(available_height, 580))
    readonly property real card_y: upward ? Root.device_dialog.anchor_y - card_height : Root.device_dialog.anchor_y
    readonly property real list_height: Math.max(0, card_height - 14 - 44 - footer_height)
    // The list's Tab stop (Main.qml's Tab from the list goes on from it).
    readonly property Item list_stop: list_frame.list_stop

    readonly property string title: Root.device_dialog.venue
        ? (Root.device_dialog.input ? Tr.pick("采集设备", "Capture device") : Tr.pick("播报扬声器", "Playback speaker"))
        : (Root.device_dialog.input ? Tr.pick("我的麦克风", "My microphone") : Tr.pick("我的扬声器", "My speakers"))
    readonly property string footer: Root.device_dialog.venue
        ? (Root.device_dialog.input
           ? Tr.pick("用于采集现场话筒或调音台的发言声音。", "Capture speech from the venue microphone or mixer.")
           : Tr.pick("目标语言译声从这里播报；不显示 Zorvel 虚拟声卡。",
                     "Translated speech plays here; Zorvel virtual audio devices are excluded."))
        : (Root.device_dialog.input
           ? Tr.pick("用于翻译你自己讲话的输入设备。", "Input device used to translate what you say.")
           : Tr.pick("对方的译声从这里播放给你；不显示 Zorvel 虚拟声卡。",
                     "Their translated voice plays here. Zorvel virtual devices are hidden."))

    // The ready panel's fields exist only while it shows; the control bar's buttons always.
    readonly property bool ready_switches: Root.page.live_page_shown && Root.rows.row_count(Root.page.caption_rows) === 0
                                           && !Root.page.session_running

    function refresh() {
        if (Root.device_dialog.venue)
            MainWindow.notify_venue_worker()
        else
            MainWindow.refresh_audio_devices()
    }

    Binding { target: Root.device_dialog; property: "card_x"; value: dialog.card_x }
    Binding { target: Root.device_dialog; property: "card_y"; value: dialog.card_y }
    Binding { target: Root.device_dialog; property: "card_height"; value: dialog.card_height }

    MouseArea {
        objectName: "DeviceListBackdrop"
        anchors.fill: parent
        onClicked: Root.device_dialog.open = false
    }

    // The role switches, each exactly over its control.
    MouseArea {
        objectName: "DeviceRoleSwitchMic"
        visible: dialog.ready_switches
        enabled: visible
        x: Root.device_dialog.ready_mic_anchor.x; y: Root.device_dialog.ready_mic_anchor.y
        width: Root.device_dialog.ready_mic_anchor.width; height: Root.device_dialog.ready_mic_anchor.height
        onClicked: Root.device_dialog.open_list(true, 1)
    }
    MouseArea {
        objectName: "DeviceRoleSwitchSpeaker"
        visible: dialog.ready_switches
        enabled: visible
        x: Root.device_dialog.ready_speaker_anchor.x; y: Root.device_dialog.ready_speaker_anchor.y
        width: Root.device_dialog.ready_speaker_anchor.width; height: Root.device_dialog.ready_speaker_anchor.height
        onClicked: Root.device_dialog.open_list(false, 2)
    }
    MouseArea {
        objectName: "DeviceRoleSwitchBarMic"
        visible: Root.page.live_page_shown
        enabled: visible
        x: Root.device_dialog.bar_mic_anchor.x; y: Root.device_dialog.bar_mic_anchor.y
        width: Root.device_dialog.bar_mic_anchor.width; height: Root.device_dialog.bar_mic_anchor.height
        onClicked: Root.device_dialog.open_list(true, 3)
    }
    MouseArea {
        objectName: "DeviceRoleSwitchBarSpeaker"
        visible: Root.page.live_page_shown
        enabled: visible
        x: Root.device_dialog.bar_speaker_anchor.x; y: Root.device_dialog.bar_speaker_anchor.y
        width: Root.device_dialog.bar_speaker_anchor.width; height: Root.device_dialog.bar_speaker_anchor.height
        onClicked: Root.device_dialog.open_list(false, 4)
    }

    SoftShadow {
        x: dialog.card_x
        y: dialog.card_y
        width: 334
        height: dialog.card_height
        radius: ThemePalette.radius_medium
        blur: 8
        offset_y: 2
        color: ThemePalette.shadow
    }

    Rectangle {
        id: card
        objectName: "DeviceListCard"
        x: dialog.card_x
        y: dialog.card_y
        width: 334
        height: dialog.card_height
        radius: ThemePalette.radius_medium
        color: ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border

        Item {
            objectName: "DeviceListHeader"
            x: 7
            y: 7
            width: 320
            height: 44

            Text {
                objectName: "DeviceListTitle"
                x: 10
                y: 6
                width: 320 - 30 - dialog.button_width
                height: 30
                text: dialog.title
                color: ThemePalette.text
                font.pixelSize: 13
                font.weight: 600
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AppButton {
                objectName: "DeviceListRefreshButton"
                x: 320 - 10 - dialog.button_width
                y: 6
                width: dialog.button_width
                height: 30
                variant: "ghost"
                icon: "refresh"
                text: Tr.pick("刷新", "Refresh")
                onClicked: dialog.refresh()
            }
        }

        DeviceListFrame {
            id: list_frame
            objectName: "DeviceListFrame"
            list_name: dialog.title
            x: 7
            y: 51
            width: 320
            height: dialog.list_height
            options: Root.device_dialog.rows
            current_index: Root.device_dialog.current
            highlight_index: Root.device_dialog.highlight
            mark_first_row: Root.device_dialog.input && !Root.device_dialog.venue
            scroll_y: Root.device_dialog.scroll
            onScroll_moved: value => Root.device_dialog.scroll = value
            onRow_chosen: row => Root.device_dialog.choose_row(row)
        }

        Item {
            objectName: "DeviceListFooter"
            x: 7
            y: dialog.card_height - 7 - dialog.footer_height
            width: 320
            height: dialog.footer_height
            AppText {
                id: footer_text
                objectName: "DeviceListFooterText"
                x: 10
                y: 6
                width: 300
                height: implicitHeight
                text: dialog.footer
                font_size: 12
                wrap: Text.WordWrap
                color: ThemePalette.text_muted
            }
        }
    }
}
