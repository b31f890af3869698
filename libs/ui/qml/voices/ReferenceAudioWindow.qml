import QtQuick
import Zorvel.Ui

// The reference-audio window: the reference-audio page in the voice overlay frame, its inputs
// bound to the main window and its actions turned into main-window callbacks and open flags.
Item {
    id: root
    objectName: "ReferenceAudioWindow"

    readonly property alias page: page

    anchors.fill: parent

    VoiceOverlayFrame {
        id: frame
        // The creation window opens over the reference audio.
        covered: MainWindow.voice_create_open
        onBackdrop_clicked: MainWindow.reference_audio_open = false

        ReferenceAudioPage {
            id: page
            page_width: frame.card_width
            page_height: frame.card_height
            voice_tools_doubao: MainWindow.voice_tools_doubao
            mic_ready: MainWindow.mic_ready
            processing: MainWindow.reference_has_audio
            recording: MainWindow.reference_has_result
            clip_held: MainWindow.reference_has_file
            previewing: MainWindow.reference_can_play
            reference_state: MainWindow.reference_state
            script_text: MainWindow.reference_script_text
            translating: MainWindow.translating
            creation_running: MainWindow.create_has_reference
            voice_create_open: MainWindow.voice_create_open
            file_text: MainWindow.reference_file_text
            detail_text: MainWindow.reference_detail_text
            duration_text: MainWindow.reference_duration_text
            level: MainWindow.reference_level
            focus: true

            onClose_requested: MainWindow.reference_audio_open = false
            onCopy_script_requested: MainWindow.copy_text(MainWindow.reference_script_text)
            onChoose_file_requested: MainWindow.export_reference_audio()
            onRecord_toggle_requested: MainWindow.reference_record_toggle()
            onPlayback_requested: MainWindow.reference_playback()
            onContinue_requested: MainWindow.voice_create_open = true
        }
    }

    Component.onCompleted: page.focus_element()
}
