import QtQuick
import Zorvel.Ui

// Asks before the program's two virtual audio devices are made: Later only closes, the second
// button closes and hands the request to the application (install_virtual_devices). On Linux
// the devices are created in the user's own sound server; the texts say so. It opens with the
// keyboard focus on Later, the safe answer.
Item {
    id: dialog
    objectName: "InstallDevicesDialog"

    // A dialog to assistive technology, named by its title (button_accessibility.hpp).
    AccessibleTraits.kind: AccessibleTraits.Dialog
    Accessible.role: Accessible.Dialog
    Accessible.name: dialog.windows ? Tr.pick("安装 Zorvel 虚拟声卡", "Install Zorvel virtual devices")
                                        : Tr.pick("创建 Zorvel 虚拟声卡", "Create Zorvel virtual devices")

    readonly property bool windows: MainWindow.is_windows
    // Where the keyboard focus goes when the dialog opens (Main.qml).
    readonly property Item first_focus: later_button

    function install() {
        Root.install_dialog_open = false
        MainWindow.install_virtual_devices()
    }

    // The dimmed window takes no pointer input.
    Rectangle {
        objectName: "InstallDevicesBackdrop"
        anchors.fill: parent
        color: ThemePalette.scrim
    }

    Rectangle {
        id: card
        objectName: "InstallDevicesCard"
        x: (dialog.width - 470) / 2
        y: (dialog.height - 240) / 2
        width: 470
        height: 240
        radius: ThemePalette.radius_large
        color: ThemePalette.surface

        Column {
            x: 24
            y: 24
            width: 422
            spacing: 12

            Text {
                objectName: "InstallDevicesTitle"
                width: 422
                text: dialog.windows ? Tr.pick("安装 Zorvel 虚拟声卡", "Install Zorvel virtual devices")
                                     : Tr.pick("创建 Zorvel 虚拟声卡", "Create Zorvel virtual devices")
                color: ThemePalette.text
                font.pixelSize: 20
                font.weight: 600
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "InstallDevicesWarning"
                width: 422
                text: dialog.windows
                    ? Tr.pick("安装需要管理员授权，且会短暂重启系统音频；正在进行的通话可能中断。",
                              "Installation requires administrator approval and briefly restarts system audio; an ongoing call may be interrupted.")
                    : Tr.pick("设备建在当前用户的声音服务器（PulseAudio 或 PipeWire）中，无需管理员授权，通话不受影响。",
                              "They are created in your user's sound server (PulseAudio or PipeWire): no administrator approval, calls keep running.")
                color: ThemePalette.text
                font.pixelSize: 14
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "InstallDevicesScope"
                width: 422
                text: dialog.windows
                    ? Tr.pick("只安装 ZorvelVirtualMic 和 ZorvelMeetingBus，不改动网络或其他音频驱动。",
                              "Only ZorvelVirtualMic and ZorvelMeetingBus are installed; network and other audio drivers are untouched.")
                    : Tr.pick("只创建 ZorvelVirtualMic 和 ZorvelMeetingBus，不改动其他设备；声音服务器重启后需重新创建。",
                              "Only ZorvelVirtualMic and ZorvelMeetingBus are created; other devices are untouched. Recreate them after the sound server restarts.")
                color: ThemePalette.text_muted
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Item {
            objectName: "InstallDevicesButtons"
            x: 24
            y: 240 - 24 - 36
            width: 422
            height: 36

            AppButton {
                id: later_button
                objectName: "InstallDevicesLaterButton"
                x: 260
                width: 76
                height: 36
                variant: "secondary"
                text: Tr.pick("稍后", "Later")
                label_font_size: 14
                onClicked: Root.install_dialog_open = false
            }
            AppButton {
                objectName: "InstallDevicesInstallButton"
                x: 346
                width: 76
                height: 36
                variant: "primary"
                text: dialog.windows ? Tr.pick("安装", "Install") : Tr.pick("创建", "Create")
                label_font_size: 14
                onClicked: dialog.install()
            }
        }
    }
}
