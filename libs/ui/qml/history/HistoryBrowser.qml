import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The history page's body while there are sessions or a search: on the left the search field,
// the no-match notice and the list of sessions grouped by day; on the right the selected
// session or a hint to select one. The search text, the list and the selection live in the
// main window, so a new browser shows them as they were. Its least width is the left pane's and
// the record view's least.
Item {
    id: history_browser

    objectName: "HistoryBrowser"

    implicitWidth: 300 + (record_slot.item ? record_slot.item.implicitWidth : 0)

    readonly property alias search_field: search
    readonly property alias session_list: sessions
    readonly property alias typing_pause: typing_pause

    // A search as the user edits: the query first, then the application's search with the same
    // text, which rebuilds the list before it returns. The list follows every key; what it found
    // is said once typing pauses.
    function search(text) {
        Root.history_search_running = true
        MainWindow.history_query = text
        MainWindow.search_history(text)
        Root.history_search_running = false
        typing_pause.restart()
    }

    // Runs from each edit of the search until the platform's interval between two key presses of
    // one word has passed without another: while it runs the user is typing.
    Timer {
        id: typing_pause
        objectName: "HistorySearchTypingPause"
        interval: Qt.styleHints.keyboardInputInterval
    }

    // What a search found is said once the list holds it and typing pauses: the no-match notice,
    // or how many sessions match. The keys typed before the pause make one search, said once with
    // what the last of them found; a change of the result without typing (a session deleted) is
    // said as it comes. A record opened is said by its title and meta line. The focus stays where
    // it was (the search field, the session row).
    readonly property string search_result_text: MainWindow.history_query === "" || Root.history_search_running ? ""
        : MainWindow.history_rows.count === 0
          ? Tr.pick("没有与“{}”匹配的记录", "No records match “{}”", MainWindow.history_query)
          : MainWindow.history_rows.count === 1 ? Tr.pick("找到 1 条记录", "1 record found")
          : Tr.pick("找到 {} 条记录", "{} records found", String(MainWindow.history_rows.count))
    Announced {
        text: typing_pause.running ? "" : history_browser.search_result_text
        initial: false
    }
    Connections {
        target: MainWindow
        function onSelected_record_idChanged() { Qt.callLater(history_browser.say_record) }
    }
    function say_record() {
        if (MainWindow.selected_record_id !== "")
            Announcer.say(Tr.pick("{}，{}", "{}, {}", MainWindow.record_title, MainWindow.record_meta_text), "record")
    }

    Rectangle {
        id: left
        objectName: "HistoryLeftPane"
        width: 300
        height: history_browser.height
        color: ThemePalette.background

        Rectangle {
            objectName: "HistoryPaneDivider"
            x: 299
            width: 1
            height: parent.height
            color: ThemePalette.border
        }

        InputField {
            id: search
            objectName: "HistorySearchField"
            x: 12
            y: 12
            width: 275
            height: 39
            text: MainWindow.history_query
            placeholder: Tr.pick("搜索标题或字幕内容", "Search titles or captions")
            accessible_label: Tr.pick("搜索历史记录", "Search history")
            show_search_icon: true
            clearable: true
            onEdited: text => history_browser.search(text)
        }

        Loader {
            id: no_match
            objectName: "HistoryNoMatchSlot"
            y: 63
            width: 299
            active: MainWindow.history_rows.count === 0
            sourceComponent: Component {
                HistoryNoMatchState { browser: history_browser }
            }
        }

        // The list a screen reader meets is this plain item around the view, not the view: a
        // view is a focus scope, which Qt Quick's accessible item reports focused while the focus
        // is anywhere inside it, so the list would say it is focused beside the focused row.
        Item {
            objectName: "HistorySessionListNode"
            x: 8
            y: 63 + (no_match.item ? no_match.item.height : 0)
            width: 283
            height: Math.max(0, history_browser.height - y)
            Accessible.role: Accessible.List
            Accessible.name: Tr.pick("历史记录", "History")

            ListView {
                id: sessions
                objectName: "HistorySessionList"
                anchors.fill: parent
                clip: true
                model: MainWindow.history_rows
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                Controls.ScrollBar.vertical: Controls.ScrollBar { policy: Controls.ScrollBar.AsNeeded }
                property int delegates_created: 0
                delegate: HistorySessionRow { list: sessions }
            }
        }
        ViewScrolling {
            objectName: "HistorySessionListScrolling"
            flickable: sessions
        }
    }

    Rectangle {
        id: right
        objectName: "HistoryRightPane"
        x: 300
        width: Math.max(0, history_browser.width - 300)
        height: history_browser.height
        color: ThemePalette.background

        Loader {
            objectName: "HistoryNoSelectionSlot"
            anchors.fill: parent
            active: MainWindow.selected_record_id === ""
            sourceComponent: Component { HistoryNoSelection {} }
        }
        Loader {
            id: record_slot
            objectName: "HistoryRecordSlot"
            anchors.fill: parent
            active: MainWindow.selected_record_id !== ""
            sourceComponent: Component { HistoryRecordView {} }
        }
    }
}
