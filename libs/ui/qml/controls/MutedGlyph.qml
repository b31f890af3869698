import QtQuick
import Zorvel.Ui

// The drop-down field's chevron: a 14 × 36 cell with a muted 14 × 14 chevron at y 11.
Item {
    implicitWidth: 14
    implicitHeight: 36

    LinePath {
        y: 11
        width: 14
        height: 14
        path: "M6 9 L12 15 L18 9"
        stroke_color: ThemePalette.text_muted
    }
}
