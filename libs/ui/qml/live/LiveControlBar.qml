import QtQuick
import Zorvel.Ui

// Stands in for the live control bar until it is built; it already takes its height: 100.5 px
// while nothing runs on the page or the session is still connecting, 100 px once it is live.
Item {
    objectName: "LiveControlBar"
    height: Root.page_session_running && !Root.page_connecting ? 100 : 100.5
}
