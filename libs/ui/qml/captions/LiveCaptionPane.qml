import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The captions of the page's running (or just ended) session: a virtualising list of caption
// rows, oldest at the top, that follows the newest line while the session runs or has just
// stopped. The list follows while the user has left it at the bottom (within 1 px); scrolling
// up by more than that leaves it where the user put it until the user scrolls back down.
// "At the bottom" is decided when the user scrolls (where the rows near the bottom are laid out
// and measured), never after a change of rows, when the list's content height is an estimate
// that changes as rows of unequal height come into view.
//
// The pane also decides, once for all rows, what they show of the page: the service name and
// message of the error banner, the start time, the language codes, the venue label and the
// per-row clock times; and it offers the banner's two actions.
//
// The list is a Tab stop while it has rows: its keys read the rows to a screen reader one at a
// time, newest last. The focus comes in on the newest row; Up and Down go to the older and the
// newer one, Home and End to the oldest and the newest, Page Up and Page Down five rows on. The
// row read stays the same caption as captions come and go; the list goes on following the newest
// line while the row read was the newest as the keys reached it, else it stays where it is.
Item {
    id: caption_pane

    objectName: "LiveCaptionPane"

    // The entry the host hands over: the page's caption rows and whether its session failed.
    property var rows: []
    property bool failed: false

    readonly property int direction_index: MainWindow.direction_index
    readonly property string message_text: Root.page.message_text
    readonly property bool running_or_stopped: Root.page.session_running || MainWindow.session_status_code === 4
    readonly property real pane_width: width
    readonly property real pane_height: height
    readonly property string provider_name: Root.page.provider_name
    // The banner names what could not be reached: the translation service, the system sound
    // server when it went away during the session, or the venue device the session lost.
    readonly property string failure_service_name: Root.page.lost_sound_server ? Root.page.sound_server_name
                                                 : Root.page.lost_device_name !== "" ? Root.page.lost_device_name
                                                                                : provider_name
    // On the meeting page the codes follow each line's side; the venue page shows the session's
    // two codes on every line.
    readonly property bool custom_pair: !Root.page.venue_page
    readonly property string source_code: Root.page.venue_page ? MainWindow.venue_session_source_code
                                                           : MainWindow.meeting_source_code
    readonly property string target_code: Root.page.venue_page ? MainWindow.venue_session_target_code
                                                           : MainWindow.meeting_target_code
    readonly property string venue_tag: Root.page.venue_page ? Tr.pick("会场", "Venue") : ""
    readonly property string start_time_text: Root.page.latest_text
    readonly property var caption_lines: Root.page.caption_lines
    readonly property bool reserve_gutter: ScrollRule.page_bars

    readonly property int row_count: Root.rows.row_count(rows)
    readonly property bool content_overflows: list.contentHeight > list.height
    readonly property bool content_exceeds_height: list.contentHeight > pane_height
    // The list's keys have the focus, the row they read, and whether it was the newest when the
    // keys last moved to it (the list then goes on following the newest line).
    readonly property bool reading: keys.reading
    property alias reading_index: keys.reading_index
    property bool reading_newest: true
    readonly property bool following_allowed: running_or_stopped && !failed && !(reading && !reading_newest)
    // Whether the user left the list at its newest line (set by the user's scrolling only).
    property bool pinned: true
    // Changes of the per-row clock times (the rows read it to re-read their time).
    property int lines_revision: 0
    // Rows created and rows reused so far (for the tests and the benchmark: reuse keeps the
    // first small, and a new line reuses at most one row).
    property int delegates_created: 0
    property int delegates_reused: 0
    readonly property alias list: list

    function retry() {
        Root.toggle_session()
    }
    function open_service_settings() {
        Root.open_failure_check()
    }

    // Distance of the view from its newest line, in px.
    function distance_from_bottom() {
        return list.originY + list.contentHeight - list.height - list.contentY
    }
    property bool positioning: false
    // The user is moving the view: a drag, a flick or the wheel, or one of the scroll bars.
    readonly property bool user_moving: list.moving || scroll_host.user_moving || scroll_host.toolkit_bar.pressed
    // After the user scrolled: following resumes within 1 px of the bottom, stops above that.
    function user_scrolled() {
        if (!positioning)
            pinned = distance_from_bottom() <= 1
    }
    // After a change of rows or size: back to the newest line while pinned and allowed. While
    // the user moves the view, the view is theirs.
    function follow_newest() {
        if (positioning)
            return
        if (user_moving) {
            user_scrolled()
            return
        }
        if (!following_allowed || !pinned || row_count === 0)
            return
        positioning = true
        list.positionViewAtEnd()
        positioning = false
    }
    // A new rows model shows its newest line at once, wherever the view was.
    property var shown_rows: null
    function rows_replaced() {
        if (rows === shown_rows)
            return
        shown_rows = rows
        reading_index = row_count - 1
        if (!following_allowed)
            return
        pinned = true
        follow_newest()
    }

    // Brings the row the keys read into view; whether it is the newest decides the following.
    function show_read_row(index: int) {
        reading_newest = index === row_count - 1
        positioning = true
        list.positionViewAtIndex(index, ListView.Contain)
        positioning = false
        pinned = distance_from_bottom() <= 1
    }
    // Rows dropped before the row read (the oldest go first) leave it on the same caption.
    function rows_removed(first: int, last: int) {
        if (reading_index > last)
            reading_index -= last - first + 1
        else if (reading_index >= first)
            reading_index = Math.min(first, row_count - 1)
    }

    Accessible.role: Accessible.List
    Accessible.name: Tr.pick("实时字幕", "Live captions")
    implicitWidth: 50
    implicitHeight: 50

    ListView {
        id: list
        objectName: "LiveCaptionList"
        anchors.fill: parent
        model: caption_pane.rows
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        cacheBuffer: 400
        Controls.ScrollBar.vertical: scroll_host.toolkit_bar
        delegate: LiveCaptionRow { pane: caption_pane }
        // No current row: a list view keeps a delegate for its current row alive wherever the
        // view is, so with the default (the first row) a capped list that drops its oldest row
        // would build a new first row, header and all, for every new caption. A new model sets
        // the first row current again; that is undone at once.
        currentIndex: -1
        keyNavigationEnabled: false
        onCurrentIndexChanged: if (currentIndex !== -1) currentIndex = -1

        onContentHeightChanged: caption_pane.follow_newest()
        onHeightChanged: caption_pane.follow_newest()
        onCountChanged: caption_pane.follow_newest()
        onContentYChanged: if (caption_pane.user_moving) caption_pane.user_scrolled()
        onMovementEnded: caption_pane.user_scrolled()
    }

    CaptionListKeys {
        id: keys
        objectName: "LiveCaptionKeys"
        view: list
        row_count: caption_pane.row_count
        enter_at_newest: true
        shows_row: false
        onRow_read: index => caption_pane.show_read_row(index)
    }
    Connections {
        target: caption_pane.rows && caption_pane.rows.rowsRemoved ? caption_pane.rows : null
        ignoreUnknownSignals: true
        function onRowsRemoved(parent, first, last) { caption_pane.rows_removed(first, last) }
        function onModelReset() { caption_pane.reading_index = caption_pane.row_count - 1 }
    }

    PageScrollHost {
        id: scroll_host
        objectName: "LiveCaptionScrollHost"
        flickable: list
        x: caption_pane.width - 15
        height: caption_pane.height
        onScrolled: caption_pane.user_scrolled()
    }

    Connections {
        target: caption_pane.caption_lines && caption_pane.caption_lines.dataChanged ? caption_pane.caption_lines : null
        ignoreUnknownSignals: true
        function onDataChanged() { caption_pane.lines_revision += 1 }
        function onRowsInserted() { caption_pane.lines_revision += 1 }
        function onRowsRemoved() { caption_pane.lines_revision += 1 }
        function onModelReset() { caption_pane.lines_revision += 1 }
    }

    onRowsChanged: rows_replaced()
    onFollowing_allowedChanged: follow_newest()
    Component.onCompleted: {
        shown_rows = rows
        follow_newest()
    }
}
