import QtQml
import Zorvel.Ui.Facade

// The device lists: the anchored list of a device button (kinds 1 and 2 the ready panel's
// microphone and speaker fields, 3 and 4 the control bar's input and output buttons) and the
// settings window's centred select form (no kind); which devices it lists (input, output, or
// neither: the other side's audio), for which page, its highlighted row and scroll.
QtObject {
    id: dialog

    // What the dialog reads of the current page (bound by the root).
    property bool venue_page: false

    property bool open: false
    property bool kind_set: false
    property int kind: 0
    // An anchored device list has just closed: the device button or field of its kind takes the
    // keyboard focus back. Told once, as the list closes; the kind that stays set after it is no
    // claim on the focus (a field built later, a window closed later, take none).
    signal list_closed(int kind)
    onOpenChanged: if (!open && kind_set) list_closed(kind)
    property bool input: true
    property bool output: false
    property bool venue: false
    property int highlight: 0
    property real scroll: 0
    // Where the control bar's device buttons sit in the window (the device dialog opens there).
    property rect bar_mic_anchor
    property rect bar_speaker_anchor
    // Where the ready panel's microphone and speaker fields sit in the window.
    property rect ready_mic_anchor
    property rect ready_speaker_anchor
    // The list card's last geometry, as the dialog reports it.
    property real card_x: 0
    property real card_y: 0
    property real card_height: 0

    readonly property ListRows list_rows: ListRows {}

    readonly property var rows: venue
        ? (input ? MainWindow.venue_input_options : MainWindow.venue_speaker_options)
        : (input ? MainWindow.mic_options : output ? MainWindow.speaker_options : MainWindow.source_options)
    readonly property int current: venue
        ? (input ? MainWindow.venue_input_index : MainWindow.venue_speaker_index)
        : (input ? MainWindow.mic_index : output ? MainWindow.speaker_index : MainWindow.source_index)

    // Where the anchored device list opens: under the ready panel's microphone and speaker
    // fields (kinds 1 and 2), with its bottom edge 50 px above the bottom of the control bar's
    // input and output buttons (kinds 3 and 4); 520, 250 before any opening.
    readonly property rect anchor_rect: kind === 1 ? ready_mic_anchor
        : kind === 2 ? ready_speaker_anchor
        : kind === 3 ? bar_mic_anchor
        : kind === 4 ? bar_speaker_anchor : Qt.rect(0, 0, 0, 0)
    readonly property real anchor_x: kind >= 1 && kind <= 4 ? anchor_rect.x : 520
    readonly property real anchor_y: kind === 1 || kind === 2
        ? anchor_rect.y + anchor_rect.height + 6
        : kind === 3 || kind === 4 ? anchor_rect.y + anchor_rect.height - 50 : 250

    function reset() {
        open = false
        kind_set = false
        kind = 0
        bar_mic_anchor = Qt.rect(0, 0, 0, 0)
        bar_speaker_anchor = Qt.rect(0, 0, 0, 0)
        ready_mic_anchor = Qt.rect(0, 0, 0, 0)
        ready_speaker_anchor = Qt.rect(0, 0, 0, 0)
        input = true
        output = false
        venue = false
        highlight = 0
        scroll = 0
    }

    // A device button opens the device list of its kind; a second press on the same button
    // closes it. Nothing opens on the venue page while its session runs.
    function open_list(new_input: bool, new_kind: int) {
        if (venue_page && MainWindow.venue_active)
            return
        venue = venue_page
        if (open && kind_set && kind === new_kind) {
            open = false
            return
        }
        input = new_input
        output = !new_input
        kind_set = true
        kind = new_kind
        if (venue)
            MainWindow.notify_venue_worker()
        else
            MainWindow.refresh_audio_devices()
        show_current()
        open = true
    }

    // The settings window's device pickers open the centred select form: microphone
    // (input), translated-voice output (output) or the other side's audio (neither). A form
    // already open is re-targeted to the role and refreshed, its highlight back on the device in
    // use as at an opening.
    function open_select_form(new_input: bool, new_output: bool) {
        input = new_input
        output = !new_input && new_output
        kind_set = false
        MainWindow.refresh_audio_devices()
        show_current()
        open = true
    }

    // The list as it opens: the device in use highlighted, scrolled to the top.
    function show_current() {
        highlight = current
        scroll = 0
    }

    // Applies row `row` of the open list for its kind and closes the dialog; nothing happens
    // (and the dialog stays) for a row outside the list or a venue device while the venue
    // session runs.
    function choose_row(row: int) {
        if (row < 0 || row >= list_rows.row_count(rows))
            return
        if (venue) {
            if (MainWindow.venue_active)
                return
            MainWindow.venue_option_selected(input ? 0 : 1, row)
        } else if (input) {
            MainWindow.mic_index = row
            MainWindow.microphone_selected(row)
        } else if (output) {
            MainWindow.speaker_index = row
            MainWindow.output_device_selected(row)
        } else {
            MainWindow.source_index = row
            MainWindow.remote_source_selected(row)
        }
        open = false
    }

    // Escape closes, Up and Down move the highlight round the list, Return and Space choose
    // the highlighted row; Space on the device in use closes the list, choosing nothing again.
    // Returns whether it took the key.
    function handle_key(key: int): bool {
        const count = list_rows.row_count(rows)
        if (key === Qt.Key_Escape) {
            open = false
        } else if (key === Qt.Key_Up || key === Qt.Key_Down) {
            if (count > 0)
                highlight = list_rows.wrap(count + highlight + (key === Qt.Key_Up ? -1 : 1), count)
        } else if (key === Qt.Key_Space && highlight === current) {
            open = false
        } else if (list_rows.is_activation(key)) {
            choose_row(highlight)
        } else {
            return false
        }
        return true
    }
}
