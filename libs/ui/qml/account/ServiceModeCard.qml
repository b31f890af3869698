import QtQuick
import Zorvel.Ui

// The service mode in force (the hosted pay-as-you-go service or the user's own provider
// keys) and the button that switches to the other; a running session keeps it.
AccountActionCard {
    property bool managed_mode: false
    property bool session_running: false

    objectName: "ServiceModeCard"
    title: managed_mode ? Tr.pick("Zorvel 按量服务", "Zorvel pay-as-you-go")
                        : Tr.pick("个人 API 模式", "Personal API mode")
    description: session_running
        ? Tr.pick("翻译进行中，请停止后再切换服务方式", "Stop translation before changing the service mode.")
        : managed_mode
          ? Tr.pick("无需本机密钥，我说与我听分别按用量计费",
                    "No local key required. Speaking and listening are billed separately.")
          : Tr.pick("使用自己的服务商密钥，不扣除 Zorvel 余额",
                    "Use your own provider key without spending your Zorvel balance.")
    button_label: managed_mode ? Tr.pick("使用个人 API", "Use own API")
                               : Tr.pick("改用 Zorvel", "Use Zorvel")
    variant: "ghost"
    button_width: 126
    show_divider: true
}
