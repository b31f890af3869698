import QtQuick

// Stands in for the voice creation window until it is built.
Item {
    objectName: "VoiceCreateWindow"
}
