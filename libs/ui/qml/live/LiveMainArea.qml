import QtQuick
import Zorvel.Ui

// The middle of the live page: exactly one of the ready panel (no session, no captions), the
// listening indicator (a session runs, no caption yet) and the caption host (captions to show).
// Each is built fresh when its condition turns true.
Rectangle {
    id: area

    objectName: "LiveMainArea"

    readonly property real content_width: width
    readonly property bool has_rows: Root.rows.row_count(Root.page.caption_rows) > 0

    color: ThemePalette.background

    Loader {
        objectName: "listening_indicator_slot"
        active: !area.has_rows && Root.page.session_running
        readonly property real column_width: Math.max(0, Math.min(area.width - 64, 696))
        x: (area.width - column_width) / 2
        width: column_width
        height: area.height
        sourceComponent: Component { ListeningIndicator {} }
    }
    Loader {
        objectName: "ready_panel_slot"
        active: !area.has_rows && !Root.page.session_running
        width: area.width
        height: area.height
        sourceComponent: Component { ReadyPanel {} }
    }
    Loader {
        objectName: "caption_host_slot"
        active: area.has_rows
        width: area.width
        height: area.height
        sourceComponent: Component { LiveCaptionHost {} }
    }
}
