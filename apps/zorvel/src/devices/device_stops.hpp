#pragma once
// The stops the audio workers send for a device that went away: the follow monitors of the
// virtual microphone and the microphone (Speak) and of the output (Listen), and the listen
// source's meeting bus or capture host (Listen). Each is noted with the direction generation it
// produced, so the route supervision tells a device's own stop from the user's stop or start:
// a direction that waits for its devices keeps waiting, and a running direction that a device
// stopped is marked stopped by that device.
//
// The supervision holds `hold()` while it reads the generations and the notes and acts on them;
// a stop sent meanwhile waits for it (it only queues a command), so no stop falls between the
// supervision's reading and its restart.

#include "common/shared_cells.hpp"

#include "zorvel/audio/capture_host_client.hpp"
#include "zorvel/audio/endpoint_monitor.hpp"
#include "zorvel/engine/session_commands.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zorvel::app {

class DeviceStops {
 public:
  // The direction a device serves.
  static engine::Direction direction_of(LostDevice device) noexcept;

  // Runs `stop`, which sends a stop for `device`'s direction and answers the direction
  // generation it produced (none when it declined to send it), and notes that generation.
  void stop_for(LostDevice device, const std::function<std::optional<std::uint64_t>()>& stop);

  // The generation the last stop for `device` produced; 0 before any. Read while held.
  std::uint64_t last(LostDevice device) const noexcept;

  std::unique_lock<std::mutex> hold() const { return std::unique_lock(mutex_); }

 private:
  mutable std::mutex mutex_;
  std::array<std::uint64_t, 5> last_{};  // by LostDevice
};

// The stop a follow monitor holds for its direction, noted as `device`'s.
audio::DirectionStopAction noted_stop_action(std::shared_ptr<DeviceStops> stops, engine::SessionCommands commands,
                                             LostDevice device);
// The listen source's links with their Listen stop (the meeting bus's and the capture host's)
// sent through `commands` and noted as the source's, with the generation that stop produced.
audio::ListenCaptureLinks noting_source_stops(std::shared_ptr<DeviceStops> stops, audio::ListenCaptureLinks links,
                                              engine::SessionCommands commands);

}  // namespace zorvel::app
