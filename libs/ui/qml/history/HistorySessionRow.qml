import QtQuick
import Zorvel.Ui

// One archived session in the history list: a card with the title and the start time, length
// and service; the first session of a day carries the day's label above its card. A click,
// Space or Return while focused, or the accessibility action opens the session. The list
// reuses rows: everything shown comes from the row's own record, and a reused row starts
// without the hover or focus of the session it showed before. A row the list has put aside for
// reuse is hidden, so a screen reader does not read a session the list no longer shows (one
// deleted or left out by a search).
ControlBody {
    id: row

    required property int index
    required property string day_label
    required property string record_id
    required property string subtitle
    required property string title
    required property bool new_day
    property Item list: null

    readonly property bool selected: MainWindow.selected_record_id === record_id
    readonly property bool focused: keys.activeFocus
    // Hover belongs to the session the pointer met: a reused row whose pointer state is left
    // over from its previous session shows no hover until the pointer moves over it.
    property string hover_id: ""
    readonly property bool hovered: pointer.containsMouse && hover_id === record_id
    readonly property real card_top: new_day ? 34 : 0

    width: list ? list.width : 283
    height: new_day ? 95 : 61

    function activate() {
        MainWindow.select_record(row.record_id)
    }

    // Its enabled state reaches assistive technology (button_accessibility.hpp).
    Accessible.role: Accessible.Button
    Accessible.name: title + ", " + subtitle
    Accessible.onPressAction: activate()
    keys.objectName: "HistorySessionKeys"
    // Not the focus of the scope around it: Tab or a press gives it the focus.
    keys.focus: false
    onActivated: activate()

    Item {
        objectName: "HistoryDayHeader"
        visible: row.new_day
        width: row.width
        height: 34
        AppText {
            x: 10
            y: 12
            width: parent.width - 20
            height: 18
            text: row.day_label
            font_size: 12
            color: ThemePalette.text_muted
            overflow: Text.ElideRight
        }
    }

    Rectangle {
        id: card
        objectName: "HistorySessionCard"
        y: row.card_top
        width: row.width
        height: 61
        radius: 8
        color: row.selected ? ThemePalette.text_tint_9
                            : (row.hovered || row.keys.shows_focus ? ThemePalette.text_tint_5 : "transparent")
        border.width: row.keys.shows_focus ? 2 : 0
        border.color: ThemePalette.accent_tint_65

        AppText {
            objectName: "HistorySessionTitle"
            x: 10
            y: 10
            width: parent.width - 20
            height: 21
            text: row.title
            font_size: 14
            font_weight: 500
            color: ThemePalette.text
            overflow: Text.ElideRight
        }
        AppText {
            objectName: "HistorySessionSubtitle"
            x: 10
            y: 33
            width: parent.width - 20
            height: 18
            text: row.subtitle
            font_size: 12
            color: ThemePalette.text_muted
            overflow: Text.ElideRight
        }
        MouseArea {
            id: pointer
            anchors.fill: parent
            hoverEnabled: true
            onEntered: row.hover_id = row.record_id
            onPositionChanged: row.hover_id = row.record_id
            onPressed: row.keys.take_press_focus()
            onClicked: row.activate()
        }
    }

    property bool pooled: false
    visible: !pooled
    ListView.onPooled: {
        keys.focus = false
        pooled = true
    }
    ListView.onReused: pooled = false
    Component.onCompleted: if (list) list.delegates_created += 1
}
