import QtQuick
import Zorvel.Ui

// The history page's body while there is nothing archived and nothing searched: a clock, a
// title, a sentence on where captions come from and a button to the meeting translation page.
Rectangle {
    id: empty

    objectName: "HistoryEmptyState"

    readonly property real column_width: Math.min(width - 64, 360)

    // The start button: the host shows the meeting translation page with the focus on its
    // start control.
    signal start_requested()

    color: ThemePalette.background

    Column {
        id: column
        objectName: "HistoryEmptyColumn"
        x: (empty.width - empty.column_width) / 2
        y: 96
        width: empty.column_width

        Item {
            width: column.width
            height: 40
            LinePath {
                objectName: "HistoryEmptyClock"
                x: (column.width - 28) / 2
                width: 28
                height: 28
                stroke_width: 1.6
                stroke_color: ThemePalette.text_muted
                path: "M12 3 Q15.728 3 18.364 5.636 Q21 8.272 21 12 Q21 15.728 18.364 18.364 Q15.728 21 12 21"
                      + " Q8.272 21 5.636 18.364 Q3 15.728 3 12 Q3 8.272 5.636 5.636 Q8.272 3 12 3"
                      + " M12 7 L12 12 L15 14"
            }
        }
        AppText {
            objectName: "HistoryEmptyTitle"
            width: column.width
            // 19.2 px lines; the cell grows to the font's own line so no glyph is cut.
            height: Math.max(19.2, implicitHeight)
            text: Tr.pick("还没有会话记录", "No sessions yet")
            font_size: 16
            font_weight: 600
            line_height: 19.2
            color: ThemePalette.text
            horizontal_alignment: Text.AlignHCenter
        }
        Item { width: column.width; height: 8 }
        AppText {
            objectName: "HistoryEmptySentence"
            width: column.width
            height: implicitHeight
            text: Tr.pick("每次会议翻译结束后，字幕会自动保存在这里，可以搜索和导出。",
                          "Captions are saved after each meeting translation session. Search and export them here.")
            font_size: 14
            color: ThemePalette.text_muted
            horizontal_alignment: Text.AlignHCenter
            wrap: Text.WordWrap
        }
        Item { width: column.width; height: 16 }
        Item {
            width: column.width
            height: 39
            AppButton {
                id: start
                objectName: "HistoryStartButton"
                x: (column.width - width) / 2
                width: label_width + 60
                height: 39
                variant: "secondary"
                icon: "wave"
                label_font_size: 14
                text: Tr.pick("开始会议翻译", "Start meeting translation")
                onClicked: empty.start_requested()
            }
        }
    }
}
