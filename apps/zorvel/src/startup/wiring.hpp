#pragma once
// The start-up sequence as named steps, in the order `Application::start` runs them. Each step
// reads what earlier steps put into the context and adds what it makes. See README.md for where
// a subsystem adds its installer.

#include "startup/app_context.hpp"

#include <chrono>
#include <expected>
#include <string>

namespace zorvel::app {

// The latest the archive's files start being read when the window shows no frame before.
inline constexpr std::chrono::milliseconds kArchiveLoadLatest{2000};

// --- preparing: no window yet ------------------------------------------------------------------
void load_settings_step(AppContext& ctx);             // settings folder and settings.toml
void route_registry_step(AppContext& ctx);            // [windows_audio] into the route registry
void load_credentials_step(AppContext& ctx);          // credentials.dpapi
void interface_line_step(AppContext& ctx);            // "ZORVEL_UI ..."
void list_devices_step(AppContext& ctx);              // "ZORVEL_DEVICES speak_inputs=.. listen_outputs=.."
void own_virtual_devices_step(AppContext& ctx);       // the program's own devices into [windows_audio]
void capture_host_step(AppContext& ctx);              // "ZORVEL_HELPER ..."
void session_commands_step(AppContext& ctx);          // playback queues and SessionCommands
void virtual_mic_monitor_step(AppContext& ctx);       // "zorvel-virtual-mic-follow"
void output_monitor_step(AppContext& ctx);            // "zorvel-output-follow"

// --- wiring: window made, not shown ------------------------------------------------------------
void create_window_step(AppContext& ctx);             // the window's properties and callbacks
void window_basics_step(AppContext& ctx);             // text hook, clock timer, font, theme, language
void install_first_callbacks(AppContext& ctx);        // group 1: open_microphone_settings, copy_text
void load_session_archive_step(AppContext& ctx);      // archive, export folder, history list
void install_history_callbacks(AppContext& ctx);      // group 2
void initial_selections_step(AppContext& ctx);        // interface texts, pickers, output status
// The interface (QML) built over the properties set so far: it is built once in the stored theme,
// language and page instead of being built and then rebuilt by the steps above. It runs while
// the capture host lists the processes for W2. Fatal on failure.
std::expected<void, std::string> load_interface_step(AppContext& ctx);

// W1 .. W27
void engine_channels_step(AppContext& ctx);                // W1
void build_audio_choices_step(AppContext& ctx);            // W2
void microphone_monitor_step(AppContext& ctx);             // W3
void source_control_step(AppContext& ctx);                 // W4
void source_state_step(AppContext& ctx);                   // W5
void show_device_choices_step(AppContext& ctx);            // W6
void shared_cells_step(AppContext& ctx);                   // W7
void route_timers_step(AppContext& ctx);                   // W8: timers 2 and 3
void route_readiness_step(AppContext& ctx);                // W9
void access_mode_step(AppContext& ctx);                    // W10
void install_meeting_language_group(AppContext& ctx);      // W11: group 3
void account_client_step(AppContext& ctx);                 // W12
void install_general_settings_callbacks(AppContext& ctx);  // W13: group 4
void provider_keys_step(AppContext& ctx);                  // W14
void startup_account_job_step(AppContext& ctx);            // W15
void account_timers_step(AppContext& ctx);                 // W16: timers 4 and 5
void credential_notice_step(AppContext& ctx);              // W17
void install_session_choice_callbacks(AppContext& ctx);    // W18: group 5
void install_voice_callbacks(AppContext& ctx);             // W19: groups 6 to 9
void install_key_callbacks(AppContext& ctx);               // W20: group 10
void install_venue_controller_step(AppContext& ctx);       // W21: group 11
void install_audio_callbacks(AppContext& ctx);             // W22: group 12
void audio_catalog_step(AppContext& ctx);                  // W23: worker and group 13
void device_refresh_timer_step(AppContext& ctx);           // W24: timer 7
void install_session_callbacks(AppContext& ctx);           // W25: group 14
void install_account_callbacks(AppContext& ctx);           // W26: group 15 and timer 6
std::expected<void, std::string> engine_thread_step(AppContext& ctx);  // W27; fatal on failure

// The two last lines and the idle status, right before the event loop.
void final_lines_step(AppContext& ctx);
// Starts reading the archive's files with the window's first frame (at once without an interface,
// and at the latest kArchiveLoadLatest after start-up when the window is not shown by then).
void archive_load_step(AppContext& ctx);

}  // namespace zorvel::app
