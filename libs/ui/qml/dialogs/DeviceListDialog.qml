import QtQuick

// Stands in for the anchored device list until it is built.
Item {
    objectName: "DeviceListDialog"
}
