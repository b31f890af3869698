import QtQuick
import Zorvel.Ui

// With the user's own provider keys: the way to the translation service settings.
AccountActionCard {
    objectName: "ServiceKeysCard"
    title: Tr.pick("服务与密钥", "Services & keys")
    description: Tr.pick("在翻译服务设置中管理个人 API 配置",
                         "Manage personal API configuration in translation settings.")
    button_label: Tr.pick("去配置", "Configure")
    variant: "ghost"
    show_divider: true
}
