import QtQuick

// Stands in for the live page until it is built. `page` is the page it was made for: 0 meeting
// translation, 2 venue interpretation.
Item {
    objectName: "LivePage"
    property int page: 0
}
