import QtQuick
import QtQuick.Shapes

// The product mark: a dark rounded tile (a vertical gradient from #262626 to #111111) carrying a
// light speech bubble with two dark text bars (the transcript) and, in front towards the lower
// right, a blue speech bubble with a dark outline and four white level bars (the translated
// voice). Drawn in a 24 x 24 box and scaled uniformly into the item; the same in both themes.
Item {
    id: root

    implicitWidth: 24
    implicitHeight: 24

    Accessible.role: Accessible.Graphic
    Accessible.name: ""

    Shape {
        id: drawing
        width: 24
        height: 24
        anchors.centerIn: parent
        scale: Math.min(root.width, root.height) / 24
        antialiasing: true

        // Tile.
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: 0; y2: 24
                GradientStop { position: 0; color: "#262626" }
                GradientStop { position: 1; color: "#111111" }
            }
            PathSvg { path: "M5 0 L19 0 Q24 0 24 5 L24 19 Q24 24 19 24 L5 24 Q0 24 0 19 L0 5 Q0 0 5 0 Z" }
        }
        // Light bubble with its tail to the lower left.
        ShapePath {
            strokeWidth: -1
            fillColor: "#FFFFFF"
            PathSvg { path: "M6 4 L14 4 Q16 4 16 6 L16 10 Q16 12 14 12 L8 12 L5.5 14.5 L6 12 Q4 12 4 10 L4 6 Q4 4 6 4 Z" }
        }
        // The two text bars.
        ShapePath {
            strokeWidth: -1
            fillColor: "#111111"
            PathSvg { path: "M6.5 6.2 L13.5 6.2 L13.5 7.4 L6.5 7.4 Z M6.5 8.8 L11.5 8.8 L11.5 10 L6.5 10 Z" }
        }
        // Blue bubble in front, outlined in the tile's dark colour, tail to the lower right.
        ShapePath {
            strokeWidth: 1
            strokeColor: "#111111"
            fillColor: "#2F6FEB"
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: "M11 10 L18.5 10 Q20.5 10 20.5 12 L20.5 17 Q20.5 19 18.5 19 L18 19 L18.5 21.5 L15.5 19 L11 19 Q9 19 9 17 L9 12 Q9 10 11 10 Z" }
        }
        // Four level bars of different heights.
        ShapePath {
            strokeWidth: 1
            strokeColor: "#FFFFFF"
            capStyle: ShapePath.RoundCap
            fillColor: "transparent"
            PathSvg { path: "M12 13.5 L12 15.5 M14 12.5 L14 16.5 M16 13 L16 16 M18 14 L18 15" }
        }
    }
}
