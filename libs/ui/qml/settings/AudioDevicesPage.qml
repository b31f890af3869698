import QtQuick
import Zorvel.Ui

// The audio-devices tab: my microphone (with its live level) and speakers, where the other
// side's audio comes from, the two virtual devices (created by the program on Linux, a cable
// pair on Windows), the device names to choose in the meeting program, and the Qwen and Doubao
// voices with the way into the voice library.
SettingsPageFrame {
    id: page
    objectName: "AudioDevicesPage"

    readonly property string unavailable_voice: Tr.pick("已保存的音色不可用，请重新选择",
                                                        "The saved voice is unavailable; choose another voice")
    readonly property bool copy_available: !MainWindow.startup_done || !MainWindow.virtual_devices_missing
    readonly property bool devices_missing: MainWindow.virtual_devices_missing
    // The Qwen voice library closed while the settings window is still open.
    readonly property bool qwen_library_returned: MainWindow.settings_open && !MainWindow.voice_library_open
        && Root.voice_library_opened && !MainWindow.voice_tools_doubao
    readonly property bool doubao_library_returned: MainWindow.settings_open && !MainWindow.voice_library_open
        && Root.voice_library_opened && MainWindow.voice_tools_doubao

    // Devices made from this page (its create button, then the confirmation): once the work has
    // ended and both are listed, their state is said as the wizard says it; the focus goes where
    // the window's focus rules put it (the copy button).
    property bool devices_awaited: false
    Connections {
        target: MainWindow
        function onVirtual_devices_installingChanged() {
            if (MainWindow.virtual_devices_installing)
                page.devices_awaited = true
            else
                Qt.callLater(page.devices_made)
        }
        function onVirtual_devices_missingChanged() {
            if (!MainWindow.virtual_devices_missing)
                Qt.callLater(page.devices_made)
        }
    }
    function devices_made() {
        if (!devices_awaited || MainWindow.virtual_devices_installing || MainWindow.virtual_devices_missing
                || Root.page.sound_server_down)
            return
        devices_awaited = false
        const ready = Tr.pick("已就绪", "ready")
        Announcer.say(Tr.pick("{}，{}", "{}, {}", "ZorvelVirtualMic " + ready, "ZorvelMeetingBus " + ready))
    }

    function voice_text(labels, index: int): string {
        return index < 0 ? unavailable_voice : Root.rows.text_at(labels, index)
    }

    // Opens the device selection dialog for a role: input (my microphone), output (my speakers)
    // or neither (the other side's audio). A dialog already open is re-targeted to the role and
    // refreshed, its highlight back on the device in use as at an opening.
    function open_device_select(input: bool, output: bool) {
        Root.device_dialog.open_select_form(input, output)
    }

    // While one voice field's list is open, where the other voice field shows on this page:
    // its box as far as the page's visible area shows it.
    readonly property rect voice_switch_rect: {
        const mode = Root.option_list.mode
        if (!Root.option_list.open || !Root.option_list.in_settings || (mode !== 1 && mode !== 2) || !voice_card.enabled)
            return Qt.rect(0, 0, 0, 0)
        const box = mode === 1 ? Root.option_list.anchor_mode2 : Root.option_list.anchor_mode1
        // The page moves in the window only when the window or the page changes size.
        const origin = (Root.window_width + Root.window_height + page.width + page.height) !== 0
            ? page.mapToItem(null, 0, 0) : Qt.point(0, 0)
        const left = Math.max(box.x, origin.x)
        const top = Math.max(box.y, origin.y)
        const right = Math.min(box.x + box.width, origin.x + page.width)
        const bottom = Math.min(box.y + box.height, origin.y + page.height)
        return right > left && bottom > top ? Qt.rect(left, top, right - left, bottom - top) : Qt.rect(0, 0, 0, 0)
    }
    Binding { target: Root.option_list; property: "switch_rect"; value: page.voice_switch_rect }

    function focus_manage_qwen() {
        manage_qwen.forceActiveFocus(Qt.TabFocusReason)
    }

    onQwen_library_returnedChanged: {
        if (qwen_library_returned && !MainWindow.translating)
            focus_manage_qwen()
    }

    // ---- What I say / What I hear ----
    SectionTitle {
        objectName: "SpeakSectionTitle"
        width: parent.width
        height: 31.5
        compact: true
        title: Tr.pick("我说", "What I say")
    }
    LabeledValueSelect {
        objectName: "MicrophoneSelect"
        width: parent.width
        label: Tr.pick("我的麦克风", "My microphone")
        caption: Tr.pick("用于翻译你自己讲话的输入设备", "Input device used to translate what you say")
        value: Root.rows.text_at(MainWindow.mic_options, MainWindow.mic_index)
        show_level_meter: true
        meter_active: MainWindow.translating && MainWindow.mic_index > 0
        meter_level: MainWindow.mic_level
        onClicked: page.open_device_select(true, false)
    }
    SectionTitle {
        objectName: "ListenSectionTitle"
        width: parent.width
        height: 47.5
        title: Tr.pick("我听", "What I hear")
    }
    LabeledValueSelect {
        objectName: "SpeakerSelect"
        width: parent.width
        label: Tr.pick("我的扬声器", "My speakers")
        caption: Tr.pick("对方的译声从这里播放给你", "Their translated voice plays here")
        value: Root.rows.text_at(MainWindow.speaker_options, MainWindow.speaker_index)
        onClicked: page.open_device_select(false, true)
    }
    Loader {
        objectName: "OtherSideSourceSelectorSlot"
        active: !MainWindow.startup_flag
        visible: active
        width: parent.width
        sourceComponent: Component {
            LabeledValueSelect {
                objectName: "OtherSideSourceSelector"
                label: Tr.pick("对方音频来源", "Other-side audio source")
                caption: Tr.pick("用于采集会议里对方讲话的设备", "Captures the other side's meeting audio")
                value: Root.rows.text_at(MainWindow.source_options, MainWindow.source_index)
                onClicked: page.open_device_select(false, false)
            }
        }
    }
    Loader {
        objectName: "FixedMeetingRouteCardSlot"
        active: MainWindow.startup_flag
        visible: active
        width: parent.width
        sourceComponent: Component { FixedMeetingRouteCard {} }
    }

    // ---- Virtual devices: the cable pair on Windows; on Linux the program's own two devices
    // with the way to create them while they are missing.
    SectionTitle {
        objectName: "VirtualDevicesSectionTitle"
        width: parent.width
        height: 47.5
        title: Tr.pick("虚拟声卡", "Virtual devices")
    }
    Loader {
        objectName: "CablePairCardSlot"
        active: MainWindow.is_windows
        visible: active
        width: parent.width
        sourceComponent: Component {
            VirtualCableCard {
                objectName: "CablePairCard"
                title: Tr.pick("两条独立的 Windows 虚拟线缆", "Two separate Windows virtual audio cables")
                description: Tr.pick("连接会议软件与双向翻译", "Connects the meeting app to two-way translation")
                status_label: page.devices_missing ? Tr.pick("未配置", "Not configured") : Tr.pick("已就绪", "Ready")
                ready: !page.devices_missing
            }
        }
    }
    Loader {
        objectName: "VirtualMicCableCardSlot"
        active: !MainWindow.is_windows
        visible: active
        width: parent.width
        sourceComponent: Component {
            VirtualCableCard {
                objectName: "VirtualMicCableCard"
                title: "ZorvelVirtualMic"
                description: Tr.pick("把你的译声送进会议软件的麦克风", "Sends your translated voice into the meeting app's microphone")
                status_label: Root.page.sound_server_down ? Root.page.sound_server_down_text
                    : MainWindow.virtual_mic_missing ? Tr.pick("未创建", "Not created") : Tr.pick("已就绪", "Ready")
                ready: !Root.page.sound_server_down && !MainWindow.virtual_mic_missing
            }
        }
    }
    Loader {
        objectName: "MeetingBusCableCardSlot"
        active: !MainWindow.is_windows
        visible: active
        width: parent.width
        sourceComponent: Component {
            VirtualCableCard {
                objectName: "MeetingBusCableCard"
                title: "ZorvelMeetingBus"
                description: Tr.pick("把会议里对方的声音交给 Zorvel 翻译", "Hands meeting audio to Zorvel for translation")
                status_label: Root.page.sound_server_down ? Root.page.sound_server_down_text
                    : MainWindow.meeting_bus_missing ? Tr.pick("未创建", "Not created") : Tr.pick("已就绪", "Ready")
                ready: !Root.page.sound_server_down && !MainWindow.meeting_bus_missing
            }
        }
    }
    Loader {
        objectName: "InstallVirtualDevicesButtonSlot"
        active: page.devices_missing && !MainWindow.is_windows && !Root.page.sound_server_down
        visible: active
        width: parent.width
        sourceComponent: Component {
            Item {
                objectName: "InstallVirtualDevicesRow"
                height: 42
                AppButton {
                    objectName: "InstallVirtualDevicesButton"
                    y: 12
                    width: MainWindow.english_ui ? 182 : 130
                    height: 30
                    variant: "dark"
                    text: Tr.pick("创建虚拟声卡", "Create virtual devices")
                    onClicked: Root.install_dialog_open = true
                }
            }
        }
    }
    Loader {
        objectName: "CableEndpointHintSlot"
        active: page.devices_missing && MainWindow.is_windows
        visible: active
        width: parent.width
        sourceComponent: Component {
            AppText {
                objectName: "CableEndpointHint"
                height: implicitHeight
                text: Tr.pick("在 settings.toml 的 [windows_audio] 中配置线缆端点 ID；用 zorvel.exe --list-audio-devices 查看 ID。",
                              "Set cable endpoint IDs in [windows_audio] in settings.toml; list IDs with zorvel.exe --list-audio-devices.")
                font_size: 12
                color: ThemePalette.text_muted
                wrap: Text.WordWrap
            }
        }
    }

    // ---- The device names to choose in the meeting program ----
    SectionTitle {
        objectName: "MeetingAppSectionTitle"
        width: parent.width
        height: 47.5
        title: Tr.pick("会议软件音频设置", "Meeting app audio settings")
    }
    CopyableIdRow {
        objectName: "MeetingMicrophoneRow"
        width: parent.width
        caption_text: Tr.pick("麦克风", "Microphone")
        value_text: MainWindow.virtual_mic_endpoint_text
        copy_available: page.copy_available
        onCopy_requested: MainWindow.copy_text(MainWindow.virtual_mic_endpoint_text)
    }
    CopyableIdRow {
        objectName: "MeetingSpeakerRow"
        width: parent.width
        caption_text: Tr.pick("扬声器", "Speaker")
        value_text: MainWindow.meeting_bus_endpoint_text
        copy_available: page.copy_available
        show_divider: false
        onCopy_requested: MainWindow.copy_text(MainWindow.meeting_bus_endpoint_text)
    }

    // ---- Voices ----
    SectionTitle {
        objectName: "VoiceSectionTitle"
        width: parent.width
        height: 47.5
        title: Tr.pick("翻译音色", "Voice")
    }
    AppText {
        objectName: "VoiceSectionNote"
        accessible_role: Accessible.Paragraph
        width: parent.width
        height: implicitHeight
        text: Tr.pick("千问与豆包分别保存音色，切换服务不会改变另一家的选择",
                      "Qwen and Doubao save their voices separately; switching services keeps both choices")
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    VoiceChoiceCard {
        id: voice_card
        width: parent.width
        qwen_voice_text: page.voice_text(MainWindow.qwen_voice_labels, MainWindow.qwen_voice_index)
        doubao_voice_text: page.voice_text(MainWindow.doubao_voice_labels, MainWindow.doubao_voice_index)
        qwen_realtime_clone: MainWindow.qwen_voice_is_preset
        doubao_realtime_clone: MainWindow.doubao_voice_is_preset
        list_open: Root.option_list.open && Root.option_list.mode > 0 && Root.option_list.mode <= 2
        list_is_doubao: Root.option_list.mode === 2
        return_focus: MainWindow.settings_open && (Root.option_list.mode === 1 || Root.option_list.mode === 2)
                      && Root.option_list.in_settings && !Root.option_list.open
        enabled: !MainWindow.translating
        onAnchor_changed: (x, y, width, height, is_doubao) => {
            if (is_doubao)
                Root.option_list.anchor_mode2 = Qt.rect(x, y, width, height)
            else
                Root.option_list.anchor_mode1 = Qt.rect(x, y, width, height)
        }
        onToggle_list: is_doubao => Root.option_list.toggle(is_doubao ? 2 : 1)
    }
    Item {
        id: manage_row
        objectName: "VoiceManageRow"
        width: parent.width
        height: 44

        readonly property real spacing: MainWindow.voice_windows_allowed ? 12 : 0
        readonly property real button_width: MainWindow.voice_windows_allowed
            ? Math.max((width - 12) / 2, 80) : Math.max(width, 80)

        AppButton {
            id: manage_qwen
            objectName: "ManageQwenVoicesButton"
            y: 8
            width: manage_row.button_width
            height: 36
            variant: "secondary"
            text: Tr.pick("管理千问克隆音色", "Manage Qwen cloned voices")
            enabled: !MainWindow.translating
            onClicked: {
                Root.option_list.open = false
                MainWindow.voice_tools_doubao = false
                MainWindow.voice_library_open = true
                MainWindow.voice_library_toggled(false)
            }
        }
        Loader {
            objectName: "ManageDoubaoVoicesButtonSlot"
            active: MainWindow.voice_windows_allowed
            x: manage_row.button_width + manage_row.spacing
            y: 8
            width: manage_row.button_width
            height: 36
            sourceComponent: Component {
                AppButton {
                    id: manage_doubao
                    objectName: "ManageDoubaoVoicesButton"
                    variant: "secondary"
                    text: Tr.pick("管理豆包克隆音色", "Manage Doubao cloned voices")
                    enabled: !MainWindow.translating
                    onClicked: {
                        Root.option_list.open = false
                        MainWindow.voice_tools_doubao = true
                        MainWindow.voice_library_open = true
                        MainWindow.voice_library_toggled(false)
                    }
                    Connections {
                        target: page
                        function onDoubao_library_returnedChanged() {
                            if (page.doubao_library_returned && !MainWindow.translating)
                                manage_doubao.forceActiveFocus(Qt.OtherFocusReason)
                        }
                    }
                }
            }
        }
    }
    Loader {
        objectName: "VoiceSettingsSaveErrorSlot"
        active: MainWindow.translating || MainWindow.voice_settings_message.length > 0
        visible: active
        width: parent.width
        sourceComponent: Component {
            AppText {
                id: voice_settings_notice
                objectName: "VoiceSettingsSaveError"
                accessible_role: Accessible.Paragraph
                height: implicitHeight
                text: MainWindow.translating
                    ? Tr.pick("翻译中不能更改音色，请先停止翻译", "Stop translation before changing voices")
                    : MainWindow.voice_settings_message === "音色设置保存失败，请重试"
                      ? Tr.pick("音色设置保存失败，请重试", "Couldn't save the voice setting; try again")
                      : UiTranslator.tr(MainWindow.voice_settings_message)
                font_size: 12
                color: MainWindow.translating ? ThemePalette.text_muted : ThemePalette.danger
                wrap: Text.WordWrap
                // The application's message is said as it appears (not the standing note).
                Announced { text: MainWindow.translating ? "" : voice_settings_notice.text }
            }
        }
    }
}
