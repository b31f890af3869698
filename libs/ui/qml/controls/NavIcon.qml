import QtQuick
import Zorvel.Ui

// An entry of a navigation list: optional 18-px icon, one-line label, a tint while selected or
// hovered and an inner outline while it holds keyboard focus (reached by Tab only) or is the
// `highlighted` entry of a list whose keys are elsewhere (then the current one to a screen reader).
FocusScope {
    id: root

    property string name: ""
    property string text: ""
    // The entry's name for assistive technology: its label, unless the host says more.
    property string accessible_label: text
    property bool active: false
    // A page tab (of a tab bar) to assistive technology, the active one selected; else a button.
    property bool page_tab: false
    property bool highlighted: false
    // What its label and selected state show that the window also says by itself
    // (AccessibleTraits.told_by).
    property string told_by: ""
    readonly property bool focused: background.keys.activeFocus
    readonly property bool hovered: pointer.containsMouse

    signal clicked()

    readonly property var drawings: ({
        "wave": "M4 10 L4 14 M8 7 L8 17 M12 4 L12 20 M16 8 L16 16 M20 10 L20 14",
        "clock": "M12 3 A9 9 0 0 1 12 21 A9 9 0 0 1 12 3 M12 7 L12 12 L15 14",
        "settings": "M4 6 L14 6 M18 6 L20 6 M4 12 L8 12 M12 12 L20 12 M4 18 L16 18 M16 4 A2 2 0 0 0 16 8 A2 2 0 0 0 16 4 M10 10 A2 2 0 0 0 10 14 A2 2 0 0 0 10 10 M18 16 A2 2 0 0 0 18 20 A2 2 0 0 0 18 16",
        "globe": "M12 3 A9 9 0 0 1 12 21 A9 9 0 0 1 12 3 M3 12 L21 12 M12 3 A14 14 0 0 1 12 21 M12 3 A14 14 0 0 0 12 21",
        "headphones": "M3 18 L3 12 A9 9 0 0 1 21 12 L21 18 M21 19 A2 2 0 0 1 19 21 L18 21 L18 15 L21 15 Z M3 19 A2 2 0 0 0 5 21 L6 21 L6 15 L3 15 Z",
        "monitor": "M5 4 L19 4 A2 2 0 0 1 21 6 L21 14 A2 2 0 0 1 19 16 L5 16 A2 2 0 0 1 3 14 L3 6 A2 2 0 0 1 5 4 Z M8 20 L16 20 M12 16 L12 20",
        "user": "M12 3 A4 4 0 0 0 12 11 A4 4 0 0 0 12 3 M4 21 L4 19 A8 8 0 0 1 20 19 L20 21",
        "receipt": "M5 3 L19 3 L19 21 L16 19 L13 21 L10 19 L7 21 L5 19 Z M8 8 L16 8 M8 12 L16 12 M8 16 L13 16"
    })

    implicitHeight: 36

    function activate() {
        if (root.enabled)
            root.clicked()
    }

    ControlBody {
        id: background
        objectName: "NavIconBackground"
        anchors.fill: parent
        radius: 8
        color: root.active ? ThemePalette.text_tint_9
                           : (root.hovered ? ThemePalette.text_tint_5 : "transparent")
        // Its enabled state reaches assistive technology (button_accessibility.hpp).
        Accessible.role: root.page_tab ? Accessible.PageTab : Accessible.Button
        Accessible.name: root.accessible_label
        Accessible.checkable: root.page_tab
        Accessible.checked: root.page_tab && root.active
        Accessible.selectable: root.page_tab
        Accessible.selected: root.page_tab && root.active
        // A screen reader says the selected state of no page tab, and a button has none: the
        // selected tab, the side bar's current page and its shown record say so themselves, read
        // as the focus comes and said as it changes under the focus (button_accessibility.hpp).
        Accessible.description: root.active ? Tr.pick("已选择", "Selected") : ""
        Accessible.onPressAction: root.activate()
        AccessibleTraits.current: root.highlighted
        AccessibleTraits.told_by: root.told_by
        onActivated: root.activate()
    }
    Rectangle {
        objectName: "NavIconFocusOutline"
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: ThemePalette.accent_tint_65
        visible: background.keys.shows_focus || root.highlighted
    }
    LinePath {
        objectName: "NavIconIcon"
        x: 10
        y: (root.height - 18) / 2
        width: 18
        height: 18
        path: root.drawings.hasOwnProperty(root.name) ? root.drawings[root.name] : ""
        stroke_color: ThemePalette.text
    }
    Text {
        id: label
        objectName: "NavIconLabel"
        x: root.name.length > 0 ? 38 : 10
        y: 0
        width: Math.max(0, root.name.length > 0 ? root.width - 48 : root.width - 20)
        height: root.height
        text: root.text
        color: ThemePalette.text
        font.pixelSize: 14
        font.weight: root.active ? 500 : 400
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
        // The entry's own element beside it carries the same name: assistive technology reaches
        // that one alone (a dialog would otherwise read the label out as a text of its own).
        Accessible.ignored: true
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: root.enabled
        onPressed: background.keys.take_press_focus()
        onClicked: root.activate()
    }
}
