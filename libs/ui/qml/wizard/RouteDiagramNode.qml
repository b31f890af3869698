import QtQuick
import QtQuick.Shapes
import Zorvel.Ui

// A route row of the wizard's last step: [from] → [Zorvel · translate] → [to]. The emphasised
// box (the device to pick in the meeting app) has a strong border and a monospace name.
Item {
    id: node

    property string from_title: ""
    property string from_detail: ""
    property bool from_emphasized: false
    property string to_title: ""
    property string to_detail: ""
    property bool to_emphasized: false

    readonly property real box_width: (width - 72) / 3
    implicitHeight: Math.max(box1.implicitHeight, box2.implicitHeight, box3.implicitHeight)
    height: implicitHeight

    component Box: Rectangle {
        id: box
        property string title: ""
        property string detail: ""
        property bool emphasized: false
        implicitHeight: title_text.implicitHeight + 22 + detail_text.implicitHeight
        height: implicitHeight
        radius: 10
        border.width: 1
        border.color: emphasized ? ThemePalette.text : ThemePalette.border
        color: ThemePalette.surface
        AppText {
            id: title_text
            objectName: "RouteBoxTitle"
            x: 9
            y: 11
            width: Math.max(box.width - 18, 0)
            height: implicitHeight
            text: box.title
            font_size: 13
            font_weight: box.emphasized ? 500 : 400
            font_family: box.emphasized ? "monospace" : ""
            color: ThemePalette.text
            horizontal_alignment: Text.AlignHCenter
            wrap: Text.Wrap
        }
        AppText {
            id: detail_text
            objectName: "RouteBoxDetail"
            x: 9
            y: title_text.implicitHeight + 11
            width: Math.max(box.width - 18, 0)
            height: implicitHeight
            text: box.detail
            font_size: 11
            font_family: box.emphasized ? "monospace" : ""
            color: ThemePalette.text_muted
            horizontal_alignment: Text.AlignHCenter
            wrap: Text.Wrap
        }
    }
    component Arrow: Shape {
        width: 20
        height: 14
        antialiasing: true
        ShapePath {
            fillColor: "transparent"
            strokeColor: ThemePalette.text_muted
            strokeWidth: 1.5
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            startX: 1; startY: 7
            PathLine { x: 19; y: 7 }
            PathMove { x: 13; y: 1 }
            PathLine { x: 19; y: 7 }
            PathLine { x: 13; y: 13 }
        }
    }

    Box {
        id: box1
        width: Math.max(node.box_width, 0)
        y: (node.height - height) / 2
        objectName: "RouteFromBox"
        x: 0
        title: node.from_title
        detail: node.from_detail
        emphasized: node.from_emphasized
    }
    Arrow { x: node.box_width + 8; y: (node.height - 14) / 2 }
    Box {
        id: box2
        width: Math.max(node.box_width, 0)
        y: (node.height - height) / 2
        objectName: "RouteCentreBox"
        x: node.box_width + 36
        title: "Zorvel"
        detail: Tr.pick("翻译", "Translate")
    }
    Arrow { x: 2 * node.box_width + 44; y: (node.height - 14) / 2 }
    Box {
        id: box3
        width: Math.max(node.box_width, 0)
        y: (node.height - height) / 2
        objectName: "RouteToBox"
        x: 2 * node.box_width + 72
        title: node.to_title
        detail: node.to_detail
        emphasized: node.to_emphasized
    }
}
