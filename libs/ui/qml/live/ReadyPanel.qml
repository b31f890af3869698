import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// What the live page shows before a session starts, on the meeting and the venue page: a
// centred, scrolling column with a heading, a card of four routing rows (microphone, speaker,
// service with voice, virtual devices or the venue's direction) with ready marks, and a card
// naming the devices to pick in the meeting program, with copy actions. A failed connection
// with retry, a prompt to set a key, the virtual-device action and the voice-settings note
// appear when they apply.
Item {
    id: panel
    objectName: "ReadyPanel"

    readonly property bool venue: Root.page.venue_page
    readonly property bool linux_texts: !MainWindow.is_windows
    readonly property real column_height: column.implicitHeight
    // The content is taller than the panel: the page bar takes 15 px at the right.
    readonly property bool content_exceeds_panel: column_height > height
    readonly property real viewport_width: Math.max(0, width - (ScrollRule.page_bars && content_exceeds_panel ? 15 : 0))
    readonly property real column_width: Math.min(viewport_width, 760)
    readonly property real inner_width: Math.max(0, column_width - 64)
    readonly property real row_width: Math.max(0, inner_width - 2)

    readonly property bool set_key_shown: !Root.page.start_ready
        || (venue && MainWindow.signed_in && MainWindow.venue_provider_index === 3 && MainWindow.workspace_mode !== 0)
    readonly property bool ready_action_shown: !venue && MainWindow.virtual_devices_missing
    readonly property bool copy_shown: venue || !MainWindow.startup_done || !MainWindow.virtual_devices_missing

    readonly property string route_text: {
        if (venue)
            return Root.page.source_language_name + " → " + Root.page.target_language_name
        if (Root.page.sound_server_down)
            return Root.page.sound_server_down_text
        if (MainWindow.startup_done && MainWindow.virtual_devices_missing)
            return linux_texts ? panel.missing_devices_text
                               : Tr.pick("需配置两条独立的 Windows 虚拟线缆",
                                         "Configure two separate Windows virtual audio cables")
        if (MainWindow.startup_done)
            return linux_texts ? Tr.pick("双向音频路由已就绪", "Two-way audio routes ready")
                               : Tr.pick("双向 Windows 音频路由已就绪", "Two-way Windows audio routes ready")
        if (MainWindow.virtual_devices_missing)
            return Tr.pick("未安装，会议里无法听到译声", "Not installed; the meeting can't hear translations")
        return "ZorvelVirtualMic · ZorvelMeetingBus"
    }
    // Which of the program's two virtual devices is missing, by the name the meeting program lists.
    readonly property string missing_device_name:
        MainWindow.virtual_mic_missing && !MainWindow.meeting_bus_missing ? "ZorvelVirtualMic"
        : MainWindow.meeting_bus_missing && !MainWindow.virtual_mic_missing ? "ZorvelMeetingBus" : ""
    readonly property string missing_devices_text: missing_device_name === ""
        ? Tr.pick("需创建两个虚拟声卡", "Create the two virtual devices")
        : Tr.pick("需创建虚拟声卡 ", "Create the virtual device ") + missing_device_name
    readonly property bool route_muted: !venue && (MainWindow.virtual_devices_missing || Root.page.sound_server_down)
    // Nothing is known of the devices while the sound server is gone or does not respond: the
    // device fields name the server, not a device that would be missing.
    readonly property bool devices_unknown: !venue && Root.page.sound_server_down

    readonly property string instruction_text: {
        if (venue)
            return Tr.pick("现场话筒或调音台接入采集设备，译声从所选扬声器播报",
                           "Connect the venue microphone or mixer to capture; translated speech plays through your speaker")
        // While the sound server is gone nothing is known to be missing: the route row names the server.
        if (MainWindow.startup_done && MainWindow.virtual_devices_missing && !(linux_texts && Root.page.sound_server_down))
            return linux_texts ? (panel.missing_device_name === ""
                                  ? Tr.pick("双向会议需先创建两个虚拟声卡",
                                            "Create the two virtual devices for two-way meetings")
                                  : Tr.pick("双向会议需先创建虚拟声卡 ", "Two-way meetings need the virtual device ")
                                    + panel.missing_device_name)
                               : Tr.pick("Windows 双向会议需先配置两条独立虚拟线缆",
                                         "Configure two separate virtual cables for two-way meetings on Windows")
        return Tr.pick("在会议软件（Zoom、腾讯会议等）的音频设置里选择",
                       "In your meeting app's audio settings (Zoom, Tencent Meeting, etc.), choose")
    }

    readonly property bool voice_enabled: (Root.page.voice_provider === 0 || Root.page.voice_provider === 3)
                                          && !Root.page.session_running

    // The end of a stop of the sound server (or of a start while it did not answer) is one change:
    // the device lists on show become the server's again. It is said once, with what the route
    // line shows once the turn that brought those lists has run its course, not with the lines of
    // the lists made while the server answered nothing; while it does not answer, the notice says
    // so. A later change of the line is another change, which the notices tell.
    property bool server_end_pending: !MainWindow.server_devices_listed
    function say_server_end() {
        if (!panel.server_end_pending || !MainWindow.server_devices_listed || Root.page.sound_server_down)
            return
        panel.server_end_pending = false
        if (!panel.venue)
            Announcer.say(panel.route_text)
    }
    Connections {
        target: MainWindow
        function onServer_devices_listedChanged() {
            if (!MainWindow.server_devices_listed)
                panel.server_end_pending = true
            else if (panel.server_end_pending)
                Qt.callLater(panel.say_server_end)
        }
        function onSound_server_respondingChanged() {
            if (panel.server_end_pending && MainWindow.server_devices_listed)
                Qt.callLater(panel.say_server_end)
        }
        function onSound_server_reachableChanged() {
            if (panel.server_end_pending && MainWindow.server_devices_listed)
                Qt.callLater(panel.say_server_end)
        }
    }

    // The device list a field opened gives the focus back to it as the list closes (not behind
    // the settings window, which keeps the focus).
    Connections {
        target: Root.device_dialog
        function onList_closed(kind) {
            if (MainWindow.settings_open)
                return
            if (kind === 1)
                mic_field.take_focus()
            else if (kind === 2)
                speaker_field.take_focus()
        }
    }

    function option_text(options, index) {
        return index >= 0 && index < Root.rows.row_count(options) ? Root.rows.text_at(options, index) : ""
    }

    function open_voice_list() {
        if (!panel.voice_enabled)
            return
        Root.service_picker.open = false
        Root.language_picker.open = false
        Root.device_dialog.open = false
        Root.option_list.toggle(panel.venue ? 4 : 3)
    }

    function open_service_picker() {
        Root.service_picker.toggle(panel.venue, true)
    }

    Flickable {
        id: view
        objectName: "ReadyPanelView"
        anchors.fill: parent
        contentWidth: panel.viewport_width
        contentHeight: panel.column_height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Controls.ScrollBar.vertical: scroll_host.toolkit_bar

        Column {
            id: column
            objectName: "ReadyPanelColumn"
            x: (panel.viewport_width - panel.column_width) / 2
            width: panel.column_width
            topPadding: 76
            bottomPadding: 12
            leftPadding: 32
            rightPadding: 32

            Loader {
                objectName: "ReadyConnectionErrorSlot"
                active: Root.page.session_failed
                visible: active
                width: panel.inner_width
                sourceComponent: Component {
                    ConnectionErrorBanner {
                        objectName: "ReadyConnectionError"
                        width: panel.inner_width
                        service_name: Root.page.failure_service_name
                        heading: Root.page.failure_heading
                        message: Root.page.message_text
                        check_text: Root.page.failure_check_text
                        onRetry: Root.toggle_session()
                        onCheck_service: Root.open_failure_check()
                    }
                }
            }
            Item {
                objectName: "ReadyErrorSpacer"
                visible: Root.page.session_failed
                width: panel.inner_width
                height: 20
            }
            AppText {
                objectName: "ReadyTitle"
                width: panel.inner_width
                height: implicitHeight
                text: Tr.pick("准备好了就开始", "Ready when you are")
                font_size: 24
                font_weight: 600
                line_height: 28.8
                color: ThemePalette.text
            }
            Item { width: 1; height: 8 }
            AppText {
                objectName: "ReadySubtitle"
                width: panel.inner_width
                height: implicitHeight
                text: panel.venue
                    ? Tr.pick("Zorvel 会翻译现场发言，通过所选扬声器播报译声，字幕按发言顺序出现在这里。",
                              "Translate venue speech and play it through your speaker. Captions appear in speaking order.")
                    : Tr.pick("Zorvel 会同时翻译你说的话和对方的声音，字幕按发言顺序出现在这里。",
                              "Zorvel translates you and the other side at the same time. Captions appear here in speaking order.")
                font_size: 14
                line_height: 21
                wrap: Text.WordWrap
                color: ThemePalette.text_muted
            }
            Item { width: 1; height: 24 }

            Rectangle {
                id: route_card
                objectName: "ReadyRouteCard"
                width: panel.inner_width
                height: 211
                radius: 12
                color: ThemePalette.surface
                border.width: 1
                border.color: ThemePalette.border

                Column {
                    x: 1
                    y: 1
                    width: panel.row_width

                    ReadyRow {
                        id: mic_row
                        objectName: "ReadyMicRow"
                        height: 52
                        glyph: "mic"
                        label: Root.page.input_title
                        // No device is ready while the sound server is gone, whatever the last list said.
                        mark_ok: Root.page.input_ready && !Root.page.sound_server_down
                        mark_hidden: Root.page.mic_off

                        AnchoredDropdownField {
                            id: mic_field
                            objectName: "ReadyMicField"
                            x: -8
                            y: 10
                            width: Math.min(parent.width + 8, natural_width)
                            accessible_title: mic_row.label
                            label: panel.devices_unknown && !Root.page.mic_off ? Root.page.sound_server_down_text
                                   : panel.option_text(Root.page.input_options, Root.page.input_index)
                            detail: Root.page.mic_off ? Tr.pick("不翻译我说的话", "your speech won't be translated") : ""
                            expanded: Root.device_dialog.open && Root.device_dialog.kind_set
                                      && Root.device_dialog.kind === 1
                            onClicked: Root.device_dialog.open_list(true, 1)
                            onAnchor_changed: (x, y, w, h) => Root.device_dialog.ready_mic_anchor = Qt.rect(x, y, w, h)
                        }
                    }
                    Rectangle { width: panel.row_width; height: 1; color: ThemePalette.border }
                    ReadyRow {
                        id: speaker_row
                        objectName: "ReadySpeakerRow"
                        height: 52
                        glyph: "speaker"
                        label: Root.page.output_title
                        mark_ok: Root.page.output_ready && !Root.page.sound_server_down

                        AnchoredDropdownField {
                            id: speaker_field
                            objectName: "ReadySpeakerField"
                            x: -8
                            y: 10
                            width: Math.min(parent.width + 8, natural_width)
                            accessible_title: speaker_row.label
                            label: panel.devices_unknown ? Root.page.sound_server_down_text
                                   : panel.option_text(Root.page.output_options, Root.page.output_index)
                            expanded: Root.device_dialog.open && Root.device_dialog.kind_set
                                      && Root.device_dialog.kind === 2
                            onClicked: Root.device_dialog.open_list(false, 2)
                            onAnchor_changed: (x, y, w, h) => Root.device_dialog.ready_speaker_anchor = Qt.rect(x, y, w, h)
                        }
                    }
                    Rectangle { width: panel.row_width; height: 1; color: ThemePalette.border }
                    ReadyRow {
                        objectName: "ReadyServiceRow"
                        height: 51
                        glyph: "key"
                        label: Tr.pick("翻译服务", "Service")
                        mark_ok: Root.page.start_ready
                        action_width: panel.set_key_shown ? 80 : 0

                        Item {
                            id: service_pair
                            width: parent.width
                            height: parent.height
                            readonly property real half: Math.max(0, (width - 6) / 2)

                            AnchoredDropdownField {
                                objectName: "ReadyServiceField"
                                y: 9.5
                                width: service_pair.half
                                accessible_title: Tr.pick("翻译服务", "Service")
                                label: Root.page.service_label
                                enabled: !MainWindow.translating && !MainWindow.venue_active && MainWindow.signed_in
                                expanded: Root.service_picker.open && Root.service_picker.anchored
                                onClicked: panel.open_service_picker()
                                onAnchor_changed: (x, y, w, h) => Root.service_picker.anchor = Qt.rect(x, y, w, h)
                            }
                            AnchoredDropdownField {
                                id: voice_field
                                objectName: "ReadyVoiceField"
                                x: service_pair.half + 6
                                y: 9.5
                                width: service_pair.half
                                label: Tr.pick("音色", "Voice") + " · " + Root.page.voice_label_text
                                enabled: panel.voice_enabled
                                expanded: Root.option_list.open && Root.option_list.mode > 2
                                onClicked: panel.open_voice_list()
                                onAnchor_changed: (x, y, w, h) => Root.option_list.anchor_other = Qt.rect(x, y, w, h)

                                Connections {
                                    target: Root.option_list
                                    function onRefocusChanged() {
                                        if (voice_field.enabled)
                                            voice_field.forceActiveFocus()
                                    }
                                }
                            }
                        }
                        action: Component {
                            AppButton {
                                objectName: "SetKeyPrompt"
                                width: 80
                                height: 30
                                variant: "link"
                                label_font_size: 13
                                text: Tr.pick("设置密钥", "Set key")
                                onClicked: Root.api_key_dialog.open_setup_prompt()
                            }
                        }
                    }
                    Rectangle { width: panel.row_width; height: 1; color: ThemePalette.border }
                    ReadyRow {
                        objectName: "ReadyRouteRow"
                        height: 51
                        glyph: "card"
                        label: panel.venue ? Tr.pick("口译方向", "Direction") : Tr.pick("虚拟声卡", "Virtual devices")
                        mark_ok: panel.venue ? MainWindow.venue_languages_valid
                                             : !MainWindow.virtual_devices_missing && !Root.page.sound_server_down
                        action_width: panel.ready_action_shown ? 62 : 0

                        Text {
                            objectName: "ReadyRouteText"
                            width: parent.width
                            height: 51
                            text: panel.route_text
                            font.pixelSize: 14
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: panel.route_muted ? ThemePalette.text_muted : ThemePalette.text
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        action: Component {
                            Item {
                                width: 62
                                height: 51
                                AppButton {
                                    objectName: "ReadyAction"
                                    y: 10.5
                                    width: 62
                                    height: 30
                                    variant: "link"
                                    label_font_size: 13
                                    text: MainWindow.startup_done ? Tr.pick("设置", "Settings") : Tr.pick("安装", "Install")
                                    accessible_label: MainWindow.startup_done ? Tr.pick("音频设备设置", "Audio device settings") : text
                                    onClicked: {
                                        if (MainWindow.startup_done) {
                                            MainWindow.settings_tab = 1
                                            MainWindow.settings_open = true
                                        } else {
                                            Root.install_dialog_open = true
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Loader {
                objectName: "ReadyNoteSlot"
                active: Root.page.voice_message !== ""
                visible: active
                width: panel.inner_width
                sourceComponent: Component {
                    AppText {
                        id: ready_note
                        objectName: "ReadyNote"
                        width: panel.inner_width
                        height: implicitHeight
                        text: Root.page.voice_message
                        font_size: 12
                        line_height: 18
                        wrap: Text.WordWrap
                        color: ThemePalette.danger
                        Announced { text: ready_note.text }
                    }
                }
            }
            Item { width: 1; height: 24 }
            AppText {
                objectName: "ReadyDeviceNote"
                width: panel.inner_width
                height: implicitHeight
                text: panel.instruction_text
                font_size: 12
                line_height: 18
                wrap: Text.WordWrap
                color: ThemePalette.text_muted
            }
            Item { width: 1; height: 8 }

            Rectangle {
                objectName: "ReadyDeviceCard"
                width: panel.inner_width
                height: 106
                radius: 12
                color: ThemePalette.surface
                border.width: 1
                border.color: ThemePalette.border

                Column {
                    x: 1
                    y: 1
                    width: panel.row_width

                    ReadyDeviceRow {
                        objectName: "ReadyMicDeviceRow"
                        height: 52
                        glyph: "mic"
                        label: panel.venue ? Tr.pick("采集设备", "Capture device") : Tr.pick("麦克风", "Microphone")
                        device_text: Root.page.input_label
                        copy_shown: panel.copy_shown
                        copy_object_name: "ReadyCopyActionA"
                    }
                    Rectangle { width: panel.row_width; height: 1; color: ThemePalette.border }
                    ReadyDeviceRow {
                        objectName: "ReadySpeakerDeviceRow"
                        height: 51
                        glyph: "speaker"
                        label: panel.venue ? Tr.pick("播报扬声器", "Playback speaker") : Tr.pick("扬声器", "Speaker")
                        device_text: Root.page.output_label
                        copy_shown: panel.copy_shown
                        copy_object_name: "ReadyCopyActionB"
                    }
                }
            }
        }
    }

    PageScrollHost {
        id: scroll_host
        objectName: "ReadyPanelScrollHost"
        x: panel.width - 15
        height: panel.height
        flickable: view
    }
}
