import QtQuick
import Zorvel.Ui

// The virtual-device step: the two device cards with their state, the create action while
// the devices are missing (not on Windows) and the note.
Column {
    id: step
    objectName: "WizardDevicesStep"

    readonly property bool windows: MainWindow.is_windows
    readonly property bool missing: MainWindow.virtual_devices_missing
    readonly property bool busy: MainWindow.virtual_devices_installing
    readonly property string state_text: busy ? (windows ? Tr.pick("安装中", "Installing") : Tr.pick("创建中", "Creating"))
                                       : missing ? (windows ? Tr.pick("未配置", "Not configured") : Tr.pick("未创建", "Not created"))
                                       : Tr.pick("已就绪", "Ready")
    readonly property bool show_endpoints: !missing
    // The create button has the keyboard focus.
    readonly property bool create_focused: create_button.focused
    // The two devices by the names the step gives them before they exist.
    readonly property string mic_name: windows ? Tr.pick("虚拟麦克风", "Virtual microphone") : "ZorvelVirtualMic"
    readonly property string bus_name: windows ? Tr.pick("虚拟扬声器", "Virtual speaker") : "ZorvelMeetingBus"
    // The two devices' state, for a screen reader once they were made (by those names: the
    // endpoints the cards then show are filled in by the next device refresh).
    // One sentence: in English a state after a name is lower case ("ZorvelVirtualMic ready").
    readonly property string cards_text: Tr.pick("{}，{}", "{}, {}",
                                                 mic_name + " " + (MainWindow.english_ui ? mic_card.status_text.toLowerCase() : mic_card.status_text),
                                                 bus_name + " " + (MainWindow.english_ui ? bus_card.status_text.toLowerCase() : bus_card.status_text))

    Rectangle {
        objectName: "WizardDevicesPanel"
        width: step.width
        height: cards.implicitHeight + 2
        radius: 12
        color: ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border
        Column {
            id: cards
            x: 1
            y: 1
            width: parent.width - 2
            WizardItemCard {
                id: mic_card
                objectName: "WizardVirtualMicCard"
                width: parent.width
                monospace_title: true
                title: step.show_endpoints ? MainWindow.virtual_mic_endpoint_text : step.mic_name
                description: Tr.pick("会议软件里的麦克风", "Microphone in meeting apps")
                status_text: step.state_text
                status_ok: !step.missing
            }
            WizardItemCard {
                id: bus_card
                objectName: "WizardMeetingBusCard"
                width: parent.width
                monospace_title: true
                title: step.show_endpoints ? MainWindow.meeting_bus_endpoint_text : step.bus_name
                description: Tr.pick("会议软件里的扬声器", "Speaker in meeting apps")
                status_text: step.state_text
                status_ok: !step.missing
                show_divider: false
            }
        }
    }
    Item {
        objectName: "WizardInstallAction"
        visible: step.missing && !step.windows
        width: step.width
        height: visible ? 55 : 0
        AppButton {
            id: create_button
            objectName: "WizardInstallButton"
            variant: "dark"
            enabled: !step.busy
            text: Tr.pick("创建虚拟声卡", "Create virtual devices")
            label_font_size: 14
            width: label_width + 34
            height: 39
            x: (parent.width - width) / 2
            y: 16
            onClicked: Root.install_dialog_open = true
        }
    }
    Item { width: 1; height: 16 }
    WizardAlertNote {
        objectName: "WizardInstallNote"
        width: step.width
        text: step.windows
            ? Tr.pick("双向会议需要两条独立虚拟线缆。用 zorvel.exe --list-audio-devices 查看端点 ID，并在 Zorvel/settings.toml 的 [windows_audio] 中配置。",
                      "Two-way meetings need two independent virtual cables. Run zorvel.exe --list-audio-devices to find endpoint IDs and configure [windows_audio] in Zorvel/settings.toml.")
            : Tr.pick("设备建在当前用户的声音服务器中，无需管理员权限，通话不受影响；声音服务器重启后需重新创建。",
                      "The devices live in your user's sound server: no administrator rights, calls keep running. Create them again after the sound server restarts.")
    }
}
