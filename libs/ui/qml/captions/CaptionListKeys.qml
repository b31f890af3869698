import QtQuick
import Zorvel.Ui

// The keyboard element of a caption list: zero wide, a Tab stop while the list has rows (with
// the last row gone it lets the focus go on, as a control that is disabled). Its keys read the
// rows to a screen reader one at a time: the row read (`reading_index`) is the list's current
// item, said as the focus moving to it. The focus comes in on the first row, or the newest (last)
// with `enter_at_newest`; Up and Down go to the row before and after, Home and End to the first
// and the last, Page Up and Page Down five rows on. The row read is brought into view (the least
// scroll that shows it whole), unless the list does that itself as `row_read` tells it
// (`shows_row` off). The rows read `reading_index` while `reading`.
Item {
    id: keys

    property ListView view: null
    property int row_count: 0
    property bool enter_at_newest: false
    property int reading_index: -1
    readonly property bool reading: activeFocus
    property bool shows_row: true

    signal row_read(int index)

    // Reads row `index` (kept within the list) and brings it into view.
    function read_row(index: int) {
        if (row_count === 0) {
            reading_index = -1
            return
        }
        reading_index = Math.max(0, Math.min(index, row_count - 1))
        if (shows_row && view)
            view.positionViewAtIndex(reading_index, ListView.Contain)
        row_read(reading_index)
    }
    // Up, Down, Home, End, Page Up and Page Down move the row read; whether the key was taken.
    function reading_key(key: int): bool {
        const steps = {}
        steps[Qt.Key_Up] = -1
        steps[Qt.Key_Down] = 1
        steps[Qt.Key_PageUp] = -5
        steps[Qt.Key_PageDown] = 5
        if (key === Qt.Key_Home)
            read_row(0)
        else if (key === Qt.Key_End)
            read_row(row_count - 1)
        else if (steps[key] !== undefined)
            read_row(reading_index + steps[key])
        else
            return false
        return true
    }

    height: view ? view.height : 0
    enabled: row_count > 0
    activeFocusOnTab: enabled
    onActiveFocusChanged: if (activeFocus) read_row(enter_at_newest ? row_count - 1 : 0)
    Keys.onPressed: event => { event.accepted = keys.reading_key(event.key) }
}
