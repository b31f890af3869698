import QtQuick
import Zorvel.Ui

// Stands in for the page until it is built.
Item {
    objectName: "TranslationServicePage"
}
