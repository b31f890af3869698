import QtQuick

// Stands in for the voice option list until it is built.
Item {
    objectName: "OptionListPopup"
}
