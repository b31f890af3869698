import QtQuick

// Stands in for the delete-record dialog until it is built.
Item {
    objectName: "DeleteRecordDialog"
}
