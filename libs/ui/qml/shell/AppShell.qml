import QtQuick

// Stands in for the page host with its sidebar until it is built.
Item {
    objectName: "AppShell"
}
