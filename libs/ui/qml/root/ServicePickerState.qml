import QtQml
import Zorvel.Ui.Facade

// The service picker: whether it is open, for which page, where, and its highlighted row
// (rows 0-3 the providers, 4 the hosted service, 5 the settings entry).
QtObject {
    id: picker

    property bool open: false
    property bool venue: false
    // Opened from the ready panel's service row (placed under it) rather than the language bar.
    property bool anchored: false
    property int highlight: 0
    // Where the ready panel's service field sits in the window.
    property rect anchor

    readonly property ListRows rows: ListRows {}

    // The rows past the four providers.
    readonly property int hosted_row: 4
    readonly property int settings_row: 5
    // The row in force: the hosted service while it is on, else the page's provider.
    readonly property int in_force: MainWindow.managed_mode ? hosted_row
        : venue ? MainWindow.venue_provider_index : MainWindow.provider_index

    function reset() {
        open = false
        venue = false
        anchored = false
        highlight = 0
        anchor = Qt.rect(0, 0, 0, 0)
    }

    // The service button of the language bar (`new_anchored` false) or of the ready panel opens
    // the picker for the page `new_venue` names, with the row in force highlighted; a second
    // press closes it.
    function toggle(new_venue: bool, new_anchored: bool) {
        venue = new_venue
        anchored = new_anchored
        if (open) {
            open = false
            return
        }
        highlight = in_force
        open = true
    }

    // provider: 0 Doubao, 1 Gemini, 2 OpenAI, 3 Qwen.
    function choose_provider(provider: int) {
        if (provider < 0 || provider > 3 || MainWindow.translating || MainWindow.venue_active || !MainWindow.signed_in)
            return
        if (venue) {
            MainWindow.venue_option_selected(2, provider)
        } else {
            MainWindow.provider_index = provider
            MainWindow.provider_selected(provider)
        }
        open = false
    }

    // Rows 0-3: the providers; 4: the hosted service; 5: the settings entry.
    function activate_row(row: int) {
        if (row === settings_row) {
            MainWindow.settings_tab = 0
            MainWindow.settings_open = true
        } else if (row === hosted_row) {
            if (!MainWindow.translating && !MainWindow.venue_active)
                MainWindow.service_mode_selected(true)
        } else {
            choose_provider(row)
        }
    }

    // Escape closes, Up and Down move the highlight round the six rows, Return and Space
    // activate it; Space on the row in force closes the picker, choosing nothing again. Returns
    // whether it took the key.
    function handle_key(key: int): bool {
        if (key === Qt.Key_Escape) {
            open = false
        } else if (key === Qt.Key_Up) {
            highlight = rows.wrap(highlight + 5, 6)
        } else if (key === Qt.Key_Down) {
            highlight = rows.wrap(highlight + 1, 6)
        } else if (key === Qt.Key_Space && highlight === in_force) {
            open = false
        } else if (rows.is_activation(key)) {
            activate_row(highlight)
            open = false
        } else {
            return false
        }
        return true
    }
}
