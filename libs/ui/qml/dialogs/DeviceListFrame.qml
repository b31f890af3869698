import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The scrolling device list of both device dialogs: one 40-px row per entry of `options`, the
// device in use checked, the keyboard-highlighted row outlined (and kept in view), the first row
// grey with `mark_first_row`. The offset `scroll_y` (0 at the top, negative further down) is the
// host's; every change the list makes is reported through `scroll_moved`. A chosen row is
// reported through `row_chosen`. The list is one Tab stop (`list_stop`): reached by Tab, it hands
// the focus to the device dialogs' key scope, whose arrow keys move the highlight. A list kept
// between its openings keeps its rows: a new list of the same rows changes none of them.
Item {
    id: frame

    property var options: null
    property int highlight_index: 0
    property int current_index: 0
    property bool mark_first_row: false
    property real scroll_y: 0
    // What the list is called to assistive technology (the anchored list's title; in the
    // centred dialog, named by its title, the subtitle above the list).
    property string list_name: ""

    readonly property int entries: Root.rows.row_count(options)
    readonly property real content_height: entries * 40
    readonly property bool overflowing: scroll_host.overflow
    readonly property real viewport_width: width - (scroll_host.page_bar_shown ? 15 : 0)
    readonly property Item list_stop: list_stop_item

    signal row_chosen(int row)
    signal scroll_moved(real value)

    function move_to(value: real) {
        if (Math.abs(value - scroll_y) > 0.001)
            scroll_moved(value)
    }

    // Brings the highlighted row into view: to the top when it starts above the view, to the
    // bottom when it ends below it; a row touching an edge stays.
    function keep_highlight_visible() {
        const visible = height
        if (visible <= 0)
            return
        let y = Math.max(Math.min(scroll_y, 0), Math.min(visible - content_height, 0))
        if (highlight_index >= 0 && highlight_index < entries) {
            const top = 40 * highlight_index
            if (-y > top)
                y = -top
            else if (top + 40 > visible - y)
                y = visible - top - 40
        }
        move_to(y)
    }

    onHeightChanged: Qt.callLater(keep_highlight_visible)
    onVisibleChanged: if (visible) Qt.callLater(keep_highlight_visible)
    onHighlight_indexChanged: Qt.callLater(keep_highlight_visible)
    onOptionsChanged: Qt.callLater(keep_highlight_visible)
    Component.onCompleted: keep_highlight_visible()

    Flickable {
        id: view
        objectName: "DeviceListView"
        width: frame.width
        height: frame.height
        contentWidth: frame.viewport_width
        contentHeight: frame.content_height
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        clip: true
        Controls.ScrollBar.vertical: scroll_host.toolkit_bar
        Accessible.role: Accessible.List
        Accessible.name: frame.list_name

        // While the list is being built its offset follows the host's (the first layout would
        // otherwise put it back to the top); from then on both ways.
        property bool settled: false
        function apply_scroll() {
            contentY = -frame.scroll_y
            settled = true
        }
        Component.onCompleted: Qt.callLater(apply_scroll)
        onContentYChanged: if (settled) frame.move_to(-contentY)

        Column {
            width: frame.viewport_width
            Repeater {
                model: frame.options
                delegate: OptionRowBody {
                    required property int index
                    required property var display
                    objectName: "DeviceListRow" + index
                    width: frame.viewport_width
                    fill_width: true
                    title: display === undefined || display === null ? "" : String(display)
                    selected: index === frame.current_index
                    // A list kept hidden between its openings has no current row meanwhile.
                    highlighted: index === frame.highlight_index && frame.visible
                    dimmed: frame.mark_first_row && index === 0
                    tab_stop: false
                    onClicked: frame.row_chosen(index)
                }
            }
        }
    }
    Binding {
        target: view
        property: "contentY"
        value: -frame.scroll_y
    }

    Item {
        id: list_stop_item
        objectName: "DeviceListStop"
        width: 0
        height: frame.height
        activeFocusOnTab: true
        onActiveFocusChanged: if (activeFocus) Root.focus_requested("device_dialog_keys")
    }

    PageScrollHost {
        id: scroll_host
        flickable: view
        x: frame.width - 15
        height: frame.height
    }
}
