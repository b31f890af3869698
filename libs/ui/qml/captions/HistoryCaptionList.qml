import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The captions of an archived session in the record view: a virtualising list of caption
// rows in archive order that never follows the newest line. Every change of `record_key`, and
// every call of `reset_to_top` (the same record shown again), scrolls it back to its first line.
//
// The list is a Tab stop while it has rows, read by its keys as the live caption list is
// (CaptionListKeys): the focus comes in on the first caption, the arrow keys read one caption
// at a time. A record shown anew while they read starts them at its first caption again.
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

    // The keys have the focus, and the row they read.
    readonly property bool reading: keys.reading
    readonly property int reading_index: keys.reading_index

    function reset_to_top() {
        view.positionViewAtBeginning()
        keys.reading_index = -1
        if (keys.reading)
            keys.read_row(0)
    }

    Accessible.role: Accessible.List
    Accessible.name: Tr.pick("字幕", "Captions")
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

    CaptionListKeys {
        id: keys
        objectName: "HistoryCaptionKeys"
        view: view
        row_count: caption_list.row_count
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
