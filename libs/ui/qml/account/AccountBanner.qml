import QtQuick
import Zorvel.Ui

// The header card of the account view: a round user mark, the account's name (or "not signed
// in") and, under it, the summary of the linked sign-in methods (or an invitation to sign in).
// The card grows with the wrapped description and is never lower than 80 px.
Rectangle {
    id: banner

    property bool signed_in: false
    property string account_name: ""
    property string sign_in_methods_text: ""

    readonly property real description_height: description.implicitHeight

    height: Math.max(80, description_height + 56)
    implicitHeight: height
    radius: ThemePalette.radius_medium
    color: ThemePalette.background
    border.width: 1
    border.color: ThemePalette.border

    Rectangle {
        objectName: "AccountBannerDisc"
        x: 16
        y: (banner.height - 44) / 2
        width: 44
        height: 44
        radius: 22
        color: ThemePalette.accent_tint_10

        GlyphIcon {
            x: 11
            y: 11
            width: 22
            height: 22
            name: "user"
            color: ThemePalette.accent
        }
    }
    AppText {
        objectName: "AccountBannerTitle"
        accessible_role: Accessible.Heading
        x: 74
        y: 16
        width: Math.max(0, banner.width - 90)
        height: 24
        text: banner.signed_in ? banner.account_name : Tr.pick("尚未登录", "Not signed in")
        font_size: 20
        font_weight: 600
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: description
        objectName: "AccountBannerDescription"
        accessible_role: Accessible.Paragraph
        x: 74
        y: 44
        width: Math.max(0, banner.width - 90)
        height: implicitHeight
        text: banner.signed_in ? UiTranslator.tr(banner.sign_in_methods_text)
                               : Tr.pick("使用 Google 或手机号登录，管理账号和余额",
                                         "Sign in with Google or a phone number to manage your account and balance")
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
}
