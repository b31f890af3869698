import QtQuick
import Zorvel.Ui

// A flat 40-px device selector: glyph, a small caption over the device name and, for the
// microphone ("mic"), a level meter at the right. A click, Space or Return (Tab focus) and the
// accessibility action invoke `clicked` while enabled. It reports its rectangle in window
// coordinates through `anchor_changed` and takes the keyboard focus through `take_focus()`.
Item {
    id: root

    property bool expanded: false
    property string glyph: ""
    property string caption: ""
    property string device_name: ""
    property bool placeholder: false
    property bool metering: false
    property real level: 0

    readonly property bool with_meter: glyph === "mic"
    readonly property bool focused: body.keys.activeFocus
    readonly property real natural_width: Math.max(caption_sample.implicitWidth, name_sample.implicitWidth)
                                          + 46 + (with_meter ? 31 : 0)
    readonly property real label_width: Math.max(0, width - 46 - (with_meter ? 31 : 0))
    // The least width at which the caption and the device name still show their first letters
    // (48 px of text, the rest elided) beside the glyph and the meter.
    readonly property real least_width: 46 + (with_meter ? 31 : 0) + 48

    signal clicked()
    signal anchor_changed(real x, real y, real width, real height)

    implicitWidth: Math.min(natural_width, 210)
    implicitHeight: 40
    height: 40

    function activate() {
        if (root.enabled)
            root.clicked()
    }

    // The rectangle in window coordinates, reported once the layout has settled.
    function report_anchor() {
        root.send_anchor()
        Qt.callLater(root.send_anchor)
    }
    function send_anchor() {
        const corner = root.mapToItem(null, 0, 0)
        root.anchor_changed(corner.x, corner.y, root.width, 40)
    }

    Component.onCompleted: report_anchor()
    onXChanged: report_anchor()
    onYChanged: report_anchor()
    onWidthChanged: report_anchor()
    onHeightChanged: report_anchor()
    function take_focus() {
        body.keys.forceActiveFocus()
    }

    ControlBody {
        id: body
        objectName: "ControlBarDeviceButtonBody"
        anchors.fill: parent
        radius: 14
        color: pointer.containsMouse && root.enabled ? ThemePalette.text_tint_5 : "transparent"
        // Its enabled state and whether its device list is open reach assistive technology
        // (button_accessibility.hpp).
        AccessibleTraits.expandable: true
        AccessibleTraits.expanded: root.expanded
        Accessible.role: Accessible.Button
        Accessible.name: root.caption + ": " + root.device_name
        Accessible.onPressAction: root.activate()
        keys.objectName: "ControlBarDeviceButtonKeys"
        keys_height: 40
        // Not the focus of the scope around it: Tab or a press gives it the focus.
        keys.focus: false
        onActivated: root.activate()
    }

    Text {
        id: caption_sample
        visible: false
        text: root.caption
        font.pixelSize: 11
        textFormat: Text.PlainText
        Accessible.ignored: true
    }
    Text {
        id: name_sample
        visible: false
        text: root.device_name
        font.pixelSize: 13
        textFormat: Text.PlainText
        Accessible.ignored: true
    }

    Rectangle {
        objectName: "ControlBarDeviceButtonFocusRing"
        x: -3
        y: -3
        width: root.width + 6
        height: 46
        radius: 12
        color: "transparent"
        border.width: 3
        border.color: ThemePalette.accent_tint_30
        visible: body.keys.shows_focus
    }

    GlyphIcon {
        x: 10
        y: 11
        width: 18
        height: 18
        name: root.glyph
    }

    Text {
        objectName: "ControlBarDeviceButtonCaption"
        x: 36
        y: 5
        width: root.label_width
        height: 13
        text: root.caption
        font.pixelSize: 11
        color: ThemePalette.text_muted
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: "ControlBarDeviceButtonName"
        x: 36
        y: 18
        width: root.label_width
        height: 17
        text: root.device_name
        font.pixelSize: 13
        color: root.placeholder ? ThemePalette.text_muted : ThemePalette.text
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Loader {
        active: root.with_meter
        x: root.width - 33
        y: 13
        width: 23
        height: 14
        sourceComponent: Component { LevelMeter {} }
        onLoaded: {
            const meter = item
            meter.active = Qt.binding(() => root.metering && !root.placeholder)
            meter.level = Qt.binding(() => root.level)
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        enabled: root.enabled
        hoverEnabled: root.enabled
        onPressed: body.keys.take_press_focus()
        onClicked: root.activate()
    }
}
