import QtQuick

// Stands in for the history page's HistoryHeaderDivider until it is built.
Item {
    objectName: "HistoryHeaderDivider"
}
