#include "devices/device_callbacks.hpp"

#include "devices/device_labels.hpp"
#include "devices/own_virtual_devices.hpp"
#include "settings/audio_routes.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/languages/platform_texts.hpp"
#include "zorvel/languages/ui_text.hpp"
#include "zorvel/platform/microphone_settings.hpp"
#include "zorvel/ui/main_window.hpp"

#include <optional>
#include <utility>
#include <variant>

namespace zorvel::app {
namespace {

using engine::Direction;

constexpr std::string_view kSwitchingOutput = "正在切换译声播放设备";
constexpr std::string_view kRefreshingDevices = "正在刷新音频设备";

// Writes one key of the settings and saves them; a failed save is only reported. The lock is
// released before anything touches the window.
template <typename Change>
void save_setting(SettingsStore* store, Change change) {
  if (store == nullptr) return;
  auto lock = store->lock();
  change(lock.settings());
  if (auto saved = lock.save(); !saved) base::diag_err("ZORVEL_SETTINGS save failed: {}", saved.error());
}

// The row a picker's callback names, what the switch reads beside it (the readiness of the
// other device of its direction), the window and whether a session runs in it.
template <typename Row>
struct Picked {
  Row chosen;
  bool other_ready = false;
  std::shared_ptr<ui::MainWindow> window;
  bool translating = false;
};

// None for a row past the list.
template <typename Row>
std::optional<Picked<Row>> picked_row(const AudioDeviceGroup& group, int row, std::vector<Row> DeviceChoices::*rows,
                                      bool DeviceChoices::*other_ready) {
  std::optional<Picked<Row>> picked;
  {
    auto choices = group.choices.borrow();
    const std::vector<Row>& list = (*choices).*rows;
    if (row < 0 || static_cast<std::size_t>(row) >= list.size()) return std::nullopt;
    picked = Picked<Row>{list[static_cast<std::size_t>(row)], (*choices).*other_ready, nullptr, false};
  }
  picked->window = group.window.upgrade();
  picked->translating = picked->window && picked->window->get_translating();
  return picked;
}

// The output the row names is the one already chosen.
bool same_output_again(const AudioDeviceGroup& group, int row) {
  auto choices = group.choices.borrow();
  if (row < 0 || static_cast<std::size_t>(row) >= choices->output_rows.size()) return false;
  const auto* current = choices->selected_output();
  return current && current->key == choices->output_rows[static_cast<std::size_t>(row)].key;
}

// A switch of a device of `direction`: the direction stops, and starts again once its devices
// are ready when a session runs, the new choice can run (`runnable`) and the other device of the
// direction is ready, or the direction already waited for its devices (it keeps waiting for the
// new one). Answers the worker's refusal (`hand_over`), which drops that restart again.
template <typename Row, typename HandOver>
std::optional<std::string> switch_device(const AudioDeviceGroup& group, Direction direction, const Picked<Row>& picked,
                                         bool runnable, HandOver hand_over) {
  const bool waiting = group.runs.of(direction).armed;
  stop_for_device_change(group, direction, picked.translating && runnable && (picked.other_ready || waiting));
  auto refusal = hand_over();
  if (refusal) group.runs.of(direction).disarm();
  return refusal;
}

// The picked row made the selected one of its picker, its device not ready until its worker
// says so: the choices as they then are.
DeviceChoices mark_picked(const AudioDeviceGroup& group, std::size_t DeviceChoices::*index, int row,
                          bool DeviceChoices::*ready, bool DeviceChoices::FirstOpenings::*opening) {
  auto choices = group.choices.borrow();
  (*choices).*index = static_cast<std::size_t>(row);
  (*choices).*ready = false;
  // The user's choice: what its worker tells from now on is of it, not of start-up's openings.
  choices->unanswered_openings.*opening = false;
  return *choices;
}

// The user's refresh: the listing's request number, none when it could not be asked for.
std::optional<std::uint64_t> refresh_audio_devices(const AudioDeviceGroup& group) {
  auto window = group.window.upgrade();
  if (!group.ports.request_catalog) {
    if (window) window->set_notice_text(qt_text(kCatalogWorkerMissing));
    return std::nullopt;
  }
  auto requested = group.ports.request_catalog();
  // The user's refresh also hands the chosen devices that are not ready to their workers again.
  if (requested) group.choices.borrow()->reselect_when_listed = true;
  if (window) {
    if (requested) {
      set_device_status_text(*window, kRefreshingDevices);
    } else {
      window->set_notice_text(qt_text(requested.error()));
    }
  }
  if (!requested) return std::nullopt;
  return *requested;
}

}  // namespace

void on_microphone_selected(const AudioDeviceGroup& group, int row) {
  const auto picked = picked_row(group, row, &DeviceChoices::mic_rows, &DeviceChoices::virtual_mic_ready);
  if (!picked) return;
  const audio::MicOption& chosen = picked->chosen;
  const auto error =
      switch_device(group, Direction::Speak, *picked, std::holds_alternative<audio::MicDevice>(chosen), [&] {
        return worker_refusal(group.ports.select_microphone, kMicrophoneWorkerMissing, microphone_endpoint_key(chosen));
      });
  const DeviceChoices shown = mark_picked(group, &DeviceChoices::mic_index, row, &DeviceChoices::mic_ready,
                                          &DeviceChoices::FirstOpenings::microphone);
  save_setting(group.settings.get(), [&](Settings& s) { s.mic_source = audio::mic_option_key(chosen); });

  ui::MainWindow* window = picked->window.get();
  if (window == nullptr) return;
  if (error) window->set_notice_text(qt_text(*error));
  window->set_mic_status_text(qt_text(mic_status_line(&chosen)));
  window->set_mic_ready(shown.mic_ready);
  window->set_source_ready(shown.source_ready);
  (void)apply_route_readiness(*window, shown, group.runs, error);
}

void on_remote_source_selected(const AudioDeviceGroup& group, int row) {
  const auto picked = picked_row(group, row, &DeviceChoices::listen_rows, &DeviceChoices::speaker_ready);
  if (!picked) return;
  const audio::ListenSource& chosen = picked->chosen;
  const bool live = is_live_source(chosen);
  const auto error = switch_device(group, Direction::Listen, *picked, live, [&] {
    return worker_refusal(group.ports.select_source, kSourceWorkerMissing, chosen);
  });
  const DeviceChoices shown = mark_picked(group, &DeviceChoices::listen_index, row, &DeviceChoices::source_ready,
                                          &DeviceChoices::FirstOpenings::source);
  save_setting(group.settings.get(), [&](Settings& s) { s.listen_source = audio::listen_source_key(chosen); });

  ui::MainWindow* window = picked->window.get();
  if (window == nullptr) return;
  window->set_source_ready(false);
  const bool ended = apply_route_readiness(*window, shown, group.runs, error);
  if (error) {
    window->set_notice_text(qt_text(*error));
  } else if (live && !ended) {
    set_session_status(*window, kConnectingSource, SessionStatusCode::Other);
  }
}

void on_output_device_selected(const AudioDeviceGroup& group, int row) {
  if (same_output_again(group, row)) return;  // nothing at all
  const auto picked = picked_row(group, row, &DeviceChoices::output_rows, &DeviceChoices::source_ready);
  if (!picked) return;
  const audio::OutputOption& chosen = picked->chosen;
  const auto error = switch_device(group, Direction::Listen, *picked, true, [&] {
    return worker_refusal(group.ports.set_output_preference, kOutputWorkerMissing, chosen.key);
  });
  const DeviceChoices shown = mark_picked(group, &DeviceChoices::output_index, row, &DeviceChoices::speaker_ready,
                                          &DeviceChoices::FirstOpenings::output);
  save_setting(group.settings.get(), [&](Settings& s) { s.listen_output = chosen.key; });

  ui::MainWindow* window = picked->window.get();
  if (window == nullptr) return;
  window->set_speaker_ready(shown.speaker_ready);
  show_route_ready(*window, shown);
  if (error) {
    window->set_notice_text(qt_text(*error));
  } else {
    set_session_status(*window, kSwitchingOutput, SessionStatusCode::Other);
  }
}

void on_refresh_audio_devices(const AudioDeviceGroup& group) { (void)refresh_audio_devices(group); }

void refresh_made_virtual_devices(const AudioDeviceGroup& group) {
  const std::optional<std::uint64_t> listing = refresh_audio_devices(group);
  if (!listing || !group.settings || !own_virtual_devices_named(*group.settings)) return;
  const std::optional<std::uint64_t> virtual_mic_version =
      group.ports.virtual_mic_state ? std::optional(group.ports.virtual_mic_state().version) : std::nullopt;
  std::vector<EndpointRow> rows;
  {
    auto choices = group.choices.borrow();
    choices->made_virtual_devices.listing = listing;
    if (!choices->virtual_mic_ready && !choices->speak_route_listed) {
      choices->made_virtual_devices.virtual_mic_version = virtual_mic_version;
    }
    rows = choices->endpoint_rows;
  }
  // The lines the meeting program's devices are copied from name the devices just made from now
  // on (the lines of the rows listed before would call them disconnected until that listing comes).
  if (auto window = group.window.upgrade()) {
    const audio::WindowsAudioRoutes routes = audio_routes(group.settings->lock().settings().windows_audio);
    show_route_endpoints(*window, routes, rows, /*own_made=*/true);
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

}  // namespace zorvel::app
