import QtQml
import Zorvel.Ui.Facade

// The voice option list. Modes: 0-2 the settings window's voice fields (0 the provider's own,
// 1 Qwen's, 2 Doubao's), 3 the ready panel's meeting voice, 4 the venue voice. What it lists,
// which row is in force, its highlight and scroll, where it opens and how Tab leaves it.
QtObject {
    id: list

    // What the list reads of the root (bound by it).
    property real window_height: 780
    property int meeting_voice_provider: 0
    property int hosted_qwen_voice_index: -1

    property bool open: false
    property int mode: 0
    property int highlight: 0
    property real scroll: 0
    property bool in_settings: false
    property bool tab_back: false
    property int tab_moves: 0
    property int refocus: 0
    // Anchors reported by the voice fields that open the list (x, y, width 32, height).
    property rect anchor_mode0
    property rect anchor_mode1
    property rect anchor_mode2
    property rect anchor_other
    // While the list of one settings voice field is open: the visible part of the other voice
    // field, where a click re-targets the list to that field and closes it (empty otherwise).
    property rect switch_rect

    readonly property ListRows list_rows: ListRows {}

    // The ready panel's meeting voice list while the hosted service translates.
    readonly property bool hosted: mode === 3 && MainWindow.managed_mode
    readonly property bool doubao: mode === 2
        || (mode === 0 && MainWindow.provider_index === 0)
        || (mode === 3 && meeting_voice_provider === 0)
    readonly property var ids: doubao ? MainWindow.doubao_voice_ids
        : hosted ? list_rows.first_rows(MainWindow.qwen_voice_ids, 7) : MainWindow.qwen_voice_ids
    readonly property var rows: mode === 4
        ? MainWindow.venue_voice_options
        : doubao ? MainWindow.doubao_voice_labels
        : hosted ? list_rows.first_rows(MainWindow.qwen_voice_labels, 7) : MainWindow.qwen_voice_labels
    readonly property bool secondary: in_settings || mode > 2
    readonly property int selected: mode === 4
        ? MainWindow.venue_voice_index
        : doubao ? MainWindow.doubao_voice_index
        : hosted ? hosted_qwen_voice_index : MainWindow.qwen_voice_index
    readonly property rect anchor: mode === 0 ? anchor_mode0
        : mode === 1 ? anchor_mode1
        : (mode === 2 || mode < 0) ? anchor_mode2
        : anchor_other
    readonly property real anchor_x: anchor.x
    readonly property real anchor_y: anchor.y
    readonly property real anchor_height: anchor.height
    readonly property real anchor_width: anchor.width

    function reset() {
        open = false
        mode = 0
        highlight = 0
        scroll = 0
        in_settings = false
        tab_back = false
        tab_moves = 0
        refocus = 0
        anchor_mode0 = Qt.rect(0, 0, 0, 0)
        anchor_mode1 = Qt.rect(0, 0, 0, 0)
        anchor_mode2 = Qt.rect(0, 0, 0, 0)
        anchor_other = Qt.rect(0, 0, 0, 0)
        switch_rect = Qt.rect(0, 0, 0, 0)
    }

    // A voice field opens the list of its mode (or closes the open one), with the voice in
    // force highlighted and scrolled into view. Opened in the settings window from the voice
    // field of the translation tab (Doubao and Qwen) or of the audio tab, Tab leaves it back to
    // that field (`in_settings`).
    function toggle(new_mode: int) {
        mode = new_mode
        if (open) {
            open = false
            return
        }
        in_settings = MainWindow.settings_open
            && (MainWindow.settings_tab === 1
                || (MainWindow.settings_tab === 0 && (MainWindow.provider_index === 0 || MainWindow.provider_index === 3)))
        highlight = list_rows.to_int(Math.max(Math.min(selected, list_rows.row_count(rows) - 1), 0))
        scroll = 0
        scroll_to_selection()
        open = true
    }

    // A row of the voice list: fixed voices first (3 Doubao, 7 Qwen), then saved voices.
    function choose_row(row: int) {
        if (row < 0 || row >= list_rows.row_count(rows))
            return
        if (mode === 4) {
            if (MainWindow.venue_active)
                return
            MainWindow.venue_option_selected(5, row)
        } else {
            if (MainWindow.translating)
                return
            const is_doubao = doubao
            if (row >= (is_doubao ? 3 : 7)) {
                if (row < list_rows.row_count(ids))
                    MainWindow.apply_voice_choice({ kind: is_doubao, id: list_rows.text_at(ids, row) })
            } else if (is_doubao) {
                MainWindow.doubao_voice_index = row
                MainWindow.voice_option_selected(row)
            } else {
                MainWindow.qwen_voice_index = row
                MainWindow.voice_changed(row)
            }
        }
        open = false
    }

    // Keeps the highlighted voice row (40 px high) inside the list's visible height.
    function scroll_to_selection() {
        const visible = Math.min(window_height - 40, 420) - 14
        const y = highlight * 40
        if (y < -scroll)
            scroll = -y
        else if (y + 40 > visible - scroll)
            scroll = Math.min(visible - y - 40, 0)
    }

    // Escape closes; Tab and Backtab close and hand the focus on; Up and Down move the
    // highlight round the list; Return and Space choose; Space on the voice in force closes the
    // list, choosing nothing again. Returns whether it took the key.
    function handle_key(key: int): bool {
        const count = list_rows.row_count(rows)
        if (key === Qt.Key_Escape) {
            open = false
        } else if (key === Qt.Key_Tab || key === Qt.Key_Backtab) {
            in_settings = false
            open = false
            tab_back = key === Qt.Key_Backtab
            tab_moves = list_rows.to_int(tab_moves + 1)
        } else if (key === Qt.Key_Up) {
            highlight = list_rows.wrap(count + highlight - 1, count)
            scroll_to_selection()
        } else if (key === Qt.Key_Down) {
            highlight = list_rows.wrap(highlight + 1, count)
            scroll_to_selection()
        } else if (key === Qt.Key_Space && highlight === selected) {
            open = false
        } else if (list_rows.is_activation(key)) {
            choose_row(highlight)
        } else {
            return false
        }
        return true
    }
}
