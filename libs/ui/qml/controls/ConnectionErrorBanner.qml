import QtQuick
import Zorvel.Ui

// The red-tinted card telling that the translation service could not be reached, with a retry
// and a check-service-and-key action (the host may name another check, as for the system sound
// server). The host gives the width; the height follows the wrapped texts. A screen reader says
// its title and message as it appears. The host may give the title itself (`heading`), where
// what failed is there again.
Item {
    id: root

    property string service_name: ""
    property string heading: ""
    property string message: ""
    property string check_text: Tr.pick("检查服务与密钥", "Check service and key")

    signal retry()
    signal check_service()

    readonly property real content_width: width - 64

    // About the session that failed: the start button renamed with it is no message beside it.
    // Not said once the banner is taken down (the session's state moved on in the same turn).
    Announced {
        text: title.text + Tr.pick("。", ". ") + sentence.text
        shown: root.visible
        about: "session"
    }

    implicitHeight: column.implicitHeight + 30
    height: implicitHeight

    Rectangle {
        objectName: "ConnectionErrorBannerFrame"
        anchors.fill: parent
        radius: 12
        color: ThemePalette.danger_tint_10
        border.width: 1
        border.color: ThemePalette.danger_tint_30
    }
    LinePath {
        objectName: "ConnectionErrorBannerIcon"
        x: 17
        y: 16
        width: 18
        height: 18
        stroke_color: ThemePalette.danger
        path: "M21 12 A9 9 0 0 1 12 21 A9 9 0 0 1 3 12 A9 9 0 0 1 12 3 A9 9 0 0 1 21 12 M12 8 L12 13 M12 16.5 L12 16.51"
    }
    Item {
        id: column
        x: 47
        y: 15
        width: root.content_width
        implicitHeight: title.height + 2 + sentence.height + 10 + 30
        height: implicitHeight
        AppText {
            id: title
            objectName: "ConnectionErrorBannerTitle"
            width: parent.width
            height: implicitHeight
            text: root.heading.length > 0 ? root.heading
                                          : Tr.pick("无法连接到 {}", "Couldn't connect to {}", root.service_name)
            font_size: 14
            font_weight: 600
            line_height: 21
            color: ThemePalette.text
            wrap: Text.WordWrap
        }
        AppText {
            id: sentence
            objectName: "ConnectionErrorBannerMessage"
            y: title.height + 2
            width: parent.width
            height: implicitHeight
            text: root.message.length > 0
                  ? root.message
                  : Tr.pick("网络中断或服务暂时不可用，翻译已停止，已出现的字幕会保留。",
                            "The network dropped or the service is unavailable. Translation stopped; captions so far are kept.")
            font_size: 12
            line_height: 18
            color: ThemePalette.text_muted
            wrap: Text.WordWrap
        }
        Item {
            y: sentence.y + sentence.height + 10
            width: parent.width
            height: 30
            AppButton {
                id: retry_button
                objectName: "ErrorBannerRetryButton"
                width: label_width + 50
                height: 30
                text: Tr.pick("重试", "Retry")
                variant: "secondary"
                icon: "refresh"
                onClicked: root.retry()
            }
            AppButton {
                objectName: "ErrorBannerCheckButton"
                x: retry_button.width + 8
                width: label_width + 26
                height: 30
                text: root.check_text
                variant: "ghost"
                onClicked: root.check_service()
            }
        }
    }
}
