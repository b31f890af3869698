import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// Applies the scroll-bar rule to one Flickable. Place it where the bar goes (15 wide, the
// view's height) and give it the view:
//
//   Flickable { id: view; ...; Controls.ScrollBar.vertical: scroll_host.toolkit_bar }
//   PageScrollHost { id: scroll_host; flickable: view; x: view.width - 15; height: view.height }
//
// `overflow` tells whether the content is taller than the view; `page_bar` is the page scroll
// bar while it exists (null otherwise); its offset and the view's stay linked both ways. The
// offset counts from the view's origin, which a list view moves as its rows are measured.
// The wheel over the view and the keyboard focus inside it move the view as ViewScrolling does.
Item {
    id: root

    property Flickable flickable: null
    property real corner_radius: 0
    readonly property bool overflow: flickable !== null && flickable.contentHeight > flickable.height
    readonly property bool page_bar_shown: ScrollRule.page_bars && overflow
    readonly property var page_bar: loader.item
    readonly property alias toolkit_bar: toolkit
    // True while the page bar, the wheel or the focus moves the view for the user (their write of
    // the view's offset).
    property bool bar_moving: false
    readonly property bool user_moving: bar_moving || scrolling.moving
    readonly property alias scrolling: scrolling

    signal scrolled()

    width: 15

    ViewScrolling {
        id: scrolling
        flickable: root.flickable
        onScrolled: root.scrolled()
    }

    Controls.ScrollBar {
        id: toolkit
        objectName: "ToolkitScrollBar"
        policy: ScrollRule.page_bars ? Controls.ScrollBar.AlwaysOff : Controls.ScrollBar.AsNeeded
    }

    Loader {
        id: loader
        active: root.page_bar_shown
        sourceComponent: Component { PageScrollBar {} }
        onLoaded: {
            const bar = item
            bar.height = Qt.binding(() => root.height)
            bar.corner_radius = Qt.binding(() => root.corner_radius)
            bar.visible_length = Qt.binding(() => root.flickable.height)
            bar.scroll_max = Qt.binding(() => Math.max(root.flickable.contentHeight - root.flickable.height, 0))
            bar.viewport_y = Qt.binding(() => root.flickable.originY - root.flickable.contentY)
            bar.scrolled.connect(() => {
                root.bar_moving = true
                root.flickable.contentY = root.flickable.originY - bar.viewport_y
                root.bar_moving = false
                bar.viewport_y = Qt.binding(() => root.flickable.originY - root.flickable.contentY)
                root.scrolled()
            })
        }
    }
}
