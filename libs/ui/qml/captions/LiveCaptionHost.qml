import QtQuick

// Stands in for the live caption pane until it is built.
Item {
    objectName: "LiveCaptionHost"
}
