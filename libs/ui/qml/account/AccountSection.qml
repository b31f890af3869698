import QtQuick

// One slot of the account page's column: its section is made while `active` holds and
// destroyed when it fails; an empty slot is 0 px high. Each slot stands right below the one
// before it among the column's children (at once: a Column would place them only at the next
// frame, and the page reads the places as soon as a section comes, goes or changes its
// height), 28 px in from the column's left edge.
Loader {
    id: slot

    readonly property real section_height: item ? (item as Item).height : 0
    readonly property real section_bottom: y + section_height

    x: 28
    y: {
        const slots = parent ? parent.children : []
        const at = Array.prototype.indexOf.call(slots, slot)
        return at > 0 ? slots[at - 1].section_bottom : 0
    }
}
