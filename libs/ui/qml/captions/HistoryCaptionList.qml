import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The captions of an archived session in the record view: a virtualising list of caption
// rows in archive order that never follows the newest line. Every change of `record_key`, and
// every call of `reset_to_top` (the same record shown again), scrolls it back to its first line.
Item {
    id: caption_list

    objectName: "HistoryCaptionList"

    property var rows: []
    property string record_key: ""
    property bool english_record: false
    readonly property bool reserve_gutter: ScrollRule.page_bars

    readonly property int row_count: Root.rows.row_count(rows)
    readonly property bool content_overflows: view.contentHeight > view.height
    property int delegates_created: 0
    readonly property alias view: view

    function reset_to_top() {
        view.positionViewAtBeginning()
    }

    Accessible.role: Accessible.List
    implicitWidth: 50
    implicitHeight: 50

    ListView {
        id: view
        objectName: "HistoryCaptionView"
        anchors.fill: parent
        model: caption_list.rows
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        cacheBuffer: 400
        Controls.ScrollBar.vertical: scroll_host.toolkit_bar
        delegate: HistoryCaptionRow { list: caption_list }
    }

    PageScrollHost {
        id: scroll_host
        objectName: "HistoryCaptionScrollHost"
        flickable: view
        x: caption_list.width - 15
        height: caption_list.height
    }

    onRecord_keyChanged: reset_to_top()
}
