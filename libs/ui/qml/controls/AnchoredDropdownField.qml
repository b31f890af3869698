import QtQuick
import Zorvel.Ui

// The ready panel's drop-down field, 32 px high: `label`, an optional muted `detail` after
// " · " and a chevron. Every activation invokes `clicked`. It reports its rectangle in window
// coordinates through `anchor_changed` when created and whenever it moves or is resized (also
// when an enclosing item moves or scrolls), and takes keyboard focus through `take_focus()` while
// enabled.
FocusScope {
    id: root

    property string label: ""
    property string detail: ""
    // What the field chooses, read before the label by assistive technology (the caption beside
    // it on the screen).
    property string accessible_title: ""
    property bool expanded: false

    readonly property bool focused: body.keys.activeFocus
    readonly property bool hovered: enabled && pointer.containsMouse
    readonly property string detail_shown: detail.length > 0 ? " · " + detail : ""
    readonly property real natural_width: label_measure.implicitWidth + detail_measure.implicitWidth + 40

    signal clicked()
    signal anchor_changed(real x, real y, real width, real height)

    implicitWidth: natural_width
    implicitHeight: 32
    height: 32

    function activate() {
        if (root.enabled)
            root.clicked()
    }

    function report_anchor() {
        if (!watching)
            return
        const p = root.mapToItem(null, 0, 0)
        root.anchor_changed(p.x, p.y, root.width, 32)
    }

    // The ancestors whose moves move the field; re-collected when one of them is re-parented.
    property var watched: []
    property bool watching: false
    function watch_ancestors() {
        for (const item of watched) {
            item.xChanged.disconnect(report_anchor)
            item.yChanged.disconnect(report_anchor)
            item.parentChanged.disconnect(rewatch)
        }
        let list = []
        for (let item = root.parent; item; item = item.parent) {
            item.xChanged.connect(report_anchor)
            item.yChanged.connect(report_anchor)
            item.parentChanged.connect(rewatch)
            list.push(item)
        }
        watched = list
    }
    function rewatch() {
        watch_ancestors()
        report_anchor()
    }

    onXChanged: report_anchor()
    onYChanged: report_anchor()
    onWidthChanged: report_anchor()
    onHeightChanged: report_anchor()
    onParentChanged: if (watching) rewatch()
    Component.onCompleted: {
        watching = true
        watch_ancestors()
        report_anchor()
    }
    Component.onDestruction: {
        watching = false
        for (const item of watched) {
            item.xChanged.disconnect(report_anchor)
            item.yChanged.disconnect(report_anchor)
            item.parentChanged.disconnect(rewatch)
        }
        watched = []
    }

    function take_focus() {
        if (enabled)
            body.keys.forceActiveFocus(Qt.OtherFocusReason)
    }

    ControlBody {
        id: body
        objectName: "AnchoredDropdownFieldBackground"
        anchors.fill: parent
        radius: 8
        color: root.expanded || root.hovered ? ThemePalette.text_tint_5 : "transparent"
        // Its enabled and open states reach assistive technology (button_accessibility.hpp).
        AccessibleTraits.expandable: true
        AccessibleTraits.expanded: root.expanded
        Accessible.role: Accessible.Button
        Accessible.name: (root.accessible_title.length > 0 ? root.accessible_title + " " : "")
                         + (root.detail.length > 0 ? root.label + " · " + root.detail : root.label)
        Accessible.onPressAction: root.activate()
        keys_height: 32
        onActivated: root.activate()
    }
    Rectangle {
        objectName: "AnchoredDropdownFieldFocusOutline"
        x: -3
        y: -3
        width: root.width + 6
        height: 38
        radius: 12
        color: "transparent"
        border.width: 3
        border.color: ThemePalette.accent_tint_30
        visible: body.keys.shows_focus
    }
    Text {
        id: label_measure
        visible: false
        text: root.label
        font.pixelSize: 14
        textFormat: Text.PlainText
    }
    Text {
        id: detail_measure
        visible: false
        text: root.detail_shown
        font.pixelSize: 14
        textFormat: Text.PlainText
    }
    Text {
        id: label_text
        objectName: "AnchoredDropdownFieldLabel"
        x: 8
        width: Math.max(0, root.detail.length > 0 ? Math.min(root.width - 40, label_measure.implicitWidth)
                                                   : root.width - 40)
        height: 32
        text: root.label
        color: root.enabled ? ThemePalette.text : ThemePalette.text_muted
        font.pixelSize: 14
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: root.label
    }
    Text {
        objectName: "AnchoredDropdownFieldDetail"
        x: label_text.width + 8
        width: Math.max(0, root.width - (label_text.width + 8) - 32)
        height: 32
        text: root.detail_shown
        color: ThemePalette.text_muted
        font.pixelSize: 14
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: root.detail_shown
        visible: root.detail.length > 0
    }
    LinePath {
        objectName: "AnchoredDropdownFieldChevron"
        x: root.width - 26
        y: 7
        width: 18
        height: 18
        path: "M6 9 L12 15 L18 9"
        stroke_color: ThemePalette.text_muted
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: root.enabled
        onPressed: body.keys.take_press_focus()
        onClicked: root.activate()
    }
}
