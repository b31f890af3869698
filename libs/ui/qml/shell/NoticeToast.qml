import QtQuick

// Stands in for the notice toast until it is built.
Item {
    objectName: "NoticeToast"
}
