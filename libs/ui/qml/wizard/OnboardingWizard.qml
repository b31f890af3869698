import QtQuick

// Stands in for the first-run wizard until it is built.
Item {
    objectName: "OnboardingWizard"
}
