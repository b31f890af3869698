import QtQuick
import Zorvel.Ui

// One caption line of an archived session: one caption bubble centred in a column of at most
// 696 px, 20 px of space above the first line and 12 px below the last. Missing language codes
// are filled from the record's language and the line's side. The bubble is the row to a screen
// reader; the one the list's keys read is the current item, outlined.
Item {
    id: row

    required property int index
    required property string source_text
    required property string first_language
    required property string second_language
    required property string time_text
    required property string translated_text
    required property bool mine
    required property bool venue
    property Item list: null

    readonly property real row_width: list ? list.width - (list.reserve_gutter && list.content_overflows ? 15 : 0) : 0
    readonly property real bubble_width: Math.min(row_width, 760) - 64
    readonly property bool first_row: index === 0
    readonly property bool last_row: list !== null && index === list.row_count - 1
    // The user's language is the first line's: English records speak English on own lines.
    readonly property bool english: list ? list.english_record : false

    width: row_width
    height: (first_row ? 20 : 0) + bubble.implicitHeight + (last_row ? 12 : 0)

    CaptionBubble {
        id: bubble
        x: (row.row_width - row.bubble_width) * 0.5
        y: row.first_row ? 20 : 0
        width: row.bubble_width
        height: implicitHeight
        mine: row.mine
        original: row.source_text
        translation: row.translated_text
        original_code: row.first_language.length > 0 ? row.first_language
                                                      : (row.english === row.mine ? "EN" : "ZH")
        translation_code: row.second_language.length > 0 ? row.second_language
                                                         : (row.english === row.mine ? "ZH" : "EN")
        speaker_label: row.venue ? Tr.pick("会场", "Venue") : ""
        time_text: row.time_text
        read: row.list !== null && row.list.reading && row.list.reading_index === row.index
    }

    // A row the list has put aside for reuse is hidden, so a screen reader does not read a
    // caption the list no longer shows (one of the record shown before).
    property bool pooled: false
    visible: !pooled

    Component.onCompleted: if (list) list.delegates_created += 1
    ListView.onPooled: pooled = true
    ListView.onReused: pooled = false
}
