import QtQml
import Zorvel.Ui

// A message the window shows by itself (a notice, an error, a result, a state), said to a
// screen reader through the window's Announcer as it appears: as the element is made with a text
// (unless `initial` is off: a state shown from the start, said only when it changes), each time
// its text changes to another one that is not empty, and when it is shown again. What is said is
// the text as it stands once the change has run its course (the turn of the event loop ends):
// a binding that passes through an old value on its way is said once, with the new one. Placed
// beside the element that shows the message:
//
//   Announced { text: notice.text; shown: notice.visible }
QtObject {
    id: announced

    property string text: ""
    property bool shown: true
    // Whether the text the element is made with is said.
    property bool initial: true
    // Made: from now on a change is a message appearing.
    property bool made: false
    // The text last said (a change that comes back to it within a turn says nothing).
    property string said: ""

    function tell() {
        Qt.callLater(announced.say_now)
    }
    function say_now() {
        if (!shown || text.length === 0) {
            said = ""
            return
        }
        if (text === said)
            return
        said = text
        Announcer.say(text)
    }

    onTextChanged: if (made) tell()
    onShownChanged: if (made) tell()
    Component.onCompleted: {
        made = true
        if (initial)
            tell()
        else
            said = shown ? text : ""
    }
}
