import QtQuick

// The keyboard element of a control: zero wide, so only Tab (or an explicit focus request)
// gives it focus, never a click. Space, Return and Enter activate it once per key press,
// whatever modifiers are held; auto-repeat of a held key is swallowed. Every other key is left
// unaccepted for the enclosing handlers.
Item {
    id: root

    // With `intercept_tab` the element takes Tab and Shift+Tab itself and reports them through
    // `tab_pressed(backward)` instead of moving along the focus chain.
    property bool intercept_tab: false

    signal activated()
    signal tab_pressed(bool backward)

    width: 0
    activeFocusOnTab: enabled

    Keys.onPressed: event => {
        if (root.intercept_tab && (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)) {
            event.accepted = true
            root.tab_pressed(event.key === Qt.Key_Backtab || (event.modifiers & Qt.ShiftModifier) !== 0)
            return
        }
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) {
            event.accepted = false
            return
        }
        event.accepted = true
        if (!event.isAutoRepeat && root.enabled)
            root.activated()
    }
}
