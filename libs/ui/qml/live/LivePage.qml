import QtQuick
import Zorvel.Ui

// The page on which the user starts, follows and stops a session: the meeting page (`page` 0)
// or the venue page (2). A 52-px language bar on top, the control bar at the bottom at its own
// height, and between them the main area, which shows the ready panel, the listening indicator
// or the captions. The shell builds a new page whenever the page number changes.
Item {
    id: page

    objectName: "LivePage"

    property int page: 0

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
