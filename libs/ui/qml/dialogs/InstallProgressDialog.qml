import QtQuick
import Zorvel.Ui

// Stands over the window while the virtual audio devices are being made (exactly while
// virtual_devices_installing is true): a title and a note, nothing to press. The progress itself
// takes the keyboard focus as the overlay opens (the window's focus rules give it `first_focus`),
// so a screen reader reads the overlay, and Tab stays on it.
Item {
    id: dialog
    objectName: "InstallProgressDialog"

    readonly property Item first_focus: progress

    // A dialog to assistive technology, named by its title (button_accessibility.hpp).
    AccessibleTraits.kind: AccessibleTraits.Dialog
    Accessible.role: Accessible.Dialog
    Accessible.name: dialog.windows ? Tr.pick("正在安装虚拟声卡", "Installing virtual devices")
                                        : Tr.pick("正在创建虚拟声卡", "Creating virtual devices")

    readonly property bool windows: MainWindow.is_windows

    Rectangle {
        objectName: "InstallProgressBackdrop"
        anchors.fill: parent
        color: ThemePalette.scrim
    }

    Rectangle {
        objectName: "InstallProgressCard"
        x: (dialog.width - 450) / 2
        y: (dialog.height - 155) / 2
        width: 450
        height: 155
        radius: ThemePalette.radius_large
        color: ThemePalette.surface

        // The work under way, named by the title and described by the note; it has no value.
        Item {
            id: progress
            objectName: "InstallProgressFocus"
            anchors.fill: parent
            activeFocusOnTab: true
            Accessible.role: Accessible.ProgressBar
            Accessible.name: title.text
            Accessible.description: note.text
        }

        Column {
            x: 24
            y: 24
            width: 402
            spacing: 14

            Text {
                id: title
                objectName: "InstallProgressTitle"
                width: 402
                text: dialog.windows ? Tr.pick("正在安装虚拟声卡", "Installing virtual devices")
                                     : Tr.pick("正在创建虚拟声卡", "Creating virtual devices")
                color: ThemePalette.text
                font.pixelSize: 20
                font.weight: 600
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                id: note
                objectName: "InstallProgressNote"
                width: 402
                text: dialog.windows
                    ? Tr.pick("请在 macOS 管理员授权窗口中确认。安装完成后会自动刷新音频设备。",
                              "Confirm in the macOS authorization window. Audio devices refresh automatically when it finishes.")
                    : Tr.pick("正在声音服务器中创建设备，完成后会自动刷新音频设备。",
                              "Creating the devices in the sound server. Audio devices refresh automatically when it finishes.")
                color: ThemePalette.text_muted
                font.pixelSize: 14
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
