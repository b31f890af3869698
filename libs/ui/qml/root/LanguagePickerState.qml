import QtQml
import Zorvel.Ui.Facade

// The language picker: which side it chooses for (0 my language, on the venue page the spoken
// one; 1 the other side's, the target), for which page, its highlighted row and scroll. On the
// meeting side the keys walk the side's navigation rows; on the venue page the plain list.
QtObject {
    id: picker

    // What the picker reads of the current page (bound by the root).
    property bool venue_page: false
    property bool page_session_running: false

    property bool open: false
    property int side: 0
    property bool venue: false
    property int highlight: 0
    property real scroll: 0
    property int nav_pos: 0

    readonly property ListRows rows: ListRows {}

    // The meeting side's navigation rows and row tops come from the language lists.
    readonly property var nav_rows: side === 0 ? MainWindow.meeting_source_choice_rows
                                               : MainWindow.meeting_target_choice_rows
    readonly property var row_tops: MainWindow.meeting_language_row_offsets
    readonly property var venue_rows: side === 0
        ? MainWindow.venue_source_language_options : MainWindow.venue_target_language_options
    readonly property int venue_current: side === 0
        ? MainWindow.venue_source_language_index : MainWindow.venue_target_language_index
    // The row of the language in force for the side: on the venue page in the plain list; on the
    // meeting side in the language lists, or of the two languages while those are not ready.
    readonly property int in_force: venue ? venue_current
        : MainWindow.meeting_languages_ready
          ? (side === 0 ? MainWindow.meeting_source_index : MainWindow.language_index)
          : (side === 0 ? MainWindow.direction_index : 1 - MainWindow.direction_index)

    function reset() {
        open = false
        side = 0
        venue = false
        highlight = 0
        scroll = 0
        nav_pos = 0
    }

    // side 0: my language (venue page: the spoken language); 1: the other side's (the target).
    function open_for(new_side: int) {
        if (page_session_running)
            return
        if (venue_page && new_side === 0 && rows.row_count(MainWindow.venue_source_language_options) < 2)
            return
        venue = venue_page
        if (open && side === new_side) {
            open = false
            return
        }
        side = new_side
        reset_scroll()
        open = true
    }

    // Venue lists: 40-px rows in a 460-px viewport.
    function show_venue_row() {
        const y = highlight * 40
        if (y < -scroll)
            scroll = -y
        else if (y + 40 > 460 - scroll)
            scroll = Math.min(460 - y - 40, 0)
    }

    // The list as it opens (or turns to the other side): the language in force highlighted and
    // scrolled into view.
    function reset_scroll() {
        highlight = venue ? Math.max(in_force, 0) : in_force
        scroll = 0
        if (venue) {
            show_venue_row()
        } else {
            nav_pos = !MainWindow.meeting_languages_ready ? 0
                : side === 0 ? MainWindow.meeting_source_choice_index : MainWindow.meeting_target_choice_index
            scroll_to_selection()
        }
    }

    function move_selection(step: int) {
        if (venue) {
            const n = rows.row_count(venue_rows)
            if (n < 1)
                return
            highlight = rows.wrap(n + step + highlight, n)
            show_venue_row()
        } else {
            const n = rows.row_count(nav_rows)
            if (n === 0)
                return
            nav_pos = rows.wrap(n + step + nav_pos, n)
            const row = rows.row_at(nav_rows, nav_pos)
            highlight = row === undefined ? 0 : rows.to_int(row)
            scroll_to_selection()
        }
    }

    // Meeting lists: 55-px rows in a 520-px viewport, at the tops the language lists give.
    function scroll_to_selection() {
        if (!MainWindow.meeting_languages_ready)
            return
        const top = rows.row_at(row_tops, highlight)
        const y = top === undefined ? 0 : Number(top)
        if (y < -scroll)
            scroll = -y
        else if (y + 55 > 520 - scroll)
            scroll = Math.min(520 - y - 55, 0)
    }

    function choose_row(row: int) {
        if (venue) {
            if (MainWindow.venue_active || row < 0 || row >= rows.row_count(venue_rows))
                return
            MainWindow.venue_option_selected(side === 0 ? 3 : 4, row)
            open = false
        } else {
            if (MainWindow.translating || row < 0 || row >= rows.row_count(MainWindow.meeting_language_options))
                return
            const language = rows.row_at(MainWindow.meeting_language_options, row)
            const allowed = side === 0 ? language.source_row : language.target_row
            if (allowed < 0)
                return
            MainWindow.meeting_language_selected(side, row)
            open = false
        }
    }

    // Escape closes, Up and Backtab move up, Down and Tab move down, Return and Space choose;
    // Space on the language in force closes the picker, choosing nothing again. Returns whether
    // it took the key.
    function handle_key(key: int): bool {
        if (key === Qt.Key_Escape)
            open = false
        else if (key === Qt.Key_Up)
            move_selection(-1)
        else if (key === Qt.Key_Down || key === Qt.Key_Tab)
            move_selection(1)
        else if (key === Qt.Key_Backtab)
            move_selection(-1)
        else if (key === Qt.Key_Space && highlight === in_force)
            open = false
        else if (rows.is_activation(key))
            choose_row(highlight)
        else
            return false
        return true
    }
}
