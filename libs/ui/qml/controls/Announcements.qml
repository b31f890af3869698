import QtQuick
import Zorvel.Ui

// The window's spoken messages: a few one-pixel items of the notification role (a zero-sized
// item would say it is not shown), one shown afresh for each message the Announcer says and
// hidden again in the next turn of the event loop, so no message said stays in the window's tree
// after the screen has moved on. A screen reader speaks a notification as it becomes visible
// ("notification <text>"), reading its name as it comes to the event, which may be after the item
// was hidden again: the item keeps its text until the next messages have taken the others, so
// messages said together are all heard, each with its own text. Placed once, in the window-wide
// key scope, beside any modal layer.
Item {
    id: announcements
    objectName: "Announcements"

    // The item the next message takes.
    property int next: 0

    width: 1
    height: 1

    Repeater {
        id: items
        model: 4
        delegate: Component {
            Item {
                required property int index
                property string message: ""
                objectName: "Announcement" + index
                width: 1
                height: 1
                visible: false
                Accessible.role: Accessible.Notification
                Accessible.name: message
            }
        }
    }

    Connections {
        target: Announcer
        function onSaid(text) {
            const item = items.itemAt(announcements.next)
            announcements.next = (announcements.next + 1) % items.count
            item.visible = false
            item.message = text
            item.visible = true
            Qt.callLater(() => { item.visible = false })
        }
    }
}
