import QtQuick
import Zorvel.Ui

// The body of a selectable row in pickers and device lists: 40 px (55 with a `subtitle`), a
// title, an optional grey second line, an optional key glyph, a check mark on the `selected`
// row, a tint under the pointer and an outline while focused or `highlighted`. Activation (a
// click, Space or Return while focused, the accessibility action) invokes `clicked` while enabled.
FocusScope {
    id: root

    property string title: ""
    property string subtitle: ""
    property bool selected: false
    property bool dimmed: false
    property bool highlighted: false
    property bool show_key_mark: false
    property bool fill_width: false
    // Whether Tab stops on the row (a list whose arrow keys move the highlight has one stop of its
    // own instead).
    property bool tab_stop: true

    readonly property bool keyboard_focused: body.keys.activeFocus
    readonly property bool two_lines: subtitle.length > 0
    readonly property real glyph_y: two_lines ? 18.5 : 11
    readonly property real title_x: show_key_mark ? 38 : 10
    // The row's minimum width: its longer text plus the margins (none with `fill_width`).
    readonly property real minimum_width: fill_width ? 0
        : Math.max(title_measure.implicitWidth, two_lines ? subtitle_measure.implicitWidth : 0) + (show_key_mark ? 76 : 48)
    readonly property string accessible_label: {
        let label = title
        if (two_lines)
            label += " · " + subtitle
        if (selected)
            label += " · " + Tr.pick("已选择", "Selected")
        return label
    }

    signal clicked()

    implicitWidth: minimum_width
    implicitHeight: two_lines ? 55 : 40
    height: implicitHeight

    function activate() {
        if (root.enabled)
            root.clicked()
    }

    ControlBody {
        id: body
        objectName: "OptionRowBackground"
        anchors.fill: parent
        radius: 8
        color: !root.enabled ? "transparent"
             : pointer.pressed ? ThemePalette.text_tint_9
             : pointer.containsMouse ? ThemePalette.text_tint_5 : "transparent"
        // Its enabled state reaches assistive technology (button_accessibility.hpp).
        // The keyboard's row of a popup whose keys are handled above the list.
        AccessibleTraits.current: root.highlighted
        Accessible.role: Accessible.ListItem
        Accessible.name: root.accessible_label
        Accessible.selectable: true
        Accessible.selected: root.selected
        Accessible.onPressAction: root.activate()
        tab_stop: root.tab_stop
        onActivated: root.activate()
    }
    Rectangle {
        objectName: "OptionRowFocusOutline"
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: ThemePalette.accent_tint_65
        visible: root.keyboard_focused || root.highlighted
    }
    LinePath {
        objectName: "OptionRowKeyMark"
        visible: root.show_key_mark
        x: 10
        y: root.glyph_y
        width: 18
        height: 18
        stroke_color: ThemePalette.text
        path: "M8 11 A4 4 0 0 0 8 19 A4 4 0 0 0 8 11 M10.8 12.2 L19 4 M16 7 L19 10 M14 9 L16 11"
    }
    Text {
        id: title_measure
        visible: false
        text: root.title
        font.pixelSize: 14
        font.weight: root.selected ? 500 : 400
        textFormat: Text.PlainText
    }
    Text {
        id: subtitle_measure
        visible: false
        text: root.subtitle
        font.pixelSize: 12
        textFormat: Text.PlainText
    }
    Text {
        objectName: "OptionRowTitle"
        x: root.title_x
        y: root.two_lines ? 8 : 9.5
        width: root.fill_width ? Math.max(0, root.width - root.title_x - 38) : title_measure.implicitWidth
        height: 21
        text: root.title
        color: !root.enabled || root.dimmed ? ThemePalette.text_muted : ThemePalette.text
        font.pixelSize: 14
        font.weight: root.selected ? 500 : 400
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        // The row's item carries its texts: its list holds only the rows, so that a screen
        // reader says where a row stands among them.
        Accessible.ignored: true
    }
    Text {
        objectName: "OptionRowSubtitle"
        visible: root.two_lines
        x: 10
        y: 29
        width: root.fill_width ? Math.max(0, root.width - 48) : subtitle_measure.implicitWidth
        height: 18
        text: root.subtitle
        color: ThemePalette.text_muted
        font.pixelSize: 12
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Accessible.ignored: true
    }
    LinePath {
        objectName: "OptionRowCheckMark"
        visible: root.selected
        x: root.width - 28
        y: root.glyph_y
        width: 18
        height: 18
        stroke_color: ThemePalette.accent
        path: "M5 12 L10 17 L19 7"
    }
    // A press leaves the keyboard focus where it is: a row belongs to a popup list, and the field
    // or list that opened it keeps the focus, as a combo box keeps it while its list is open.
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: root.enabled
        onClicked: root.activate()
    }
}
