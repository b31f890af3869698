import QtQuick

// Stands in for the sign-in dialog until it is built.
Item {
    objectName: "SignInDialog"
}
