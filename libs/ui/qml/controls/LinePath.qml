import QtQuick
import QtQuick.Shapes

// One line drawing of the interface: SVG path data in a fixed view box, fitted uniformly into
// this item's box and centred there, stroked (or filled) with a width that is never scaled.
// With `inset` the box is first reduced by half the stroke width on every side, so the stroke
// stays inside it. Only absolute M, L, A, C, Q and Z commands are used by the drawings.
//
// The software renderer draws a shape that lies wholly outside an item that clips (a scrolled
// view's edge) without cutting it at all, while one that reaches into the item is cut at its edge
// as it should be. So there the drawing is transparent while it lies outside an ancestor that
// clips. For that test its box is its extent: an empty path spans the box, which makes the
// renderer take the box as part of the shape.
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

    // Whether the box, 1 px around it included, shows less than 2 px into an ancestor that clips
    // (too little for the renderer to cut the shape there). The place of the box is the sum of the
    // places on the way up: a binding on this follows every one of them, and the parents.
    function lies_outside_a_clip() {
        let x = -1
        let y = -1
        for (let item = root; item.parent; item = item.parent) {
            x += item.x
            y += item.y
            const ancestor = item.parent
            if (!ancestor.clip)
                continue
            const across = Math.min(x + width + 2, ancestor.width) - Math.max(x, 0)
            const down = Math.min(y + height + 2, ancestor.height) - Math.max(y, 0)
            if (across < 2 || down < 2)
                return true
        }
        return false
    }

    readonly property bool outside_clip: GraphicsInfo.api === GraphicsInfo.Software && visible
                                         && lies_outside_a_clip()

    antialiasing: true
    visible: path.length > 0
    opacity: outside_clip ? 0 : 1

    ShapePath {
        strokeColor: "transparent"
        strokeWidth: -1
        fillColor: "transparent"
        startX: 0
        startY: 0
        PathLine { x: root.width; y: root.height }
    }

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
