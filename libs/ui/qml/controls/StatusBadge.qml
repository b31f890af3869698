import QtQuick
import Zorvel.Ui

// A 24-px pill stating a session's state: `tone` ("idle", "connecting", "live", "success",
// "danger"; any other value is coloured like "idle" and laid out like "live", without a dot)
// picks the colours and the leading mark, `label` is the state word and `detail_text` an
// optional monospace text at the right end while `show_detail`. The host reads
// `natural_width` and lays the badge out in `badge_width`.
Item {
    id: root

    property string tone: "idle"
    property string label: ""
    property string detail_text: ""
    property bool show_detail: false
    property real badge_width: natural_width
    // The same inputs under the names some hosts use.
    property alias text: root.label
    property alias detail: root.detail_text

    readonly property bool dotted: tone === "live" || tone === "danger" || tone === "success"
    readonly property real slot: tone === "idle" ? 0 : (tone === "connecting" ? 18 : 12)
    readonly property real lead: 10 + slot
    readonly property real detail_room: show_detail ? detail_measure.implicitWidth + 6 : 0
    readonly property real natural_width: label_measure.implicitWidth + 20 + slot + detail_room

    readonly property color tone_colour: tone === "live" ? ThemePalette.accent
                                       : tone === "danger" ? ThemePalette.danger
                                       : tone === "success" ? ThemePalette.success
                                       : ThemePalette.text_muted
    readonly property color pill_colour: tone === "live" ? ThemePalette.accent_tint_10
                                       : tone === "danger" ? ThemePalette.danger_tint_10
                                       : tone === "success" ? ThemePalette.success_tint_12
                                       : ThemePalette.text_tint_5

    width: badge_width
    height: 24
    implicitWidth: natural_width
    implicitHeight: 24

    Rectangle {
        objectName: "StatusBadgePill"
        width: root.badge_width
        height: 24
        radius: 12
        color: root.pill_colour
    }
    Loader {
        objectName: "StatusBadgeBusyIndicator"
        active: root.tone === "connecting"
        x: 10
        y: 6
        sourceComponent: BusyIndicator {
            compact: true
            color: ThemePalette.text_muted
        }
    }
    Loader {
        objectName: "StatusBadgeDot"
        active: root.dotted
        x: 10
        y: 9
        sourceComponent: Component { Rectangle { width: 6; height: 6; radius: 3 } }
        onLoaded: {
            const dot = item
            dot.color = Qt.binding(() => root.tone_colour)
        }
    }
    Text {
        id: label_measure
        visible: false
        text: root.label
        font.pixelSize: 12
        textFormat: Text.PlainText
    }
    Text {
        id: detail_measure
        visible: false
        text: root.detail_text
        font.pixelSize: 12
        font.family: "monospace"
        textFormat: Text.PlainText
    }
    Text {
        objectName: "StatusBadgeLabel"
        x: root.lead
        y: (24 - height) / 2
        width: Math.max(0, root.badge_width - root.lead - 10 - root.detail_room)
        height: label_measure.implicitHeight
        text: root.label
        color: root.tone_colour
        font.pixelSize: 12
        horizontalAlignment: root.tone === "idle" ? Text.AlignHCenter : Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: root.label
    }
    Item {
        objectName: "StatusBadgeDetailWrapper"
        x: root.badge_width - detail_measure.implicitWidth - 10
        width: detail_measure.implicitWidth
        height: 24
        visible: root.show_detail
        Text {
            objectName: "StatusBadgeDetail"
            anchors.fill: parent
            text: root.detail_text
            color: ThemePalette.accent
            font.pixelSize: 12
            font.family: "monospace"
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: root.detail_text
        }
    }
}
