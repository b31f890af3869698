import QtQuick

// Stands in for the voice confirm dialog until it is built.
Item {
    objectName: "VoiceConfirmDialog"
}
