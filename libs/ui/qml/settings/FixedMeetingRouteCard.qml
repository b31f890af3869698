import QtQuick
import Zorvel.Ui

// Stands where the other-side source selector would: the other side's audio is taken from the
// fixed virtual meeting speaker.
Item {
    id: card
    objectName: "FixedMeetingRouteCard"

    readonly property string caption: Tr.pick("会议扬声器固定路由", "Fixed meeting speaker route")

    height: caption.length === 0 ? 46 : Math.max(caption_text.implicitHeight + 23, 21) + 25

    Rectangle {
        y: card.height - 1
        width: card.width
        height: 1
        color: ThemePalette.border
    }
    AppText {
        objectName: "FixedMeetingRouteTitle"
        y: 12
        width: Math.max(card.width - 276, 0)
        height: 21
        text: Tr.pick("对方音频来源", "Other-side audio source")
        font_size: 14
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: caption_text
        objectName: "FixedMeetingRouteCaption"
        visible: card.caption.length > 0
        y: 35
        width: Math.max(card.width - 276, 0)
        height: implicitHeight
        text: card.caption
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    Text {
        objectName: "FixedMeetingRouteValue"
        x: card.width - 260
        y: (card.height - 1 - 21) / 2
        width: 260
        height: 21
        text: "ZorvelMeetingBus"
        color: ThemePalette.text
        font.pixelSize: 14
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
