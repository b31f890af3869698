import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The reference-audio page, the card of the reference-audio window: advice and limits of the
// shown voice service, a reading script with its copy button, the notices of the reference work
// (no microphone, processing, recording with time and level, the held clip, errors) and the
// actions choose WAV file, record, preview and continue to voice creation.
//
// Tab and Shift+Tab go round the six buttons in their order on the page (close, copy, choose,
// record, preview, continue), passing over those that cannot act. A button whose action starts
// reference work (choosing a file, starting or stopping a recording, starting the preview) keeps
// the focus while the work runs, so that the next Return acts on it again.
FocusScope {
    id: page
    objectName: "ReferenceAudioPage"

    // A dialog to assistive technology, named by its title (button_accessibility.hpp).
    AccessibleTraits.kind: AccessibleTraits.Dialog
    Accessible.role: Accessible.Dialog
    Accessible.name: title.text

    // ---- Inputs (bound by the window) --------------------------------------------------
    property bool voice_tools_doubao: false
    property bool mic_ready: false
    // A reference job runs (reading a chosen file, starting or finishing a recording).
    property bool processing: false
    // A recording runs.
    property bool recording: false
    // A recording asked for and not begun yet: the work that opens it is no state to tell (the
    // recording is said as it starts, a failure by its error).
    property bool recording_asked: false
    onRecordingChanged: recording_asked = false
    onProcessingChanged: if (!processing) recording_asked = false
    // A recorded or chosen clip is held.
    property bool clip_held: false
    // The held clip's preview plays.
    property bool previewing: false
    property int reference_state: 0
    property string script_text: ""
    property bool translating: false
    property bool creation_running: false
    property bool voice_create_open: false
    property string file_text: ""
    property string detail_text: ""
    property string duration_text: ""
    property real level: 0
    property real page_width: 680
    property real page_height: 580

    // ---- Own state ---------------------------------------------------------------------
    property bool creation_visited: false
    readonly property bool refocus_continue: creation_visited && !voice_create_open

    readonly property real content_width: page_width - 48
    // The three action buttons can act while no reference work runs; beside that, they are
    // enabled while these hold (while the work runs, they are busy).
    readonly property bool choose_allowed: !translating && !recording && !previewing
    readonly property bool record_allowed: !translating && !previewing && (recording || mic_ready)
    readonly property bool preview_allowed: !translating && clip_held && !recording
    readonly property bool choose_enabled: choose_allowed && !processing
    readonly property bool record_enabled: record_allowed && !processing
    readonly property bool preview_enabled: preview_allowed && !processing
    readonly property bool continue_enabled: !processing && !recording && !previewing && !creation_running && !translating
    readonly property string error_text: VoiceTexts.reference_error(reference_state)
    readonly property bool content_overflows: body.contentHeight > body.height

    readonly property alias close_button: close_button
    readonly property alias copy_button: copy_button
    readonly property alias choose_button: choose_button
    readonly property alias record_button: record_button
    readonly property alias preview_button: preview_button
    readonly property alias continue_button: continue_button
    readonly property alias body: body

    // ---- Requests (handled by the window) ----------------------------------------------
    signal close_requested()
    signal copy_script_requested()
    signal choose_file_requested()
    signal record_toggle_requested()
    signal playback_requested()
    signal continue_requested()

    width: page_width
    height: page_height

    function focus_element() {
        close_button.forceActiveFocus(Qt.TabFocusReason)
    }

    onVoice_create_openChanged: if (voice_create_open) creation_visited = true
    onRefocus_continueChanged: if (refocus_continue && continue_enabled) continue_button.forceActiveFocus(Qt.OtherFocusReason)

    component PageButton: AppButton {
        height: 36
    }

    Column {
        x: 24
        y: 24
        width: page.content_width
        spacing: 12

        Item {
            id: header
            width: page.content_width
            height: Math.max(title.implicitHeight, 36)

            Text {
                id: title
                objectName: "ReferenceAudioTitle"
                width: Math.max(0, header.width - 36)
                height: header.height
                text: page.voice_tools_doubao ? Tr.pick("豆包 · 参考音频", "Doubao · Reference audio")
                                              : Tr.pick("千问 · 参考音频", "Qwen · Reference audio")
                color: ThemePalette.text
                font.pixelSize: 20
                font.weight: 600
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            PageButton {
                id: close_button
                objectName: "ReferenceAudioCloseButton"
                x: header.width - 36
                width: 36
                variant: "ghost"
                icon: "close"
                accessible_label: Tr.pick("返回音色库", "Return to voice library")
                onClicked: page.close_requested()
            }
        }

        Item {
            id: body_area
            objectName: "ReferenceAudioBody"
            width: Math.max(page.content_width, 50)
            height: Math.max(50, page.page_height - 24 - y - 24 - 12 - tail.height)

            Flickable {
                id: body
                objectName: "ReferenceAudioScroll"
                width: body_area.width
                height: body_area.height
                clip: true
                contentWidth: width
                contentHeight: Math.max(height, content.height)
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick
                Controls.ScrollBar.vertical: scroll_host.toolkit_bar

                Column {
                    id: content
                    width: body.width - 16
                    spacing: 12

                    AppText {
                        objectName: "ReferenceAudioAdvice"
                        width: content.width
                        height: implicitHeight
                        font_size: 14
                        color: ThemePalette.text
                        wrap: Text.WordWrap
                        text: page.voice_tools_doubao
                              ? Tr.pick("推荐录制 14–30 秒，单人单轨、清晰低噪声，语气自然稳定。中英混用时，样本可包含两种语言。此为质量建议，较长样本可能被服务截断。",
                                        "Record 14–30 seconds with one speaker, one track, clear speech, low noise and a natural, steady tone. For mixed Chinese and English, include both languages. This is a quality recommendation; the service may truncate longer samples.")
                              : Tr.pick("推荐录制 10–20 秒，最长 60 秒。至少连续清晰讲话 3 秒，停顿不超过 2 秒；避免杂音、音乐、其他人声和唱歌。",
                                        "Record 10–20 seconds, up to 60 seconds. Speak clearly for at least 3 seconds continuously, with pauses no longer than 2 seconds. Avoid noise, music, other voices and singing.")
                    }
                    AppText {
                        objectName: "ReferenceAudioFormatNote"
                        width: content.width
                        height: implicitHeight
                        font_size: 12
                        color: ThemePalette.text_muted
                        wrap: Text.WordWrap
                        text: page.voice_tools_doubao
                              ? Tr.pick("本应用选择单声道、16 位 PCM WAV，文件小于 10 MB；应用内录制为 24 kHz，最长 60 秒。",
                                        "This app accepts mono, 16-bit PCM WAV files smaller than 10 MB. In-app recording uses 24 kHz and lasts up to 60 seconds.")
                              : Tr.pick("请选择单声道、16 位 PCM WAV，采样率至少 24 kHz，编码后的 Data URI 小于 10 MB。应用内录制为 24 kHz。",
                                        "Choose a mono, 16-bit PCM WAV with a sample rate of at least 24 kHz and an encoded Data URI smaller than 10 MB. In-app recording uses 24 kHz.")
                    }
                    Item {
                        id: script_row
                        width: content.width
                        height: Math.max(script_title.implicitHeight, 30)

                        Text {
                            id: script_title
                            objectName: "ReferenceAudioScriptTitle"
                            width: Math.max(0, script_row.width - 150)
                            height: script_row.height
                            text: Tr.pick("朗读示例（非官方指定文案）", "Reading example (not an official script)")
                            color: ThemePalette.text
                            font.pixelSize: 14
                            font.weight: 500
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        PageButton {
                            id: copy_button
                            objectName: "ReferenceAudioCopyButton"
                            x: script_row.width - 150
                            width: 150
                            height: 30
                            variant: "secondary"
                            icon: "copy"
                            text: Tr.pick("复制朗读文本", "Copy reading text")
                            onClicked: page.copy_script_requested()
                        }
                    }
                    AppText {
                        objectName: "ReferenceAudioScript"
                        width: content.width
                        height: implicitHeight
                        font_size: 14
                        color: ThemePalette.text_muted
                        wrap: Text.WordWrap
                        text: page.script_text
                    }
                    AppText {
                        width: content.width
                        height: implicitHeight
                        font_size: 12
                        color: ThemePalette.text_muted
                        wrap: Text.WordWrap
                        text: Tr.pick("创建页会默认填入这段朗读文本。若音频内容不同，请修改为实际内容或留空；参考文本可选。",
                                      "The creation form starts with this reading text. Edit it to match your audio or leave it empty; reference text is optional.")
                    }
                    AppText {
                        width: content.width
                        height: implicitHeight
                        font_size: 12
                        color: ThemePalette.text_muted
                        wrap: Text.WordWrap
                        text: Tr.pick("也可使用自己的文案。提交时选择与音频相符的语言；填写参考文本时，必须与实际朗读一致。时长以实际音频为准。",
                                      "You can also use your own script. Choose the language matching your audio when submitting. Any reference text must match what was actually read. Duration is based on the audio itself.")
                    }
                    AppText {
                        objectName: "ReferenceAudioConsentNote"
                        width: content.width
                        height: implicitHeight
                        font_size: 12
                        color: ThemePalette.text_muted
                        wrap: Text.WordWrap
                        text: Tr.pick("请使用本人或已获授权的声音。选择文件、录制和原音试听均在本机处理，关闭此页会释放参考音频。",
                                      "Use your own voice or a voice you have permission to use. File selection, recording and original-audio preview are processed locally. Closing this page releases the reference audio.")
                    }
                }
            }
            PageScrollHost {
                id: scroll_host
                objectName: "ReferenceAudioScrollHost"
                flickable: body
                x: body_area.width - 15
                height: body_area.height
            }
        }

        // Everything below the body: the notices and the two button rows.
        Column {
            id: tail
            width: page.content_width
            spacing: 12

            Loader {
                objectName: "MicrophoneUnavailableNotice"
                active: !page.mic_ready
                visible: active
                sourceComponent: Component {
                    AppText {
                        width: page.content_width
                        height: implicitHeight
                        font_size: 12
                        color: ThemePalette.text_muted
                        wrap: Text.WordWrap
                        text: Tr.pick("请在音频设置中选择可用的物理麦克风，也可直接选择 WAV 文件。",
                                      "Select an available physical microphone in audio settings, or choose a WAV file.")
                    }
                }
            }
            Loader {
                objectName: "ReferenceProcessingIndicator"
                active: page.processing
                visible: active
                sourceComponent: Component {
                    Item {
                        width: page.content_width
                        implicitHeight: Math.max(12, processing_label.implicitHeight)
                        height: implicitHeight
                        BusyIndicator {
                            compact: true
                            y: (parent.height - height) / 2
                            color: ThemePalette.text_muted
                        }
                        Text {
                            id: processing_label
                            objectName: "ReferenceProcessingText"
                            x: 20
                            height: parent.height
                            text: Tr.pick("正在处理参考音频…", "Processing reference audio…")
                            color: ThemePalette.text_muted
                            font.pixelSize: 14
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Announced { text: page.processing && !page.recording_asked ? processing_label.text : ""; about: "recording" }
                    }
                }
            }
            Loader {
                objectName: "RecordingIndicator"
                active: page.recording
                visible: active
                sourceComponent: Component {
                    Item {
                        width: page.content_width
                        implicitHeight: Math.max(8, recording_label.implicitHeight)
                        height: implicitHeight
                        Text {
                            id: recording_label
                            objectName: "RecordingText"
                            height: parent.height
                            text: Tr.pick("正在录制", "Recording") + " · " + page.duration_text
                            color: ThemePalette.text
                            font.pixelSize: 14
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        // The recording is said as it starts, not each second of it (the record button
                        // renamed with it is no message beside it).
                        Announced { text: Tr.pick("正在录制", "Recording"); about: "recording" }
                        Rectangle {
                            objectName: "RecordingLevelTrack"
                            x: recording_label.implicitWidth + 12
                            y: (parent.height - height) / 2
                            width: 120
                            height: 8
                            radius: 4
                            color: ThemePalette.border
                            Rectangle {
                                objectName: "RecordingLevelFill"
                                readonly property real share: Math.min(Math.max(page.level, 0), 1)
                                width: 120 * (isNaN(share) ? 0 : share)
                                x: (120 - width) / 2
                                height: 8
                                radius: 4
                                color: ThemePalette.accent
                                visible: width > 0
                            }
                        }
                    }
                }
            }
            Loader {
                objectName: "RecordedAudioItem"
                active: page.clip_held
                visible: active
                sourceComponent: Component {
                    Column {
                        width: page.content_width
                        spacing: 4
                        Text {
                            id: clip_title
                            objectName: "RecordedAudioTitle"
                            width: page.content_width
                            text: page.file_text.length > 0 ? page.file_text : Tr.pick("录制的音频", "Recorded audio")
                            color: ThemePalette.text
                            font.pixelSize: 14
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            id: clip_detail
                            objectName: "RecordedAudioDetail"
                            width: page.content_width
                            text: page.detail_text
                            color: ThemePalette.text_muted
                            font.pixelSize: 12
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        // The clip held (a recording ended, a file read) is said with its details.
                        Announced { text: clip_title.text + " " + clip_detail.text; about: "recording" }
                    }
                }
            }
            Loader {
                objectName: "ReferenceAudioErrorNotice"
                active: page.reference_state > 0
                visible: active
                sourceComponent: Component {
                    AppText {
                        id: reference_error
                        width: page.content_width
                        height: implicitHeight
                        font_size: 12
                        color: ThemePalette.danger
                        wrap: Text.WordWrap
                        text: page.error_text
                        Announced { text: reference_error.text; about: "recording" }
                    }
                }
            }

            Item {
                id: action_row
                objectName: "ReferenceAudioActionRow"
                readonly property real cell: Math.max(80, (page.content_width - 16) / 3)
                width: page.content_width
                height: 36

                PageButton {
                    id: choose_button
                    objectName: "ReferenceAudioChooseButton"
                    width: action_row.cell
                    variant: "secondary"
                    enabled: page.choose_allowed
                    busy: page.processing && page.choose_allowed
                    text: Tr.pick("选择 WAV 文件", "Choose WAV file")
                    onClicked: {
                        page.recording_asked = false
                        page.choose_file_requested()
                    }
                }
                PageButton {
                    id: record_button
                    objectName: "ReferenceAudioRecordButton"
                    told_by: "recording"
                    x: action_row.cell + 8
                    width: action_row.cell
                    variant: "secondary"
                    enabled: page.record_allowed
                    busy: page.processing && page.record_allowed
                    text: page.recording ? Tr.pick("停止录制", "Stop recording")
                                         : (page.clip_held ? Tr.pick("重新录制", "Record again") : Tr.pick("开始录制", "Start recording"))
                    onClicked: {
                        page.recording_asked = !page.recording
                        page.record_toggle_requested()
                    }
                }
                PageButton {
                    id: preview_button
                    objectName: "ReferenceAudioPreviewButton"
                    x: 2 * (action_row.cell + 8)
                    width: action_row.cell
                    variant: "secondary"
                    enabled: page.preview_allowed
                    busy: page.processing && page.preview_allowed
                    text: page.previewing ? Tr.pick("停止试听", "Stop preview") : Tr.pick("原音试听", "Preview original")
                    onClicked: page.playback_requested()
                }
            }
            PageButton {
                id: continue_button
                objectName: "ReferenceAudioContinueButton"
                width: Math.max(page.content_width, 80)
                variant: "primary"
                enabled: page.continue_enabled
                text: page.clip_held ? Tr.pick("继续创建音色", "Continue to create voice")
                                     : Tr.pick("创建与训练状态", "Creation and training status")
                onClicked: page.continue_requested()
            }
        }
    }
}
