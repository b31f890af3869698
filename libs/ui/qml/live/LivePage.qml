import QtQuick
import Zorvel.Ui

// The page on which the user starts, follows and stops a session: the meeting page (`page` 0)
// or the venue page (2). A 52-px language bar on top, the control bar at the bottom at its own
// height, and between them the main area, which shows the ready panel, the listening indicator
// or the captions. The shell builds a new page whenever the page number changes. Its least width
// is the larger of the language bar's and the control bar's: what the bars' fixed parts need with
// their flexible parts at their least; the main area's column follows any width.
Item {
    id: page

    objectName: "LivePage"

    property int page: 0

    function take_start_focus() {
        control_bar.take_start_focus()
    }

    implicitWidth: Math.max(Root.language_bar.least_page_width, control_bar.implicitWidth)
    implicitHeight: 52 + control_bar.height

    LanguageBar {
        id: language_bar
        width: page.width
        height: 52
    }
    LiveMainArea {
        y: 52
        width: page.width
        height: Math.max(0, page.height - 52 - control_bar.height)
    }
    LiveControlBar {
        id: control_bar
        y: Math.max(52, page.height - height)
        width: page.width
    }
}
