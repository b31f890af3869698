import QtQuick
import Zorvel.Ui

// One routing row of the ready panel: glyph, 112-px label, the value (the row's children fill
// it), an optional action cell and the ready mark; 16 px padding, 12 px between cells.
Item {
    id: row

    property string glyph: ""
    property string label: ""
    property bool mark_ok: false
    property bool mark_hidden: false
    property real action_width: 0
    property Component action: null

    default property alias value: value_cell.data
    readonly property real value_width: Math.max(0, width - 216 - (action_width > 0 ? action_width + 12 : 0))

    width: parent ? parent.width : 0

    GlyphIcon {
        x: 16
        y: (row.height - 18) / 2
        width: 18
        height: 18
        name: row.glyph
    }
    Text {
        objectName: row.objectName + "Label"
        x: 46
        width: 112
        height: row.height
        text: row.label
        font.pixelSize: 13
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: ThemePalette.text_muted
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item {
        id: value_cell
        x: 170
        width: row.value_width
        height: row.height
    }
    Loader {
        active: row.action_width > 0 && row.action !== null
        x: 170 + row.value_width + 12
        width: row.action_width
        height: row.height
        sourceComponent: row.action
    }
    RouteStatusMark {
        objectName: row.objectName + "Mark"
        x: row.width - 16 - 18
        width: 18
        height: row.height
        ok: row.mark_ok
        visible: !row.mark_hidden
    }
}
