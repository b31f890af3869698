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
void install_small_callbacks_step(AppContext& ctx);   // open_microphone_settings, copy_text
void load_session_archive_step(AppContext& ctx);      // archive, export folder, history list
void install_history_callbacks_step(AppContext& ctx); // the history page's record handlers
void initial_selections_step(AppContext& ctx);        // interface texts, pickers, output status
// The interface (QML) built over the properties set so far: it is built once in the stored theme,
// language and page instead of being built and then rebuilt by the steps above. It runs while
// the capture host lists the processes for the audio choices. Fatal on failure.
std::expected<void, std::string> load_interface_step(AppContext& ctx);

// --- the workers, cells, timers and callbacks, in this order ------------------------------------
void engine_channels_step(AppContext& ctx);         // the engine's change watch and capture channels
void build_audio_choices_step(AppContext& ctx);     // the microphone, listen-source and output rows
void microphone_monitor_step(AppContext& ctx);      // the microphone monitor on the chosen one
void source_control_step(AppContext& ctx);          // the listen-source control and its capture host
void source_state_step(AppContext& ctx);            // the listen source's first state
void show_device_choices_step(AppContext& ctx);     // the device pickers and the queue label
void shared_cells_step(AppContext& ctx);            // the chosen provider and meeting languages
void route_timers_step(AppContext& ctx);            // the route supervision and queue label timers
void route_readiness_step(AppContext& ctx);         // whether the audio route is ready, its notice
void access_mode_step(AppContext& ctx);             // personal key or hosted service
void meeting_languages_step(AppContext& ctx);       // the meeting-language callbacks and poll timer
void account_client_step(AppContext& ctx);          // the hosted-service client, the account screen
void provider_keys_step(AppContext& ctx);           // the provider keys and the account panel
void startup_account_job_step(AppContext& ctx);     // the first profile read
void save_watch_step(AppContext& ctx);              // the kept changes' watch (kept_changes.hpp)
void account_timers_step(AppContext& ctx);          // the running-cost and profile-check timers
void credential_notice_step(AppContext& ctx);       // the unreadable-credentials notice
void install_settings_callbacks_step(AppContext& ctx);   // appearance, language, provider, direction
void install_voice_callbacks_step(AppContext& ctx); // voice library, choice, reference audio, creation
void install_key_saving_step(AppContext& ctx);      // the API key dialogs' handlers
void install_venue_controller_step(AppContext& ctx);     // the venue page and its workers
void install_device_selection_step(AppContext& ctx);     // the device pickers' handlers
void audio_catalog_step(AppContext& ctx);           // the catalogue worker, device refresh, own devices
void device_refresh_timer_step(AppContext& ctx);    // the periodic device refresh
void install_session_control_step(AppContext& ctx);      // start and stop of the two-way session
void install_account_callbacks_step(AppContext& ctx); // sign-in, binding, billing; the SMS countdown
std::expected<void, std::string> engine_thread_step(AppContext& ctx);  // fatal on failure

// The two last lines and the idle status, right before the event loop.
void final_lines_step(AppContext& ctx);
// Starts reading the archive's files with the window's first frame (at once without an interface,
// and at the latest kArchiveLoadLatest after start-up when the window is not shown by then).
void archive_load_step(AppContext& ctx);

}  // namespace zorvel::app
