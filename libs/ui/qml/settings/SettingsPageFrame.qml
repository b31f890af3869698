import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The scrolling frame of a settings page: a view filling the page (never narrower than 50 px)
// over a column of entries at x 28, content width − 56 wide, with 24 px free below the last
// entry. Once the page's own scroll bar shows (the scroll-bar rule with the content taller than
// the page), the content is 15 px narrower so the bar covers no row. The overflow flag is kept
// by change watchers, not a binding: the width depends on it and the entries' heights, wrapped
// at that width, on the width.
//
//   SettingsPageFrame { SectionTitle { width: parent.width; ... } SomeRow { width: parent.width } }
Item {
    id: page

    default property alias entries: column.data
    property bool content_overflows: false
    readonly property real page_width: Math.max(width, 50)
    readonly property real content_width: page_width - (ScrollRule.page_bars && content_overflows ? 15 : 0)
    readonly property real row_width: Math.max(content_width - 56, 0)
    readonly property real column_height: column.height
    readonly property real content_height: Math.max(height, column.height)
    readonly property alias view: view
    readonly property alias scroll_host: scroll_host
    readonly property alias column: column

    function update_overflow() {
        content_overflows = content_height > height
    }

    onContent_heightChanged: update_overflow()
    onHeightChanged: update_overflow()
    Component.onCompleted: update_overflow()

    Flickable {
        id: view
        objectName: "SettingsPageView"
        width: page.page_width
        height: page.height
        contentWidth: page.content_width
        contentHeight: page.content_height
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        clip: true
        Controls.ScrollBar.vertical: scroll_host.toolkit_bar

        Column {
            id: column
            objectName: "SettingsPageColumn"
            x: 28
            width: page.row_width
            bottomPadding: 24
        }
    }

    PageScrollHost {
        id: scroll_host
        objectName: "SettingsPageScrollHost"
        x: page.page_width - 15
        height: page.height
        flickable: view
    }
}
