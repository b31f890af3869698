#include "devices/device_refresh.hpp"

#include "devices/device_labels.hpp"
#include "devices/own_virtual_devices.hpp"
#include "devices/route_supervision.hpp"
#include "settings/audio_routes.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/ui/main_window.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

namespace zorvel::app {
namespace {

using engine::Direction;

constexpr std::string_view kConnectingMicrophone = "正在连接所选麦克风";
constexpr std::string_view kDevicesRefreshed = "音频设备已刷新";
// The microphone a running "我说" used is gone from the device list.
constexpr std::string_view kMicMissingStoppedNotice = "未找到麦克风，我说已停止；麦克风恢复后请重新开始我说";

// A list that could not be had leaves the choices as they were, and says why.
std::string kept_choices_notice(std::string_view error) {
  return fmt::format("刷新音频来源失败，保留原选择：{}", error);
}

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

// The lists of a catalogue with the rows the saved choices pick in them.
struct ListedChoices {
  audio::MicOptions microphones;
  std::size_t mic_index = 0;
  // A failed process list keeps the listen rows and their selection as they are: a running
  // application must not turn into "not running" because the list could not be had.
  bool keep_sources = false;
  audio::ListenSourceOptions sources;
  bool bus_listed = false;  // the listed sources hold the meeting bus
  std::size_t listen_index = 0;
  audio::OutputOptions outputs;
  std::size_t output_index = 0;
};

// What the refresh applied, for the window.
struct RefreshOutcome {
  DeviceChoices shown;
  bool mic_changed = false;
  // The microphone a running Speak used is gone from the list, and Speak stopped with it.
  bool mic_missing_stopped_speak = false;
};

// What the lists are applied with (under the choices' borrow).
struct ListingContext {
  const AudioDeviceGroup& group;
  bool translating = false;
  // The user's refresh (or the sound server's return) also opens again what is chosen but not
  // ready; a refresh for a device that appeared or went leaves that to the workers, which
  // reopen their devices by themselves.
  bool reselect = false;
  // As they were before this catalogue: waiting for devices (armed), or stopped by a lost one.
  DirectionRunState speak;
  DirectionRunState listen;
};

// The newest catalogue, when one waits and has rows to select from. A failed one is reported,
// and told on the window unless the banner of a session the sound server ended keeps its reason.
std::optional<audio::CatalogReply> usable_catalog_reply(const AudioDeviceGroup& group, ui::MainWindow* window) {
  if (!group.ports.take_catalog_reply) return std::nullopt;
  auto reply = group.ports.take_catalog_reply();
  if (!reply) return std::nullopt;
  // The listing asked for at the sound server's return is answered, whatever it found.
  if (auto choices = group.choices.borrow(); choices->relisting && reply->request_id >= *choices->relisting) {
    choices->relisting.reset();
  }
  if (!reply->result) {
    const audio::AudioError& error = reply->result.error();
    base::diag_err("ZORVEL_CATALOG failed request={} error={}", reply->request_id, error.text);
    if (window == nullptr || window->get_session_lost_sound_server()) return std::nullopt;
    // A list the sound server failed says so in one sentence, which goes with the server's return.
    switch (error.kind) {
      case audio::AudioError::Kind::server_unreachable:
        window->set_notice_text(qt_text(kSoundServerUnreachableNotice));
        break;
      case audio::AudioError::Kind::server_not_responding:
        window->set_notice_text(qt_text(kSoundServerNotRespondingNotice));
        break;
      case audio::AudioError::Kind::device:
      case audio::AudioError::Kind::control_not_answering:
        window->set_notice_text(qt_text(kept_choices_notice(error.text)));
        break;
    }
    return std::nullopt;
  }
  const audio::AudioCatalog& catalog = *reply->result;
  if (catalog.microphones.rows.empty() || (!catalog.sources_error && catalog.sources.rows.empty())) {
    // Never produced by the catalogue (Off always leads); nothing to select from.
    base::diag_err("ZORVEL_CATALOG failed request={} error=empty option list", reply->request_id);
    return std::nullopt;
  }
  return reply;
}

ListedChoices listed_choices(audio::AudioCatalog& catalog, const SavedChoices& saved) {
  ListedChoices listed;
  listed.microphones = std::move(catalog.microphones);
  listed.mic_index = listed.microphones.index_of(saved.mic_source, catalog.default_input);
  listed.keep_sources = catalog.sources_error.has_value();
  listed.sources = std::move(catalog.sources);
  if (listed.keep_sources) {
    base::diag_err("ZORVEL_SOURCES {}", *catalog.sources_error);
  } else {
    listed.bus_listed = holds_meeting_bus(listed.sources.rows);  // before a saved bus row is appended
    listed.listen_index = listed.sources.index_of(saved.listen_source);
  }
  listed.outputs = audio::output_device_options(catalog.outputs, catalog.default_output);
  listed.output_index = listed.outputs.index_of(saved.listen_output);
  return listed;
}

// The listed microphone, when it is another than the chosen one (or the chosen one to open
// again). A Speak that waits for its devices keeps waiting unless the microphone is off (also one
// that a lost device stopped and the user's choice of a device armed again); one that a lost
// device stopped waits for the user's new start.
void follow_listed_microphone(const ListingContext& at, DeviceChoices& choices, const audio::MicOption& new_mic,
                              RefreshOutcome& outcome) {
  const bool new_is_device = std::holds_alternative<audio::MicDevice>(new_mic);
  const bool new_is_off = std::holds_alternative<audio::MicOff>(new_mic);
  const auto* old_mic = choices.selected_mic();
  outcome.mic_changed =
      old_mic == nullptr || !(*old_mic == new_mic) || (at.reselect && new_is_device && !choices.mic_ready);
  if (!outcome.mic_changed) return;
  const bool arm = at.translating && (at.speak.armed ? !new_is_off
                                                     : at.speak.lost == LostDevice::None && new_is_device &&
                                                           choices.virtual_mic_ready);
  // The microphone Speak ran on is gone from the list: the microphone stopped it, as a lost
  // device does, and the window says so (the microphone's own error may never be seen: its
  // worker is handed "no microphone" at once).
  const bool ran_on_it = at.translating && !at.speak.armed &&
                         (at.speak.lost == LostDevice::None || at.speak.lost == LostDevice::Microphone) &&
                         old_mic != nullptr && std::holds_alternative<audio::MicDevice>(*old_mic) &&
                         audio::mic_option_missing(new_mic);
  stop_for_device_change(at.group, Direction::Speak, arm);
  if (ran_on_it) {
    at.group.runs.speak->lost = LostDevice::Microphone;
    outcome.mic_missing_stopped_speak = true;
  }
  const auto& port = at.group.ports.select_microphone;
  if (auto refused = worker_refusal(port, kMicrophoneWorkerMissing, microphone_endpoint_key(new_mic))) {
    if (port) base::diag_err("ZORVEL_MIC {}", *refused);
    at.group.runs.speak->disarm();
  }
  choices.mic_ready = false;
}

// The listed output, when it is another than the chosen one.
void follow_listed_output(const ListingContext& at, DeviceChoices& choices, const audio::OutputOption& new_output) {
  const auto* old_output = choices.selected_output();
  if (old_output != nullptr && old_output->key == new_output.key) return;
  const bool arm =
      at.translating && (at.listen.armed || (at.listen.lost == LostDevice::None && choices.source_ready));
  stop_for_device_change(at.group, Direction::Listen, arm);
  const auto& port = at.group.ports.set_output_preference;
  if (auto refused = worker_refusal(port, kOutputWorkerMissing, new_output.key)) {
    if (port) base::diag_err("ZORVEL_OUTPUT {}", *refused);
    at.group.runs.listen->disarm();
  }
  choices.speaker_ready = false;
}

// The listed source of the other side, when it is another than the chosen one (or the chosen
// one to open again): as for the microphone.
void follow_listed_source(const ListingContext& at, DeviceChoices& choices, const audio::ListenSource& new_source) {
  const bool live = is_live_source(new_source);
  const auto* old_source = choices.selected_source();
  const bool off = std::holds_alternative<audio::ListenSourceOff>(new_source);
  const bool changed =
      old_source == nullptr || !(*old_source == new_source) || (at.reselect && live && !choices.source_ready);
  if (!changed) return;
  const bool arm = at.translating && (at.listen.armed ? !off : at.listen.lost == LostDevice::None && live);
  stop_for_device_change(at.group, Direction::Listen, arm);
  if (auto refused = worker_refusal(at.group.ports.select_source, kSourceWorkerMissing, new_source)) {
    base::diag_err("ZORVEL_TAP {}", *refused);
    at.group.runs.listen->disarm();
  }
  choices.source_ready = false;
}

// The listed rows become the pickers' rows, each chosen device that changed following its new
// row; the endpoints become the cable lines' names.
RefreshOutcome apply_listed_choices(const AudioDeviceGroup& group, ListedChoices& listed,
                                    const audio::CatalogReply& reply, const SavedChoices& saved, bool translating) {
  const audio::AudioCatalog& catalog = *reply.result;
  RefreshOutcome outcome;
  auto choices = group.choices.borrow();
  // A listing asked for since the program's virtual devices were made says what there is of them
  // now; an older one does not.
  std::optional<std::uint64_t>& made = choices->made_virtual_devices.listing;
  if (made && reply.request_id >= *made) made.reset();
  choices->listed_unanswered = false;
  const ListingContext at{group, translating, std::exchange(choices->reselect_when_listed, false), *group.runs.speak,
                          *group.runs.listen};
  follow_listed_microphone(at, *choices, listed.microphones.rows[listed.mic_index], outcome);
  follow_listed_output(at, *choices, listed.outputs.rows[listed.output_index]);
  if (!listed.keep_sources) {
    follow_listed_source(at, *choices, listed.sources.rows[listed.listen_index]);
    choices->listen_rows = std::move(listed.sources.rows);
    choices->listen_index = listed.listen_index;
    choices->meeting_bus_listed = listed.bus_listed;
  }
  choices->mic_rows = std::move(listed.microphones.rows);
  choices->mic_index = listed.mic_index;
  choices->output_rows = std::move(listed.outputs.rows);
  choices->output_index = listed.output_index;
  if (!catalog.endpoints.empty()) choices->speak_route_listed = audio::speak_route_listed(saved.routes, catalog.endpoints);
  choices->endpoint_rows = endpoint_rows(catalog.endpoints);
  outcome.shown = *choices;
  return outcome;
}

// The page after a refresh: rows, cable lines, virtual devices, the microphone line, a notice
// when the sources were kept or Speak lost its microphone, the readiness and, while the session
// runs on, the device it connects to.
void show_refreshed_devices(ui::MainWindow& window, const AudioDeviceGroup& group, const RefreshOutcome& outcome,
                            const SavedChoices& saved, const std::optional<std::string>& sources_error,
                            bool translating) {
  const DeviceChoices& shown = outcome.shown;
  std::optional<std::string> notice;
  if (sources_error && !window.get_session_lost_sound_server()) notice = kept_choices_notice(*sources_error);
  if (outcome.mic_missing_stopped_speak && !window.get_session_lost_sound_server()) {
    notice = std::string(kMicMissingStoppedNotice);
  }
  set_device_status_text(window, kDevicesRefreshed);
  refresh_device_options(window, shown);
  show_route_endpoints(window, saved.routes, shown.endpoint_rows, shown.made_virtual_devices.listing.has_value());
  show_virtual_devices(window, shown);
  window.set_mic_status_text(qt_text(mic_status_line(shown.selected_mic())));
  if (notice) window.set_notice_text(qt_text(*notice));
  const bool ended = apply_route_readiness(window, shown, group.runs, notice);
  if (ended || !translating) return;
  const auto* source = shown.selected_source();
  if (outcome.mic_changed && std::holds_alternative<audio::MicDevice>(*shown.selected_mic())) {
    set_session_status(window, kConnectingMicrophone, SessionStatusCode::Other);
  } else if (source != nullptr && is_live_source(*source) && !shown.source_ready) {
    set_session_status(window, kConnectingSource, SessionStatusCode::Other);
  }
}

// The program's own virtual devices were just taken from a listing (the table named none of them
// before): the devices are listed again so the meeting bus and the route lines follow, and until
// that listing is applied, and the virtual microphone's worker has tried the table that names its
// device, what was had of them under the empty table (the worker's "no routes", rows listed
// without the cables) does not call them missing.
void hold_adopted_virtual_devices(const AudioDeviceGroup& group) {
  if (!group.ports.request_catalog) return;
  const auto requested = group.ports.request_catalog();
  if (!requested) {
    base::diag_err("ZORVEL_CATALOG {}", requested.error());
    return;
  }
  const std::optional<audio::VirtualMicState> mic =
      group.ports.virtual_mic_state ? std::optional(group.ports.virtual_mic_state()) : std::nullopt;
  auto choices = group.choices.borrow();
  choices->made_virtual_devices.listing = *requested;
  if (mic && !mic->ready) choices->made_virtual_devices.virtual_mic_version = mic->version;
}

}  // namespace

void audio_device_refresh_tick(const AudioDeviceGroup& group, ui::MainWindow* window) {
  auto reply = usable_catalog_reply(group, window);
  if (!reply) return;
  audio::AudioCatalog& catalog = *reply->result;
  // The program's own virtual devices listed while the table waits for them: they are taken
  // now, and the devices are listed again so the meeting bus and the route lines follow.
  const bool adopted = group.settings && adopt_listed_own_virtual_devices(*group.settings, catalog.endpoints);
  if (adopted) hold_adopted_virtual_devices(group);
  const SavedChoices saved = saved_choices(group.settings.get());
  ListedChoices listed = listed_choices(catalog, saved);
  const bool translating = window != nullptr && window->get_translating();
  const RefreshOutcome outcome = apply_listed_choices(group, listed, *reply, saved, translating);
  if (window != nullptr) {
    show_refreshed_devices(*window, group, outcome, saved, catalog.sources_error, translating);
    // Listed while the server answered (a listing it left unanswered fails, and applies nothing).
    const audio::SoundServerState server =
        group.ports.sound_server ? group.ports.sound_server() : audio::SoundServerState{};
    if (server.reachable && server.answering) window->set_server_devices_listed(true);
  }
  base::diag_err("ZORVEL_CATALOG applied request={}", reply->request_id);
}

void relabel_audio_devices(const AudioDeviceGroup& group, ui::MainWindow& window) {
  const DeviceChoices shown = group.choices.copy();
  const SavedChoices saved = saved_choices(group.settings.get());
  refresh_device_options(window, shown);
  show_route_endpoints(window, saved.routes, shown.endpoint_rows, shown.made_virtual_devices.listing.has_value());
}

}  // namespace zorvel::app
