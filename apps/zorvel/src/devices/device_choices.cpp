#include "devices/device_choices.hpp"

#include "zorvel/base/diagnostics.hpp"

#include <cstdlib>
#include <type_traits>
#include <variant>

namespace zorvel::app {

void report_double_borrow() {
  base::diag_err("ZORVEL_UI interface-thread state borrowed twice");
  std::abort();
}

const audio::MicOption* DeviceChoices::selected_mic() const noexcept {
  return mic_index < mic_rows.size() ? &mic_rows[mic_index] : nullptr;
}

const audio::ListenSource* DeviceChoices::selected_source() const noexcept {
  return listen_index < listen_rows.size() ? &listen_rows[listen_index] : nullptr;
}

const audio::OutputOption* DeviceChoices::selected_output() const noexcept {
  return output_index < output_rows.size() ? &output_rows[output_index] : nullptr;
}

bool is_live_source(const audio::ListenSource& source) noexcept {
  return std::holds_alternative<audio::ListenSourceMeetingBus>(source) ||
         std::holds_alternative<audio::ListenSourceSystem>(source) ||
         std::holds_alternative<audio::ListenSourceApp>(source);
}

std::optional<std::string> microphone_endpoint_key(const audio::MicOption& option) {
  if (const auto* device = std::get_if<audio::MicDevice>(&option)) return "uid:" + device->uid;
  return std::nullopt;
}

bool holds_meeting_bus(const std::vector<audio::ListenSource>& rows) noexcept {
  for (const auto& row : rows) {
    if (std::holds_alternative<audio::ListenSourceMeetingBus>(row)) return true;
  }
  return false;
}

}  // namespace zorvel::app
