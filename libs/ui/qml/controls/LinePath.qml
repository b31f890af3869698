import QtQuick
import QtQuick.Shapes

// One line drawing of the interface: SVG path data in a fixed view box, fitted uniformly into
// this item's box and centred there, stroked (or filled) with a width that is never scaled.
// With `inset` the box is first reduced by half the stroke width on every side, so the stroke
// stays inside it. Only absolute M, L, A, C, Q and Z commands are used by the drawings.
Shape {
    id: root

    property string path: ""
    property real view_width: 24
    property real view_height: 24
    property color stroke_color: "transparent"
    property real stroke_width: 1.7
    property bool filled: false
    property bool inset: true

    readonly property real fit_scale: {
        const margin = inset && !filled ? stroke_width : 0
        return Math.max(0, Math.min((width - margin) / view_width, (height - margin) / view_height))
    }
    readonly property real offset_x: (width - view_width * fit_scale) / 2
    readonly property real offset_y: (height - view_height * fit_scale) / 2

    // The path data with every coordinate mapped into the item's box.
    function placed(data, s, ox, oy) {
        const tokens = String(data).match(/[MLACQZmlacqz]|-?\d*\.?\d+(?:e-?\d+)?/g) || []
        const counts = { "M": 2, "L": 2, "A": 7, "C": 6, "Q": 4, "Z": 0 }
        let out = []
        let i = 0
        let command = ""
        const num = v => String(Math.round(v * 10000) / 10000)
        while (i < tokens.length) {
            if (/[A-Za-z]/.test(tokens[i])) {
                command = tokens[i].toUpperCase()
                out.push(command)
                ++i
                if (command === "Z")
                    continue
            }
            const n = counts[command]
            if (!n || i + n > tokens.length)
                break
            const a = tokens.slice(i, i + n).map(Number)
            i += n
            if (command === "A") {
                out.push(num(a[0] * s), num(a[1] * s), num(a[2]), a[3], a[4],
                         num(a[5] * s + ox), num(a[6] * s + oy))
            } else {
                for (let k = 0; k < n; k += 2)
                    out.push(num(a[k] * s + ox), num(a[k + 1] * s + oy))
            }
        }
        return out.join(" ")
    }

    antialiasing: true
    visible: path.length > 0

    ShapePath {
        strokeColor: root.filled ? "transparent" : root.stroke_color
        strokeWidth: root.filled ? -1 : root.stroke_width
        fillColor: root.filled ? root.stroke_color : "transparent"
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        miterLimit: 4
        PathSvg { path: root.placed(root.path, root.fit_scale, root.offset_x, root.offset_y) }
    }
}
