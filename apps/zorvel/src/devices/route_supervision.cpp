#include "devices/route_supervision.hpp"

#include "devices/device_labels.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/languages/platform_texts.hpp"
#include "zorvel/languages/ui_text.hpp"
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

constexpr std::string_view kSessionControlClosed = "音频会话控制线程已关闭";
// The session status beside a failure's banner.
constexpr std::string_view kSoundServerFailedStatus = "连接失败";
// The route registry's text when no cable pair is registered.
constexpr std::string_view kMissingCablesText = languages::for_build_platform(audio::kNoRoutesText);

// The beginnings of the supervision's notices about one device; the device's own error follows.
constexpr std::string_view kVirtualMicUnavailable = "虚拟麦克风不可用：";
constexpr std::string_view kMicUnavailable = "所选麦克风不可用：";
constexpr std::string_view kSourceUnavailable = "对方音频来源不可用：";
constexpr std::string_view kOutputUnavailable = "译语输出不可用：";

constexpr std::array kLostDevices{LostDevice::VirtualMicrophone, LostDevice::Microphone, LostDevice::Source,
                                  LostDevice::Output};

// A notice about one device: its beginning, then the device's own error in the Chinese the
// window holds (the interface gives the English back from the same text pairs).
std::string device_notice(std::string_view beginning, const std::string& error) {
  return fmt::format("{}{}", beginning,
                     languages::translate_runtime_text(shown_device_error(error), /*to_english=*/false));
}
std::string device_notice(std::string_view beginning, const audio::AudioError& error) {
  return device_notice(beginning, error.text);
}

// The supervision's notices about the devices of `direction` (the texts of the steps below) and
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
// the device missing now, rather than taking back the promise to start once they are back. A
// capture that failed is not tried again by itself: its error is told as it is, and nothing
// promises that the direction starts.
std::string keep_waiting_notice(std::string notice, std::string_view shown_notice, const DeviceChoices& choices,
                                const DirectionRunStates& runs) {
  if (!is_route_gap_notice(shown_notice)) return notice;
  const RouteReadiness readiness = route_readiness(choices);
  for (const auto& [direction, gap] :
       {std::pair{Direction::Speak, readiness.speak_gap}, std::pair{Direction::Listen, readiness.listen_gap}}) {
    if (gap == RouteGap::Source && choices.source_failed) continue;
    if (runs.of(direction).armed && gap != RouteGap::None && about_devices_of(direction, shown_notice) &&
        about_devices_of(direction, notice)) {
      return std::string(route_gap_notice(gap));
    }
  }
  return notice;
}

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

// The device of the microphone's or the source's notice, and its direction; none for the others.
std::optional<std::pair<LostDevice, Direction>> waited_device_of(std::string_view notice) {
  if (notice.starts_with(kMicUnavailable)) return std::pair{LostDevice::Microphone, Direction::Speak};
  if (notice.starts_with(kSourceUnavailable)) return std::pair{LostDevice::Source, Direction::Listen};
  return std::nullopt;
}

// A notice about one device that is open again (a source or microphone that stalled: that delivers
// again): what it said is over.
bool device_notice_over(std::string_view notice, const DeviceChoices& choices) {
  const auto* mic = choices.selected_mic();
  const bool mic_off = mic != nullptr && std::holds_alternative<audio::MicOff>(*mic);
  const auto* source = choices.selected_source();
  const bool source_off = source != nullptr && std::holds_alternative<audio::ListenSourceOff>(*source);
  return (notice.starts_with(kVirtualMicUnavailable) && choices.virtual_mic_ready) ||
         (notice.starts_with(kMicUnavailable) && ((choices.mic_ready && !choices.mic_stalled) || mic_off)) ||
         (notice.starts_with(kSourceUnavailable) && ((choices.source_ready && !choices.source_stalled) || source_off)) ||
         (notice.starts_with(kOutputUnavailable) && choices.speaker_ready);
}

// The state a port publishes, when its version moved since `seen` (which then follows it); none
// otherwise, and without the port.
template <typename State>
std::optional<State> moved_state(const std::function<State()>& port, std::uint64_t& seen) {
  if (!port) return std::nullopt;
  State state = port();
  if (state.version == seen) return std::nullopt;
  seen = state.version;
  return state;
}

}  // namespace

