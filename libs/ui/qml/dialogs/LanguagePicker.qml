import QtQuick

// Stands in for the language picker until it is built.
Item {
    objectName: "LanguagePicker"
}
