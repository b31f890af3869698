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
  links.stop_listen_if_current = [stops = std::move(stops), commands = std::move(commands),
                                  inner = std::move(links.stop_listen_if_current)](
                                     const base::Generation& request_counter, std::uint64_t request_number) {
    if (!inner) return;
    // The stop is sent only while the source's request is current: the generation tells.
    stops->stop_for(LostDevice::Source, [&]() -> std::optional<std::uint64_t> {
      const auto& listen = *commands.generation(engine::Direction::Listen);
      const std::uint64_t before = listen.current();
      inner(request_counter, request_number);
      const std::uint64_t after = listen.current();
      if (after == before) return std::nullopt;
      return after;
    });
  };
  return links;
}

}  // namespace zorvel::app
