import QtQuick
import Zorvel.Ui

// The voice manager: the voice library page in the voice overlay frame, its inputs bound to
// the main window, the lookup kind and identifier linked both ways with `create_flag_d` and
// `create_draft_text`, and its requests turned into main-window changes and callbacks.
Item {
    id: root
    objectName: "VoiceManagerWindow"

    readonly property alias page: page

    anchors.fill: parent

    VoiceOverlayFrame {
        id: frame
        // The reference-audio and creation windows open over the library.
        covered: MainWindow.reference_audio_open || MainWindow.voice_create_open
        onBackdrop_clicked: MainWindow.voice_library_open = false

        VoiceLibraryPage {
            id: page
            page_width: frame.card_width
            page_height: frame.card_height
            show_voice_lookup: MainWindow.voice_tools_doubao
            voice_rows: MainWindow.voice_library_rows
            voice_query_running: MainWindow.voice_query_has_result
            voice_service_ready: MainWindow.voice_list_has_selection
            voice_change_locked: MainWindow.translating
            voice_library_message: MainWindow.voice_library_message
            voice_library_state: MainWindow.voice_library_state
            reference_audio_open: MainWindow.reference_audio_open
            voice_lookup_id: MainWindow.create_draft_text
            voice_lookup_postpaid: MainWindow.create_flag_d
            focus: true

            onClose_requested: MainWindow.voice_library_open = false
            onReference_audio_requested: MainWindow.reference_audio_open = true
            onUse_voice: (voice_id, confirmed) => MainWindow.use_library_voice(voice_id, confirmed)
            onVoice_lookup_requested: MainWindow.query_voice_status(MainWindow.create_flag_d, MainWindow.create_draft_text)
            onLookup_postpaid_edited: postpaid => { MainWindow.create_flag_d = postpaid }
            onLookup_id_edited: text => { MainWindow.create_draft_text = text }
        }
    }

    Component.onCompleted: page.focus_close_button()
}
