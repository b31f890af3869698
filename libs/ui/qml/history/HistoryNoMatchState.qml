import QtQuick
import Zorvel.Ui

// Shown under the history search field while nothing matches the search: a sentence that
// repeats the search text and "清除搜索", which empties the search, lists every session again
// and puts the keyboard focus back into the search field.
Item {
    id: panel

    objectName: "HistoryNoMatchState"

    property Item browser: null

    width: 299
    implicitWidth: clear.width + 36
    implicitHeight: message.height + 58
    height: implicitHeight

    function clear_search() {
        if (!browser)
            return
        browser.search("")
        browser.search_field.focus_input()
    }

    AppText {
        id: message
        objectName: "HistoryNoMatchMessage"
        x: 18
        y: 16
        width: 263
        height: implicitHeight
        text: Tr.pick("没有与“{}”匹配的记录", "No records match “{}”", MainWindow.history_query)
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    AppButton {
        id: clear
        objectName: "HistoryClearSearchButton"
        x: 18
        y: 16 + message.height
        // The label starts 10 px in; the button is 20 px wider than the label so none of it is cut.
        width: label_width + 20
        height: 26
        variant: "link"
        label_alignment: Text.AlignLeft
        label_inset: 10
        text: Tr.pick("清除搜索", "Clear search")
        onClicked: panel.clear_search()
    }
}
