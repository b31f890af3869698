import QtQuick
import Zorvel.Ui

// The grey one-line note shown while a two-way translation runs: the service cannot change now.
Item {
    objectName: "ServiceSwitchLockedNote"
    height: 22
    implicitWidth: note.implicitWidth

    Text {
        id: note
        width: parent.width
        height: 22
        text: Tr.pick("翻译进行中不能切换服务", "Stop translating before changing service")
        color: ThemePalette.text_muted
        font.pixelSize: 12
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
