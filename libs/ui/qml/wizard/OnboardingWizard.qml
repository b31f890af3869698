import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The first-run wizard: a step column on the left, the current step's content in a scrolling
// column and a footer with Back, Later and the primary action. The step lives in
// Root.onboarding_step, so re-creating the wizard keeps it.
Rectangle {
    id: wizard
    objectName: "OnboardingWizard"

    // A dialog to assistive technology, named by its title (button_accessibility.hpp).
    AccessibleTraits.kind: AccessibleTraits.Dialog
    Accessible.role: Accessible.Dialog
    Accessible.name: wizard.title_text

    readonly property int step: Root.onboarding_step
    readonly property bool is_windows: MainWindow.is_windows
    readonly property string devices_name: is_windows ? Tr.pick("虚拟线缆", "Virtual cables")
                                                      : Tr.pick("虚拟声卡", "Virtual devices")
    readonly property var step_names: [Tr.pick("欢迎", "Welcome"), Tr.pick("系统权限", "Permissions"), devices_name,
                                       Tr.pick("翻译服务", "Translation service"),
                                       Tr.pick("会议软件设置", "Meeting app setup")]
    readonly property string primary_label: step === 0 ? Tr.pick("开始设置", "Get started")
                                          : step === 4 ? Tr.pick("开始使用", "Start using Zorvel")
                                          : Tr.pick("继续", "Continue")
    readonly property string back_label: Tr.pick("上一步", "Back")
    readonly property string later_label: is_windows ? Tr.pick("稍后配置", "Configure later")
                                                     : Tr.pick("稍后创建", "Create later")
    readonly property bool devices_busy: MainWindow.virtual_devices_installing
    // The steps on which Back and Later exist.
    readonly property bool back_offered: step > 0
    readonly property bool later_offered: step === 2 && MainWindow.virtual_devices_missing
    readonly property bool primary_button_enabled: !(step === 2 && (MainWindow.virtual_devices_missing || devices_busy))
    readonly property string title_text: {
        switch (step) {
        case 0: return Tr.pick("欢迎使用 Zorvel", "Welcome to Zorvel")
        case 1: return Tr.pick("允许 Zorvel 听到声音", "Let Zorvel hear audio")
        case 2: return is_windows ? Tr.pick("配置两条虚拟线缆", "Configure two virtual cables")
                                  : Tr.pick("创建两个虚拟声卡", "Create two virtual audio devices")
        case 3: return Tr.pick("选择翻译服务", "Choose a translation service")
        case 4: return Tr.pick("在会议软件里选好设备", "Pick devices in your meeting app")
        default: return ""
        }
    }
    readonly property string body_text: {
        switch (step) {
        case 0: return Tr.pick("在会议里实时双向翻译：你说的话译成对方的语言送进会议，对方说的话变成你的语言字幕和译声。目前支持中文和英语，接下来完成几步设置。",
                               "Two-way live translation for meetings: what you say reaches the meeting in their language, and what they say comes back as captions and voice in yours. Chinese and English are currently supported. Complete the next few steps to get ready.")
        case 1: return is_windows ? Tr.pick("请在 Windows 隐私设置中允许桌面应用访问麦克风，以翻译你说的话。",
                                            "Allow desktop apps to access the microphone in Windows privacy settings to translate your speech.")
                                  : Tr.pick("Linux 桌面无需为麦克风单独授权；请在系统声音设置中选好麦克风并确认未静音。",
                                            "Linux desktops need no separate microphone permission. Select your microphone in the sound settings and make sure it is not muted.")
        case 2: return Tr.pick("会议软件通过它们和 Zorvel 交换声音：一个当麦克风，把你的译声送进会议；一个当扬声器，把对方的声音交给 Zorvel。",
                               "Meeting apps exchange audio with Zorvel through them: one acts as a microphone that sends your translated voice into the meeting, the other as a speaker that hands their audio to Zorvel.")
        case 3: return Tr.pick("四家服务都支持双向同声传译，之后可以随时在设置里切换。",
                               "All four services support two-way simultaneous interpretation. You can switch any time in Settings.")
        default: return Tr.pick("打开 Zoom、腾讯会议或飞书的音频设置，把麦克风和扬声器换成 Zorvel 的虚拟音频设备。",
                                "Open audio settings in Zoom, Tencent Meeting or Feishu and switch the microphone and speaker to Zorvel's virtual audio devices.")
        }
    }

    // Viewport geometry; the overflow flag is kept by change watchers (the width depends on it
    // and the wrapped texts' heights on the width).
    property bool content_overflows: false
    readonly property real area_width: Math.max(width - 252, 50)
    readonly property real area_height: Math.max(height - 72, 50)
    readonly property real viewport_width: area_width - (ScrollRule.page_bars && content_overflows ? 15 : 0)
    readonly property real column_width: Math.min(viewport_width, 600)
    readonly property real inner_width: column_width - 64
    readonly property real content_height: column.implicitHeight
    readonly property alias view: view

    function update_overflow() {
        content_overflows = content_height > area_height
    }
    onContent_heightChanged: update_overflow()
    onArea_heightChanged: update_overflow()
    onStepChanged: {
        view.contentY = 0
        update_overflow()
        // The service step starts clean: no key typed, no message of an earlier attempt (the
        // key dialog shares them).
        if (step === 3) {
            Root.api_key_dialog.key = ""
            Root.api_key_dialog.error = ""
        }
        // The focus stays on the footer: the new step's title and text are said, once they show.
        Qt.callLater(wizard.say_step)
        devices_awaited = false
    }
    function say_step() {
        // The primary button that had the focus went off with the step (the devices step while
        // the devices are missing): the focus leaves the dialog for a moment and comes back into
        // the step, and a screen reader reads the dialog, its new title and text, as it comes.
        if (!primary_button_enabled && !footer_holds(Window.activeFocusItem))
            return
        // Back that moved the focus onto the primary button: a screen reader reads the button
        // with the step's title (its description) as the focus comes, so only the text follows.
        const title_read = back_focused_primary && primary_button.activeFocus
        back_focused_primary = false
        Announcer.say(title_read ? body_text : Tr.pick("{}。{}", "{}. {}", title_text, body_text), "wizard")
    }
    property bool back_focused_primary: false
    function footer_holds(item): bool {
        for (let at = item; at; at = at.parent) {
            if (at === footer)
                return true
        }
        return false
    }
    Component.onCompleted: update_overflow()

    // Devices made from the devices step: once they are in place (the work has ended and they
    // are listed, which a device refresh may take a moment longer to agree on), what the step now
    // shows is said and the focus goes on to the primary button (the create button is gone). A
    // failure is the toast's to tell, and the focus stays on the create button.
    property bool devices_awaited: false
    onDevices_busyChanged: {
        if (devices_busy && step === 2)
            devices_awaited = true
        else if (!devices_busy)
            Qt.callLater(wizard.devices_made)
    }
    function devices_made() {
        if (!devices_awaited || step !== 2 || MainWindow.virtual_devices_missing || devices_busy)
            return
        devices_awaited = false
        const devices = step_slot.item
        if (devices && devices.cards_text)
            Announcer.say(devices.cards_text, "wizard")
        primary_button.forceActiveFocus(Qt.OtherFocusReason)
    }
    // The devices gone while the devices step shows them (removed from the sound server): the step
    // is back to its create button, and what its cards now show is said.
    function devices_gone() {
        const devices = step_slot.item
        if (step === 2 && MainWindow.virtual_devices_missing && !devices_busy && devices && devices.cards_text)
            Announcer.say(devices.cards_text, "wizard")
    }
    // The create button hidden while it has the focus (the devices are there, or are listed again
    // after a device refresh that missed them for a moment): the focus goes on to the primary
    // button, not to a control that is no longer shown. (Whether the button had the focus is
    // taken as the devices appear: the window's focus rules may move a focus left on a hidden
    // control before the move below.)
    Connections {
        target: MainWindow
        function onVirtual_devices_missingChanged() {
            if (wizard.step !== 2)
                return
            if (MainWindow.virtual_devices_missing) {
                if (!wizard.devices_busy && !wizard.devices_awaited)
                    Qt.callLater(wizard.devices_gone)
                return
            }
            const devices = step_slot.item
            if (devices && devices.create_focused)
                Qt.callLater(wizard.leave_create_button)
            Qt.callLater(wizard.devices_made)
        }
    }
    function leave_create_button() {
        if (step === 2 && !MainWindow.virtual_devices_missing)
            primary_button.forceActiveFocus(Qt.OtherFocusReason)
    }

    // Next or finish. On the service step the key form is checked first while signed in.
    function primary_action() {
        if (!primary_button_enabled)
            return
        if (step === 3 && MainWindow.signed_in
                && !(Root.api_key_dialog.key === "" && MainWindow.provider_index !== 3)) {
            // Only this check's own message may hold the step.
            Root.api_key_dialog.error = ""
            Root.api_key_dialog.validate_workspace_and_key()
            if (Root.api_key_dialog.error !== "")
                return
        }
        if (step > 3) {
            MainWindow.show_onboarding = false
            MainWindow.onboarding_finished()
            return
        }
        Root.onboarding_step = step + 1
    }

    // Back puts the focus on the earlier step's primary button, as on every step where the Back
    // button goes away with the step: the next key goes on from there.
    function go_back() {
        if (!back_offered)
            return
        Root.onboarding_step = step - 1
        if (primary_button_enabled) {
            back_focused_primary = !primary_button.activeFocus
            primary_button.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    function go_later() {
        if (later_offered && !devices_busy)
            Root.onboarding_step = step + 1
    }

    // A service card: only while signed in; the typed key and message go, Qwen's workspace
    // field starts from the saved workspace, then the choice is reported.
    function choose_provider(index: int) {
        if (!MainWindow.signed_in)
            return
        Root.api_key_dialog.key = ""
        Root.api_key_dialog.error = ""
        if (index === 3)
            MainWindow.api_key_dialog_workspace = MainWindow.workspace_id
        MainWindow.provider_index = index
        MainWindow.provider_selected(index)
    }

    color: ThemePalette.background

    // Left column: brand and step list.
    Rectangle {
        objectName: "WizardSidebar"
        width: 252
        height: wizard.height
        color: ThemePalette.surface_sunken

        Item {
            objectName: "WizardBrandRow"
            x: 10
            y: 46
            width: 232
            height: 44
            Image {
                objectName: "WizardBrandLogo"
                x: 10
                y: 4
                width: 24
                height: 24
                sourceSize: Qt.size(48, 48)
                source: "image://zorvel/logo"
                Accessible.role: Accessible.Graphic
            }
            AppText {
                x: 44
                y: 4
                height: 24
                text: "Zorvel"
                font_size: 15
                font_weight: 600
                color: ThemePalette.text
                vertical_alignment: Text.AlignVCenter
            }
        }
        Column {
            objectName: "WizardStepList"
            x: 10
            y: 90
            Repeater {
                model: wizard.step_names
                WizardStepRow {
                    objectName: "WizardStepRow" + index
                    required property int index
                    required property string modelData
                    step_index: index
                    step_name: modelData
                }
            }
        }
    }

    // Main column: content, separator, footer.
    Item {
        objectName: "WizardMain"
        x: 252
        width: wizard.area_width
        height: wizard.height

        Flickable {
            id: view
            objectName: "WizardContentView"
            width: wizard.area_width
            height: wizard.area_height
            contentWidth: wizard.viewport_width
            contentHeight: Math.max(wizard.content_height, height)
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick
            clip: true
            Controls.ScrollBar.vertical: scroll_host.toolkit_bar

            Column {
                id: column
                objectName: "WizardContentColumn"
                x: (wizard.viewport_width - wizard.column_width) / 2 + 32
                width: Math.max(wizard.inner_width, 0)
                topPadding: 88
                bottomPadding: 24

                Loader {
                    objectName: "WizardWelcomeLogoSlot"
                    active: wizard.step === 0
                    width: parent.width
                    height: active ? 102 : 0
                    sourceComponent: Component {
                        Item {
                            Image {
                                objectName: "WizardWelcomeLogo"
                                width: 72
                                height: 72
                                sourceSize: Qt.size(144, 144)
                                source: "image://zorvel/logo"
                                Accessible.role: Accessible.Graphic
                            }
                        }
                    }
                }
                AppText {
                    objectName: "WizardTitle"
                    width: parent.width
                    height: implicitHeight
                    text: wizard.title_text
                    font_size: 32
                    font_weight: 600
                    line_height: 38.4
                    color: ThemePalette.text
                    wrap: Text.WordWrap
                }
                Item { width: 1; height: 12 }
                AppText {
                    objectName: "WizardBody"
                    width: parent.width
                    height: implicitHeight
                    text: wizard.body_text
                    font_size: 16
                    color: ThemePalette.text_muted
                    wrap: Text.WordWrap
                }
                Item { width: 1; height: 28 }
                Loader {
                    id: step_slot
                    objectName: "WizardStepSlot"
                    width: parent.width
                    height: item ? item.implicitHeight : 0
                    sourceComponent: {
                        switch (wizard.step) {
                        case 0: return welcome_step
                        case 1: return permission_step
                        case 2: return devices_step
                        case 3: return service_step
                        case 4: return meeting_step
                        default: return null
                        }
                    }
                }
            }
        }

        PageScrollHost {
            id: scroll_host
            objectName: "WizardScrollHost"
            x: wizard.area_width - 15
            height: view.height
            flickable: view
        }

        Rectangle {
            objectName: "WizardSeparator"
            y: view.height
            width: parent.width
            height: 1
            color: ThemePalette.border
        }

        Item {
            id: footer
            objectName: "WizardFooter"
            y: view.height + 1
            width: parent.width
            height: 71

            // Back and Later exist only on the steps that offer them: a removed button can hold
            // no keyboard focus and take no key.
            Loader {
                active: wizard.back_offered
                x: 32
                y: 16
                sourceComponent: Component {
                    AppButton {
                        objectName: "WizardBackButton"
                        variant: "ghost"
                        text: wizard.back_label
                        width: label_width + 34
                        height: 39
                        label_font_size: 14
                        onClicked: wizard.go_back()
                    }
                }
            }
            Loader {
                active: wizard.later_offered
                x: primary_button.x - 8 - width
                y: 16
                sourceComponent: Component {
                    AppButton {
                        objectName: "WizardLaterButton"
                        enabled: !wizard.devices_busy
                        variant: "ghost"
                        text: wizard.later_label
                        width: label_width + 34
                        height: 39
                        label_font_size: 14
                        onClicked: wizard.go_later()
                    }
                }
            }
            AppButton {
                id: primary_button
                objectName: "WizardPrimaryButton"
                variant: "primary"
                enabled: wizard.primary_button_enabled
                text: wizard.primary_label
                // The step it goes on from: read with the button, and again as the step changes
                // (its new label and step are no message beside the step said).
                accessible_description: wizard.title_text
                told_by: "wizard"
                show_arrow: wizard.step <= 3
                label_alignment: wizard.step <= 3 ? Text.AlignLeft : Text.AlignHCenter
                label_inset: wizard.step <= 3 ? 16 : 0
                x: parent.width - 32 - width
                y: 16
                width: label_width + (wizard.step <= 3 ? 60 : 34)
                height: 39
                label_font_size: 14
                onClicked: wizard.primary_action()
            }
        }
    }

    Component {
        id: welcome_step
        WizardWelcomeStep {}
    }
    Component {
        id: permission_step
        WizardPermissionStep {}
    }
    Component {
        id: devices_step
        WizardDevicesStep {}
    }
    Component {
        id: service_step
        WizardServiceStep { host: wizard }
    }
    Component {
        id: meeting_step
        WizardMeetingStep {}
    }
}
