#pragma once
// Everything the running program shares, made once by start-up in a fixed order and kept until
// the exit. Workers, timers and callback handlers never reach this struct: start-up hands each
// of them exactly the clones it needs (see README.md beside this file).
//
// Members are listed in the order start-up creates them. A member that stays empty (no
// monitor, no archive, no account client...) is absent for the whole run; nothing is created
// or replaced later.

#include "devices/device_choices.hpp"
#include "devices/device_stops.hpp"
#include "common/shared_cells.hpp"
#include "settings/credentials.hpp"
#include "settings/paths.hpp"
#include "settings/settings_store.hpp"
#include "startup/audio_waits.hpp"
#include "window/engine_window_adapter.hpp"

#include "zorvel/audio/audio_catalog.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/device_lists.hpp"
#include "zorvel/audio/endpoint_monitor.hpp"
#include "zorvel/audio/listen_source.hpp"
#include "zorvel/audio/option_lists.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/generation.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/engine/direction_drive.hpp"
#include "zorvel/engine/engine_loop.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/languages/language_pair.hpp"
#include "zorvel/languages/startup_ui_texts.hpp"
#include "zorvel/providers/provider_session.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

// Objects of subsystems that plug in later. Their owners define them; start-up only holds them.
class SessionArchive;       // archive/: the session archive (shared, locked)
class MeetingCaptions;      // archive/: the two-way caption log and lists (reset at every start)
class AccountClient;        // account/: the hosted-service client
struct AccountScreenState;  // account/: generations, stop slots and challenge ids of the account flows
class VenueController;      // venue/: the venue page's controller
class MeetingLanguageState;  // settings/meeting_languages.hpp
class SaveWatch;            // startup/save_watch.hpp
class KeptChanges;          // startup/kept_changes.hpp
struct AppContext;

// How long the interface thread waits for the engine loop's first message during start-up.
inline constexpr std::chrono::milliseconds kStartupHandshakeLimit{3000};
// How long the exit waits for the workers once the archive sessions are closed.
inline constexpr std::chrono::milliseconds kExitReleaseLimit{2000};

// What the program takes from its surroundings; tests replace parts of it.
struct StartupOptions {
  EnvLookup env = process_environment();
  // The provider keys of the environment (providers::provider_keys_from_env).
  std::function<providers::ProviderKeys()> keys_from_environment;
  // Empty: audio::capture_helper_path().
  std::filesystem::path capture_host;
  // The audio control thread of the devices, monitors and routes; empty: audio::audio_controller().
  std::function<std::expected<std::shared_ptr<audio::AudioController>, std::string>()> audio_controller;
  std::chrono::milliseconds handshake_limit = kStartupHandshakeLimit;
  // How long start-up waits in all for the audio workers' first messages, and the clock of those
  // waits (none: the real clock; it must outlive the start-up). See audio_waits.hpp.
  std::chrono::milliseconds audio_first_messages_limit = kAudioFirstMessagesLimit;
  const base::Clock* audio_wait_clock = nullptr;
  // Run on the interface thread before each named step, with the step's name and what the steps
  // before it made (tests hold or let go of a worker between two steps).
  std::function<void(std::string_view step, const AppContext& made)> before_step;
  // Provider sessions for the engine and the venue; none: the real providers.
  std::shared_ptr<engine::SessionSource> sessions;
  // Where the Doubao voice requests go (an https:// address); none: the Doubao voice service.
  std::optional<std::string> doubao_voice_endpoint;
  // Load and show the QML interface (tests of the wiring alone may skip it).
  bool load_interface = true;
  // Periods of the account check and the running-cost timers (tests shorten them instead of
  // waiting).
  std::chrono::milliseconds profile_refresh_period{30000};
  std::chrono::milliseconds billing_meter_period{5000};
};

// The audio picker rows and selections start-up begins with (the saved choices resolved
// against the devices present now).
struct InitialAudioChoices {
  audio::MicOptions microphones;
  std::size_t microphone_index = 0;
  audio::ListenSourceOptions sources;
  std::size_t source_index = 0;
  std::optional<std::string> sources_error;  // the process list's failure
  bool meeting_bus_available = false;         // from the listed rows, before a saved row is added
  audio::OutputOptions outputs;
  std::size_t output_index = 0;
  std::optional<std::string> default_output;
};

// Work to run at exit: the venue's and the archive's record finish, each returning an error text.
using ExitStep = std::function<std::expected<void, std::string>()>;

struct AppContext {
  StartupOptions options;

  // --- preparing (no window yet) ---------------------------------------------------------------
  std::string settings_folder;
  std::shared_ptr<SettingsStore> settings;  // the one shared Settings and its lock
  // What is kept in memory while its file cannot be written, its retries, what a close or the
  // exit loses, and the last exit's note (kept_changes.hpp): made first, each file's owner added
  // as it is made.
  std::shared_ptr<KeptChanges> kept_changes;
  std::expected<void, std::string> route_registry = {};  // init_windows_route_registry's outcome
  std::shared_ptr<StoredCredentials> credentials;
  languages::StartupUiTexts ui_texts;
  // The devices as start-up listed them, once, in the device lists step: every later step of
  // start-up takes its answers from them (none without a control thread or when that listing
  // failed; the route supervision lists anew as the server moves from `devices_listed_with`).
  std::optional<audio::DeviceLists> start_lists;
  audio::DescriptorList speak_inputs;
  audio::DescriptorList listen_outputs;
  std::filesystem::path capture_host;
  std::shared_ptr<audio::AudioController> audio;  // none when the audio control thread failed
  // What start-up waits for on the sound server's side (made with the device lists, kept to the end).
  std::unique_ptr<AudioWaits> audio_waits;
  // The sound server just before the device lists of start-up were made (the route
  // supervision's first memory of it).
  std::optional<audio::SoundServerState> devices_listed_with;
  std::optional<engine::SessionCommands> commands;
  // devices/: the stops the audio workers send for a lost device, noted for the route supervision.
  std::shared_ptr<DeviceStops> device_stops = std::make_shared<DeviceStops>();
  std::optional<base::Receiver<engine::StampedCommand>> command_rx;  // taken by the engine thread
  std::optional<audio::VirtualMicFollow> virtual_mic;
  audio::VirtualMicState virtual_mic_state;  // as start-up read and showed it
  std::optional<audio::OutputFollow> output;
  audio::OutputDeviceState output_state = audio::OutputDeviceState::make();
  bool output_ready = false;  // ready and on the saved listen output

