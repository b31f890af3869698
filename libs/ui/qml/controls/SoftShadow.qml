import QtQuick

// A drop shadow under a rounded box, drawn as stacked translucent rounded rectangles so that it
// shows on every scene-graph backend (the software renderer included). The layers spread the
// colour over `blur` pixels around the box's edge, offset by (`offset_x`, `offset_y`).
// Place it under the box with the box's geometry and corner radius.
Item {
    id: root

    property color color: "transparent"
    property real radius: 0
    property real blur: 8
    property real offset_x: 0
    property real offset_y: 2

    readonly property int layers: Math.max(1, Math.round(blur))
    // Each layer's alpha, such that all of them together reach the colour's own alpha.
    readonly property real layer_alpha: 1 - Math.pow(1 - Math.min(color.a, 0.999), 1 / (layers + 1))

    visible: color.a > 0

    Repeater {
        model: root.visible ? root.layers + 1 : 0
        delegate: Component { Rectangle { antialiasing: true } }
        onItemAdded: (index, item) => {
            const layer = item
            // Outsets from +blur/2 down to -blur/2.
            const outset = () => root.blur / 2 - index * root.blur / root.layers
            layer.x = Qt.binding(() => root.offset_x - outset())
            layer.y = Qt.binding(() => root.offset_y - outset())
            layer.width = Qt.binding(() => Math.max(0, root.width + 2 * outset()))
            layer.height = Qt.binding(() => Math.max(0, root.height + 2 * outset()))
            layer.radius = Qt.binding(() => Math.max(0, root.radius + outset()))
            layer.color = Qt.binding(() => Qt.rgba(root.color.r, root.color.g, root.color.b, root.layer_alpha))
        }
    }
}
