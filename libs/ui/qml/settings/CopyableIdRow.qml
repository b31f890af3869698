import QtQuick
import Zorvel.Ui

// One identifier of the audio-devices page: a caption at the left, the identifier in monospace
// at the right and, while `copy_available`, a "复制" / "Copy" button that raises
// `copy_requested` (the host decides what to copy). 54 px high, 1 more with the divider.
Item {
    id: row

    property string caption_text: ""
    property string value_text: ""
    property bool copy_available: true
    property bool show_divider: true

    readonly property real button_width: copy_button.label_width + 50
    readonly property real reserve: copy_available ? button_width + 16 : 0
    readonly property real value_width: Math.max(0, Math.min(value_measure.implicitWidth,
                                                             width - caption.implicitWidth - 16 - reserve))

    signal copy_requested()

    height: 54 + (show_divider ? 1 : 0)

    Rectangle {
        objectName: "CopyableIdRowDivider"
        visible: row.show_divider
        y: 54
        width: row.width
        height: 1
        color: ThemePalette.border
    }
    AppText {
        id: caption
        objectName: "CopyableIdRowCaption"
        y: 16.5
        width: implicitWidth
        height: 21
        text: row.caption_text
        font_size: 14
        color: ThemePalette.text
    }
    Text {
        id: value_measure
        visible: false
        text: row.value_text
        font.family: "monospace"
        font.pixelSize: 14
        textFormat: Text.PlainText
    }
    AppText {
        objectName: "CopyableIdRowValue"
        x: row.width - row.reserve - row.value_width
        y: 16.5
        width: row.value_width
        height: 21
        text: row.value_text
        font_size: 14
        font_family: "monospace"
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppButton {
        id: copy_button
        objectName: "CopyableIdRowButton"
        visible: row.copy_available
        x: row.width - width
        y: 12
        width: row.button_width
        height: 30
        variant: "ghost"
        icon: "copy"
        text: Tr.pick("复制", "Copy")
        // Says what it copies: the rows' buttons look alike.
        accessible_label: Tr.pick("复制", "Copy") + " " + (row.value_text.length > 0 ? row.value_text : row.caption_text)
        onClicked: row.copy_requested()
    }
}
