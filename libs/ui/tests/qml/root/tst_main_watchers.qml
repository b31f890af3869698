import QtQuick
import QtTest
import Zorvel.Ui

// The change handlers of the main window: they run after a watched value changes (also for
// start-up values written after the window was built), never for the values it was built with.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "MainWatchers"
        when: windowShown

        function init() {
            Harness.reset()
        }

        function build() {
            const window = createTemporaryObject(main_window, root)
            verify(window !== null)
            return window
        }

        function test_building_the_window_runs_no_handler() {
            MainWindow.translating = true
            MainWindow.current_page = 2
            MainWindow.voice_create_open = true
            build()
            compare(Harness.names(), [])
        }

        function test_start_up_values_written_after_building_run_their_handlers() {
            build()
            MainWindow.current_page = 2
            compare(Harness.names(), ["app_mode_changed"])
            compare(Harness.last("app_mode_changed").args, [2])
        }

        function test_a_stopped_session_finishes_its_record() {
            build()
            MainWindow.translating = true
            compare(Harness.names(), [])
            MainWindow.translating = false
            compare(Harness.names(), ["finish_session_record"])
        }

        function test_a_page_change_closes_the_pickers_data() {
            return [
                { tag: "to the history page", page: 1, calls: [] },
                { tag: "to the venue page", page: 2, calls: ["app_mode_changed"] },
                { tag: "to an unknown page", page: 5, calls: [] },
            ]
        }
        function test_a_page_change_closes_the_pickers(data) {
            build()
            Root.service_picker.open = true
            Root.language_picker.open = true
            Root.device_dialog.open = true
            Root.option_list.open = true
            Root.api_key_dialog.venue = true
            Harness.clear()
            MainWindow.current_page = data.page
            verify(!Root.service_picker.open && !Root.language_picker.open && !Root.device_dialog.open
                   && !Root.option_list.open && !Root.api_key_dialog.venue)
            compare(Harness.names(), data.calls)
            MainWindow.current_page = 0
            compare(Harness.last("app_mode_changed").args, [0])
        }

        function test_closing_the_reference_window_closes_the_creation_window_first() {
            build()
            Harness.probe = () => MainWindow.voice_create_open
            MainWindow.reference_audio_open = true
            MainWindow.voice_create_open = true
            compare(Harness.names(), ["open_reference_recorder", "open_voice_creation"])
            Harness.clear()
            MainWindow.reference_audio_open = false
            compare(Harness.names(), ["reference_stop"])
            compare(Harness.last("reference_stop").probe, false, "the creation window is closed by then")
        }

        function test_closing_the_voice_library_closes_the_reference_window() {
            build()
            MainWindow.voice_library_open = true
            verify(Root.voice_library_opened)
            MainWindow.reference_audio_open = true
            Harness.clear()
            MainWindow.voice_library_open = false
            verify(!MainWindow.reference_audio_open)
            compare(Harness.names(), ["reference_stop", "cancel_voice_query"])
        }

        function test_opening_the_key_dialog_starts_it_empty() {
            build()
            MainWindow.workspace_id = "ws-9"
            Root.api_key_dialog.key = "left over"
            Root.api_key_dialog.error = "old error"
            MainWindow.api_key_dialog_open = true
            compare(Root.api_key_dialog.key, "")
            compare(Root.api_key_dialog.error, "")
            compare(MainWindow.api_key_dialog_workspace, "ws-9")
        }

        function test_the_wizard_key_step_takes_the_saved_workspace() {
            build()
            MainWindow.workspace_id = "ws-7"
            Root.onboarding_step = 2
            compare(MainWindow.api_key_dialog_workspace, "")
            Root.onboarding_step = 3
            compare(MainWindow.api_key_dialog_workspace, "ws-7")
        }

        function test_a_provider_change_closes_the_voice_list() {
            build()
            Root.option_list.open = true
            MainWindow.voice_settings_message = "音色已更新"
            MainWindow.provider_index = 3
            verify(!Root.option_list.open)
            compare(MainWindow.voice_settings_message, "")
        }

        function test_the_settings_window_resets_its_lists() {
            build()
            Root.service_picker.venue = true
            Root.device_dialog.venue = true
            Root.api_key_dialog.venue = true
            MainWindow.settings_open = true
            verify(!Root.service_picker.venue && !Root.device_dialog.venue && !Root.api_key_dialog.venue)

            Root.settings_open_menu = 1
            Root.option_list.mode = 2
            Root.option_list.open = true
            MainWindow.settings_tab = 2
            compare(Root.settings_open_menu, -1)
            verify(!Root.option_list.open)
            compare(Root.option_list.mode, 0)

            Root.settings_open_menu = 0
            Root.option_list.tab_moves = 3
            MainWindow.voice_library_open = true
            MainWindow.settings_open = false
            compare(Root.settings_open_menu, -1)
            compare(Root.option_list.tab_moves, 0)
            verify(!MainWindow.voice_library_open)
        }

        function test_language_and_scroll_bar_globals_follow_the_window() {
            build()
            MainWindow.english_ui = true
            verify(MainWindow.ui_translator.to_english)
            MainWindow.startup_done = true
            verify(PlatformLook.reserve_scroll_bar)
        }
    }
}
