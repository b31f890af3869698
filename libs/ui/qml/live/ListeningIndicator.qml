import QtQuick
import Zorvel.Ui

// What the main area shows from the start of a session to its first caption: a busy indicator
// and "Connecting to <service>" while connecting, else a waveform and "Listening", with a hint
// line below. A column from y 116 down, 8 px between rows and 32 px on each side; the host gives
// it a width of at most 696 px, centred in the main area.
Item {
    id: indicator

    objectName: "ListeningIndicator"

    readonly property bool connecting: Root.page.connecting
    readonly property real inner_width: Math.max(0, width - 64)

    Item {
        id: icon_slot
        objectName: "ListeningIconSlot"
        x: 32
        y: 116
        width: indicator.inner_width
        height: indicator.connecting ? 18 : 32

        Loader {
            active: indicator.connecting
            x: (icon_slot.width - 18) / 2
            width: 18
            height: 18
            sourceComponent: Component {
                BusyIndicator { objectName: "ListeningBusyIndicator" }
            }
        }
        Loader {
            active: !indicator.connecting
            x: (icon_slot.width - 28) / 2
            y: 2
            width: 28
            height: 28
            sourceComponent: Component {
                LinePath {
                    objectName: "ListeningWaveIcon"
                    path: "M4 10 L4 14 M8 7 L8 17 M12 4 L12 20 M16 8 L16 16 M20 10 L20 14"
                    stroke_color: ThemePalette.text_muted
                }
            }
        }
    }

    AppText {
        id: title
        objectName: "ListeningTitle"
        x: 32
        y: icon_slot.y + icon_slot.height + 8
        width: indicator.inner_width
        height: implicitHeight
        clip: true
        text: indicator.connecting
              ? (MainWindow.english_ui ? "Connecting to " : "正在连接 ") + Root.page.service_name
              : Tr.pick("正在聆听", "Listening")
        font_size: 16
        font_weight: 600
        line_height: 19.2
        horizontal_alignment: Text.AlignHCenter
        color: ThemePalette.text
    }

    Item {
        id: hint_slot
        x: 32
        y: title.y + title.height + 8
        width: indicator.inner_width
        height: hint.implicitHeight

        AppText {
            id: hint
            objectName: "ListeningHint"
            width: Math.min(hint_slot.width, 360)
            x: (hint_slot.width - width) / 2
            height: implicitHeight
            text: indicator.connecting
                  ? Tr.pick("通常一两秒就好，连上后就开始聆听。",
                            "Usually takes a second or two; listening starts once connected.")
                  : MainWindow.current_page === 2
                    ? Tr.pick("现场有人开口后，原文和译文会按发言顺序出现在这里。",
                              "When someone speaks, source captions and translations appear in speaking order.")
                    : Tr.pick("有人开口后，字幕会按发言顺序出现在这里。",
                              "Captions appear here in speaking order once someone talks.")
            font_size: 14
            line_height: 21
            horizontal_alignment: Text.AlignHCenter
            wrap: Text.WordWrap
            color: ThemePalette.text_muted
        }
    }
}
