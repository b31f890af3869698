import QtQuick
import Zorvel.Ui

// One caption line of a conversation: a header with the side label and the line's clock time,
// then the words in the user's language and, led by a language chip, the words in the other
// side's language. The user's own lines are a grey bubble flush right whose width follows the
// text (at most 78 % of the width); the other side's lines are plain text over the full width.
// A line without its translation shows "正在翻译" / "Translating" with a blinking caret.
// The host sets the width; the height is `implicitHeight` (header, gap, body, 24 px below).
// To a screen reader the bubble is an item of its caption list named by its texts; the item the
// list's keys read (`read`, CaptionListKeys) says it is the current one, announced as the focus
// moving to it, and is outlined.
Item {
    id: bubble

    property bool mine: false
    property string original: ""
    property string translation: ""
    property string original_code: "EN"
    property string translation_code: "ZH"
    property string speaker_label: ""
    property string time_text: ""
    property bool read: false

    readonly property bool pending: translation.length === 0
    readonly property string shown_translation: pending ? Tr.pick("正在翻译", "Translating") : translation
    readonly property string side_label: speaker_label.length > 0 ? speaker_label
                                                                  : (mine ? Tr.pick("我", "Me") : Tr.pick("对方", "Them"))
    readonly property string first_text: mine ? original : shown_translation
    readonly property string second_text: mine ? shown_translation : original
    readonly property string chip_text: mine ? translation_code : original_code
    // The line as a screen reader reads it: side, time, the two texts with the chip between them.
    readonly property string spoken_text: [side_label, time_text, first_text, chip_text, second_text]
        .filter(part => part.length > 0).join(" ")
    readonly property real chip_width: chip_code.implicitWidth + 12
    readonly property real padding: mine ? 10 : 0
    readonly property real inset: mine ? 16 : 0
    readonly property real body_width: mine
        ? Math.min(0.78 * width, Math.max(first_line.implicitWidth,
                                          chip_width + second_line.implicitWidth + 8 + (pending ? 5 : 0)) + 32)
        : width
    readonly property real second_row_height: Math.max(second_line.implicitHeight, 21)
    readonly property real body_height: 2 * padding + first_line.height + 4 + second_row_height

    implicitHeight: 22 + body_height + 24

    // A list item that says it is focused while the list's keys read it (button_accessibility.hpp).
    AccessibleTraits.kind: AccessibleTraits.Button
    AccessibleTraits.current: read
    Accessible.role: Accessible.ListItem
    Accessible.name: spoken_text

    // Header: [time][label] on own lines (flush right), [label][time] on the other side's.
    // The label comes first in the tree so that a screen reader reads it before the time.
    Item {
        id: header
        objectName: "CaptionBubbleHeader"
        readonly property bool time_shown: bubble.time_text.length > 0
        width: side.implicitWidth + (time_shown ? 8 + time.implicitWidth : 0)
        height: 18
        x: bubble.mine ? bubble.width - width : 0

        Text {
            id: side
            objectName: "CaptionSideLabel"
            x: bubble.mine && header.time_shown ? time.implicitWidth + 8 : 0
            height: 18
            text: bubble.side_label
            font.pixelSize: 12
            font.weight: 600
            color: ThemePalette.text
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            id: time
            objectName: bubble.mine ? "CaptionTimeBeforeLabel" : "CaptionTimeAfterLabel"
            visible: header.time_shown
            x: bubble.mine ? 0 : side.implicitWidth + 8
            height: 18
            text: bubble.time_text
            font.family: "monospace"
            font.pixelSize: 12
            color: ThemePalette.text_muted
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
    }

    Rectangle {
        id: body
        objectName: "CaptionBubbleBody"
        x: bubble.width - width
        y: 22
        width: bubble.body_width
        height: bubble.body_height
        radius: bubble.mine ? 18 : 0
        color: bubble.mine ? ThemePalette.border_subtle : "transparent"

        AppText {
            id: first_line
            objectName: "CaptionFirstLine"
            x: bubble.inset
            y: bubble.padding
            width: body.width - 2 * bubble.inset
            height: implicitHeight
            text: bubble.first_text
            font_size: 16
            line_height: 25.6
            wrap: Text.WordWrap
            color: !bubble.mine && bubble.pending ? ThemePalette.text_muted : ThemePalette.text
            show_caret: !bubble.mine && bubble.pending
        }

        Item {
            id: second_row
            objectName: "CaptionSecondRow"
            x: bubble.inset
            y: bubble.padding + first_line.height + 4
            width: first_line.width
            height: bubble.second_row_height

            Rectangle {
                objectName: "CaptionLanguageChip"
                y: 2
                width: bubble.chip_width
                height: 18
                radius: 4
                color: "transparent"
                border.width: 1
                border.color: ThemePalette.border

                Text {
                    id: chip_code
                    objectName: "CaptionChipCode"
                    x: (parent.width - width) / 2
                    y: (18 - height) / 2
                    text: bubble.chip_text
                    font.family: "monospace"
                    font.pixelSize: 10
                    color: ThemePalette.text_muted
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            AppText {
                id: second_line
                objectName: "CaptionSecondLine"
                x: bubble.chip_width + 8
                width: Math.max(0, second_row.width - x)
                height: second_row.height
                text: bubble.second_text
                font_size: 14
                wrap: Text.WordWrap
                color: ThemePalette.text_muted
                show_caret: bubble.mine && bubble.pending
            }
        }
    }

    Rectangle {
        objectName: "CaptionFocusOutline"
        visible: bubble.read
        // Around the header and the body.
        x: -6
        y: -3
        width: bubble.width + 12
        height: 22 + bubble.body_height + 6
        radius: 12
        color: "transparent"
        border.width: 3
        border.color: ThemePalette.accent_tint_30
    }
}
