import QtQuick
import Zorvel.Ui

// The legend of the start/stop key chord: two key caps ("Ctrl" "Enter", or "⌘" and a return
// glyph before start-up has finished) and "开始 / 停止". It only draws; the main window's
// shortcut does the work.
Row {
    id: root
    objectName: "StartStopKeyHint"

    spacing: 4
    height: 18.5

    Rectangle {
        objectName: "StartStopKeyHintFirstCap"
        width: first_text.implicitWidth + 14
        height: 18.5
        radius: 6
        color: ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border

        Text {
            id: first_text
            x: (parent.width - implicitWidth) / 2
            y: (parent.height - implicitHeight) / 2
            text: MainWindow.startup_done ? "Ctrl" : "\u2318"
            font.family: "monospace"
            font.pixelSize: 11
            color: ThemePalette.text_muted
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Rectangle {
        objectName: "StartStopKeyHintSecondCap"
        width: MainWindow.startup_done ? enter_text.implicitWidth + 14 : 24
        height: 18.5
        radius: 6
        color: ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border

        Text {
            id: enter_text
            visible: MainWindow.startup_done
            x: (parent.width - implicitWidth) / 2
            y: (parent.height - implicitHeight) / 2
            text: "Enter"
            font.family: "monospace"
            font.pixelSize: 11
            color: ThemePalette.text_muted
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Loader {
            active: !MainWindow.startup_done
            x: (parent.width - 12) / 2
            y: 3.25
            width: 12
            height: 12
            sourceComponent: Component {
                GlyphIcon {
                    objectName: "StartStopShortcutHint"
                    name: "return"
                    color: ThemePalette.text_muted
                }
            }
        }
    }
    Text {
        objectName: "StartStopKeyHintLabel"
        height: 18.5
        text: Tr.pick("开始 / 停止", "Start / Stop")
        font.pixelSize: 12
        verticalAlignment: Text.AlignVCenter
        color: ThemePalette.text_muted
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
