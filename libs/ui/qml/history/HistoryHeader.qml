import QtQuick

// Stands in for the history page's HistoryHeader until it is built.
Item {
    objectName: "HistoryHeader"
}
