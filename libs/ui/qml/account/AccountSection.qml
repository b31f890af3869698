import QtQuick

// One slot of the account page's column: its section is made while `active` holds and
// destroyed when it fails; an empty slot is 0 px high. Each slot starts where the one before
// it ends (the page sets y) and stands 28 px in from the column's left edge.
Loader {
    readonly property real section_height: item ? (item as Item).height : 0
    x: 28
}
