import QtQuick
import Zorvel.Ui

// The sidebar's one-line status of the virtual audio devices: a dot and a muted text. A click
// opens the settings window on its audio-devices tab. It takes no keyboard focus and offers no
// accessible action (its text is announced as text).
Item {
    id: chip

    objectName: "AudioRouteChip"
    width: 232
    height: 36

    // While the system sound server is gone no device is usable: the line says why.
    readonly property bool missing: MainWindow.virtual_devices_missing || (MainWindow.startup_done && Root.page.sound_server_down)
    readonly property string text: {
        if (MainWindow.startup_done && Root.page.sound_server_down)
            return Root.page.sound_server_down_text
        if (!MainWindow.startup_done)
            return missing ? Tr.pick("虚拟声卡未安装", "Virtual devices missing")
                           : Tr.pick("虚拟声卡已就绪", "Virtual devices ready")
        if (MainWindow.is_windows)
            return missing ? Tr.pick("Windows 音频路由未配置", "Windows audio routes not configured")
                           : Tr.pick("Windows 音频路由已就绪", "Windows audio routes ready")
        return missing ? Tr.pick("音频路由未配置", "Audio routes not configured")
                       : Tr.pick("音频路由已就绪", "Audio routes ready")
    }

    Rectangle {
        objectName: "AudioRouteDot"
        x: 10
        y: 14.5
        width: 7
        height: 7
        radius: 4
        color: chip.missing ? ThemePalette.warning : ThemePalette.success
    }
    AppText {
        objectName: "AudioRouteText"
        x: 25
        width: 207
        height: 36
        text: chip.text
        font_size: 12
        color: ThemePalette.text_muted
        vertical_alignment: Text.AlignVCenter
        overflow: Text.ElideRight
    }
    MouseArea {
        objectName: "AudioRouteArea"
        anchors.fill: parent
        onClicked: {
            MainWindow.settings_tab = 1
            MainWindow.settings_open = true
        }
    }
}
