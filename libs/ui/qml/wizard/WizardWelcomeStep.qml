import QtQuick
import Zorvel.Ui

// The welcome step's list of the four setup steps that follow.
Rectangle {
    id: block
    objectName: "WizardIntroBlock"

    readonly property var names: [Tr.pick("系统权限", "Permissions"),
                                  MainWindow.is_windows ? Tr.pick("虚拟线缆", "Virtual cables")
                                                        : Tr.pick("虚拟声卡", "Virtual devices"),
                                  Tr.pick("翻译服务", "Translation service"),
                                  Tr.pick("会议软件设置", "Meeting app setup")]

    implicitHeight: 2 + 52 * names.length
    radius: 12
    color: ThemePalette.surface
    border.width: 1
    border.color: ThemePalette.border

    Column {
        x: 1
        y: 1
        width: block.width - 2
        Repeater {
            model: block.names
            Item {
                id: row
                required property int index
                required property string modelData
                objectName: "WizardIntroRow" + index
                width: parent.width
                height: 52
                Rectangle {
                    visible: row.index < 3
                    y: 51
                    width: row.width
                    height: 1
                    color: ThemePalette.border
                }
                Rectangle {
                    x: 16
                    y: 15
                    width: 22
                    height: 22
                    radius: 11
                    color: ThemePalette.surface
                    border.width: 1
                    border.color: ThemePalette.border
                    Text {
                        text: String(row.index + 1)
                        font.pixelSize: 11
                        color: ThemePalette.text_muted
                        x: (22 - implicitWidth) / 2
                        y: (22 - implicitHeight) / 2
                    }
                }
                AppText {
                    objectName: "WizardIntroName"
                    x: 50
                    width: Math.max(row.width - 66, 0)
                    height: 52
                    text: row.modelData
                    font_size: 14
                    color: ThemePalette.text
                    vertical_alignment: Text.AlignVCenter
                }
            }
        }
    }
}
