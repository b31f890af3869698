import QtQuick

// Stands in for the virtual-device install dialog until it is built.
Item {
    objectName: "InstallDevicesDialog"
}
