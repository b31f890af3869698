import QtQuick
import Zorvel.Ui

// One saved voice of the voice library list, 72 px high: its name, the detail line (or the
// amber warning for a voice that does not fit the current service settings) and the 112-px
// button "使用此音色" ("使用中" for the voice in use). The button, or Space or Return on the
// focused row, raises `use_requested`; the page decides what happens. The row takes focus when
// the page moves focus to its index, also right after the list has been rebuilt.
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
    property bool list_focused: false
    property int focused_row: 0
    property int row_focus_serial: 0

    readonly property bool button_enabled: actions_allowed && usable && !in_use
    readonly property bool row_focused: row_scope.activeFocus
    readonly property bool any_focus: row_scope.activeFocus || button.focused

    signal use_requested()
    signal got_focus()

    width: row_width
    height: 72

    function take_focus_if_meant() {
        if (root.list_focused && root.focused_row === root.index)
            row_scope.forceActiveFocus(Qt.OtherFocusReason)
    }

    onAny_focusChanged: if (any_focus) root.got_focus()
    onRow_focus_serialChanged: take_focus_if_meant()
    Component.onCompleted: {
        if (root.row_focus_serial > 0)
            take_focus_if_meant()
    }

    Rectangle {
        objectName: "VoiceRowDivider"
        y: 71
        width: root.width
        height: 1
        color: ThemePalette.border
    }

    Item {
        id: row_scope
        objectName: "VoiceRowFocus"
        width: root.width
        height: 72
        activeFocusOnTab: false

        Keys.onPressed: event => {
            if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) {
                event.accepted = false
                return
            }
            event.accepted = true
            if (!event.isAutoRepeat && root.button_enabled)
                root.use_requested()
        }

        Rectangle {
            objectName: "VoiceRowFocusOutline"
            x: 1
            y: 2
            width: Math.max(0, root.width - 18)
            height: 68
            radius: 8
            color: "transparent"
            border.width: root.row_focused ? 2 : 0
            border.color: ThemePalette.accent_tint_30
        }

        Column {
            x: 0
            y: 12
            width: Math.max(0, root.width - 140)
            height: 48
            spacing: 4

            Text {
                objectName: "VoiceRowTitle"
                width: parent.width
                text: root.name
                color: ThemePalette.text
                font.pixelSize: 14
                font.weight: 500
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "VoiceRowDetail"
                width: parent.width
                text: root.usable ? root.detail : Tr.pick("与当前服务配置不兼容", "Incompatible with the current service settings")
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
                row_scope.forceActiveFocus(Qt.MouseFocusReason)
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
            enabled: root.button_enabled
            text: root.in_use ? Tr.pick("使用中", "In use") : Tr.pick("使用此音色", "Use this voice")
            onClicked: root.use_requested()
        }
    }
}