RouteSupervisor::RouteSupervisor(AudioDeviceGroup group, std::optional<audio::SoundServerState> listed_with,
                                 const ShownDeviceStates& shown)
    : group_(std::move(group)) {
  const auto& ports = group_.ports;
  if (ports.virtual_mic_state) {
    const auto state = shown.virtual_mic ? *shown.virtual_mic : ports.virtual_mic_state();
    seen_.virtual_mic_version = state.version;
    seen_.virtual_mic_interruptions = state.interruptions;
  }
  if (ports.source_state) {
    const auto state = shown.source ? *shown.source : ports.source_state();
    seen_.source_version = state.version;
    seen_.source_request = state.request_id;
    seen_.source_interruptions = state.interruptions;
  }
  if (ports.microphone_state) {
    const auto state = shown.microphone ? *shown.microphone : ports.microphone_state();
    seen_.microphone_version = state.version;
    seen_.microphone_interruptions = state.interruptions;
  }
  if (ports.sound_server) {
    const auto state = listed_with ? *listed_with : ports.sound_server();
    seen_.server_losses = state.losses;
    seen_.server_returns = state.returns;
    seen_.server_unanswered = state.unanswered;
    seen_.late_listings = state.late_listings;
    seen_.device_changes = state.device_changes;
  }
  if (group_.stops) {
    auto held = group_.stops->hold();
    for (const LostDevice device : kLostDevices) {
      seen_.device_stops[static_cast<std::size_t>(device)] = group_.stops->last(device);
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
  Findings found;
  DeviceChoices shown;
  {
    // No device's stop comes between what this tick reads and the restart it sends.
    std::unique_lock<std::mutex> held;
    if (group_.stops) held = group_.stops->hold();
    auto choices = group_.choices.borrow();
    follow_device_stops(*choices, translating);
    drop_overtaken_restart(Direction::Speak);
    read_output(*choices, found);
    read_virtual_mic(*choices, found);
    read_source(*choices, found);
    read_microphone(*choices, found);
    found.speak_started = restart_if_due(Direction::Speak, choices->speak_usable(), found.notice);
    drop_overtaken_restart(Direction::Listen);
    found.listen_started = restart_if_due(Direction::Listen, choices->listen_usable(), found.notice);
    tell_devices_back(*choices, translating, found.notice);
    shown = *choices;
  }
  if (found.speaker_status) window->set_speaker_status_text(qt_text(*found.speaker_status));
  const std::optional<std::string> notice = notice_to_show(*window, found.notice, shown, keep_notice);
  show_notice(*window, notice, shown, found, keep_notice);
  show_readiness(*window, shown, notice);
  clear_answered_notices(*window, found, keep_notice);
}

// --- the sound server ------------------------------------------------------------------------------

bool RouteSupervisor::follow_sound_server(ui::MainWindow& window) {
  if (!group_.ports.sound_server) return false;
  const auto server = group_.ports.sound_server();
  const bool lost = server.losses != seen_.server_losses;
  const bool returned = server.returns != seen_.server_returns;
  const bool devices_changed = server.device_changes != seen_.device_changes;
  // Counted once it answers again (a spell still under way is followed when it ends).
  const bool answers_again =
      server.reachable && server.answering &&
      (server.unanswered != seen_.server_unanswered || server.late_listings != seen_.late_listings);
  seen_.server_losses = server.losses;
  seen_.server_returns = server.returns;
  seen_.device_changes = server.device_changes;
  if (answers_again || !server.reachable) {
    seen_.server_unanswered = server.unanswered;
    seen_.late_listings = server.late_listings;
  }
  note_pause(server, window.get_translating());
  // Lists made from now on, until the server answers again, find nothing of the devices.
  if (!server.reachable || !server.answering) window.set_server_devices_listed(false);
  // A server that is back, or answers again while the rows on show were listed unanswered, is said
  // so with the devices listed anew (what is on show until then says nothing true of them); a
  // server that goes or stops is said at once.
  const DeviceChoices held = group_.choices.copy();
  const bool stale = (returned && server.reachable) || (answers_again && held.listed_unanswered);
  const bool relisting = stale || held.relisting.has_value();
  if (!relisting || !server.reachable || server_paused_) {
    window.set_sound_server_reachable(server.reachable);
    window.set_sound_server_responding(!server_paused_);
  }
  const bool ended = lost && end_for_lost_server(window);
  // The banner of a session that the server ended stays until a new start; what it says of the
  // server follows the server as the rest of the window shows it (reachable and responding; a
  // server back is shown so once the devices are listed anew).
  show_lost_server_banner(window, window.get_sound_server_reachable() && window.get_sound_server_responding());
  if (returned && server.reachable) {
    base::diag_err("ZORVEL_SOUND_SERVER back");
    if (window.get_notice_text() == qt_text(kSoundServerUnreachableNotice)) window.set_notice_text(QString());
    list_again_after_return(stale);
  } else if (answers_again) {
    base::diag_err("ZORVEL_SOUND_SERVER answers again; listing the devices");
    list_again_after_return(stale);
  } else if (devices_changed && server.reachable && group_.ports.request_catalog) {
    list_again_after_device_change();
  }
  return ended;
}

void RouteSupervisor::note_pause(const audio::SoundServerState& server, bool translating) {
  const bool paused = server.paused;
  if (paused != server_paused_) {
    base::diag_err("ZORVEL_SOUND_SERVER {} translating={}", paused ? "not responding" : "responding", translating);
    server_paused_ = paused;
  }
}

void RouteSupervisor::show_lost_server_banner(ui::MainWindow& window, bool serves) {
  const QString shown = window.get_notice_text();
  if (!window.get_session_lost_sound_server() ||
      (shown != qt_text(kSoundServerLostNotice) && shown != qt_text(kSoundServerBackNotice))) {
    return;
  }
  // Its title and its sentence tell one state: both are written here, together.
  window.set_session_sound_server_back(serves);
  window.set_notice_text(qt_text(serves ? kSoundServerBackNotice : kSoundServerLostNotice));
}

bool RouteSupervisor::end_for_lost_server(ui::MainWindow& window) {
  base::diag_err("ZORVEL_SOUND_SERVER lost translating={}", window.get_translating());
  // Restarts armed before the loss would start a session on devices that are gone.
  group_.runs.speak->disarm();
  group_.runs.listen->disarm();
  if (!window.get_translating()) return false;
  // The session ends as the ordinary stop ends it (its captions are saved), then says why.
  window.invoke_stop_translation();
  window.set_translating(false);
  set_session_status(window, kSoundServerFailedStatus, SessionStatusCode::ConnectionFailed);
  window.set_session_lost_sound_server(true);
  window.set_session_sound_server_back(false);
  window.set_notice_text(qt_text(kSoundServerLostNotice));
  return true;
}

void RouteSupervisor::list_again_after_return(bool stale) {
  // The device lists of the lost connection are stale: list again; applying the new list opens
  // the chosen microphone and source once more.
  if (!group_.ports.request_catalog) return;
  if (auto requested = group_.ports.request_catalog(); !requested) {
    base::diag_err("ZORVEL_CATALOG {}", requested.error());
  } else {
    auto choices = group_.choices.borrow();
    choices->reselect_when_listed = true;
    if (stale) choices->relisting = *requested;
  }
}

void RouteSupervisor::list_again_after_device_change() {
  // A device appeared or went: the rows, readiness and route lines follow a moment later.
  if (auto requested = group_.ports.request_catalog(); !requested) {
    base::diag_err("ZORVEL_CATALOG {}", requested.error());
  } else {
    base::diag_err("ZORVEL_CATALOG devices changed request={}", *requested);
  }
}

// --- the steps under the hold ----------------------------------------------------------------------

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

void RouteSupervisor::drop_overtaken_restart(Direction direction) {
  DirectionRunState& run = group_.runs.of(direction);
  if (run.armed && !group_.commands.generation(direction)->is_current(run.generation)) run.disarm();
}

void RouteSupervisor::read_output(DeviceChoices& choices, Findings& found) {
  const auto moved = moved_state(group_.ports.output_state, seen_.output_version);
  if (!moved) return;
  const auto& state = *moved;
  const auto* selected = choices.selected_output();
  choices.speaker_ready = state.ready && selected != nullptr && state.selection == selected->key;
  if (state.ready || state.error) choices.unanswered_openings.output = false;
  found.speaker_status = fmt::format("译语输出 {}", state.label);
  if (state.error) found.notice = device_notice(kOutputUnavailable, *state.error);
}

void RouteSupervisor::read_virtual_mic(DeviceChoices& choices, Findings& found) {
  const auto moved = moved_state(group_.ports.virtual_mic_state, seen_.virtual_mic_version);
  if (!moved) return;
  const auto& state = *moved;
  choices.virtual_mic_ready = state.ready;
  choices.virtual_mic_waits_for_server = !state.ready && for_want_of_the_sound_server(state.error);
  if (state.ready || state.error) choices.unanswered_openings.virtual_mic = false;
  // The worker has answered since the program's virtual devices were made: its state counts again.
  std::optional<std::uint64_t>& made = choices.made_virtual_devices.virtual_mic_version;
  if (made && (state.ready || state.version != *made)) made.reset();
  const bool interrupted = state.interruptions != seen_.virtual_mic_interruptions;
  if (interrupted) seen_.virtual_mic_interruptions = state.interruptions;
  if (interrupted && state.ready) {
    found.notice = std::string(device_back_notice(LostDevice::VirtualMicrophone));
  } else if (state.error) {
    found.notice = device_notice(kVirtualMicUnavailable, *state.error);
  }
}

void RouteSupervisor::read_source(DeviceChoices& choices, Findings& found) {
  const auto moved = moved_state(group_.ports.source_state, seen_.source_version);
  if (!moved) return;
  const auto& state = *moved;
  const bool recovery = state.request_id == seen_.source_request && state.interruptions != seen_.source_interruptions;
  seen_.source_request = state.request_id;
  seen_.source_interruptions = state.interruptions;
  const auto* selected = choices.selected_source();
  choices.source_ready = state.ready && selected != nullptr && state.source == *selected;
  choices.source_stalled = choices.source_ready && state.stalled;
  choices.source_failed = selected != nullptr && capture_failed(state, *selected);
  if (state.ready || state.error) choices.unanswered_openings.source = false;
  if (state.error) {
    found.notice = state.error->starts_with(kMissingCablesText)
                       ? std::string(languages::for_build_platform(languages::kListenCablesMissingNotice))
                       : device_notice(kSourceUnavailable, *state.error);
  } else if (recovery && state.ready) {
    found.notice = std::string(device_back_notice(LostDevice::Source));
  }
}

void RouteSupervisor::read_microphone(DeviceChoices& choices, Findings& found) {
  const auto moved = moved_state(group_.ports.microphone_state, seen_.microphone_version);
  if (!moved) return;
  const auto& state = *moved;
  const auto* selected = choices.selected_mic();
  const auto expected = selected ? microphone_endpoint_key(*selected) : std::nullopt;
  const bool recovery = state.interruptions != seen_.microphone_interruptions;
  seen_.microphone_interruptions = state.interruptions;
  choices.mic_ready = state.ready && state.selected == expected;
  choices.mic_stalled = choices.mic_ready && state.stalled;
  if (state.ready || state.error) choices.unanswered_openings.microphone = false;
  if (state.error) {
    found.notice = device_notice(kMicUnavailable, *state.error);
  } else if (recovery && state.ready) {
    found.notice = std::string(device_back_notice(LostDevice::Microphone));
  }
}

bool RouteSupervisor::restart_if_due(Direction direction, bool devices_ready, std::optional<std::string>& notice) {
  DirectionRunState& run = group_.runs.of(direction);
  if (!run.armed || !devices_ready) return false;
  const engine::ConditionalSendOutcome outcome = send_restart(direction, run.generation);
  switch (outcome.result) {
    case engine::CommandSendResult::Sent:
      run.disarm();
      run.lost = LostDevice::None;
      return true;
    case engine::CommandSendResult::Stale: run.disarm(); break;
    case engine::CommandSendResult::Full: run.arm(outcome.generation); break;  // retried next tick
    case engine::CommandSendResult::Closed:
      run.disarm();
      notice = std::string(kSessionControlClosed);
      break;
  }
  return false;
}

engine::ConditionalSendOutcome RouteSupervisor::send_restart(Direction direction, std::uint64_t generation) {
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
  return group_.commands.send_if_generation(engine::StartCommand{pair, direction, kind}, generation);
}

void RouteSupervisor::tell_devices_back(const DeviceChoices& choices, bool translating,
                                        std::optional<std::string>& notice) {
  for (const Direction direction : {Direction::Speak, Direction::Listen}) {
    DirectionRunState& run = group_.runs.of(direction);
    bool& told = told_back_[static_cast<std::size_t>(direction)];
    if (!translating) run.lost = LostDevice::None;
    const bool usable = direction == Direction::Speak ? choices.speak_usable() : choices.listen_usable();
    if (run.lost == LostDevice::None || !usable) {
      told = false;
    } else if (!told) {
      notice = std::string(device_back_notice(run.lost));
      told = true;
    }
  }
}

// --- the window ------------------------------------------------------------------------------------

std::optional<std::string> RouteSupervisor::notice_to_show(ui::MainWindow& window, std::optional<std::string> notice,
                                                           const DeviceChoices& shown, bool keep_notice) const {
  if (keep_notice) return std::nullopt;
  // While the sound server is gone every device fails with it: one sentence says why, in the
  // interface language, instead of each device's own error. Likewise while it does not respond.
  // (What the window says of the server, which says a return once the devices are listed anew.)
  if (!window.get_sound_server_responding()) notice = std::string(kSoundServerNotRespondingNotice);
  if (!window.get_sound_server_reachable()) notice = std::string(kSoundServerUnreachableNotice);
  if (!notice) return std::nullopt;
  return keep_waiting_notice(std::move(*notice), window.get_notice_text().toStdString(), shown, group_.runs);
}

bool RouteSupervisor::ran_on(Direction direction, const Findings& found) const {
  const DirectionRunState& run = group_.runs.of(direction);
  const bool started = direction == Direction::Speak ? found.speak_started : found.listen_started;
  return run.lost == LostDevice::None && !run.armed && !started;
}

void RouteSupervisor::show_notice(ui::MainWindow& window, const std::optional<std::string>& notice,
                                  const DeviceChoices& shown, const Findings& found, bool keep_notice) {
  if (notice) {
    window.set_notice_text(qt_text(*notice));
  } else if (const std::string shown_notice = window.get_notice_text().toStdString();
             !keep_notice && device_notice_over(shown_notice, shown)) {
    // The device is open again: what the notice said is over. When its loss ended the session,
    // the notice says that it is back and asks for a new start, and stays until the user acts;
    // when the session went on, it says that the device is back (and goes with the session).
    std::string_view back;
    if (ended_notice_ == shown_notice) {
      back = back_notice_of(shown_notice);
    } else if (const auto waited = waited_device_of(shown_notice);
               waited && window.get_translating() && ran_on(waited->second, found)) {
      back = device_delivers_again_notice(waited->first);
    }
    window.set_notice_text(qt_text(back));
    ended_notice_.reset();
  } else if (window.get_notice_text() == qt_text(kSoundServerNotRespondingNotice) ||
             window.get_notice_text() == qt_text(kSoundServerUnreachableNotice)) {
    window.set_notice_text(QString());  // the server responds again: the session goes on
  }
}

void RouteSupervisor::show_readiness(ui::MainWindow& window, const DeviceChoices& shown,
                                     const std::optional<std::string>& notice) {
  window.set_mic_ready(shown.mic_ready);
  window.set_source_ready(shown.source_ready);
  window.set_speaker_ready(shown.speaker_ready);
  show_virtual_devices(window, shown);
  if (apply_route_readiness(window, shown, group_.runs, notice)) {
    ended_notice_ = window.get_notice_text().toStdString();
  } else if (window.get_translating()) {
    ended_notice_.reset();
  }
}

void RouteSupervisor::clear_answered_notices(ui::MainWindow& window, const Findings& found, bool keep_notice) {
  // A direction that has just started again has its devices: a notice about them is over.
  for (const auto& [direction, started] : {std::pair{Direction::Speak, found.speak_started},
                                           std::pair{Direction::Listen, found.listen_started}}) {
    if (started && about_devices_of(direction, window.get_notice_text().toStdString())) {
      window.set_notice_text(QString());
    }
  }
  // The request to start a direction again holds while that direction is stopped by the device
  // it names; once it runs again (restarted by whatever path) or another device's stop took its
  // place, the request is over. A session that ended keeps it: the user starts again.
  const std::string shown_notice = window.get_notice_text().toStdString();
  // That a device of the session is back holds only while the session runs.
  if (!window.get_translating() && is_delivers_again_notice(shown_notice)) window.set_notice_text(QString());
  if (!window.get_translating() || keep_notice) return;
  if (const auto asked = restart_request_of(shown_notice);
      asked && group_.runs.of(DeviceStops::direction_of(*asked)).lost != *asked) {
    window.set_notice_text(QString());
  }
}

}  // namespace zorvel::app
