import QtQuick
import Zorvel.Ui

// The bottom of the live page: a card with the input and output device buttons and the main
// button that starts, cancels, stops or restarts the page's session, and under it the hint line
// (what will be translated or the page's message in red, then the start/stop key legend or,
// while live, where the translated speech plays). Every value follows the page mirrors of the
// root; every action is a root function. The main button keeps its label's width; the two device
// buttons take 210 px each where the card has room, else share what the main button leaves (their
// texts elide), down to `device_least_width`: the bar's least width (`implicitWidth`) is the card
// at that, with the page's 32 px on each side.
Rectangle {
    id: bar
    objectName: "LiveControlBar"

    readonly property bool playback_shown: Root.page.session_running && !Root.page.connecting
    // No meeting session can start while the system sound server is gone or does not respond,
    // whatever the last session did: the button says so, and the device buttons name the server
    // (nothing is known of the devices then).
    readonly property bool sound_server_down: !Root.page.venue_page && Root.page.sound_server_down
    readonly property real card_width: Math.max(0, Math.min(width - 64, 760))
    readonly property real card_x: (width - card_width) / 2
    // Both device buttons are as wide: 210 px, or their share of the room the main button leaves
    // (9 px padding at both ends, 4 px between neighbours), at least the microphone's least.
    readonly property real device_least_width: mic_button.least_width
    readonly property real device_button_width: Math.max(device_least_width,
        Math.min(210, (card_width - 9 - 4 - 4 - main_button.width - 9) / 2))

    readonly property var main_state: {
        if (Root.page.session_running && Root.page.connecting)
            return [Tr.pick("取消", "Cancel"), "close", "secondary"]
        if (Root.page.session_running)
            return [Tr.pick("停止", "Stop"), "stop", "dark"]
        if (bar.sound_server_down)
            return MainWindow.sound_server_reachable ? [Tr.pick("声音服务没有响应", "Sound server not responding"), "play", "primary"]
                                                     : [Tr.pick("声音服务未连接", "No sound server"), "play", "primary"]
        if (Root.page.session_failed)
            return [Tr.pick("重新开始", "Start again"), "refresh", "primary"]
        // Devices whose first opening the sound server has not answered yet are not to be chosen:
        // the button reads as it will once they open, unavailable meanwhile.
        if (!Root.page.devices_ready && !Root.page.devices_opening)
            return [Tr.pick("选择音频来源", "Choose audio"), "play", "primary"]
        if (!Root.page.start_ready)
            return [Tr.pick("设置密钥以开始", "Set key to start"), "play", "primary"]
        if (Root.page.venue_page)
            return [Tr.pick("开始口译", "Start interpretation"), "play", "primary"]
        return [Tr.pick("开始翻译", "Start"), "play", "primary"]
    }
    readonly property string main_label: main_state[0]
    readonly property string main_glyph: main_state[1]
    readonly property string main_variant: main_state[2]
    readonly property bool main_enabled: Root.page.session_running
        || (Root.page.devices_ready && !bar.sound_server_down
            && (!Root.page.venue_page || MainWindow.managed_mode || !MainWindow.venue_key_configured
                || MainWindow.venue_can_start))

    readonly property string hint_text: {
        if (Root.page.venue_page)
            return MainWindow.venue_message !== ""
                ? Root.page.message_text
                : Tr.pick("现场发言翻译为目标语言，通过所选扬声器播报",
                          "Translate venue speech into the target language and play it through your speaker")
        if (MainWindow.notice_text !== "")
            return Root.page.message_text
        // A direction that waits only for the answers to its devices' first openings counts as
        // it will once they open (nothing is known yet to be wrong with them).
        const speak = MainWindow.mic_ready || MainWindow.speak_route_opening
        const listen = MainWindow.source_ready || MainWindow.listen_route_opening
        if (speak && listen)
            return Tr.pick("一个服务，同时翻译我说与我听", "One service translating both directions")
        if (speak)
            return Tr.pick("仅翻译我的语音", "Translating my voice only")
        if (listen)
            return Tr.pick("仅翻译对方音频", "Translating their audio only")
        return Tr.pick("请检查音频设备", "Check audio devices")
    }
    readonly property bool hint_is_message: Root.page.venue_page ? MainWindow.venue_message !== ""
                                                            : MainWindow.notice_text !== ""

    readonly property bool devices_enabled: !(Root.page.venue_page && MainWindow.venue_active)
    readonly property bool dialog_from_bar: Root.device_dialog.kind_set
        && (Root.device_dialog.kind === 3 || Root.device_dialog.kind === 4)

    // The device list a button opened gives the focus back to it as the list closes (not behind
    // the settings window, which keeps the focus).
    Connections {
        target: Root.device_dialog
        function onList_closed(kind) {
            if (MainWindow.settings_open)
                return
            if (kind === 3)
                mic_button.take_focus()
            else if (kind === 4)
                speaker_button.take_focus()
        }
    }

    // The focus on the main button (start, cancel, stop or start again), where it can act.
    function take_start_focus() {
        if (main_button.enabled)
            main_button.forceActiveFocus(Qt.OtherFocusReason)
    }

    function option_text(options, index) {
        return index >= 0 && index < Root.rows.row_count(options) ? Root.rows.text_at(options, index) : ""
    }

    // A window position has no change signal: report the anchors again when the bar moves or
    // the window is resized.
    function report_anchors() {
        mic_button.report_anchor()
        speaker_button.report_anchor()
    }

    height: playback_shown ? 100 : 100.5
    implicitHeight: height
    implicitWidth: 64 + 9 + 2 * device_least_width + 4 + 4 + main_button.width + 9
    color: ThemePalette.background

    onCard_xChanged: report_anchors()
    onYChanged: report_anchors()
    onWidthChanged: report_anchors()
    onHeightChanged: report_anchors()

    Connections {
        target: bar.Window.window
        function onWidthChanged() { bar.report_anchors() }
        function onHeightChanged() { bar.report_anchors() }
    }

    SoftShadow {
        x: bar.card_x
        width: bar.card_width
        height: 60
        radius: 22
        color: ThemePalette.shadow
    }

    Rectangle {
        id: card
        objectName: "LiveControlBarCard"
        x: bar.card_x
        width: bar.card_width
        height: 60
        radius: 22
        color: ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border

        ControlBarDeviceButton {
            id: mic_button
            objectName: "ControlBarMicButton"
            x: 9
            y: 10
            width: bar.device_button_width
            glyph: "mic"
            enabled: bar.devices_enabled
            caption: Root.page.input_title
            device_name: bar.sound_server_down && !Root.page.mic_off ? Root.page.sound_server_down_text
                         : bar.option_text(Root.page.input_options, Root.page.input_index)
            expanded: Root.device_dialog.open && Root.device_dialog.kind_set && Root.device_dialog.kind === 3
            metering: Root.page.session_running
            level: Root.page.input_level
            placeholder: Root.page.mic_off
            onClicked: Root.device_dialog.open_list(true, 3)
            onAnchor_changed: (x, y, w, h) => Root.device_dialog.bar_mic_anchor = Qt.rect(x, y, w, h)
        }
        ControlBarDeviceButton {
            id: speaker_button
            objectName: "ControlBarSpeakerButton"
            x: 9 + bar.device_button_width + 4
            y: 10
            width: bar.device_button_width
            glyph: "speaker"
            enabled: bar.devices_enabled
            caption: Root.page.output_title
            device_name: bar.sound_server_down ? Root.page.sound_server_down_text
                         : bar.option_text(Root.page.output_options, Root.page.output_index)
            expanded: Root.device_dialog.open && Root.device_dialog.kind_set && Root.device_dialog.kind === 4
            onClicked: Root.device_dialog.open_list(false, 4)
            onAnchor_changed: (x, y, w, h) => Root.device_dialog.bar_speaker_anchor = Qt.rect(x, y, w, h)
        }

        AppButton {
            id: main_button
            objectName: "LiveControlBarMainButton"
            x: Math.max(9 + 2 * bar.device_button_width + 4 + 4, card.width - 9 - width)
            y: 9
            width: label_width + 68
            height: 42
            radius: 21
            label_font_weight: 600
            text: bar.main_label
            icon: bar.main_glyph
            variant: bar.main_variant
            // Where it holds the focus as it can no longer act (the sound server gone, the devices
            // not ready), it keeps the focus, unavailable meanwhile: the focus is where the user
            // left it, and nothing around it is said, until the button can act again.
            enabled: bar.main_enabled || main_button.focused
            unavailable: !bar.main_enabled
            // Its label follows the session's state, which the window says.
            told_by: "session"
            onClicked: Root.toggle_session()
        }
    }

    Item {
        id: hint_line
        objectName: "LiveControlBarHintLine"
        x: bar.card_x
        y: 68
        width: bar.card_width
        height: 18

        Text {
            objectName: "LiveControlBarHint"
            x: 8
            width: Math.max(0, hint_line.width - 16 - trailing.width)
            height: 18
            text: bar.hint_text
            font.pixelSize: 12
            color: bar.hint_is_message ? ThemePalette.danger : ThemePalette.text_muted
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        // The page's message is said as it appears (a failed session's, by its banner). While a
        // session runs on, a message's end (a device that delivers again after it was waited for,
        // the sound server responding again) is said with the line that takes its place; a start
        // or a stop that ends it is the session's state to tell.
        Announced {
            text: bar.hint_is_message && !Root.page.session_failed ? bar.hint_text : ""
            about: "session"
        }
        property bool message_shown: bar.hint_is_message
        // The messages about the session said before the end's turn.
        property real told_before_end: 0
        onMessage_shownChanged: {
            if (message_shown || !Root.page.session_live)
                return
            told_before_end = Announcer.told_before_this_turn("session")
            // Twice queued: after the messages that turn said at its end.
            Qt.callLater(() => Qt.callLater(hint_line.say_message_end))
        }
        // Said while the session is still live and no message about it told the change.
        function say_message_end() {
            if (!bar.hint_is_message && Root.page.session_live && !Root.page.connecting
                    && Announcer.told("session") === hint_line.told_before_end)
                Announcer.say(bar.hint_text, "session")
        }

        Loader {
            id: trailing
            x: hint_line.width - 8 - width
            sourceComponent: bar.playback_shown ? playback_text : key_hint
        }
        Component {
            id: playback_text
            PlaybackStatusText {}
        }
        Component {
            id: key_hint
            StartStopKeyHint {}
        }
    }
}
