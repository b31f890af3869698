import QtQuick

// Stands in for the reference-audio window until it is built.
Item {
    objectName: "ReferenceAudioWindow"
}
