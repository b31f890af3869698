import QtQuick

// The keyboard element of a control: zero wide, so only Tab (or an explicit focus request)
// gives it focus, never a click. Space, Return and Enter activate it once per key press,
// whatever modifiers are held; auto-repeat of a held key is swallowed. Every other key is left
// unaccepted for the enclosing handlers.
Item {
    id: root

    signal activated()

    width: 0
    activeFocusOnTab: enabled

    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) {
            event.accepted = false
            return
        }
        event.accepted = true
        if (!event.isAutoRepeat && root.enabled)
            root.activated()
    }
}
