import QtQuick

// Stands in for the ready panel (routing and device cards, connection error, set-key and copy
// actions) until it is built.
Item {
    objectName: "ReadyPanel"
}
