import QtQuick
import QtTest
import Zorvel.Ui
import "../controls/colours.js" as Colours

// The reference-audio window on the real facade: the six buttons in every state of the
// reference work, what activating them sends, the Tab order, the focus kept by a button while its
// work runs and its return after voice creation, the notices and progress rows, and the frame.
Item {
    id: root
    width: 800
    height: 700

    Component {
        id: reference_window
        ReferenceAudioWindow {}
    }

    TestCase {
        name: "ReferenceAudioWindow"
        when: windowShown

        property var window: null
        property var page: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.english_ui = false
            MainWindow.reference_audio_open = true
            root.width = 800
            root.height = 700
        }

        function open() {
            window = createTemporaryObject(reference_window, root)
            verify(window !== null)
            // Keys reach the focused button only while the window is active.
            root.Window.window.requestActivate()
            tryVerify(() => root.Window.active, 5000, "the test window is active")
            page = window.page
            waitForRendering(window)
            return window
        }

        function is_colour(c, hex) {
            const ok = Colours.same(c, Colours.design(hex))
            if (!ok)
                console.warn("colour", Colours.text(c), "expected", hex)
            return ok
        }
        function find(name) {
            return findChild(window, name)
        }

        // The reference states, written as the application writes them.
        readonly property var states: ({
            "idle": { mic_ready: true },
            "recording, mic lost": { reference_has_result: true, reference_duration_text: "00:07" },
            "processing": { mic_ready: true, reference_has_audio: true },
            "clip held, no mic": { reference_has_file: true },
            "previewing": { mic_ready: true, reference_has_file: true, reference_can_play: true },
            "translating": { mic_ready: true, reference_has_file: true, translating: true },
            "creation running": { mic_ready: true, reference_has_file: true, create_has_reference: true },
        })
        function enter(state) {
            const values = states[state]
            for (const name in values)
                verify(Harness.write_property(name, values[name]), name)
        }

        function buttons() {
            return [["close", page.close_button], ["copy", page.copy_button], ["choose", page.choose_button],
                    ["record", page.record_button], ["preview", page.preview_button], ["continue", page.continue_button]]
        }
        function focused() {
            for (const [name, button] of buttons()) {
                if (button.focused)
                    return name
            }
            return "elsewhere"
        }

        // ---- Buttons by state -----------------------------------------------------------

        // The creation window opens over the reference page and covers its card: a screen
        // reader then reads nothing of the page, and all of it again once it closes.
        function test_covered_page_is_not_read() {
            enter("clip held, no mic")
            open()
            const read = () => Harness.accessible_nodes(window).map(node => node.role + " " + node.name)
            const shown = read()
            verify(shown.indexOf("button 继续创建音色") >= 0, shown.join("; "))
            MainWindow.voice_create_open = true
            compare(read(), [])
            MainWindow.voice_create_open = false
            compare(read(), shown)
        }

        // `enabled` says whether a button acts; `busy` marks those that wait for the reference
        // work to end (they keep a focus they hold, and act again afterwards).
        function test_buttons_by_state_data() {
            return [
                { tag: "idle", captions: ["选择 WAV 文件", "开始录制", "原音试听", "创建与训练状态"],
                  enabled: [true, true, false, true] },
                { tag: "recording, mic lost", captions: ["选择 WAV 文件", "停止录制", "原音试听", "创建与训练状态"],
                  enabled: [false, true, false, false] },
                { tag: "processing", captions: ["选择 WAV 文件", "开始录制", "原音试听", "创建与训练状态"],
                  enabled: [false, false, false, false], busy: [true, true, false, false] },
                { tag: "clip held, no mic", captions: ["选择 WAV 文件", "重新录制", "原音试听", "继续创建音色"],
                  enabled: [true, false, true, true] },
                { tag: "previewing", captions: ["选择 WAV 文件", "重新录制", "停止试听", "继续创建音色"],
                  enabled: [false, false, true, false] },
                { tag: "translating", captions: ["选择 WAV 文件", "重新录制", "原音试听", "继续创建音色"],
                  enabled: [false, false, false, false] },
                { tag: "creation running", captions: ["选择 WAV 文件", "重新录制", "原音试听", "继续创建音色"],
                  enabled: [true, true, true, false] },
            ]
        }
        function test_buttons_by_state(data) {
            enter(data.tag)
            open()
            const actions = [[page.choose_button, "export_reference_audio"], [page.record_button, "reference_record_toggle"],
                             [page.preview_button, "reference_playback"], [page.continue_button, null]]
            for (let i = 0; i < 4; ++i) {
                const [button, callback] = actions[i]
                const busy = data.busy ? data.busy[i] : false
                compare(button.text, data.captions[i], "caption " + i)
                compare(button.available, data.enabled[i], "enabled " + i)
                compare(button.busy, busy, "busy " + i)
                compare(button.opacity, data.enabled[i] ? 1 : 0.45)
                const body = findChild(button, "AppButtonBody")
                const node = Harness.accessible_nodes(body)[0]
                compare([node.role, node.name], ["button", data.captions[i]], "accessible button " + i)
                compare(node.enabled, data.enabled[i], "a screen reader hears whether button " + i + " acts")
                // Click, Space, Return and the accessible action: one callback each, or nothing.
                for (const how of ["click", "space", "return", "accessible"]) {
                    Harness.clear()
                    MainWindow.voice_create_open = false
                    if (how === "click") {
                        mouseClick(button)
                    } else if (how === "accessible") {
                        Harness.accessible_press(body)
                    } else {
                        if (!button.enabled)
                            continue   // a disabled button cannot take focus
                        button.forceActiveFocus()
                        keyClick(how === "space" ? Qt.Key_Space : Qt.Key_Return)
                    }
                    if (callback === null) {
                        compare(MainWindow.voice_create_open, data.enabled[i], how + " on continue")
                        compare(Harness.names().length, 0)
                    } else {
                        compare(Harness.names(), data.enabled[i] ? [callback] : [], how + " on " + callback)
                    }
                }
            }
            // Close and copy always work (on the page itself: the creation window that
            // "继续创建音色" opened covers it).
            MainWindow.voice_create_open = false
            compare(Harness.accessible_nodes(findChild(page.close_button, "AppButtonBody"))[0].name, "返回音色库")
            Harness.clear()
            MainWindow.reference_script_text = "第一句。"
            mouseClick(page.copy_button)
            compare(Harness.last("copy_text").args, ["第一句。"])
            keyClick(Qt.Key_Return)
            compare(Harness.count("copy_text"), 2)
            mouseClick(page.close_button)
            verify(!MainWindow.reference_audio_open)
        }

        function test_english_captions_and_titles() {
            MainWindow.english_ui = true
            enter("previewing")
            open()
            compare(find("ReferenceAudioTitle").text, "Qwen · Reference audio")
            MainWindow.voice_tools_doubao = true
            compare(find("ReferenceAudioTitle").text, "Doubao · Reference audio")
            compare(page.record_button.text, "Record again")
            compare(page.preview_button.text, "Stop preview")
            compare(page.continue_button.text, "Continue to create voice")
            compare(page.copy_button.text, "Copy reading text")
            compare(page.close_button.accessible_label, "Return to voice library")
            verify(find("ReferenceAudioAdvice").text.startsWith("Record 14–30 seconds"))
            MainWindow.voice_tools_doubao = false
            verify(find("ReferenceAudioAdvice").text.startsWith("Record 10–20 seconds"))
        }

        // ---- Keyboard focus -------------------------------------------------------------

        function tab(times, backward) {
            const stops = []
            for (let i = 0; i < times; ++i) {
                keyClick(backward ? Qt.Key_Backtab : Qt.Key_Tab, backward ? Qt.ShiftModifier : Qt.NoModifier)
                stops.push(focused())
            }
            return stops
        }

        function test_tab_order_data() {
            return [
                { tag: "idle", forward: ["copy", "choose", "record", "continue", "close"],
                  backward: ["continue", "record", "choose", "copy", "close"] },
                { tag: "recording, mic lost", forward: ["copy", "record", "close"], backward: ["record", "copy", "close"] },
                { tag: "processing", forward: ["copy", "close"], backward: ["copy", "close"] },
                { tag: "clip held, no mic", forward: ["copy", "choose", "preview", "continue", "close"],
                  backward: ["continue", "preview", "choose", "copy", "close"] },
                { tag: "previewing", forward: ["copy", "preview", "close"], backward: ["preview", "copy", "close"] },
                { tag: "translating", forward: ["copy", "close", "copy"], backward: ["copy", "close"] },
                { tag: "creation running", forward: ["copy", "choose", "record", "preview", "close"],
                  backward: ["preview", "record", "choose", "copy", "close"] },
            ]
        }
        function test_tab_order(data) {
            enter(data.tag)
            open()
            compare(focused(), "close", "focus starts on the close button")
            compare(tab(data.forward.length, false), data.forward)
            page.focus_element()
            compare(tab(data.backward.length, true), data.backward)
        }

        function test_click_moves_the_tab_origin() {
            enter("clip held, no mic")
            open()
            mouseClick(page.preview_button)
            compare(focused(), "preview")
            keyClick(Qt.Key_Tab)
            compare(focused(), "continue")
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            compare(focused(), "preview")
        }

        // A button whose action starts the reference work keeps the focus while it runs (it
        // takes no key meanwhile) and holds it afterwards: a second Return on "开始录制" stops the
        // recording, it never reaches another button.
        function test_a_button_keeps_the_focus_while_its_work_runs_data() {
            return [
                { tag: "start and stop a recording", from: "idle", button: "record",
                  steps: [{ reference_has_audio: true },
                          { reference_has_audio: false, reference_has_result: true, caption: "停止录制" },
                          { reference_has_audio: true },
                          { reference_has_audio: false, reference_has_result: false, reference_has_file: true,
                            caption: "重新录制" }] },
                { tag: "choose a file", from: "idle", button: "choose",
                  steps: [{ reference_has_audio: true }, { reference_has_audio: false, reference_has_file: true }] },
                { tag: "preview", from: "clip held, no mic", button: "preview",
                  steps: [{ reference_has_audio: true },
                          { reference_has_audio: false, reference_can_play: true, caption: "停止试听" }] },
            ]
        }
        function test_a_button_keeps_the_focus_while_its_work_runs(data) {
            // (The toolkit warns when a focused item is taken out of the Tab chain.)
            failOnWarning(/activeFocusOnTab/)
            enter(data.from)
            open()
            const button = buttons().find(entry => entry[0] === data.button)[1]
            for (let i = 0; i < 6 && focused() !== data.button; ++i)
                keyClick(Qt.Key_Tab)
            compare(focused(), data.button)
            for (const step of data.steps) {
                // A step that starts the work follows a Return on the button.
                const starts = step.reference_has_audio === true
                if (starts) {
                    Harness.clear()
                    keyClick(Qt.Key_Return)
                    compare(Harness.names().length, 1, "Return on the button acts")
                }
                for (const name in step) {
                    if (name !== "caption")
                        verify(Harness.write_property(name, step[name]), name)
                }
                compare(button.busy, starts)
                wait(0)
                compare(focused(), data.button, "the focus stays on the button")
                if (starts) {
                    Harness.clear()
                    keyClick(Qt.Key_Return)
                    compare(Harness.names(), [], "a busy button takes no key")
                }
                if (step.caption !== undefined)
                    compare(button.text, step.caption)
            }
        }

        function test_focus_returns_to_continue_data() {
            return [
                { tag: "enabled", busy: false, back: "continue" },
                { tag: "disabled by a creation job", busy: true, back: "copy" },
            ]
        }
        function test_focus_returns_to_continue(data) {
            enter("clip held, no mic")
            open()
            mouseClick(page.continue_button)
            verify(MainWindow.voice_create_open)
            page.copy_button.forceActiveFocus()
            if (data.busy)
                Harness.write_property("create_has_reference", true)
            MainWindow.voice_create_open = false
            compare(focused(), data.back)
            // Again after a second visit.
            Harness.write_property("create_has_reference", false)
            page.focus_element()
            MainWindow.voice_create_open = true
            MainWindow.voice_create_open = false
            compare(focused(), "continue")
        }

        // ---- Notices and progress rows --------------------------------------------------

        function test_error_codes_data() {
            const zh = ["无法读取这个音频文件", "参考音频必须小于 10 MB", "WAV 文件无效或不完整", "请选择单声道、16 位 PCM WAV",
                        "音频没有声音，请重新录制或选择文件", "千问参考音频的采样率至少为 24 kHz", "千问参考音频至少需要 3 秒",
                        "千问参考音频最长为 60 秒", "无法打开所选麦克风，请检查音频设置", "录音丢失了音频或设备已变化，请重新录制",
                        "无法打开所选物理扬声器试听", "试听已中断，请检查输出设备后重试", "音频任务无法启动，请重试",
                        "千问音频编码后的 Data URI 必须小于 10 MB"]
            const en = ["Unable to read this audio file", "Reference audio must be smaller than 10 MB",
                        "The WAV file is invalid or incomplete", "Choose a mono, 16-bit PCM WAV file",
                        "The audio is silent. Record again or choose another file",
                        "Qwen reference audio requires a sample rate of at least 24 kHz",
                        "Qwen reference audio requires at least 3 seconds", "Qwen reference audio must not exceed 60 seconds",
                        "Unable to open the selected microphone. Check audio settings",
                        "Audio was lost or the device changed. Record again",
                        "Unable to open the selected physical speaker for preview",
                        "Preview was interrupted. Check the output device and try again",
                        "Unable to start the audio task. Try again",
                        "The encoded Qwen audio Data URI must be smaller than 10 MB"]
            const table = [{ tag: "0", code: 0, shown: false }, { tag: "-1", code: -1, shown: false },
                           { tag: "15", code: 15, shown: true, zh: "", en: "" }]
            for (let i = 0; i < 14; ++i)
                table.push({ tag: String(i + 1), code: i + 1, shown: true, zh: zh[i], en: en[i] })
            return table
        }
        function test_error_codes(data) {
            open()
            Harness.write_property("reference_state", data.code)
            const notice = find("ReferenceAudioErrorNotice")
            compare(notice.active, data.shown)
            if (!data.shown)
                return
            compare(notice.item.text, data.zh)
            verify(notice.item.height > 0, "an empty message keeps one line")
            MainWindow.english_ui = true
            compare(notice.item.text, data.en)
        }

        function test_recording_row() {
            enter("recording, mic lost")
            Harness.write_property("reference_level", 0.5)
            open()
            const text = find("RecordingText")
            compare(text.text, "正在录制 · 00:07")
            const track = find("RecordingLevelTrack")
            const fill = find("RecordingLevelFill")
            compare(track.width, 120)
            compare(track.x, text.implicitWidth + 12)
            // The track sits on the middle of the text line.
            compare(track.y + track.height / 2, text.y + text.height / 2)
            compare(fill.width, 60)
            compare(fill.x, 30)
            Harness.write_property("reference_level", 1.7)
            compare(fill.width, 120)
            Harness.write_property("reference_level", -1)
            compare(fill.width, 0)
            Harness.write_property("reference_duration_text", "")
            compare(text.text, "正在录制 · ")
            MainWindow.english_ui = true
            compare(text.text, "Recording · ")
            verify(find("MicrophoneUnavailableNotice").active)
        }

        function test_recorded_item_title_falls_back() {
            enter("clip held, no mic")
            Harness.write_property("reference_detail_text", "3.2 s · 24000 Hz · PCM16 mono")
            open()
            compare(find("RecordedAudioTitle").text, "录制的音频")
            compare(find("RecordedAudioDetail").text, "3.2 s · 24000 Hz · PCM16 mono")
            Harness.write_property("reference_file_text", "sample.wav")
            compare(find("RecordedAudioTitle").text, "sample.wav")
            Harness.write_property("reference_file_text", "")
            MainWindow.english_ui = true
            compare(find("RecordedAudioTitle").text, "Recorded audio")
        }

        function test_rows_order_and_presence() {
            enter("processing")
            Harness.write_property("mic_ready", false)
            Harness.write_property("reference_has_result", true)
            Harness.write_property("reference_has_file", true)
            Harness.write_property("reference_state", 5)
            open()
            const order = ["MicrophoneUnavailableNotice", "ReferenceProcessingIndicator", "RecordingIndicator",
                           "RecordedAudioItem", "ReferenceAudioErrorNotice", "ReferenceAudioActionRow", "ReferenceAudioContinueButton"]
            waitForRendering(window)
            for (let i = 1; i < order.length; ++i) {
                const above = find(order[i - 1])
                compare(find(order[i]).y, above.y + above.height + 12, order[i])
            }
        }

        function test_without_rows_the_buttons_close_the_card() {
            enter("idle")
            open()
            waitForRendering(window)
            const body = find("ReferenceAudioBody")
            const row = find("ReferenceAudioActionRow")
            compare(row.mapToItem(page, 0, 0).y, body.mapToItem(page, 0, 0).y + body.height + 12)
            compare(page.continue_button.mapToItem(page, 0, 0).y + 36, page.height - 24)
        }

        // Read the dark/light pairs the right way round: the muted, error, text, track and fill
        // colours of the light theme are the light palette's.
        function test_notice_colours_data() {
            return [
                { tag: "light", dark: false, muted: "#6B6B6B", error: "#DC2626", text: "#111111", track: "#E5E5E5", fill: "#2F6FEB" },
                { tag: "dark", dark: true, muted: "#A1A1A1", error: "#F06363", text: "#ECECEC", track: "#363636", fill: "#5A8CF0" },
            ]
        }
        function test_notice_colours(data) {
            Harness.set_dark_mode(data.dark)
            enter("recording, mic lost")
            Harness.write_property("reference_has_audio", true)
            Harness.write_property("reference_state", 9)
            Harness.write_property("reference_level", 0.5)
            open()
            verify(is_colour(find("MicrophoneUnavailableNotice").item.color, data.muted))
            verify(is_colour(find("ReferenceProcessingText").color, data.muted))
            verify(is_colour(find("ReferenceAudioErrorNotice").item.color, data.error))
            verify(is_colour(find("RecordingText").color, data.text))
            verify(is_colour(find("RecordingLevelTrack").color, data.track))
            verify(is_colour(find("RecordingLevelFill").color, data.fill))
            // And on screen: a pixel of the fill and of the track.
            const image = grabImage(window)
            const fill = find("RecordingLevelFill").mapToItem(window, 30, 4)
            const track = find("RecordingLevelTrack").mapToItem(window, 12, 4)
            verify(is_colour(image.pixel(fill.x, fill.y), data.fill), "fill pixel")
            verify(is_colour(image.pixel(track.x, track.y), data.track), "track pixel")
        }

        // ---- Frame and layout -----------------------------------------------------------

        function test_frame_data() {
            return [
                { tag: "500 x 400", w: 500, h: 400, card: [24, 24, 452, 352] },
                { tag: "1280 x 800", w: 1280, h: 800, card: [300, 110, 680, 580] },
            ]
        }
        function test_frame(data) {
            root.width = data.w
            root.height = data.h
            open()
            const card = find("VoiceOverlayCard")
            compare([card.x, card.y, card.width, card.height], data.card)
            mouseClick(root, data.card[0] + 30, data.card[1] + data.card[3] - 2)
            verify(MainWindow.reference_audio_open, "a click on the card keeps the window")
            mouseClick(root, 5, 5)
            verify(!MainWindow.reference_audio_open)
        }

        function test_action_row_shares_the_width() {
            root.width = 500
            open()
            compare(page.choose_button.width, (404 - 16) / 3)
            compare(page.preview_button.x, 2 * ((404 - 16) / 3 + 8))
            compare(page.continue_button.width, 404)
            compare(page.copy_button.width, 150)
            compare(page.copy_button.height, 30)
        }

        function test_own_scroll_bar_data() {
            return [
                { tag: "switch off", started: false, bar: false },
                { tag: "switch on", started: true, bar: true },
            ]
        }
        function test_own_scroll_bar(data) {
            Harness.write_property("startup_done", data.started)
            root.height = 420
            open()
            verify(page.content_overflows)
            const host = find("ReferenceAudioScrollHost")
            compare(host.page_bar !== null, data.bar)
            root.height = 2000
            tryCompare(page, "content_overflows", false)
            compare(host.page_bar, null)
        }
    }
}
