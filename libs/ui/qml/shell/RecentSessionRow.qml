import QtQuick
import Zorvel.Ui

// One recent session in the sidebar: a navigation entry without icon, labelled with the
// session's title, selected only on the history page while it is the shown record. Choosing it
// shows the history page first and then asks the application for the record.
NavIcon {
    id: row

    // From the row of `recent_rows`.
    required property string record_id
    required property string title
    required property string day_label
    required property string subtitle

    objectName: "RecentSessionRow"
    width: 232
    height: 34
    name: ""
    text: title
    // Sessions often share a title: the day and time tell them apart.
    accessible_label: [title, (day_label + " " + subtitle).trim()].filter(part => part.length > 0).join(", ")
    active: MainWindow.current_page === 1 && MainWindow.selected_record_id === record_id
    // Selected with the record it opens, which the window says.
    told_by: "record"

    onClicked: {
        MainWindow.current_page = 1
        MainWindow.select_record(row.record_id)
    }
}
