import QtQuick
import Zorvel.Ui

// One row of the live caption list: one caption bubble in the centred content column. The
// first row also carries the list's header above its bubble (the connection-error banner while
// the session has failed, the start time while there is one); the last row adds 12 px below.
// Everything comes from the row's record, its index and the pane (`pane`). The bubble is the
// row to a screen reader, a list item named by its texts; the row the list's keys read
// (`pane.reading_index`) is the current one, outlined while the list has the keyboard focus (the
// outline clear of the list's start time above the first row).
Item {
    id: row

    required property int index
    required property string source_text
    required property string translated_text
    required property bool mine
    property Item pane: null

    readonly property real row_width: pane ? pane.pane_width - (pane.reserve_gutter && pane.content_exceeds_height ? 15 : 0) : 0
    readonly property real column_width: Math.min(row_width, 760) - 64
    readonly property real column_x: (row_width - column_width) / 2
    readonly property bool first_row: index === 0
    readonly property bool last_row: pane !== null && index === pane.row_count - 1
    readonly property real header_height: first_row && header.item ? header.item.height : 0

    // The codes of the two texts: on the meeting page the pane's codes by the line's side, on
    // the venue page the session's codes on every line; a missing code is the one that the
    // direction implies.
    readonly property string original_code: {
        if (!pane)
            return ""
        const code = pane.source_code.length === 0 ? ""
                   : (pane.custom_pair && !mine ? pane.target_code : pane.source_code)
        return code.length > 0 ? code : ((pane.direction_index === 0) === mine ? "ZH" : "EN")
    }
    readonly property string translation_code: {
        if (!pane)
            return ""
        const code = pane.target_code.length === 0 ? ""
                   : (pane.custom_pair && !mine ? pane.source_code : pane.target_code)
        return code.length > 0 ? code : ((pane.direction_index === 0) === mine ? "EN" : "ZH")
    }
    readonly property string time_text: {
        if (!pane || !pane.caption_lines)
            return ""
        pane.lines_revision
        return Root.rows.text_at(pane.caption_lines, index)
    }

    width: row_width
    height: header_height + bubble.implicitHeight + (last_row ? 12 : 0)

    Loader {
        id: header
        objectName: "LiveCaptionRowHeader"
        active: row.first_row
        x: row.column_x
        width: row.column_width
        sourceComponent: Component {
            // 20 px, then the banner and 20 px while failed, with the start time between them:
            // 24 px, the label.
            Item {
                id: column
                objectName: "CaptionHeaderColumn"
                readonly property bool failed: row.pane ? row.pane.failed : false
                readonly property string start_time: row.pane ? row.pane.start_time_text : ""
                readonly property real banner_height: banner.item ? banner.item.height : 0
                readonly property real time_y: 20 + banner_height + 24
                width: row.column_width
                height: 20 + banner_height + (start_time.length > 0 ? 24 + time_label.height : 0) + (failed ? 20 : 0)

                Loader {
                    id: banner
                    objectName: "CaptionErrorBanner"
                    y: 20
                    active: column.failed
                    width: row.column_width
                    sourceComponent: Component {
                        ConnectionErrorBanner {
                            width: row.column_width
                            service_name: row.pane ? row.pane.failure_service_name : ""
                            heading: Root.page.failure_heading
                            message: row.pane ? row.pane.message_text : ""
                            check_text: Root.page.failure_check_text
                            onRetry: if (row.pane) row.pane.retry()
                            onCheck_service: if (row.pane) row.pane.open_service_settings()
                        }
                    }
                }
                AppText {
                    id: time_label
                    objectName: "CaptionStartTimeLabel"
                    visible: column.start_time.length > 0
                    y: column.time_y
                    width: row.column_width
                    height: implicitHeight
                    text: Tr.pick("今天", "Today") + " " + column.start_time
                    font_size: 12
                    line_height: 18
                    color: ThemePalette.text_muted
                    horizontal_alignment: Text.AlignHCenter
                }
            }
        }
    }

    CaptionBubble {
        id: bubble
        x: row.column_x
        y: row.header_height
        width: row.column_width
        height: implicitHeight
        mine: row.mine
        original: row.source_text
        translation: row.translated_text
        original_code: row.original_code
        translation_code: row.translation_code
        speaker_label: row.pane ? row.pane.venue_tag : ""
        time_text: row.time_text
        read: pane !== null && pane.reading && pane.reading_index === row.index
    }

    // A row the list has put aside for reuse is hidden, so a screen reader does not read a
    // caption the list no longer shows.
    property bool pooled: false
    visible: !pooled

    Component.onCompleted: if (pane) pane.delegates_created += 1
    ListView.onPooled: pooled = true
    ListView.onReused: {
        pooled = false
        if (pane)
            pane.delegates_reused += 1
    }
}
