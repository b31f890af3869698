#include "devices/audio_devices.hpp"

#include "devices/device_labels.hpp"
#include "devices/own_virtual_devices.hpp"
#include "settings/audio_routes.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/languages/platform_texts.hpp"
#include "zorvel/languages/ui_text.hpp"
#include "zorvel/platform/microphone_settings.hpp"
#include "zorvel/ui/main_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <variant>

namespace zorvel::app {
namespace {

using engine::Direction;

constexpr std::string_view kMicrophoneWorkerMissing = "麦克风工作线程不可用";
constexpr std::string_view kSourceWorkerMissing = "对方来源工作线程不可用";
constexpr std::string_view kOutputWorkerMissing = "译声输出工作线程不可用";
constexpr std::string_view kCatalogWorkerMissing = "音频列表工作线程不可用";
constexpr std::string_view kSessionControlClosed = "音频会话控制线程已关闭";
constexpr std::string_view kConnectingSource = "正在连接对方音频来源";
constexpr std::string_view kConnectingMicrophone = "正在连接所选麦克风";
constexpr std::string_view kSwitchingOutput = "正在切换译声播放设备";
constexpr std::string_view kRefreshingDevices = "正在刷新音频设备";
constexpr std::string_view kDevicesRefreshed = "音频设备已刷新";
// The microphone a running "我说" used is gone from the device list.
constexpr std::string_view kMicMissingStoppedNotice = "未找到麦克风，我说已停止；麦克风恢复后请重新开始我说";
// The session status beside a failure's banner.
constexpr std::string_view kSoundServerFailedStatus = "连接失败";
// The route registry's text when no cable pair is registered.
constexpr std::string_view kMissingCablesText = languages::for_build_platform(audio::kNoRoutesText);

// Writes one key of the settings and saves them; a failed save is only reported. The lock is
// released before anything touches the window.
template <typename Change>
void save_setting(SettingsStore* store, Change change) {
  if (store == nullptr) return;
  auto lock = store->lock();
  change(lock.settings());
  if (auto saved = lock.save(); !saved) base::diag_err("ZORVEL_SETTINGS save failed: {}", saved.error());
}

// The index of a selection callback as a row of a list of `count` rows, or none.
std::optional<std::size_t> chosen_row(int row, std::size_t count) {
  if (row < 0 || static_cast<std::size_t>(row) >= count) return std::nullopt;
  return static_cast<std::size_t>(row);
}

std::shared_ptr<ui::MainWindow> window_of(const AudioDeviceGroup& group) { return group.window.upgrade(); }

bool translating_in(const std::shared_ptr<ui::MainWindow>& window) { return window && window->get_translating(); }

std::uint64_t stop_direction(const AudioDeviceGroup& group, Direction direction) {
  return group.commands.send(engine::StopCommand{direction}).generation;
}

// The beginnings of the supervision's notices about one device; the device's own error follows.
constexpr std::string_view kVirtualMicUnavailable = "虚拟麦克风不可用：";
constexpr std::string_view kMicUnavailable = "所选麦克风不可用：";
constexpr std::string_view kSourceUnavailable = "对方音频来源不可用：";
constexpr std::string_view kOutputUnavailable = "译语输出不可用：";

// A notice about one device: its beginning, then the device's own error in the Chinese the
// window holds (the interface gives the English back from the same text pairs).
std::string device_notice(std::string_view beginning, const std::string& error) {
  return fmt::format("{}{}", beginning,
                     languages::translate_runtime_text(shown_device_error(error), /*to_english=*/false));
}

// The supervision's notices about the devices of `direction` (the texts of the ticks below) and
// the start's notice that the direction waits for one of them.
bool about_devices_of(Direction direction, std::string_view notice) {
  const bool speak = direction == Direction::Speak;
  const std::array<std::string_view, 2> errors =
      speak ? std::array{kVirtualMicUnavailable, kMicUnavailable} : std::array{kSourceUnavailable, kOutputUnavailable};
  const std::array<RouteGap, 2> gaps = speak ? std::array{RouteGap::VirtualMicrophone, RouteGap::Microphone}
                                             : std::array{RouteGap::Source, RouteGap::Output};
  return std::ranges::any_of(errors, [&](std::string_view prefix) { return notice.starts_with(prefix); }) ||
         std::ranges::any_of(gaps, [&](RouteGap gap) { return notice == route_gap_notice(gap); });
}

// A start that waits for its devices keeps saying so while it waits: a new error of one of them
// (shown_notice is the start's notice, `notice` the error) gives the waiting notice again, naming
// the device missing now, rather than taking back the promise to start once they are back.
std::string keep_waiting_notice(std::string notice, std::string_view shown_notice, const DeviceChoices& choices,
                                const DirectionRunStates& runs) {
  if (!is_route_gap_notice(shown_notice)) return notice;
  const RouteReadiness readiness = route_readiness(choices);
  for (const auto& [direction, gap] :
       {std::pair{Direction::Speak, readiness.speak_gap}, std::pair{Direction::Listen, readiness.listen_gap}}) {
    if (runs.of(direction).armed && gap != RouteGap::None && about_devices_of(direction, shown_notice) &&
        about_devices_of(direction, notice)) {
      return std::string(route_gap_notice(gap));
    }
  }
  return notice;
}

constexpr std::array kLostDevices{LostDevice::VirtualMicrophone, LostDevice::Microphone, LostDevice::Source,
                                  LostDevice::Output};

// The device whose return `notice` tells, asking the user to start its direction again.
std::optional<LostDevice> restart_request_of(std::string_view notice) {
  if (notice.empty()) return std::nullopt;
  for (const LostDevice device : kLostDevices) {
    if (notice == device_back_notice(device)) return device;
  }
  return std::nullopt;
}

// The request to start again once the device that `notice` says is unavailable is back (none for
// the output, which plays again by itself, and for any other notice).
std::string_view back_notice_of(std::string_view notice) {
  for (const auto& [beginning, device] : {std::pair{kVirtualMicUnavailable, LostDevice::VirtualMicrophone},
                                          std::pair{kMicUnavailable, LostDevice::Microphone},
                                          std::pair{kSourceUnavailable, LostDevice::Source}}) {
    if (notice.starts_with(beginning)) return device_back_notice(device);
  }
  return {};
}

// A notice about one device that is open again: what it said is over.
bool device_notice_over(std::string_view notice, const DeviceChoices& choices) {
  const auto* mic = choices.selected_mic();
  const bool mic_off = mic != nullptr && std::holds_alternative<audio::MicOff>(*mic);
  const auto* source = choices.selected_source();
  const bool source_off = source != nullptr && std::holds_alternative<audio::ListenSourceOff>(*source);
  return (notice.starts_with(kVirtualMicUnavailable) && choices.virtual_mic_ready) ||
         (notice.starts_with(kMicUnavailable) && (choices.mic_ready || mic_off)) ||
         (notice.starts_with(kSourceUnavailable) && (choices.source_ready || source_off)) ||
         (notice.starts_with(kOutputUnavailable) && choices.speaker_ready);
}

}  // namespace

DevicePorts device_ports(const AudioWorkers& workers) {
  DevicePorts ports;
  if (auto microphone = workers.microphone) {
    ports.select_microphone = [microphone](std::optional<std::string> selection) {
      return microphone->select(std::move(selection));
    };
    ports.microphone_state = [microphone] { return microphone->state(); };
  }
  if (auto source = workers.source) {
    ports.select_source = [source](audio::ListenSource row) { return source->select(std::move(row)); };
    ports.source_state = [source] { return source->current_source_selection(); };
  }
  if (auto output = workers.output) {
    ports.set_output_preference = [output](std::string_view key) { return output->set_preference(key); };
    ports.output_state = [output] { return output->state(); };
  }
  if (auto virtual_mic = workers.virtual_mic) {
    ports.virtual_mic_state = [virtual_mic] { return virtual_mic->state(); };
  }
  if (auto slot = workers.catalog) {
    ports.request_catalog = [slot]() -> std::expected<std::uint64_t, std::string> {
      if (!*slot) return std::unexpected(std::string(kCatalogWorkerMissing));
      return (*slot)->request();
    };
    ports.take_catalog_reply = [slot]() -> std::optional<audio::CatalogReply> {
      if (!*slot) return std::nullopt;
      return (*slot)->take_latest_reply();
    };
  }
  if (auto controller = workers.controller) {
    ports.sound_server = [controller] { return controller->sound_server(); };
    ports.output_activity = [controller] { return controller->output_activity(); };
  }
  return ports;
}

// --- callbacks -------------------------------------------------------------------------------------

void on_microphone_selected(const AudioDeviceGroup& group, int row) {
  std::optional<audio::MicOption> chosen;
  bool virtual_mic_ready = false;
  {
    auto choices = group.choices.borrow();
    const auto index = chosen_row(row, choices->mic_rows.size());
    if (!index) return;
    chosen = choices->mic_rows[*index];
    virtual_mic_ready = choices->virtual_mic_ready;
  }
  auto window = window_of(group);
  const bool translating = translating_in(window);

  // A Speak that already waits for its devices keeps waiting for the new microphone.
  const bool waiting = group.runs.speak->armed;
  const std::uint64_t stopped_at = stop_direction(group, Direction::Speak);
  const bool device = std::holds_alternative<audio::MicDevice>(*chosen);
  group.runs.speak->store(stopped_at, translating && device && (virtual_mic_ready || waiting));

  std::optional<std::string> error;
  if (!group.ports.select_microphone) {
    error = std::string(kMicrophoneWorkerMissing);
  } else if (auto selected = group.ports.select_microphone(microphone_endpoint_key(*chosen)); !selected) {
    error = selected.error();
  }
  if (error) group.runs.speak->disarm();

  DeviceChoices shown;
  {
    auto choices = group.choices.borrow();
    choices->mic_index = static_cast<std::size_t>(row);
    choices->mic_ready = false;
    shown = *choices;
  }
  save_setting(group.settings.get(), [&](Settings& s) { s.mic_source = audio::mic_option_key(*chosen); });

  if (!window) return;
  if (error) window->set_notice_text(qt_text(*error));
  window->set_mic_status_text(qt_text(mic_status_line(&*chosen)));
  window->set_mic_ready(shown.mic_ready);
  window->set_source_ready(shown.source_ready);
  (void)apply_route_readiness(*window, shown, group.runs, error);
}

void on_remote_source_selected(const AudioDeviceGroup& group, int row) {
  std::optional<audio::ListenSource> chosen;
  bool speaker_ready = false;
  {
    auto choices = group.choices.borrow();
    const auto index = chosen_row(row, choices->listen_rows.size());
    if (!index) return;
    chosen = choices->listen_rows[*index];
    speaker_ready = choices->speaker_ready;
  }
  auto window = window_of(group);
  const bool translating = translating_in(window);
  const bool live = is_live_source(*chosen);

  // A Listen that already waits for its devices keeps waiting for the new source.
  const bool waiting = group.runs.listen->armed;
  const std::uint64_t stopped_at = stop_direction(group, Direction::Listen);
  group.runs.listen->store(stopped_at, translating && live && (speaker_ready || waiting));

  std::optional<std::string> error;
  if (!group.ports.select_source) {
    error = std::string(kSourceWorkerMissing);
  } else if (auto selected = group.ports.select_source(*chosen); !selected) {
    error = selected.error();
  }
  if (error) group.runs.listen->disarm();

  DeviceChoices shown;
  {
    auto choices = group.choices.borrow();
    choices->listen_index = static_cast<std::size_t>(row);
    choices->source_ready = false;
    shown = *choices;
  }
  save_setting(group.settings.get(), [&](Settings& s) { s.listen_source = audio::listen_source_key(*chosen); });

  if (!window) return;
  window->set_source_ready(false);
  const bool ended = apply_route_readiness(*window, shown, group.runs, error);
  if (error) {
    window->set_notice_text(qt_text(*error));
  } else if (live && !ended) {
    set_session_status(*window, kConnectingSource, SessionStatusCode::Other);
  }
}

void on_output_device_selected(const AudioDeviceGroup& group, int row) {
  std::optional<audio::OutputOption> chosen;
  bool source_ready = false;
  {
    auto choices = group.choices.borrow();
    const auto index = chosen_row(row, choices->output_rows.size());
    if (!index) return;
    chosen = choices->output_rows[*index];
    const auto* current = choices->selected_output();
    if (current && current->key == chosen->key) return;  // the same output again: nothing at all
    source_ready = choices->source_ready;
  }
  auto window = window_of(group);
  const bool translating = translating_in(window);

  const bool waiting = group.runs.listen->armed;
  const std::uint64_t stopped_at = stop_direction(group, Direction::Listen);
  group.runs.listen->store(stopped_at, translating && (source_ready || waiting));

  std::optional<std::string> error;
  if (!group.ports.set_output_preference) {
    error = std::string(kOutputWorkerMissing);
  } else if (auto set = group.ports.set_output_preference(chosen->key); !set) {
    error = set.error();
  }
  if (error) group.runs.listen->disarm();

  DeviceChoices shown;
  {
    auto choices = group.choices.borrow();
    choices->output_index = static_cast<std::size_t>(row);
    choices->speaker_ready = false;
    shown = *choices;
  }
  save_setting(group.settings.get(), [&](Settings& s) { s.listen_output = chosen->key; });

  if (!window) return;
  window->set_speaker_ready(shown.speaker_ready);
  window->set_audio_route_ready(shown.route_ready());
  if (error) {
    window->set_notice_text(qt_text(*error));
  } else {
    set_session_status(*window, kSwitchingOutput, SessionStatusCode::Other);
  }
}

void on_refresh_audio_devices(const AudioDeviceGroup& group) {
  auto window = window_of(group);
  if (!group.ports.request_catalog) {
    if (window) window->set_notice_text(qt_text(kCatalogWorkerMissing));
    return;
  }
  auto requested = group.ports.request_catalog();
  // The user's refresh also hands the chosen devices that are not ready to their workers again.
  if (requested) group.choices.borrow()->reselect_when_listed = true;
  if (!window) return;
  if (requested) {
    set_device_status_text(*window, kRefreshingDevices);
  } else {
    window->set_notice_text(qt_text(requested.error()));
  }
}

void open_microphone_privacy_settings(const ui::MainWindowHandle& handle) {
  const auto outcome = platform::open_microphone_settings_page();
  if (outcome == platform::MicrophoneSettingsOutcome::Opened) return;
  auto window = handle.upgrade();
  if (!window) return;
  const auto hint = languages::for_build_platform(languages::kMicrophoneSettingsHint);
  window->set_toast_text(qt_text(languages::translate_runtime_text(hint, window->get_english_ui())));
}

void install_device_selection_callbacks(ui::MainWindow& window, const AudioDeviceGroup& group) {
  window.on_microphone_selected([group](int row) { on_microphone_selected(group, row); });
  window.on_remote_source_selected([group](int row) { on_remote_source_selected(group, row); });
  window.on_output_device_selected([group](int row) { on_output_device_selected(group, row); });
}

void install_refresh_audio_devices(ui::MainWindow& window, const AudioDeviceGroup& group) {
  window.on_refresh_audio_devices([group] { on_refresh_audio_devices(group); });
}

void install_open_microphone_settings(ui::MainWindow& window, ui::MainWindowHandle handle) {
  window.on_open_microphone_settings([handle = std::move(handle)] { open_microphone_privacy_settings(handle); });
}

void install_audio_device_callbacks(ui::MainWindow& window, const AudioDeviceGroup& group) {
  install_device_selection_callbacks(window, group);
  install_refresh_audio_devices(window, group);
  install_open_microphone_settings(window, group.window);
}

// --- route supervision -----------------------------------------------------------------------------

RouteSupervisor::RouteSupervisor(AudioDeviceGroup group, std::optional<audio::SoundServerState> listed_with,
                                 const base::Clock& clock)
    : group_(std::move(group)), clock_(clock) {
  const auto& ports = group_.ports;
  if (ports.virtual_mic_state) {
    const auto state = ports.virtual_mic_state();
    seen_.virtual_mic_version = state.version;
    seen_.virtual_mic_interruptions = state.interruptions;
  }
  if (ports.source_state) {
    const auto state = ports.source_state();
    seen_.source_version = state.version;
    seen_.source_request = state.request_id;
    seen_.source_interruptions = state.interruptions;
  }
  if (ports.microphone_state) {
    const auto state = ports.microphone_state();
    seen_.microphone_version = state.version;
    seen_.microphone_interruptions = state.interruptions;
  }
  if (ports.sound_server) {
    const auto state = listed_with ? *listed_with : ports.sound_server();
    seen_.server_losses = state.losses;
    seen_.server_returns = state.returns;
    seen_.device_changes = state.device_changes;
  }
  if (group_.stops) {
    auto held = group_.stops->hold();
    for (const LostDevice device : kLostDevices) {
      seen_.device_stops[static_cast<std::size_t>(device)] = group_.stops->last(device);
    }
  }
}

bool RouteSupervisor::follow_sound_server(ui::MainWindow& window) {
  if (!group_.ports.sound_server) return false;
  const auto server = group_.ports.sound_server();
  const bool lost = server.losses != seen_.server_losses;
  const bool returned = server.returns != seen_.server_returns;
  const bool devices_changed = server.device_changes != seen_.device_changes;
  seen_.server_losses = server.losses;
  seen_.server_returns = server.returns;
  seen_.device_changes = server.device_changes;
  window.set_sound_server_reachable(server.reachable);
  const audio::OutputActivity outputs = group_.ports.output_activity ? group_.ports.output_activity() : audio::OutputActivity{};
  const bool paused = server.reachable && server_pause_.paused(server, outputs, clock_.now());
  if (paused != server_paused_) {
    base::diag_err("ZORVEL_SOUND_SERVER {} translating={}", paused ? "not responding" : "responding",
                   window.get_translating());
    server_paused_ = paused;
  }
  bool ended = false;
  if (lost) {
    base::diag_err("ZORVEL_SOUND_SERVER lost translating={}", window.get_translating());
    // Restarts armed before the loss would start a session on devices that are gone.
    group_.runs.speak->disarm();
    group_.runs.listen->disarm();
    if (window.get_translating()) {
      // The session ends as the ordinary stop ends it (its captions are saved), then says why.
      window.invoke_stop_translation();
      window.set_translating(false);
      set_session_status(window, kSoundServerFailedStatus, SessionStatusCode::ConnectionFailed);
      window.set_session_lost_sound_server(true);
      window.set_notice_text(qt_text(kSoundServerLostNotice));
      ended = true;
    }
  }
  if (returned && server.reachable) {
    base::diag_err("ZORVEL_SOUND_SERVER back");
    if (window.get_notice_text() == qt_text(kSoundServerUnreachableNotice)) window.set_notice_text(QString());
    // The device lists of the lost connection are stale: list again; applying the new list
    // opens the chosen microphone and source once more.
    if (group_.ports.request_catalog) {
      if (auto requested = group_.ports.request_catalog(); !requested) {
        base::diag_err("ZORVEL_CATALOG {}", requested.error());
      } else {
        group_.choices.borrow()->reselect_when_listed = true;
      }
    }
  } else if (devices_changed && server.reachable && group_.ports.request_catalog) {
    // A device appeared or went: the rows, readiness and route lines follow a moment later.
    if (auto requested = group_.ports.request_catalog(); !requested) {
      base::diag_err("ZORVEL_CATALOG {}", requested.error());
    } else {
      base::diag_err("ZORVEL_CATALOG devices changed request={}", *requested);
    }
  }
  return ended;
}

bool RouteSupervisor::restart_if_due(Direction direction, bool devices_ready, std::optional<std::string>& notice) {
  DirectionRunState* run = &group_.runs.of(direction);
  if (!run->armed || !devices_ready) return false;
  engine::ConditionalSendOutcome outcome;
  {
    // Provider first, then the language pair, held together for this one attempt.
    const auto& cells = group_.start_cells;
    std::unique_lock<std::mutex> provider_lock;
    std::unique_lock<std::mutex> languages_lock;
    std::uint32_t provider = 0;
    languages::LanguagePair pair = languages::LanguagePair::zh_en();
    if (cells.provider) {
      provider_lock = cells.provider->lock();
      provider = cells.provider->value_while_locked();
    }
    if (cells.languages) {
      languages_lock = cells.languages->lock();
      pair = cells.languages->value_while_locked();
    }
    const auto kind = base::provider_kind_from_index(provider).value_or(base::ProviderKind::DoubaoAst);
    outcome = group_.commands.send_if_generation(engine::StartCommand{pair, direction, kind}, run->generation);
  }
  switch (outcome.result) {
    case engine::CommandSendResult::Sent:
      run->disarm();
      run->lost = LostDevice::None;
      return true;
    case engine::CommandSendResult::Stale: run->disarm(); break;
    case engine::CommandSendResult::Full: run->arm(outcome.generation); break;  // retried next tick
    case engine::CommandSendResult::Closed:
      run->disarm();
      notice = std::string(kSessionControlClosed);
      break;
  }
  return false;
}

void RouteSupervisor::follow_device_stops(const DeviceChoices& choices, bool translating) {
  if (!group_.stops) return;
  for (const LostDevice device : kLostDevices) {
    const std::uint64_t stopped_at = group_.stops->last(device);
    std::uint64_t& seen = seen_.device_stops[static_cast<std::size_t>(device)];
    if (stopped_at == seen) continue;
    seen = stopped_at;
    const Direction direction = DeviceStops::direction_of(device);
    // Whatever moved the direction since (a stop or start of the user, a switch, the engine)
    // has decided about it already.
    if (!group_.commands.generation(direction)->is_current(stopped_at)) continue;
    DirectionRunState& run = group_.runs.of(direction);
    if (run.armed) {
      run.arm(stopped_at);  // it waits for its devices, and still does
      continue;
    }
    if (!translating || !direction_chosen(choices, direction)) continue;
    if (device == LostDevice::Output) {
      run.arm(stopped_at);  // translated speech plays again once an output is open
    } else if (run.lost == LostDevice::None) {
      run.lost = device;  // the user starts it again once the device is back
      // Back means ready after having been seen not ready: the device's state may not show the
      // loss yet (a loss and return between two ticks is told by the device's own recovery).
      told_back_[static_cast<std::size_t>(direction)] = true;
    }
  }
}

void RouteSupervisor::tick(ui::MainWindow* window) {
  if (window == nullptr) return;
  (void)follow_sound_server(*window);
  // The banner of a session that the sound server ended keeps its reason: the devices' own
  // losses and recoveries that follow are not written over it.
  const bool keep_notice = window->get_session_lost_sound_server();
  const bool translating = window->get_translating();
  const auto& ports = group_.ports;
  std::optional<std::string> notice;
  std::optional<std::string> speaker_status;
  bool speak_started = false;
  bool listen_started = false;
  DeviceChoices shown;
  {
    // No device's stop comes between what this tick reads and the restart it sends.
    std::unique_lock<std::mutex> held;
    if (group_.stops) held = group_.stops->hold();
    auto choices = group_.choices.borrow();

    // 0. Stops sent for lost devices.
    follow_device_stops(*choices, translating);

    // 1. A Speak restart that something newer overtook.
    {
      DirectionRunState& speak = *group_.runs.speak;
      if (speak.armed && !group_.commands.generation(Direction::Speak)->is_current(speak.generation)) speak.disarm();
    }

    // 2. Output.
    if (ports.output_state) {
      const auto state = ports.output_state();
      if (state.version != seen_.output_version) {
        seen_.output_version = state.version;
        const auto* selected = choices->selected_output();
        choices->speaker_ready = state.ready && selected != nullptr && state.selection == selected->key;
        speaker_status = fmt::format("译语输出 {}", state.label);
        if (state.error) notice = device_notice(kOutputUnavailable, *state.error);
      }
    }

    // 3. Virtual microphone.
    if (ports.virtual_mic_state) {
      const auto state = ports.virtual_mic_state();
      if (state.version != seen_.virtual_mic_version) {
        seen_.virtual_mic_version = state.version;
        choices->virtual_mic_ready = state.ready;
        const bool interrupted = state.interruptions != seen_.virtual_mic_interruptions;
        if (interrupted) seen_.virtual_mic_interruptions = state.interruptions;
        if (interrupted && state.ready) {
          notice = std::string(device_back_notice(LostDevice::VirtualMicrophone));
        } else if (state.error) {
          notice = device_notice(kVirtualMicUnavailable, *state.error);
        }
      }
    }

    // 4. Listen source. An error does not drop a restart: a direction that waits for its
    // devices starts once they are back, as its start said.
    if (ports.source_state) {
      const auto state = ports.source_state();
      if (state.version != seen_.source_version) {
        seen_.source_version = state.version;
        const bool recovery =
            state.request_id == seen_.source_request && state.interruptions != seen_.source_interruptions;
        seen_.source_request = state.request_id;
        seen_.source_interruptions = state.interruptions;
        const auto* selected = choices->selected_source();
        choices->source_ready = state.ready && selected != nullptr && state.source == *selected;
        if (state.error) {
          notice = state.error->starts_with(kMissingCablesText)
                       ? std::string(languages::for_build_platform(languages::kListenCablesMissingNotice))
                       : device_notice(kSourceUnavailable, *state.error);
        } else if (recovery && state.ready) {
          notice = std::string(device_back_notice(LostDevice::Source));
        }
      }
    }

    // 5. Microphone, likewise.
    if (ports.microphone_state) {
      const auto state = ports.microphone_state();
      if (state.version != seen_.microphone_version) {
        seen_.microphone_version = state.version;
        const auto* selected = choices->selected_mic();
        const auto expected = selected ? microphone_endpoint_key(*selected) : std::nullopt;
        const bool recovery = state.interruptions != seen_.microphone_interruptions;
        seen_.microphone_interruptions = state.interruptions;
        choices->mic_ready = state.ready && state.selected == expected;
        if (state.error) {
          notice = device_notice(kMicUnavailable, *state.error);
        } else if (recovery && state.ready) {
          notice = std::string(device_back_notice(LostDevice::Microphone));
        }
      }
    }

    // 6. Speak restart.
    speak_started = restart_if_due(Direction::Speak, choices->speak_usable(), notice);

    // 7. Listen restart, after its own guard.
    {
      DirectionRunState& listen = *group_.runs.listen;
      if (listen.armed && !group_.commands.generation(Direction::Listen)->is_current(listen.generation)) {
        listen.disarm();
      }
    }
    listen_started = restart_if_due(Direction::Listen, choices->listen_usable(), notice);

    // A direction that a lost device stopped waits for the user's new start; once its devices
    // are back, the window says so (again after each new loss of them).
    for (const Direction direction : {Direction::Speak, Direction::Listen}) {
      DirectionRunState& run = group_.runs.of(direction);
      bool& told = told_back_[static_cast<std::size_t>(direction)];
      if (!translating) run.lost = LostDevice::None;
      const bool usable = direction == Direction::Speak ? choices->speak_usable() : choices->listen_usable();
      if (run.lost == LostDevice::None || !usable) {
        told = false;
      } else if (!told) {
        notice = std::string(device_back_notice(run.lost));
        told = true;
      }
    }

    shown = *choices;
  }

  // 8. Window.
  if (speaker_status) window->set_speaker_status_text(qt_text(*speaker_status));
  if (keep_notice) notice.reset();
  // While the sound server is gone every device fails with it: one sentence says why, in the
  // interface language, instead of each device's own error. Likewise while it does not respond.
  if (!keep_notice && server_paused_) notice = std::string(kSoundServerNotRespondingNotice);
  if (!keep_notice && !window->get_sound_server_reachable()) notice = std::string(kSoundServerUnreachableNotice);
  if (notice) notice = keep_waiting_notice(std::move(*notice), window->get_notice_text().toStdString(), shown, group_.runs);
  if (notice) {
    window->set_notice_text(qt_text(*notice));
  } else if (const std::string shown_notice = window->get_notice_text().toStdString();
             !keep_notice && device_notice_over(shown_notice, shown)) {
    // The device is open again: what the notice said is over. When its loss ended the session,
    // the notice says that it is back and asks for a new start, and stays until the user acts.
    const std::string_view back = ended_notice_ == shown_notice ? back_notice_of(shown_notice) : std::string_view();
    window->set_notice_text(qt_text(back));
    ended_notice_.reset();
  } else if (window->get_notice_text() == qt_text(kSoundServerNotRespondingNotice)) {
    window->set_notice_text(QString());  // the server responds again: the session goes on
  }
  window->set_mic_ready(shown.mic_ready);
  window->set_source_ready(shown.source_ready);
  window->set_speaker_ready(shown.speaker_ready);
  show_virtual_devices(*window, shown);
  if (apply_route_readiness(*window, shown, group_.runs, notice)) {
    ended_notice_ = window->get_notice_text().toStdString();
  } else if (window->get_translating()) {
    ended_notice_.reset();
  }
  // A direction that has just started again has its devices: a notice about them is over.
  for (const auto& [direction, started] : {std::pair{Direction::Speak, speak_started},
                                           std::pair{Direction::Listen, listen_started}}) {
    if (started && about_devices_of(direction, window->get_notice_text().toStdString())) {
      window->set_notice_text(QString());
    }
  }
  // The request to start a direction again holds while that direction is stopped by the device
  // it names; once it runs again (restarted by whatever path) or another device's stop took its
  // place, the request is over. A session that ended keeps it: the user starts again.
  if (window->get_translating() && !keep_notice) {
    const std::string shown_notice = window->get_notice_text().toStdString();
    if (const auto asked = restart_request_of(shown_notice);
        asked && group_.runs.of(DeviceStops::direction_of(*asked)).lost != *asked) {
      window->set_notice_text(QString());
    }
  }
}

void refresh_virtual_mic_queue_text(const AudioDeviceGroup& group, ui::MainWindow& window) {
  const bool english = window.get_english_ui();
  if (window.get_translating() && group.runs.speak->lost != LostDevice::None) {
    window.set_virtual_mic_queue_text(qt_text(speak_stopped_queue_label(english)));
    return;
  }
  const bool connected = group.choices.borrow()->virtual_mic_ready;
  const auto& speak = group.commands.producer(Direction::Speak);
  const auto queued = speak ? speak.queued_ms() : std::nullopt;
  window.set_virtual_mic_queue_text(qt_text(virtual_mic_queue_label(connected, queued, english)));
}

// --- device refresh --------------------------------------------------------------------------------

namespace {

struct SavedChoices {
  std::string mic_source;
  std::string listen_source;
  std::string listen_output;
  audio::WindowsAudioRoutes routes;
};

SavedChoices saved_choices(SettingsStore* store) {
  if (store == nullptr) return {"default", "meeting-bus", "default", {}};
  auto lock = store->lock();
  const Settings& s = lock.settings();
  return {s.mic_source, s.listen_source, s.listen_output, audio_routes(s.windows_audio)};
}

}  // namespace

void audio_device_refresh_tick(const AudioDeviceGroup& group, ui::MainWindow* window) {
  if (!group.ports.take_catalog_reply) return;
  auto reply = group.ports.take_catalog_reply();
  if (!reply) return;
  if (!reply->result) {
    base::diag_err("ZORVEL_CATALOG failed request={} error={}", reply->request_id, reply->result.error());
    if (window == nullptr || window->get_session_lost_sound_server()) return;  // the banner keeps its reason
    if (reply->result.error().find(audio::kSoundServerUnreachable) != std::string::npos) {
      window->set_notice_text(qt_text(kSoundServerUnreachableNotice));
    } else {
      window->set_notice_text(qt_text(fmt::format("刷新音频来源失败，保留原选择：{}", reply->result.error())));
    }
    return;
  }
  audio::AudioCatalog& catalog = *reply->result;
  if (catalog.microphones.rows.empty() || (!catalog.sources_error && catalog.sources.rows.empty())) {
    // Never produced by the catalogue (Off always leads); nothing to select from.
    base::diag_err("ZORVEL_CATALOG failed request={} error=empty option list", reply->request_id);
    return;
  }
  // The program's own virtual devices listed while the table waits for them: they are taken
  // now, and the devices are listed again so the meeting bus and the route lines follow.
  const bool adopted = group.settings && adopt_listed_own_virtual_devices(*group.settings, catalog.endpoints);
  const SavedChoices saved = saved_choices(group.settings.get());

  audio::MicOptions microphones = std::move(catalog.microphones);
  const std::size_t mic_index = microphones.index_of(saved.mic_source, catalog.default_input);
  // A failed process list keeps the listen rows and their selection as they are: a running
  // application must not turn into "not running" because the list could not be had.
  const bool keep_sources = catalog.sources_error.has_value();
  audio::ListenSourceOptions sources = std::move(catalog.sources);
  bool bus_listed = false;
  std::size_t listen_index = 0;
  if (keep_sources) {
    base::diag_err("ZORVEL_SOURCES {}", *catalog.sources_error);
  } else {
    bus_listed = holds_meeting_bus(sources.rows);  // before a saved bus row is appended
    listen_index = sources.index_of(saved.listen_source);
  }
  audio::OutputOptions outputs = audio::output_device_options(catalog.outputs, catalog.default_output);
  const std::size_t output_index = outputs.index_of(saved.listen_output);

  const bool translating = window != nullptr && window->get_translating();
  bool mic_changed = false;
  bool mic_missing_stopped_speak = false;
  DeviceChoices shown;
  {
    auto choices = group.choices.borrow();
    // The user's refresh (or the sound server's return) also opens again what is chosen but not
    // ready; a refresh for a device that appeared or went leaves that to the workers, which
    // reopen their devices by themselves.
    const bool reselect = std::exchange(choices->reselect_when_listed, false);
    // As they were before this catalogue: waiting for devices (armed), or stopped by a lost one.
    const DirectionRunState speak = *group.runs.speak;
    const DirectionRunState listen = *group.runs.listen;

    // Microphone. A Speak that waits for its devices keeps waiting unless the microphone is
    // off; one that a lost device stopped waits for the user's new start.
    const audio::MicOption& new_mic = microphones.rows[mic_index];
    const bool new_is_device = std::holds_alternative<audio::MicDevice>(new_mic);
    const bool new_is_off = std::holds_alternative<audio::MicOff>(new_mic);
    const auto* old_mic = choices->selected_mic();
    mic_changed = old_mic == nullptr || !(*old_mic == new_mic) || (reselect && new_is_device && !choices->mic_ready);
    if (mic_changed) {
      const bool arm = translating && speak.lost == LostDevice::None &&
                       (speak.armed ? !new_is_off : new_is_device && choices->virtual_mic_ready);
      // The microphone Speak ran on is gone from the list: the microphone stopped it, as a lost
      // device does, and the window says so (the microphone's own error may never be seen: its
      // worker is handed "no microphone" at once).
      const bool ran_on_it = translating && !speak.armed &&
                             (speak.lost == LostDevice::None || speak.lost == LostDevice::Microphone) &&
                             old_mic != nullptr && std::holds_alternative<audio::MicDevice>(*old_mic) &&
                             audio::mic_option_missing(new_mic);
      const std::uint64_t at = stop_direction(group, Direction::Speak);
      group.runs.speak->store(at, arm);
      if (ran_on_it) {
        group.runs.speak->lost = LostDevice::Microphone;
        mic_missing_stopped_speak = true;
      }
      if (!group.ports.select_microphone) {
        group.runs.speak->disarm();
      } else if (auto selected = group.ports.select_microphone(microphone_endpoint_key(new_mic)); !selected) {
        base::diag_err("ZORVEL_MIC {}", selected.error());
        group.runs.speak->disarm();
      }
      choices->mic_ready = false;
    }

    // Output.
    const audio::OutputOption& new_output = outputs.rows[output_index];
    const auto* old_output = choices->selected_output();
    if (old_output == nullptr || old_output->key != new_output.key) {
      const bool arm = translating && listen.lost == LostDevice::None && (listen.armed || choices->source_ready);
      const std::uint64_t at = stop_direction(group, Direction::Listen);
      group.runs.listen->store(at, arm);
      if (!group.ports.set_output_preference) {
        group.runs.listen->disarm();
      } else if (auto set = group.ports.set_output_preference(new_output.key); !set) {
        base::diag_err("ZORVEL_OUTPUT {}", set.error());
        group.runs.listen->disarm();
      }
      choices->speaker_ready = false;
    }

    // Listen source.
    if (!keep_sources) {
      const audio::ListenSource& new_source = sources.rows[listen_index];
      const bool live = is_live_source(new_source);
      const auto* old_source = choices->selected_source();
      const bool off = std::holds_alternative<audio::ListenSourceOff>(new_source);
      const bool changed =
          old_source == nullptr || !(*old_source == new_source) || (reselect && live && !choices->source_ready);
      if (changed) {
        const bool arm = translating && listen.lost == LostDevice::None && (listen.armed ? !off : live);
        const std::uint64_t at = stop_direction(group, Direction::Listen);
        group.runs.listen->store(at, arm);
        std::optional<std::string> error;
        if (!group.ports.select_source) {
          error = std::string(kSourceWorkerMissing);
        } else if (auto selected = group.ports.select_source(new_source); !selected) {
          error = selected.error();
        }
        if (error) {
          base::diag_err("ZORVEL_TAP {}", *error);
          group.runs.listen->disarm();
        }
        choices->source_ready = false;
      }
      choices->listen_rows = std::move(sources.rows);
      choices->listen_index = listen_index;
      choices->meeting_bus_listed = bus_listed;
    }

    choices->mic_rows = std::move(microphones.rows);
    choices->mic_index = mic_index;
    choices->output_rows = std::move(outputs.rows);
    choices->output_index = output_index;
    if (!catalog.endpoints.empty()) choices->speak_route_listed = audio::speak_route_listed(saved.routes, catalog.endpoints);
    choices->endpoint_rows = endpoint_rows(catalog.endpoints);
    shown = *choices;
  }

  if (window != nullptr) {
    std::optional<std::string> notice;
    if (keep_sources && !window->get_session_lost_sound_server()) {
      notice = fmt::format("刷新音频来源失败，保留原选择：{}", *catalog.sources_error);
    }
    if (mic_missing_stopped_speak && !window->get_session_lost_sound_server()) notice = std::string(kMicMissingStoppedNotice);
    set_device_status_text(*window, kDevicesRefreshed);
    refresh_device_options(*window, shown);
    show_route_endpoints(*window, saved.routes, shown.endpoint_rows);
    show_virtual_devices(*window, shown);
    window->set_mic_status_text(qt_text(mic_status_line(shown.selected_mic())));
    if (notice) window->set_notice_text(qt_text(*notice));
    const bool ended = apply_route_readiness(*window, shown, group.runs, notice);
    const auto* source = shown.selected_source();
    if (!ended && translating) {
      if (mic_changed && std::holds_alternative<audio::MicDevice>(*shown.selected_mic())) {
        set_session_status(*window, kConnectingMicrophone, SessionStatusCode::Other);
      } else if (source != nullptr && is_live_source(*source) && !shown.source_ready) {
        set_session_status(*window, kConnectingSource, SessionStatusCode::Other);
      }
    }
  }
  base::diag_err("ZORVEL_CATALOG applied request={}", reply->request_id);
  if (adopted && group.ports.request_catalog) (void)group.ports.request_catalog();
}

void relabel_audio_devices(const AudioDeviceGroup& group, ui::MainWindow& window) {
  const DeviceChoices shown = group.choices.copy();
  const SavedChoices saved = saved_choices(group.settings.get());
  refresh_device_options(window, shown);
  show_route_endpoints(window, saved.routes, shown.endpoint_rows);
}

ui::UiTimer start_route_supervision_timer(const AudioDeviceGroup& group,
                                          std::optional<audio::SoundServerState> listed_with) {
  auto supervisor = std::make_shared<RouteSupervisor>(group, listed_with, base::real_clock());
  return ui::UiTimer::start_repeating(group.window, kRouteSupervisionPeriod,
                                      [supervisor](ui::MainWindow& window) { supervisor->tick(&window); });
}

ui::UiTimer start_queue_label_timer(const AudioDeviceGroup& group) {
  return ui::UiTimer::start_repeating(group.window, kQueueLabelPeriod, [group](ui::MainWindow& window) {
    refresh_virtual_mic_queue_text(group, window);
  });
}

ui::UiTimer start_device_refresh_timer(const AudioDeviceGroup& group) {
  return ui::UiTimer::start_repeating(group.window, kDeviceRefreshPeriod, [group](ui::MainWindow& window) {
    audio_device_refresh_tick(group, &window);
  });
}

AudioDeviceTimers start_audio_device_timers(const AudioDeviceGroup& group) {
  return {start_route_supervision_timer(group), start_queue_label_timer(group), start_device_refresh_timer(group)};
}

}  // namespace zorvel::app
