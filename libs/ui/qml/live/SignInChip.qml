import QtQuick
import Zorvel.Ui

// The account chip of the language bar: "Sign in" while signed out, the account name (accent
// tinted) while signed in; at most 172 px wide, a long name ends in an ellipsis. Activating it
// opens the account page or the sign-in dialog. While the sign-in of this run cannot be saved,
// a warning border and dot, and the notice as its description.
ControlBody {
    id: chip

    objectName: "SignInChip"

    readonly property bool signed_in: MainWindow.signed_in
    readonly property string text: signed_in ? MainWindow.account_name : Tr.pick("登录", "Sign in")
    readonly property bool focused: keys.activeFocus
    readonly property string save_notice: UiTranslator.tr(MainWindow.sign_in_save_notice)

    function activate() {
        Root.api_key_dialog.open_account_or_sign_in()
    }

    // A sign-in made in the sign-in dialog over this page (opened by a start refused for want of
    // it) is said by what the chip then shows: the account's name. Where the dialog was opened
    // with the focus on the chip, the focus comes back to it as the dialog closes and it is read
    // by its new name, and says no more; a sign-in made over the settings or the first-run wizard
    // is said by them; the stored sign-in the window starts with is no change.
    property bool sign_in_asked: false
    property bool asked_from_chip: false
    property bool signed_in_here: false
    Connections {
        target: MainWindow
        function onLogin_dialog_openChanged() {
            if (!MainWindow.login_dialog_open)
                return
            chip.sign_in_asked = true
            chip.asked_from_chip = chip.focused
        }
    }
    onSigned_inChanged: {
        signed_in_here = signed_in && sign_in_asked && !asked_from_chip && !MainWindow.settings_open
            && !MainWindow.show_onboarding
        sign_in_asked = false
    }
    Announced {
        text: chip.signed_in_here ? chip.text : ""
        initial: false
    }

    // The host may make it narrower where the room is short (the text elides).
    readonly property real natural_width: Math.min(measure.implicitWidth + 26, 172)
    width: natural_width
    height: 30
    radius: 15
    border.width: 1
    border.color: save_notice.length > 0 ? ThemePalette.warning : signed_in ? "transparent" : ThemePalette.border
    color: signed_in ? ThemePalette.accent_tint_10 : ThemePalette.surface

    // Its enabled state reaches assistive technology (button_accessibility.hpp).
    Accessible.role: Accessible.Button
    Accessible.name: signed_in ? Tr.pick("我的账号", "My account") : Tr.pick("登录", "Sign in")
    Accessible.description: save_notice
    Accessible.onPressAction: chip.activate()
    onActivated: chip.activate()
    // Not the focus of the scope around it: Tab or a press gives it the focus.
    keys.focus: false

    Text {
        id: measure
        visible: false
        text: chip.text
        font.pixelSize: 12
        font.weight: 500
        textFormat: Text.PlainText
    }
    Rectangle {
        objectName: "SignInChipFocusRing"
        x: -3
        y: -3
        width: chip.width + 6
        height: chip.height + 6
        radius: 18
        color: "transparent"
        border.width: 3
        border.color: ThemePalette.accent_tint_30
        visible: chip.keys.shows_focus
    }
    Text {
        objectName: "SignInChipText"
        anchors.fill: parent
        text: chip.text
        color: chip.signed_in ? ThemePalette.accent : ThemePalette.text
        font.pixelSize: 12
        font.weight: 500
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: chip.text
    }
    Rectangle {
        objectName: "SignInChipSaveWarning"
        x: chip.width - 9
        y: 1
        width: 8
        height: 8
        radius: 4
        color: ThemePalette.warning
        visible: chip.save_notice.length > 0
    }
    MouseArea {
        anchors.fill: parent
        onPressed: chip.keys.take_press_focus()
        onClicked: chip.activate()
    }
}
