import QtQuick
import Zorvel.Ui

// Holds the live page's one caption pane and hands it the page's caption rows and failed flag
// whenever they change; the pane (and with it the scroll position) lives as long as the host.
Item {
    id: host

    objectName: "LiveCaptionHost"

    LiveCaptionPane {
        id: pane
        width: host.width
        height: host.height
        rows: Root.page.caption_rows
        failed: Root.page.session_failed
    }
}
