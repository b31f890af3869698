import QtQuick

// Stands in for the device select dialog until it is built.
Item {
    objectName: "DeviceSelectDialog"
}
