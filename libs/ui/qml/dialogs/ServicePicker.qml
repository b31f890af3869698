import QtQuick

// Stands in for the service picker until it is built.
Item {
    objectName: "ServicePicker"
}
