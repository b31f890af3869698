import QtQuick
import Zorvel.Ui

// The voice creation window: the voice creation page in the voice overlay frame. Its inputs are
// bound to the main window, its edits written back at once (the main-window values win when the
// window opens) and its requests turned into main-window callbacks and open flags.
Item {
    id: root
    objectName: "VoiceCreateWindow"

    readonly property alias page: page

    anchors.fill: parent

    // "查看音色库": the reference-audio window closes (and this window with it); on the Qwen set
    // the voice library is then shown, on the Doubao set the voice manager beneath stays open
    // and its rows are rebuilt.
    function show_library() {
        const doubao = MainWindow.voice_tools_doubao
        MainWindow.reference_audio_open = false
        if (doubao)
            MainWindow.voice_library_refresh()
        else
            MainWindow.voice_library_toggled(false)
    }

    VoiceOverlayFrame {
        id: frame
        onBackdrop_clicked: MainWindow.voice_create_open = false

        VoiceCreatePage {
            id: page
            page_width: frame.card_width
            page_height: frame.card_height
            provider_doubao: MainWindow.voice_tools_doubao
            has_reference_file: MainWindow.reference_has_file
            creation_busy: MainWindow.create_has_reference
            translating: MainWindow.translating
            result_code: MainWindow.create_state
            training_status: MainWindow.create_progress
            status_text: MainWindow.create_status_text
            display_name: MainWindow.create_display_name
            voice_id: MainWindow.create_voice_id
            reference_text: MainWindow.create_reference_text
            reference_english: MainWindow.create_reference_english
            preview_text: MainWindow.create_preview_text
            doubao_postpaid_name: MainWindow.create_doubao_prepaid_slot
            retrain_confirmed: MainWindow.create_flag_c
            focus: true

            onEdited: (name, value) => { MainWindow[name] = value }
            onClose_requested: MainWindow.voice_create_open = false
            onLanguage_changed: MainWindow.creation_language_changed()
            onCreate_requested: MainWindow.create_voice()
            onLibrary_requested: root.show_library()
            onQuery_requested: MainWindow.query_voice_status(MainWindow.create_doubao_prepaid_slot, MainWindow.create_voice_id)
        }
    }

    Component.onCompleted: page.focus_element()
}
