import QtQuick

// Stands in for the voice library window until it is built.
Item {
    objectName: "VoiceManagerWindow"
}