  // --- wiring (window made, not shown) ---------------------------------------------------------
  std::shared_ptr<ui::MainWindow> window;
  ui::MainWindowHandle handle;
  std::shared_ptr<SessionClock> session_clock = std::make_shared<SessionClock>();
  std::string downloads_folder;
  std::shared_ptr<SessionArchive> archive;  // archive/: none when it could not be loaded
  std::shared_ptr<MeetingCaptions> meeting_captions;  // archive/: the engine's caption sink

  // Engine channels.
  std::optional<base::WatchReceiver<std::uint64_t>> engine_changes;
  std::optional<base::Sender<audio::CaptureBlock>> microphone_tx;
  std::optional<base::Receiver<audio::CaptureBlock>> microphone_rx;
  std::shared_ptr<engine::CaptureSender> listen_capture;
  // The route availability the capture host's process list runs with (started once the host is
  // known, so that it runs while the window is made: `audio_waits`; the audio choices take it).
  bool listed_with_meeting_bus = false;
  // The audio choices, the microphone monitor and the listen-source control.
  InitialAudioChoices audio_choices;
  UiShared<DeviceChoices> device_choices;  // devices/: the audio choices of both meeting directions
  std::optional<audio::MicrophoneMonitor> microphone;
  std::optional<audio::MicrophoneState> microphone_state;  // as start-up read and showed it
  std::shared_ptr<base::Generation> source_requests = std::make_shared<base::Generation>();
  std::optional<audio::SourceControl> source_control;
  std::optional<audio::SourceStateRecord> source_state;  // as start-up read and showed it
  // Shared cells.
  SharedCell<std::uint32_t> selected_provider;
  SharedCell<languages::LanguagePair> meeting_pair;
  std::shared_ptr<DirectionRunState> speak_run = std::make_shared<DirectionRunState>();
  std::shared_ptr<DirectionRunState> listen_run = std::make_shared<DirectionRunState>();
  // Access mode.
  SharedCell<bool> personal_key_mode;
  // Meeting languages.
  std::shared_ptr<MeetingLanguageState> meeting_languages;
  std::function<bool()> resync_meeting_languages;  // the forced check before a start
  // Account client. The client is made on a thread of its own from the start (loading the
  // system's certificate authorities takes tens of milliseconds) and taken at its step.
  std::future<std::expected<std::shared_ptr<AccountClient>, std::string>> account_client_made;
  std::shared_ptr<AccountClient> account_client;  // account/: none without a usable client
  std::shared_ptr<std::atomic<std::uint64_t>> account_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<AccountScreenState> account_screen;  // account/
  // Provider keys.
  SharedCell<providers::ProviderKeys> provider_keys;
  // Account timers.
  std::shared_ptr<std::atomic<bool>> billing_busy = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> profile_busy = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<SaveWatch> save_watch;  // failed saves told and retried, asked at a close
  // Venue controller.
  std::shared_ptr<VenueController> venue;  // venue/
  // Audio catalogue.
  std::optional<audio::AudioCatalogClient> audio_catalog;
  // Engine thread: what the engine loop gets besides the shared cells. Installers before it fill these:
  // archive/ the caption sink, failure follow-up and level meter hooks and the archive adapter,
  // account/ the account adapter, venue/ or voices/ the session voice resolver.
  EngineWindowAdapter::Hooks engine_hooks;
  std::shared_ptr<engine::EngineArchive> engine_archive;
  // The reading of the archive's files, held from the archive step until the window's first frame.
  std::function<void()> archive_load;
  std::shared_ptr<engine::AccountAccess> engine_account;
  std::function<std::expected<providers::SessionOptions, engine::EngineError>(engine::ProviderKind,
                                                                             const providers::ProviderKeys&)>
      resolve_session_voice;
  std::unique_ptr<base::RuntimeThread> engine_thread;

  // Repeating interface timers; stopped first at exit.
  std::vector<ui::UiTimer> timers;
  // Set by the venue and archive installers.
  ExitStep finish_venue_on_exit;
  ExitStep finish_archive_on_exit;
  // Objects with threads of their own that a subsystem wants released (stopped, joined) within
  // the exit's time limit rather than left to the end of the process.
  std::vector<std::shared_ptr<void>> release_at_exit;
  // Set by the exit: the audio control thread was still waiting for the sound server to close
  // its streams when the exit's limit passed.
  bool audio_left_running = false;

  // How long each start-up step took, in order, and the whole start-up.
  std::vector<std::pair<std::string_view, std::chrono::microseconds>> step_times;
  std::chrono::microseconds startup_time{0};
};

}  // namespace zorvel::app
