import QtQuick
import Zorvel.Ui

// The hosted-service choice of the translation-service page, used like a radio button next to
// the provider rows: marked while the hosted service is in use or nobody is signed in. Choosing
// it asks the application for the hosted mode; nothing happens while a two-way translation or a
// venue session runs.
ControlBody {
    id: row
    objectName: "HostedServiceRow"

    readonly property bool choice_enabled: !MainWindow.translating && !MainWindow.venue_active
    readonly property bool hosted_selected: MainWindow.managed_mode || !MainWindow.signed_in
    readonly property bool focused: keys.activeFocus
    readonly property string title: Tr.pick("Zorvel 服务 · 自动", "Zorvel service · Automatic")
    readonly property string caption: Tr.pick("托管服务由 Zorvel 服务端提供密钥，无需本机 API Key",
                                              "Zorvel service uses its server credentials; no personal API key is needed")
    readonly property string badge_text: MainWindow.signed_in ? Tr.pick("密钥已配置", "Key configured")
                                                              : Tr.pick("未配置", "Not set")
    readonly property real badge_width: badge_measure.implicitWidth + 20
    readonly property real text_width: Math.max(width - 50 - badge_width, 0)

    function activate() {
        if (!choice_enabled)
            return
        MainWindow.service_mode_selected(true)
        Root.service_picker.open = false
    }

    height: Math.max(caption_text.implicitHeight + 23, 24) + 25
    color: choice_enabled && pointer.containsMouse ? ThemePalette.text_tint_5 : "transparent"
    Behavior on color {
        ColorAnimation { duration: ThemePalette.animation_short; easing.type: Easing.Linear }
    }

    // The element that carries the radio role reports whether the row can be chosen
    // (button_accessibility.hpp).
    enabled: choice_enabled
    Accessible.role: Accessible.RadioButton
    Accessible.name: title + " · " + caption + " · " + badge_text
    Accessible.checkable: true
    Accessible.checked: hosted_selected
    Accessible.onPressAction: activate()
    onActivated: row.activate()
    // Not the focus of the scope around it: Tab or a press gives it the focus.
    keys.focus: false

    Rectangle {
        objectName: "HostedServiceCircle"
        y: (row.height - 1 - 18) / 2
        width: 18
        height: 18
        radius: 9
        color: "transparent"
        border.width: 1.5
        border.color: row.hosted_selected ? ThemePalette.accent : ThemePalette.text_tint_30

        Loader {
            active: row.hosted_selected
            sourceComponent: Component { ProviderChoiceSelectedMarker { objectName: "ServicePageSelectedMarker" } }
        }
    }
    AppText {
        objectName: "HostedServiceTitle"
        accessible_role: Accessible.NoRole
        x: 34
        y: 12
        width: row.text_width
        height: 21
        text: row.title
        font_size: 14
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: caption_text
        objectName: "HostedServiceCaption"
        accessible_role: Accessible.NoRole
        x: 34
        y: 35
        width: row.text_width
        height: implicitHeight
        text: row.caption
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    Rectangle {
        objectName: "HostedServiceBadge"
        x: row.width - row.badge_width
        y: (row.height - 1 - 24) / 2
        width: row.badge_width
        height: 24
        radius: 12
        color: MainWindow.signed_in ? ThemePalette.success_tint_12 : ThemePalette.text_tint_5

        Text {
            id: badge_measure
            visible: false
            text: row.badge_text
            font.pixelSize: 12
            font.weight: 500
            textFormat: Text.PlainText
        }
        Text {
            objectName: "HostedServiceBadgeLabel"
            anchors.fill: parent
            text: row.badge_text
            color: MainWindow.signed_in ? ThemePalette.success : ThemePalette.text_muted
            font.pixelSize: 12
            font.weight: 500
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Rectangle {
        objectName: "HostedServiceDivider"
        y: row.height - 1
        width: row.width
        height: 1
        color: ThemePalette.border
    }
    Rectangle {
        objectName: "HostedServiceFocusOutline"
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: ThemePalette.accent_tint_65
        visible: row.keys.shows_focus
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        enabled: row.choice_enabled
        hoverEnabled: true
        onPressed: row.keys.take_press_focus()
        onClicked: row.activate()
    }
}
