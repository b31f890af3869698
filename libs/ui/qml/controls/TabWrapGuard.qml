import QtQuick

// A zero-wide Tab stop at one end of a dialog, so that Tab and Shift+Tab go round inside it:
// Tab off the dialog's last control reaches the closing guard, which hands the focus on to the
// first control; Shift+Tab off the first control reaches the opening guard, which hands it to
// the last. A guard never keeps the focus, and the main window's focus rules pass over it
// (`focus_guard`). The opening guard is the dialog's first child, the closing one its last;
// each names the other:
//
//   TabWrapGuard { id: opening_guard; other: closing_guard; opening: true }
//   ... the dialog's content ...
//   TabWrapGuard { id: closing_guard; other: opening_guard; opening: false }
Item {
    id: guard

    property Item other: null
    property bool opening: true
    readonly property bool focus_guard: true

    width: 0
    height: 0
    activeFocusOnTab: true

    onActiveFocusChanged: {
        if (!activeFocus || other === null)
            return
        // The control just inside the other end: after the opening guard comes the first
        // control, before the closing guard the last one.
        const target = other.nextItemInFocusChain(!opening)
        if (target && target !== guard && target !== other)
            target.forceActiveFocus(opening ? Qt.BacktabFocusReason : Qt.TabFocusReason)
    }
}
