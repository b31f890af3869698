import QtQuick

// Stands in for the virtual-device install progress until it is built.
Item {
    objectName: "InstallProgressDialog"
}
