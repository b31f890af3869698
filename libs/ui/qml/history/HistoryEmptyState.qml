import QtQuick

// Stands in for the history page's HistoryEmptyState until it is built.
Item {
    objectName: "HistoryEmptyState"
}
