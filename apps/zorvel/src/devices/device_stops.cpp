#include "devices/device_stops.hpp"

#include <utility>

namespace zorvel::app {

engine::Direction DeviceStops::direction_of(LostDevice device) noexcept {
  return device == LostDevice::VirtualMicrophone || device == LostDevice::Microphone ? engine::Direction::Speak
                                                                                      : engine::Direction::Listen;
}

void DeviceStops::stop_for(LostDevice device, const std::function<std::optional<std::uint64_t>()>& stop) {
  std::lock_guard lock(mutex_);
  if (const auto produced = stop()) last_[static_cast<std::size_t>(device)] = *produced;
}

std::uint64_t DeviceStops::last(LostDevice device) const noexcept { return last_[static_cast<std::size_t>(device)]; }

audio::DirectionStopAction noted_stop_action(std::shared_ptr<DeviceStops> stops, engine::SessionCommands commands,
                                             LostDevice device) {
  return [stops = std::move(stops), commands = std::move(commands), device] {
    stops->stop_for(device, [&]() -> std::optional<std::uint64_t> {
      return commands.send(engine::StopCommand{DeviceStops::direction_of(device)}).generation;
    });
  };
}

audio::ListenCaptureLinks noting_source_stops(std::shared_ptr<DeviceStops> stops, audio::ListenCaptureLinks links,
                                              engine::SessionCommands commands) {
  if (!links.stop_listen_if_current) return links;
  // The source's stop itself answers the generation it produced (none when its request was no
  // longer current or something else moved Listen first), so a Start or stop of the user that
  // lands at the same moment is never taken for the source's.
  links.stop_listen_if_current = [stops = std::move(stops), commands = std::move(commands)](
                                     const base::Generation& request_counter, std::uint64_t request_number) {
    stops->stop_for(LostDevice::Source, [&] { return commands.stop_listen_if_current(request_counter, request_number); });
  };
  return links;
}

}  // namespace zorvel::app
