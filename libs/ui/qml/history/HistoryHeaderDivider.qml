import QtQuick
import Zorvel.Ui

// The 1-px line under the history page's title bar.
Rectangle {
    objectName: "HistoryHeaderDivider"
    implicitHeight: 1
    color: ThemePalette.border
}
