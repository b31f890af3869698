pragma Singleton
import QtQuick
import Zorvel.Ui.Facade

// When a scrolling view shows the program's page scroll bar and when the toolkit's own bar:
// while `page_bars` is on (always, once start-up is done) the toolkit's vertical bar is off and
// a PageScrollBar exists exactly while the content is taller than the view; while it is off,
// the toolkit's bar shows as needed and no page bar exists. PageScrollHost applies it.
QtObject {
    readonly property bool page_bars: PlatformLook.reserve_scroll_bar
    // Pixels one wheel notch scrolls, for every view's page bar.
    readonly property real wheel_step: 40
}
