import QtQuick
import Zorvel.Ui

// A setting row of the general page: a one-line title over a wrapping caption, the control at
// the right end (vertically centred above the divider) and a 1-px divider along the bottom.
// Height: `empty_height` with an empty caption, else the taller of text block and control
// plus 24 px of margins and the divider. The texts end 16 px before the control.
Item {
    id: row

    property string title: ""
    property string caption: ""
    property real control_width: 0
    property real control_height: 36
    property real empty_height: 61
    default property alias control: slot.data

    readonly property real text_width: control_width > 0 ? Math.max(width - control_width - 16, 0) : width

    height: caption.length === 0 ? empty_height
                                 : Math.max(23 + caption_text.implicitHeight, control_height) + 25

    Rectangle {
        objectName: "SettingRowDivider"
        y: row.height - 1
        width: row.width
        height: 1
        color: ThemePalette.border
    }
    AppText {
        objectName: "SettingRowTitle"
        accessible_role: Accessible.Heading
        y: 12
        width: row.text_width
        height: 21
        text: row.title
        font_size: 14
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: caption_text
        objectName: "SettingRowCaption"
        accessible_role: Accessible.Paragraph
        visible: row.caption.length > 0
        y: 35
        width: row.text_width
        height: implicitHeight
        text: row.caption
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    Item {
        id: slot
        objectName: "SettingRowControl"
        x: row.width - row.control_width
        y: (row.height - 1 - row.control_height) / 2
        width: row.control_width
        height: row.control_height
    }
}
