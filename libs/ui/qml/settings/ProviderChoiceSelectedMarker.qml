import QtQuick
import Zorvel.Ui

// The filled dot inside an 18-px choice circle that marks the chosen service.
Rectangle {
    objectName: "ProviderChoiceSelectedMarker"
    x: 5
    y: 5
    width: 8
    height: 8
    radius: 4
    color: ThemePalette.accent
}
