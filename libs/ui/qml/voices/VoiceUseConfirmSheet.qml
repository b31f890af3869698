import QtQuick
import Zorvel.Ui

// The confirm-and-use sheet at the foot of the voice library page: the first use of a
// post-paid voice locks it and costs a slot fee. "确认并使用" hands the pending voice to the page
// as confirmed; both buttons clear the pending voice (which removes the sheet) and give focus
// back to the row that asked. It opens with the focus on "取消"; Tab and Shift+Tab stay on its
// two buttons until it is answered.
Rectangle {
    id: root

    required property Item library

    readonly property bool confirm_enabled: !library.voice_query_running && !library.voice_change_locked
    readonly property alias cancel_button: cancel_button
    readonly property alias confirm_button: confirm_button

    implicitHeight: 12 + notice.implicitHeight + 8 + voice_line.implicitHeight + 8 + 36 + 12
    radius: 8
    color: ThemePalette.warning_tint_16

    function cancel() {
        root.library.close_sheet()
    }

    function confirm() {
        if (!root.confirm_enabled)
            return
        const library = root.library
        library.use_voice(library.pending_voice_id, true)
        library.close_sheet()
    }

    Component.onCompleted: cancel_button.forceActiveFocus(Qt.OtherFocusReason)

    TabWrapGuard {
        id: opening_guard
        other: closing_guard
        opening: true
    }

    AppText {
        id: notice
        objectName: "VoiceUseConfirmNotice"
        x: 12
        y: 12
        width: Math.max(0, root.width - 24)
        height: implicitHeight
        text: Tr.pick("首次正式合成将固定这个后付费音色并收取槽位费用。确认后，开始翻译会使用该音色。",
                      "The first formal synthesis locks this postpaid voice and incurs a slot fee. After confirmation, starting translation will use this voice.")
        font_size: 12
        color: ThemePalette.warning_deep
        wrap: Text.WordWrap
    }
    Text {
        id: voice_line
        objectName: "VoiceUseConfirmName"
        x: 12
        y: notice.y + notice.height + 8
        width: Math.max(0, root.width - 24)
        text: root.library.pending_voice_name
        color: ThemePalette.text
        font.pixelSize: 14
        font.letterSpacing: 1
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    AppButton {
        id: cancel_button
        objectName: "VoiceUseConfirmCancel"
        x: root.width - 12 - 228
        y: voice_line.y + voice_line.height + 8
        width: 80
        height: 36
        variant: "secondary"
        text: Tr.pick("取消", "Cancel")
        onClicked: root.cancel()
    }
    AppButton {
        id: confirm_button
        objectName: "VoiceUseConfirmConfirm"
        x: root.width - 12 - 140
        y: cancel_button.y
        width: 140
        height: 36
        variant: "primary"
        enabled: root.confirm_enabled
        text: Tr.pick("确认并使用", "Confirm and use")
        onClicked: root.confirm()
    }
    TabWrapGuard {
        id: closing_guard
        other: opening_guard
        opening: false
    }
}
