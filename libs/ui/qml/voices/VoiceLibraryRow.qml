import QtQuick
import Zorvel.Ui

// One saved voice of the voice library list, 72 px high: its name, the detail line (or the
// amber warning for a voice that does not fit the current service settings) and the 112-px
// button "使用此音色" ("使用中" for the voice in use). The row is one Tab stop, a list item named
// by the voice to assistive technology; the button, or Space or Return on the focused row,
// raises `use_requested`; the page decides what happens. Tab passes over the button (the row's
// keys do what it does).
Item {
    id: root

    required property int index
    required property string detail
    required property string entry_id
    required property string name
    required property bool needs_fee_confirmation
    required property bool usable
    required property bool in_use

    // Set by the page.
    property real row_width: 50
    property bool actions_allowed: true

    readonly property bool button_enabled: actions_allowed && usable && !in_use
    readonly property string detail_shown: usable ? detail
                                                  : Tr.pick("与当前服务配置不兼容", "Incompatible with the current service settings")
    readonly property bool row_focused: row_body.keys.activeFocus
    readonly property bool any_focus: row_body.keys.activeFocus || button.focused

    signal use_requested()

    width: row_width
    height: 72

    function take_focus() {
        row_body.keys.forceActiveFocus(Qt.TabFocusReason)
    }

    Rectangle {
        objectName: "VoiceRowDivider"
        y: 71
        width: root.width
        height: 1
        color: ThemePalette.border
    }

    ControlBody {
        id: row_body
        objectName: "VoiceRowFocus"
        width: root.width
        height: 72
        Accessible.role: Accessible.ListItem
        // The voice in use says so in its name, as its button does on screen.
        Accessible.name: root.in_use ? root.name + " · " + button.text : root.name
        Accessible.description: root.detail_shown
        // Its state follows the library's, which the window says ("已保存音色选择").
        AccessibleTraits.told_by: "voice library"
        Accessible.onPressAction: if (root.button_enabled) root.use_requested()
        onActivated: if (root.button_enabled) root.use_requested()

        Rectangle {
            objectName: "VoiceRowFocusOutline"
            x: 1
            y: 2
            width: Math.max(0, root.width - 18)
            height: 68
            radius: 8
            color: "transparent"
            border.width: row_body.keys.shows_focus ? 2 : 0
            border.color: ThemePalette.accent_tint_30
        }

        Column {
            x: 0
            y: 12
            width: Math.max(0, root.width - 140)
            height: 48
            spacing: 4

            // (The row's name is its title; its detail line stays readable on its own.)
            Text {
                objectName: "VoiceRowTitle"
                width: parent.width
                text: root.name
                color: ThemePalette.text
                font.pixelSize: 14
                font.weight: 500
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.ignored: true
            }
            Text {
                objectName: "VoiceRowDetail"
                width: parent.width
                text: root.detail_shown
                color: root.usable ? ThemePalette.text_muted : ThemePalette.warning_deep
                font.pixelSize: 12
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // A press anywhere on the row focuses it; the press still reaches the button.
        MouseArea {
            anchors.fill: parent
            z: 1
            onPressed: mouse => {
                row_body.keys.take_press_focus()
                mouse.accepted = false
            }
        }

        AppButton {
            id: button
            objectName: "VoiceRowButton"
            x: root.width - 128
            y: 12
            width: 112
            height: 36
            variant: "secondary"
            tab_stop: false
            enabled: root.button_enabled
            text: root.in_use ? Tr.pick("使用中", "In use") : Tr.pick("使用此音色", "Use this voice")
            onClicked: root.use_requested()
        }
    }
}
