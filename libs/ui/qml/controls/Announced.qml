import QtQml
import Zorvel.Ui

// A message the window shows by itself (a notice, an error, a result, a state), said to a
// screen reader through the window's Announcer as it appears: as the element is made with a text
// (unless `initial` is off: a state shown from the start, said only when it changes), each time
// its text changes to another one that is not empty, and when it is shown again. What is said is
// the text as it stands once the change has run its course (the turn of the event loop ends):
// a binding that passes through an old value on its way is said once, with the new one. A text
// that changed with the interface language is the message it was, in the other language: it is
// not said again. `about` names what the message tells where a control shows it too
// (AccessibleTraits.told_by). A message whose element is taken down before its turn ends (the
// screen moved on) is not said. Placed beside the element that shows the message:
//
//   Announced { text: notice.text; shown: notice.visible }
QtObject {
    id: announced

    property string text: ""
    property bool shown: true
    // Whether the text the element is made with is said.
    property bool initial: true
    // The subject the message is about (Announcer.say), or empty.
    property string about: ""
    // Made: from now on a change is a message appearing; gone: taken down with its element.
    property bool made: false
    property bool gone: false
    // The text last said (a change that comes back to it within a turn says nothing), and the
    // interface language it was shown in.
    property string said: ""
    property bool said_in_english: false
    readonly property bool english: MainWindow.english_ui

    function tell() {
        Qt.callLater(announced.say_now)
    }
    function say_now() {
        // Gone before its turn ended (its screen moved on in the same turn): nothing to say.
        if (gone)
            return
        if (!shown || text.length === 0) {
            said = ""
            return
        }
        if (text === said)
            return
        const translated = said.length > 0 && said_in_english !== english
        said = text
        said_in_english = english
        if (!translated)
            Announcer.say(text, about)
    }

    onTextChanged: if (made) tell()
    onShownChanged: if (made) tell()
    Component.onDestruction: gone = true
    Component.onCompleted: {
        made = true
        said_in_english = english
        if (initial)
            tell()
        else
            said = shown ? text : ""
    }
}
