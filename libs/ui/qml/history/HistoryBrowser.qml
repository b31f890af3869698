import QtQuick

// Stands in for the history page's HistoryBrowser until it is built.
Item {
    objectName: "HistoryBrowser"
}
