import QtQuick
import Zorvel.Ui

// The small downward chevron of controls that open a list or a menu. Hosts give it 10 × 6; the
// drawing is fitted into the box less the stroke, so the 1.5-px line stays inside it (in 10 × 6
// the corners land at (2, 1.5), (5, 4.5) and (8, 1.5)). A larger box scales the mark, never the
// stroke.
LinePath {
    implicitWidth: 10
    implicitHeight: 6
    path: "M1 1 L5 5 L9 1"
    view_width: 10
    view_height: 6
    stroke_width: 1.5
    stroke_color: ThemePalette.text
}
