import QtQuick

// Stands in for the settings window until it is built.
Item {
    objectName: "SettingsWindow"
}
