import QtQuick
import Zorvel.Ui

// The push button of every screen. `variant`: "primary", "secondary", "danger", "danger-ghost",
// "dark", "link" or "ghost" (any other value looks and acts like "ghost"). With an `icon` the
// button shows an IconButton row (glyph and label), with a `mark` ("swap", "sun", "moon") a
// drawing of its own, otherwise its plain label. The chevron and the trailing arrow show only
// where the host asks for them. Activation: a click, Space or Return while focused (once per
// key press) and the accessibility default action, each only while enabled, not `busy` and not
// `unavailable`.
FocusScope {
    id: root

    property string text: ""
    property string accessible_label: text
    // What assistive technology reads after the label, and a toggle's state.
    property string accessible_description: ""
    property bool accessible_checkable: false
    property bool accessible_checked: false
    property string variant: "ghost"
    property string icon: ""
    property string mark: ""
    property real radius: ThemePalette.radius_small
    property real label_font_size: height <= 26 ? 12 : (height <= 30 ? 13 : 14)
    property int label_font_weight: 500
    property bool show_chevron: false
    property bool show_arrow: false
    // The plain label's placement: centred by default; a host may align it left with an inset
    // from the left edge (the label then ends where the chevron begins, when one shows).
    property int label_alignment: Text.AlignHCenter
    property real label_inset: 0
    // Disabled buttons are drawn at 45 % unless the host keeps them opaque.
    property bool dim_when_disabled: true
    // The button's own action runs (a sign-in being checked, a recording being started): it looks
    // and reads disabled, takes no activation and Tab passes over it, but it keeps the keyboard
    // focus it holds, so the focus is where it was when the action ends.
    property bool busy: false
    // The button cannot act for now (what it acts on is gone): as while busy, it looks and reads
    // disabled, takes no activation and Tab passes over it, but it keeps the keyboard focus it
    // holds, so the focus is on it once it can act again.
    property bool unavailable: false
    // Tab reaches the button (while it is enabled and not busy).
    property bool tab_stop: true
    // What its label shows that the window also says by itself (AccessibleTraits.told_by).
    property string told_by: ""
    // With `intercept_tab` the focused button takes Tab and Shift+Tab and reports them through
    // `tab_pressed(backward)`, so the host decides where focus goes.
    property bool intercept_tab: false

    readonly property bool focused: body.keys.activeFocus
    readonly property bool available: enabled && !busy && !unavailable
    readonly property bool hovered: available && pointer.containsMouse
    readonly property bool pressed: available && pointer.pressed
    // The label's natural one-line width in the label font.
    readonly property real label_width: label_measure.implicitWidth

    signal clicked()
    signal tab_pressed(bool backward)

    // Colours of the variant: [background, hover, pressed, foreground]; unknown = "ghost". The
    // looks without a pressed colour of their own ("secondary", "danger", "dark", "link") show
    // their hover colour only while the pointer is over them, pressed or not.
    readonly property var colours: {
        switch (variant) {
        case "primary":
            return [ThemePalette.accent, ThemePalette.accent_active, ThemePalette.accent_deep, ThemePalette.on_accent]
        case "secondary":
            return [ThemePalette.surface, ThemePalette.surface_muted, ThemePalette.surface_muted, ThemePalette.text]
        case "danger":
            // The light text on the red is the page background pair (#FAFAFA / #1F1F1F).
            return [ThemePalette.danger, ThemePalette.danger_deep, ThemePalette.danger_deep, ThemePalette.background]
        case "dark":
            return [ThemePalette.text, ThemePalette.text_strong, ThemePalette.text_strong, ThemePalette.background]
        case "link":
            return ["transparent", ThemePalette.accent_tint_10, ThemePalette.accent_tint_10, ThemePalette.accent]
        case "danger-ghost":
            return ["transparent", ThemePalette.text_tint_5, ThemePalette.text_tint_9, ThemePalette.danger]
        default:
            return ["transparent", ThemePalette.text_tint_5, ThemePalette.text_tint_9, ThemePalette.text]
        }
    }
    readonly property bool own_pressed_colour: variant !== "secondary" && variant !== "danger" && variant !== "dark"
                                               && variant !== "link"
    readonly property color background: !available ? colours[0]
                                                  : (pressed && own_pressed_colour ? colours[2]
                                                                                   : (hovered ? colours[1] : colours[0]))
    readonly property color foreground: colours[3]
    readonly property color border_color: ThemePalette.border
    readonly property real border_width: variant === "secondary" ? 1 : 0

    implicitWidth: label_width + 24
    implicitHeight: 30
    opacity: available || !dim_when_disabled ? 1 : 0.45

    function activate() {
        if (root.available)
            root.clicked()
    }

    SoftShadow {
        objectName: "AppButtonShadow"
        anchors.fill: parent
        radius: root.radius
        color: root.variant === "primary" ? ThemePalette.shadow : "transparent"
    }

    ControlBody {
        id: body
        objectName: "AppButtonBody"
        anchors.fill: parent
        radius: root.radius
        color: root.background
        border.width: root.border_width
        border.color: root.border_color
        // Its enabled and busy states reach assistive technology (button_accessibility.hpp).
        AccessibleTraits.busy: root.busy
        AccessibleTraits.unavailable: root.unavailable
        AccessibleTraits.told_by: root.told_by
        Accessible.role: Accessible.Button
        Accessible.name: root.accessible_label
        Accessible.description: root.accessible_description
        Accessible.checkable: root.accessible_checkable
        Accessible.checked: root.accessible_checked
        Accessible.onPressAction: root.activate()
        intercept_tab: root.intercept_tab
        // (A busy or unavailable button that holds the focus stays a Tab stop: the toolkit refuses
        // to take the focused item out of the chain.)
        tab_stop: root.tab_stop && ((!root.busy && !root.unavailable) || body.keys.activeFocus)
        onActivated: root.activate()
        onTab_pressed: backward => root.tab_pressed(backward)

        Rectangle {
            objectName: "AppButtonFocusRing"
            x: -3
            y: -3
            width: parent.width + 6
            height: parent.height + 6
            radius: 12
            color: "transparent"
            border.width: 3
            // Dimmed with the button that cannot act yet keeps the focus, it is drawn in the full
            // accent, so that it shows as plainly as the tint does on a button that can act.
            border.color: root.available || !root.dim_when_disabled ? ThemePalette.accent_tint_30 : ThemePalette.accent
            visible: body.keys.shows_focus
        }

        Text {
            id: label_measure
            visible: false
            text: root.text
            font.pixelSize: root.label_font_size
            font.weight: root.label_font_weight
            textFormat: Text.PlainText
        }

        Text {
            objectName: "AppButtonLabel"
            visible: root.icon.length === 0 && root.mark.length === 0
            x: root.label_inset
            width: Math.max(0, parent.width - root.label_inset - (root.show_chevron && root.label_inset > 0 ? 28 : 0))
            height: parent.height
            text: root.text
            color: root.foreground
            font.pixelSize: root.label_font_size
            font.weight: root.label_font_weight
            elide: root.label_inset > 0 ? Text.ElideRight : Text.ElideNone
            horizontalAlignment: root.label_alignment
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
            Accessible.ignored: !visible
        }

        Loader {
            active: root.icon.length > 0
            width: parent.width
            height: parent.height
            sourceComponent: Component { IconButton {} }
            onLoaded: {
                const row = item
                row.icon = Qt.binding(() => root.icon)
                row.text = Qt.binding(() => root.text)
                row.color = Qt.binding(() => root.foreground)
                row.text_size = Qt.binding(() => root.label_font_size)
                row.text_weight = Qt.binding(() => root.label_font_weight)
            }
        }

        ChevronIcon {
            objectName: "AppButtonChevron"
            visible: root.show_chevron
            x: parent.width - 23
            y: Math.round((parent.height - 6) / 2)
            width: 10
            height: 6
        }

        LinePath {
            objectName: "AppButtonArrow"
            visible: root.show_arrow
            x: parent.width - 34
            y: (parent.height - 18) / 2
            width: 18
            height: 18
            stroke_width: 1.5
            stroke_color: root.foreground
            path: "M5 12 L19 12 M13 6 L19 12 L13 18"
        }

        LinePath {
            objectName: "AppButtonMark"
            readonly property real box: root.mark === "swap" ? 16 : 18
            visible: path.length > 0
            x: (parent.width - box) / 2
            y: (parent.height - box) / 2
            width: box
            height: box
            stroke_color: ThemePalette.text
            path: root.mark === "swap" ? "M4 8 L19 8 M15 4 L19 8 L15 12 M20 16 L5 16 M9 12 L5 16 L9 20"
                : root.mark === "sun" ? "M12 8 A4 4 0 0 0 12 16 A4 4 0 0 0 12 8 M12 2 L12 4 M12 20 L12 22 M4.9 4.9 L6.3 6.3 M17.7 17.7 L19.1 19.1 M2 12 L4 12 M20 12 L22 12 M4.9 19.1 L6.3 17.7 M17.7 6.3 L19.1 4.9"
                : root.mark === "moon" ? "M20 14.5 A8 8 0 0 1 9.5002 3.9995 A8 8 0 1 0 19.9998 14.5005 Z"
                : ""
        }

        MouseArea {
            id: pointer
            anchors.fill: parent
            hoverEnabled: root.available
            onPressed: body.keys.take_press_focus()
            onClicked: root.activate()
        }
    }
}
