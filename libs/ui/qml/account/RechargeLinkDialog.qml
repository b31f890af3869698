import QtQuick
import Zorvel.Ui

// Shown in the account page's column while the system browser could not open an address: the
// sentence, the address in a read-only field, and "copy link" / "open again" (the latter inert
// while a sign-in, binding or SMS request runs). Sentence height + 96 px high.
Item {
    id: panel

    property string link: ""
    property bool busy: false

    signal copy_requested(string text)
    signal retry_requested()

    readonly property real sentence_height: sentence.implicitHeight

    // A long address shows from its beginning.
    function show_link_start() {
        link_field.text_area.cursorPosition = 0
    }
    onLinkChanged: Qt.callLater(show_link_start)
    Component.onCompleted: show_link_start()

    height: sentence_height + 96
    implicitHeight: height

    AppText {
        id: sentence
        objectName: "RechargeLinkSentence"
        y: 16
        width: panel.width
        height: implicitHeight
        text: Tr.pick("无法打开系统浏览器。可复制以下充值链接并在浏览器中打开：",
                      "The system browser could not be opened. Copy this recharge link and open it in a browser:")
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    InputField {
        id: link_field
        objectName: "RechargeLinkField"
        y: 22 + panel.sentence_height
        width: Math.max(panel.width, 160)
        height: 38
        text: panel.link
        read_only: true
        accessible_label: Tr.pick("充值链接", "Recharge link")
    }
    AppButton {
        objectName: "RechargeLinkCopyButton"
        y: 66 + panel.sentence_height
        width: 96
        height: 30
        variant: "secondary"
        text: Tr.pick("复制链接", "Copy link")
        onClicked: panel.copy_requested(panel.link)
    }
    AppButton {
        objectName: "RechargeLinkRetryButton"
        x: 104
        y: 66 + panel.sentence_height
        width: 96
        height: 30
        variant: "primary"
        enabled: !panel.busy
        text: Tr.pick("重试打开", "Open again")
        onClicked: panel.retry_requested()
    }
}
