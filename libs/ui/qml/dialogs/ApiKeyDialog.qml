import QtQuick

// Stands in for the API-key dialog until it is built.
Item {
    objectName: "ApiKeyDialog"
}
