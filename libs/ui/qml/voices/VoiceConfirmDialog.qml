import QtQuick
import Zorvel.Ui

// The voice confirm dialog over the main window: the chosen voice's text as title, the fee
// warning and "取消" / "确认并使用". Cancel and Escape close it; confirm sends the choice of the
// voice it asks about (`voice_confirm_name`) again, accepted, and the application closes the
// dialog once it has answered. Tab and Shift+Tab go round its two buttons (confirm only while it
// is enabled).
Item {
    id: root
    objectName: "VoiceConfirmDialog"

    // A dialog to assistive technology, named by its title (button_accessibility.hpp).
    AccessibleTraits.kind: AccessibleTraits.Dialog
    Accessible.role: Accessible.Dialog
    Accessible.name: MainWindow.voice_confirm_text

    readonly property real card_width: Math.min(width - 48, 520)
    readonly property bool confirm_enabled: !MainWindow.translating
    readonly property alias cancel_button: cancel_button
    readonly property alias confirm_button: confirm_button

    anchors.fill: parent

    function cancel() {
        MainWindow.voice_confirm_open = false
    }
    function confirm() {
        if (root.confirm_enabled)
            MainWindow.apply_voice_choice({ kind: true, id: MainWindow.voice_confirm_name, confirmed: true })
    }

    Component.onCompleted: cancel_button.forceActiveFocus(Qt.OtherFocusReason)

    Rectangle {
        objectName: "VoiceConfirmScrim"
        anchors.fill: parent
        color: ThemePalette.scrim
    }
    // Takes every press so that nothing behind the dialog receives it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: mouse => {
            if (!cancel_button.focused && !confirm_button.focused)
                keys.forceActiveFocus(Qt.MouseFocusReason)
        }
        onWheel: wheel => { wheel.accepted = true }
    }

    FocusScope {
        id: keys
        objectName: "VoiceConfirmKeys"
        anchors.fill: parent
        focus: true

        Keys.onPressed: event => {
            event.accepted = event.key === Qt.Key_Escape
            if (event.accepted)
                root.cancel()
        }
        TabWrapGuard {
            id: opening_guard
            other: closing_guard
            opening: true
        }

        Rectangle {
            id: card
            objectName: "VoiceConfirmCard"
            width: root.card_width
            height: 24 + title.implicitHeight + 16 + sentence.implicitHeight + 16 + 36 + 24
            x: (root.width - width) / 2
            y: (root.height - height) / 2
            radius: ThemePalette.radius_large
            color: ThemePalette.surface
            border.width: 1
            border.color: ThemePalette.border

            Text {
                id: title
                objectName: "VoiceConfirmTitle"
                x: 24
                y: 24
                text: MainWindow.voice_confirm_text
                color: ThemePalette.text
                font.pixelSize: 20
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AppText {
                id: sentence
                objectName: "VoiceConfirmSentence"
                x: 24
                y: title.y + title.implicitHeight + 16
                width: card.width - 48
                height: implicitHeight
                font_size: 14
                color: ThemePalette.warning_deep
                wrap: Text.WordWrap
                text: Tr.pick("首次正式合成将固定这个后付费音色并收取槽位费用。确认后，开始翻译会使用该音色。",
                              "The first formal synthesis locks this postpaid voice and incurs a slot fee. After confirmation, starting translation will use this voice.")
            }
            AppButton {
                id: cancel_button
                objectName: "VoiceConfirmCancel"
                x: card.width - 24 - 228
                y: sentence.y + sentence.height + 16
                width: 80
                height: 36
                variant: "secondary"
                text: Tr.pick("取消", "Cancel")
                onClicked: root.cancel()
            }
            AppButton {
                id: confirm_button
                objectName: "VoiceConfirmConfirm"
                x: card.width - 24 - 140
                y: cancel_button.y
                width: 140
                height: 36
                variant: "primary"
                enabled: root.confirm_enabled
                text: Tr.pick("确认并使用", "Confirm and use")
                onClicked: root.confirm()
            }
        }

        TabWrapGuard {
            id: closing_guard
            other: opening_guard
            opening: false
        }
    }
}
