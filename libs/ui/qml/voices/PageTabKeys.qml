import QtQuick

// Tab and Shift+Tab for a page that chooses every focus stop itself. They are taken as window
// shortcuts while `active` (the page holds keyboard focus), so they reach the page before the
// focused element, whose own handling would otherwise move focus along the toolkit's chain.
Item {
    id: root

    property bool active: false

    signal tab(bool backward)

    width: 0
    height: 0

    Shortcut {
        sequences: ["Tab"]
        enabled: root.active
        onActivated: root.tab(false)
    }
    Shortcut {
        sequences: ["Shift+Tab", "Backtab"]
        enabled: root.active
        onActivated: root.tab(true)
    }
}
