import QtQuick
import Zorvel.Ui

// The element of a control that carries the control's Accessible role, a program button to
// assistive technology (button_accessibility.hpp), with the control's keyboard element inside
// it: a zero-wide KeyActivation, whose focus is the control's for assistive technology. The
// control gives the role, texts and press action, draws its focus outline from
// `keys.shows_focus` and has a press on it call `keys.take_press_focus()`.
Rectangle {
    id: body

    // The keyboard element.
    readonly property alias keys: key_element
    // How high the keyboard element is (the control's height).
    property alias keys_height: key_element.height
    // Tab reaches the control (while it is enabled).
    property bool tab_stop: true
    // The keyboard element takes Tab and Shift+Tab itself: tab_pressed reports them.
    property alias intercept_tab: key_element.intercept_tab

    // Space, Return or Enter on the keyboard element.
    signal activated()
    signal tab_pressed(bool backward)

    color: "transparent"
    AccessibleTraits.kind: AccessibleTraits.Button

    KeyActivation {
        id: key_element
        focus: true
        height: body.height
        activeFocusOnTab: body.tab_stop && enabled
        onActivated: body.activated()
        onTab_pressed: backward => body.tab_pressed(backward)
    }
}
