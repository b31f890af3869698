import QtQuick
import Zorvel.Ui

// The permission step: the microphone and system-audio cards and the note below them.
Column {
    id: step
    objectName: "WizardPermissionStep"

    spacing: 0

    Rectangle {
        objectName: "WizardPermissionPanel"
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
                objectName: "WizardMicrophoneCard"
                width: parent.width
                icon: "mic"
                title: Tr.pick("麦克风", "Microphone")
                badge: Tr.pick("必需", "Required")
                description: Tr.pick("翻译你自己讲话", "Translates what you say")
                action_text: MainWindow.is_windows ? Tr.pick("打开麦克风权限设置", "Open microphone settings") : ""
                onAction: MainWindow.open_microphone_settings()
            }
            WizardItemCard {
                objectName: "WizardSystemAudioCard"
                width: parent.width
                icon: "monitor"
                title: Tr.pick("系统录音", "System audio recording")
                badge: Tr.pick("无需授权", "No permission needed")
                description: MainWindow.is_windows
                    ? Tr.pick("Windows 系统或应用音频使用环回采集，不需要麦克风权限。",
                              "Windows system or per-app audio uses loopback capture and does not require microphone permission.")
                    : Tr.pick("系统或应用的声音取自声音服务器（PulseAudio 或 PipeWire）的监听流，无需权限。",
                              "System or per-app audio comes from the sound server's monitor streams (PulseAudio or PipeWire); no permission needed.")
                show_divider: false
            }
        }
    }
    Item { width: 1; height: 16 }
    WizardAlertNote {
        objectName: "WizardPermissionNote"
        width: step.width
        text: MainWindow.is_windows
            ? Tr.pick("权限状态请在系统设置中确认；此页面不会自动检测授权结果。",
                      "Confirm permissions in System Settings; this page does not automatically detect authorization.")
            : Tr.pick("此页面不检测麦克风；开始前可在音频设置里查看输入电平。",
                      "This page does not test the microphone; check its input level in the audio settings first.")
    }
}
