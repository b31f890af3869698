import QtQuick
import Zorvel.Ui

// One row of the venue-language list (40 px): the option as given, the check mark on the
// current one and the outline on the highlighted one; rows take no click while the venue
// session runs.
OptionRowBody {
    id: row

    required property int index
    // The venue option text (the list's one role).
    required property var display
    readonly property string option: display === undefined || display === null ? "" : String(display)
    property real viewport_width: 0

    objectName: "LanguagePickerVenueRow" + index
    x: MainWindow.startup_done ? 6 : 0
    width: Math.max(MainWindow.startup_done ? viewport_width - 12 : viewport_width, minimum_width)
    title: option
    enabled: !MainWindow.venue_active
    highlighted: Root.language_picker.highlight === index
    selected: Root.language_picker.venue_current === index
    onClicked: Root.language_picker.choose_row(index)
}
