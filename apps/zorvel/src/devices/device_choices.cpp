/*
 * Answers questions about the audio choices without changing them: which row is selected, whether
 * a direction can run, and which device holds it back. The row lookups turn an index into a
 * pointer or null, and the readiness and direction checks build on them, so a stale index reads as
 * nothing chosen. The notice functions map a lost device or a gap to fixed text, and their
 * counterparts recognise a text by comparing it with that same mapping, so a reworded notice is
 * still recognised.
 */
#include "devices/device_choices.hpp"

#include "zorvel/audio/controller.hpp"
#include "zorvel/base/diagnostics.hpp"

#include <cstdlib>
#include <type_traits>
#include <variant>

namespace zorvel::app {

// Kept out of the template so that the header needs no diagnostics include. The abort unwinds
// nothing, so no handler up the stack can carry on with the state half changed.
void report_double_borrow() {
  base::diag_err("ZORVEL_UI interface-thread state borrowed twice");
  std::abort();
}

// The bound check also covers an empty list, where index 0 gives null. The pointer goes into
// `mic_rows` and is good only until those rows are replaced or resized.
const audio::MicOption* DeviceChoices::selected_mic() const noexcept {
  return mic_index < mic_rows.size() ? &mic_rows[mic_index] : nullptr;
}

const audio::ListenSource* DeviceChoices::selected_source() const noexcept {
  return listen_index < listen_rows.size() ? &listen_rows[listen_index] : nullptr;
}

const audio::OutputOption* DeviceChoices::selected_output() const noexcept {
  return output_index < output_rows.size() ? &output_rows[output_index] : nullptr;
}

bool for_want_of_the_sound_server(const std::optional<audio::AudioError>& error) noexcept {
  return error && error->for_want_of_the_server();
}

bool is_live_source(const audio::ListenSource& source) noexcept {
  return std::holds_alternative<audio::ListenSourceMeetingBus>(source) ||
         std::holds_alternative<audio::ListenSourceSystem>(source) ||
         std::holds_alternative<audio::ListenSourceApp>(source);
}

bool captured_by_host(const audio::ListenSource& source) noexcept {
  return std::holds_alternative<audio::ListenSourceSystem>(source) ||
         std::holds_alternative<audio::ListenSourceApp>(source);
}

std::optional<std::string> microphone_endpoint_key(const audio::MicOption& option) {
  // A row that is not a concrete device has no uid to follow and gives none; a device with uid
  // "a1" gives "uid:a1".
  if (const auto* device = std::get_if<audio::MicDevice>(&option)) return "uid:" + device->uid;
  return std::nullopt;
}

bool holds_meeting_bus(const std::vector<audio::ListenSource>& rows) noexcept {
  for (const auto& row : rows) {
    if (std::holds_alternative<audio::ListenSourceMeetingBus>(row)) return true;
  }
  return false;
}

RouteReadiness route_readiness(const DeviceChoices& choices) {
  RouteReadiness readiness{choices.speak_usable(), choices.listen_usable()};
  const audio::MicOption* mic = choices.selected_mic();
  if (!readiness.speak_usable && mic != nullptr && !std::holds_alternative<audio::MicOff>(*mic)) {
    // Only one gap is told, the virtual microphone first: with both devices closed it is
    // VirtualMicrophone, and it becomes Microphone once `virtual_mic_ready` is true while
    // `mic_ready` is still false.
    readiness.speak_gap = choices.virtual_mic_ready ? RouteGap::Microphone : RouteGap::VirtualMicrophone;
  }
  const audio::ListenSource* source = choices.selected_source();
  // Only the off row is exempt here. The row of an application that is not running still gets a
  // gap, although `direction_chosen` counts it as no choice because it is not live.
  if (!readiness.listen_usable && source != nullptr && !std::holds_alternative<audio::ListenSourceOff>(*source)) {
    readiness.listen_gap = choices.source_ready ? RouteGap::Output : RouteGap::Source;
  }
  return readiness;
}

bool direction_chosen(const DeviceChoices& choices, engine::Direction direction) noexcept {
  if (direction == engine::Direction::Speak) {
    const audio::MicOption* mic = choices.selected_mic();
    return mic != nullptr && !std::holds_alternative<audio::MicOff>(*mic);
  }
  const audio::ListenSource* source = choices.selected_source();
  return source != nullptr && is_live_source(*source);
}

std::string_view device_back_notice(LostDevice device) noexcept {
  switch (device) {
    case LostDevice::VirtualMicrophone: return "虚拟麦克风已恢复；请重新开始我说";
    case LostDevice::Microphone: return "麦克风已恢复；请重新开始我说";
    case LostDevice::Source: return "会议音频已恢复；请重新开始我听";
    // Listed without a default, so that a compiler can warn when a new LostDevice value has no
    // case here.
    case LostDevice::None:
    case LostDevice::Output: break;
  }
  return {};
}

std::string_view device_delivers_again_notice(LostDevice device) noexcept {
  switch (device) {
    case LostDevice::Microphone: return "麦克风已恢复";
    case LostDevice::Source: return "会议音频已恢复";
    case LostDevice::None:
    case LostDevice::VirtualMicrophone:
    case LostDevice::Output: break;
  }
  return {};
}

bool is_delivers_again_notice(std::string_view notice) noexcept {
  return !notice.empty() && (notice == device_delivers_again_notice(LostDevice::Microphone) ||
                             notice == device_delivers_again_notice(LostDevice::Source));
}

std::string_view route_gap_notice(RouteGap gap) noexcept {
  switch (gap) {
    case RouteGap::None: break;
    case RouteGap::VirtualMicrophone: return "我说未开始：虚拟麦克风不可用，恢复后自动开始";
    case RouteGap::Microphone: return "我说未开始：麦克风不可用，恢复后自动开始";
    case RouteGap::Source: return "我听未开始：对方音频来源不可用，恢复后自动开始";
    case RouteGap::Output: return "我听未开始：译声输出不可用，恢复后自动开始";
  }
  return {};
}

bool is_route_gap_notice(std::string_view notice) noexcept {
  // None is left out because its notice is empty: with it in the list, an empty notice would count
  // as a gap notice.
  for (const RouteGap gap : {RouteGap::VirtualMicrophone, RouteGap::Microphone, RouteGap::Source, RouteGap::Output}) {
    if (notice == route_gap_notice(gap)) return true;
  }
  return false;
}

}  // namespace zorvel::app
