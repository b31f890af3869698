#include "devices/device_labels.hpp"

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/languages/platform_texts.hpp"
#include "zorvel/audio/virtual_devices.hpp"
#include "zorvel/languages/ui_text.hpp"
#include "zorvel/platform/virtual_audio_devices.hpp"
#include "zorvel/ui/main_window.hpp"

#include <fmt/format.h>

#include <variant>

namespace zorvel::app {
namespace {

constexpr std::string_view kSeparator = " \u00B7 ";

ui::Rows<QString> text_rows(const std::vector<std::string>& texts) {
  std::vector<QString> rows;
  rows.reserve(texts.size());
  for (const auto& text : texts) rows.push_back(qt_text(text));
  return ui::make_rows(std::move(rows));
}

int row_number(std::size_t index) { return static_cast<int>(index); }

}  // namespace


void set_session_status(ui::MainWindow& window, std::string_view text, SessionStatusCode code) {
  window.set_session_status_code(static_cast<int>(code));
  window.set_status_text(qt_text(text));
}

std::string localize_device_label(std::string_view text, bool english) {
  if (text == "关闭") return english ? "Off" : "关闭";
  if (text == "系统默认" || text == "系统默认（未找到扬声器）" || text == audio::kDefaultMicMissingLabel ||
      text.starts_with("系统默认 · ") ||
      text.starts_with("设备未连接 · ")) {
    return languages::translate_runtime_text(text, english);
  }
  return std::string(text);
}

std::string listen_source_option_label(const audio::ListenSource& source, bool english, bool meeting_bus_listed) {
  if (std::holds_alternative<audio::ListenSourceOff>(source)) return english ? "Off" : "关闭";
  if (std::holds_alternative<audio::ListenSourceApp>(source)) return audio::listen_source_label(source);
  std::string chinese;
  if (std::holds_alternative<audio::ListenSourceMeetingBus>(source)) {
    chinese = languages::for_build_platform(meeting_bus_listed ? languages::kMeetingBusRecommendedLabel
                                                               : languages::kMeetingBusNotConfiguredLabel);
  } else {
    chinese = audio::listen_source_label(source);  // system audio, an application not running
  }
  return english ? languages::translate_runtime_text(chinese, true) : chinese;
}

std::vector<std::string> device_option_labels(std::span<const audio::MicOption> rows, bool english) {
  std::vector<std::string> labels;
  labels.reserve(rows.size());
  for (const auto& row : rows) labels.push_back(localize_device_label(audio::device_selection_label(row), english));
  return labels;
}

std::string virtual_mic_queue_label(bool connected, std::optional<std::uint64_t> queued_ms, bool english) {
  if (!connected) return english ? "Virtual mic queue: disconnected" : "虚拟麦待播：未连接";
  if (!queued_ms) return english ? "Virtual mic queue: switching" : "虚拟麦待播：切换中";
  const double seconds = static_cast<double>(*queued_ms) / 1000.0;
  return english ? fmt::format("Virtual mic queue: {:.2f} s", seconds) : fmt::format("虚拟麦待播：{:.2f} 秒", seconds);
}

std::string_view speak_stopped_queue_label(bool english) {
  return english ? "Virtual mic queue: my speech stopped" : "虚拟麦待播：我说已停止";
}

std::vector<EndpointRow> endpoint_rows(std::span<const audio::AudioDeviceInfo> devices) {
  std::vector<EndpointRow> rows;
  rows.reserve(devices.size());
  for (const auto& device : devices) rows.push_back({device.id, device.label});
  return rows;
}

std::string endpoint_label(std::string_view id, std::span<const EndpointRow> rows, bool english, bool own_made) {
  if (id.empty()) return english ? "Not configured" : "未配置";
  for (const auto& row : rows) {
    if (row.id == id) return row.label;
  }
  // The program's own virtual microphone is listed to the meeting program (and known to the user)
  // by its device's name, not by the id of the source behind it.
  const platform::VirtualAudioDeviceIds own = platform::virtual_audio_device_ids();
  const std::string_view name = id == own.speak_capture_id ? audio::kVirtualMicName : id;
  // Nothing listed at all: the lists could not be read (the sound server is gone or does not
  // respond), which says nothing of the device. The program's own devices just made are there,
  // though not listed yet.
  const bool own_device =
      id == own.speak_render_id || id == own.speak_capture_id || id == own.listen_render_id || id == own.listen_capture_id;
  if (rows.empty() || (own_made && own_device)) return std::string(name);
  return english ? fmt::format("Device disconnected{}{}", kSeparator, name)
                 : fmt::format("设备未连接{}{}", kSeparator, name);
}

void show_route_endpoints(ui::MainWindow& window, const audio::WindowsAudioRoutes& routes,
                          std::span<const EndpointRow> rows, bool own_made) {
  const bool english = window.get_english_ui();
  window.set_virtual_mic_endpoint_text(qt_text(endpoint_label(routes.speak_capture_id, rows, english, own_made)));
  window.set_meeting_bus_endpoint_text(qt_text(endpoint_label(routes.listen_render_id, rows, english, own_made)));
}

void set_device_status_text(ui::MainWindow& window, std::string_view text) {
  if (window.get_translating()) return;
  switch (static_cast<SessionStatusCode>(window.get_session_status_code())) {
    case SessionStatusCode::ConnectionFailed:
    case SessionStatusCode::ConfigurationError:
    case SessionStatusCode::Stopped: return;
    default: break;
  }
  set_session_status(window, text, SessionStatusCode::Other);
}

void refresh_device_options(ui::MainWindow& window, const DeviceChoices& choices) {
  const bool english = window.get_english_ui();
  std::vector<std::string> sources;
  sources.reserve(choices.listen_rows.size());
  for (const auto& row : choices.listen_rows) {
    sources.push_back(listen_source_option_label(row, english, choices.meeting_bus_listed));
  }
  std::vector<std::string> speakers;
  speakers.reserve(choices.output_rows.size());
  for (const auto& row : choices.output_rows) speakers.push_back(localize_device_label(row.label, english));

  window.set_mic_options(text_rows(device_option_labels(choices.mic_rows, english)));
  window.set_source_options(text_rows(sources));
  window.set_speaker_options(text_rows(speakers));
  window.set_mic_index(row_number(choices.mic_index));
  window.set_source_index(row_number(choices.listen_index));
  window.set_speaker_index(row_number(choices.output_index));
  window.set_mic_ready(choices.mic_ready);
  window.set_source_ready(choices.source_ready);
  window.set_speaker_ready(choices.speaker_ready);
}

void show_virtual_devices(ui::MainWindow& window, const DeviceChoices& choices) {
  window.set_virtual_mic_missing(choices.virtual_mic_missing());
  window.set_meeting_bus_missing(choices.meeting_bus_missing());
  window.set_virtual_devices_missing(choices.virtual_mic_missing() || choices.meeting_bus_missing());
}

std::string shown_device_error(const std::string& error) {
  if (error.starts_with("cubeb enumerate: ")) return std::string(kDeviceListFailedText);
  if (error.starts_with("cubeb stream ") || error.starts_with("cubeb start: ")) return std::string(kDeviceOpenFailedText);
  return error;
}

std::string mic_status_line(const audio::MicOption* option) {
  return fmt::format("输入 {}", option ? audio::device_selection_label(*option) : std::string());
}

void show_route_ready(ui::MainWindow& window, const DeviceChoices& choices) {
  const bool speak_opening = choices.speak_awaits_openings();
  const bool listen_opening = choices.listen_awaits_openings();
  const auto openings = [&] {
    window.set_speak_route_opening(speak_opening);
    window.set_listen_route_opening(listen_opening);
  };
  // Written in the order that passes through no state with no route ready and none opening (what
  // asks for a source to be chosen) on the way between two states that are either.
  if (speak_opening || listen_opening) openings();
  window.set_audio_route_ready(choices.route_ready());
  if (!speak_opening && !listen_opening) openings();
}

bool apply_route_readiness(ui::MainWindow& window, const DeviceChoices& choices, const DirectionRunStates& runs,
                           const std::optional<std::string>& notice) {
  const bool ready = choices.route_ready();
  show_route_ready(window, choices);
  // A path is ready again (its devices came back or were created): the notice that none was is over.
  if (ready && window.get_notice_text() == qt_text(kNoRouteNotice)) window.set_notice_text(QString());
  // A ready path that a lost device stopped does not run until the user starts again.
  const LostDevice speak_lost = runs.speak->lost;
  const LostDevice listen_lost = runs.listen->lost;
  const bool speak_runs = choices.speak_usable() && speak_lost == LostDevice::None;
  const bool listen_runs = choices.listen_usable() && listen_lost == LostDevice::None;
  if (speak_runs || listen_runs || runs.any_armed() || !window.get_translating()) return false;
  // Nothing of the session runs or waits any more: end it as the ordinary stop does, then say why.
  std::string why = notice.value_or(std::string(kNoRouteNotice));
  if (!notice && ready) why = device_back_notice(choices.speak_usable() ? speak_lost : listen_lost);
  window.invoke_stop_translation();
  window.set_translating(false);
  window.set_notice_text(qt_text(why));
  return true;
}

}  // namespace zorvel::app
