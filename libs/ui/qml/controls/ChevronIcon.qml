import QtQuick
import Zorvel.Ui

// The small downward chevron of controls that open a list or a menu. Hosts give it 10 × 6,
// where one drawing unit is one pixel; a larger box scales the mark, never the 1.5-px stroke.
LinePath {
    implicitWidth: 10
    implicitHeight: 6
    path: "M1 1 L5 5 L9 1"
    view_width: 10
    view_height: 6
    inset: false
    stroke_width: 1.5
    stroke_color: ThemePalette.text
}
