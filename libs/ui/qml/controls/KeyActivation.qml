import QtQuick
import Zorvel.Ui

// The keyboard element of a control: zero wide, so no pointer press lands on it; Tab, an
// explicit focus request or a press on its control (the control's pointer area calls
// take_press_focus, as the toolkit's controls take the focus when pressed) gives it the focus.
// Space, Return and Enter activate it once per key press, whatever modifiers are held;
// auto-repeat of a held key is swallowed. Every other key is left unaccepted for the enclosing
// handlers. `shows_focus` tells the control to draw its focus outline: while it holds the focus
// and the keyboard was used since the last pointer press (FocusCues), so neither the focus a press
// gave nor the focus given back after the pointer closed a dialog or a list shows it.
Item {
    id: root

    // With `intercept_tab` the element takes Tab and Shift+Tab itself and reports them through
    // `tab_pressed(backward)` instead of moving along the focus chain.
    property bool intercept_tab: false
    // The focus came from a press on the control (until the control loses it).
    property bool pressed_focus: false
    readonly property bool shows_focus: FocusCues.keyboard && activeFocus && !pressed_focus

    signal activated()
    signal tab_pressed(bool backward)

    width: 0
    activeFocusOnTab: enabled

    // A press on the control: it takes the keyboard focus, without the outline.
    function take_press_focus() {
        if (!enabled)
            return
        pressed_focus = true
        forceActiveFocus(Qt.MouseFocusReason)
    }

    onActiveFocusChanged: if (!activeFocus) pressed_focus = false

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
