import QtQuick
import Zorvel.Ui

// A compact one-line selector, 36 px high: a muted `title`, the `value` and, while enabled, a
// chevron. It owns no list: every activation (click, Space or Return while focused, the
// accessibility action) invokes `clicked`; the host reports the open state in `expanded`.
// Narrower than its natural width, the title gives way first, then the value; both end in an
// ellipsis.
FocusScope {
    id: root

    property string title: ""
    property string value: ""
    property bool expanded: false
    // False for a copy that only measures: assistive technology never sees it.
    property bool exposed: true

    readonly property bool focused: body.keys.activeFocus
    readonly property bool hovered: enabled && pointer.containsMouse
    readonly property real natural_width: title_text.implicitWidth + value_text.implicitWidth + (enabled ? 46 : 26)
    readonly property real text_room: Math.max(0, width - (enabled ? 46 : 26))
    readonly property real title_width: Math.min(title_text.implicitWidth, Math.max(0, text_room - value_text.implicitWidth))
    readonly property real value_width: Math.min(value_text.implicitWidth, text_room - title_width)

    signal clicked()

    implicitWidth: natural_width
    implicitHeight: 36
    height: 36

    function activate() {
        if (root.enabled)
            root.clicked()
    }

    ControlBody {
        id: body
        objectName: "DropdownFieldBackground"
        anchors.fill: parent
        radius: 8
        color: root.enabled && (root.expanded || root.hovered) ? ThemePalette.text_tint_5 : "transparent"
        // Its enabled and open states reach assistive technology, with the default and the
        // expand action (button_accessibility.hpp).
        AccessibleTraits.expandable: true
        AccessibleTraits.expanded: root.expanded
        AccessibleTraits.expand_action: true
        Accessible.role: Accessible.Button
        Accessible.name: root.title + " " + root.value
        Accessible.ignored: !root.exposed
        Accessible.onPressAction: root.activate()
        keys_height: 36
        onActivated: root.activate()
    }
    Rectangle {
        objectName: "DropdownFieldFocusOutline"
        x: -3
        y: -3
        width: root.width + 6
        height: 42
        radius: 12
        color: "transparent"
        border.width: 3
        border.color: ThemePalette.accent_tint_30
        visible: body.keys.shows_focus
    }
    Row {
        x: Math.max(0, (root.width - root.natural_width) / 2) + 10
        height: 36
        spacing: 6
        Text {
            id: title_text
            objectName: "DropdownFieldTitle"
            width: root.title_width
            height: 36
            elide: Text.ElideRight
            text: root.title
            color: ThemePalette.text_muted
            font.pixelSize: 14
            font.weight: 400
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: root.title
            Accessible.ignored: !root.exposed
        }
        Text {
            id: value_text
            objectName: "DropdownFieldValue"
            width: root.value_width
            height: 36
            elide: Text.ElideRight
            text: root.value
            color: ThemePalette.text
            font.pixelSize: 14
            font.weight: 500
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: root.value
            Accessible.ignored: !root.exposed
        }
        Loader {
            objectName: "MutedGlyph"
            active: root.enabled
            visible: active
            sourceComponent: MutedGlyph {}
        }
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: root.enabled
        onPressed: body.keys.take_press_focus()
        onClicked: root.activate()
    }
}
