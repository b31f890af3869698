import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The voice list of a voice field: a card under the field (above it when there is no room
// below; centred when the popup is not anchored to a field), at most 440 × 420, one 40-px row
// per voice with the voice in use checked and the highlighted one outlined. A click beside the
// card or on the field that opened it closes it (on the other voice field of the audio-devices
// page it also re-targets the list to that field); choosing and keys are the root's
// (Root.choose_voice_row, Root.option_list_key).
Item {
    id: popup
    objectName: "OptionListPopup"

    readonly property bool anchored: Root.option_list.secondary
    readonly property rect anchor: Root.option_list.anchor
    readonly property int entries: Root.rows.row_count(Root.option_list.rows)
    readonly property real popup_width: Math.min(popup.width - 40, 440)
    readonly property real popup_height: Math.min(popup.height - 40, Math.min(entries * 40 + 14, 420))
    readonly property real list_width: Math.max(popup_width - 14, 50)
    readonly property real list_height: Math.max(popup_height - 14, 50)
    readonly property real below: anchor.y + anchor.height + 4
    readonly property real popup_x: anchored ? Math.min(Math.max(anchor.x, 10), popup.width - popup_width - 10)
                                             : (popup.width - popup_width) * 0.5
    readonly property real popup_y: !anchored ? (popup.height - popup_height) * 0.5
        : below + popup_height <= popup.height - 10 ? below
        : Math.max(anchor.y - popup_height - 4, 10)
    readonly property bool overflowing: scroll_host.overflow
    readonly property real content_width: list_width - (scroll_host.page_bar_shown ? 15 : 0)
    // The list's name, as the field that opened it names its voice.
    readonly property string list_name: Root.option_list.mode === 1 ? Tr.pick("千问音色", "Qwen voice")
        : Root.option_list.mode === 2 ? Tr.pick("豆包音色", "Doubao voice")
        : Root.option_list.mode === 0 ? Tr.pick("翻译音色", "Voice")
        : Tr.pick("音色", "Voice")

    MouseArea {
        objectName: "OptionListCloseArea"
        anchors.fill: parent
        onClicked: Root.option_list.open = false
    }
    MouseArea {
        objectName: "OptionListMark"
        visible: popup.anchored
        enabled: visible
        x: popup.anchor.x
        y: popup.anchor.y
        width: popup.anchor.width
        height: popup.anchor.height
        onClicked: Root.option_list.open = false
    }
    // Over the other voice field of the audio-devices page: a click there activates that field,
    // which re-targets the list and closes it.
    MouseArea {
        objectName: "OptionListSwitch"
        readonly property rect area: Root.option_list.switch_rect
        visible: (Root.option_list.mode === 1 || Root.option_list.mode === 2) && area.width > 0 && area.height > 0
        enabled: visible
        x: area.x
        y: area.y
        width: area.width
        height: area.height
        onClicked: {
            Root.option_list.mode = Root.option_list.mode === 1 ? 2 : 1
            Root.option_list.open = false
        }
    }

    SoftShadow {
        x: popup.popup_x
        y: popup.popup_y
        width: popup.popup_width
        height: popup.popup_height
        radius: ThemePalette.radius_small
        blur: 8
        offset_y: 2
        color: ThemePalette.shadow
    }
    Rectangle {
        objectName: "OptionListCard"
        x: popup.popup_x
        y: popup.popup_y
        width: popup.popup_width
        height: popup.popup_height
        radius: ThemePalette.radius_small
        color: ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border

        ListView {
            id: list
            objectName: "OptionList"
            x: 7
            y: 7
            width: popup.list_width
            height: popup.list_height
            contentWidth: popup.content_width
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: Root.option_list.rows
            Controls.ScrollBar.vertical: scroll_host.toolkit_bar
            Accessible.role: Accessible.List
            Accessible.name: popup.list_name

            // The rows are a list model of texts or, for a part of one, an array of texts:
            // `modelData` is the text in both.
            delegate: OptionRowBody {
                required property int index
                required property var modelData
                objectName: "OptionListRow" + index
                width: popup.list_width
                title: modelData === undefined || modelData === null ? "" : String(modelData)
                selected: index === Root.option_list.selected
                highlighted: index === Root.option_list.highlight
                onClicked: Root.option_list.choose_row(index)
            }

            // While the list is being built its offset follows the root's (the first layout
            // would otherwise put it back to the top); from then on both ways.
            property bool settled: false
            function apply_scroll() {
                contentY = -Root.option_list.scroll
                settled = true
            }
            Component.onCompleted: Qt.callLater(apply_scroll)
            onContentYChanged: {
                if (settled && Math.abs(-contentY - Root.option_list.scroll) > 0.001)
                    Root.option_list.scroll = -contentY
            }
        }
        Binding {
            target: list
            property: "contentY"
            value: -Root.option_list.scroll
        }
        PageScrollHost {
            id: scroll_host
            flickable: list
            x: list.x + popup.list_width - 15
            y: list.y
            height: popup.list_height
        }
    }
}
