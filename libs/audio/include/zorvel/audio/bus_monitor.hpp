#pragma once
// The meeting-bus monitor: while the listen source is the meeting bus, keeps the capture side of
// the Listen cable open on "zorvel-meeting-bus-follow", reopens it when it is lost, and forwards
// every live block to the Listen direction as long as both the stream and the listen-source
// request that started the monitor are current. Every opened stream gets the next value of the
// stream generation counter; raising the counter cuts off the blocks of every older stream at
// once (it is raised before a loss is reported and when the handle is dropped).

#include "zorvel/audio/capture.hpp"
#include "zorvel/audio/capture_host_client.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/endpoint_monitor.hpp"
#include "zorvel/audio/listen_source.hpp"
#include "zorvel/audio/selection_state.hpp"
#include "zorvel/base/generation.hpp"

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zorvel::audio {

inline constexpr std::string_view kMeetingBusLostText = "meeting bus endpoint lost; reconnecting";
inline constexpr std::uint8_t kMeetingBusSourceTag = 1;

// Where the bus's blocks go: the Listen slot, for the listen-source request `request_number`.
struct BusForwardTarget {
  std::shared_ptr<base::Generation> request_counter;
  std::uint64_t request_number = 0;
  std::shared_ptr<ListenBlockSender> sender;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The block sink of one bus stream.
struct BusSink {
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<base::Generation> stream_generation;
  BusForwardTarget target;
  std::uint64_t generation = 0;  // this stream's own
};

// Drops the block when the monitor stops, the stream is no longer the current one, the block is
// not live, or the listen-source request moved on; otherwise hands it to the Listen slot (tag 1)
// and counts a full slot, writing "ZORVEL_BUS capture_queue_dropped_chunks={n}" at powers of two.
void forward_bus_block(const BusSink& sink, CaptureBlock block);

// Resolves the registered Listen cable in the current device lists and opens a capture stream on
// its capture device whose blocks go through `forward_bus_block`.
std::expected<AudioStream, AudioError> meeting_bus_capture_step(AudioController& controller, BusSink sink);

class MeetingBusFollow final : public RunningBusMonitor {
 public:
  // Stream generation +1 (the open stream's blocks stop at once), stop flag, wake, join.
  ~MeetingBusFollow() override;
  MeetingBusState snapshot() const override { return cell_->snapshot(); }

 private:
  friend std::expected<std::unique_ptr<MeetingBusFollow>, std::string> spawn_meeting_bus_follow(
      std::shared_ptr<AudioController>, std::shared_ptr<base::Generation>, BusForwardTarget, std::function<void()>,
      const base::Clock&);
  MeetingBusFollow() = default;
  std::shared_ptr<MeetingBusState::Cell> cell_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<base::Generation> stream_generation_;
  std::shared_ptr<FollowWaker> waker_;
  std::thread thread_;
};

// `lost` is invoked once per loss (the listen-source-lost action). Errors: "meeting bus monitor:
// {}", "meeting bus monitor exited during initialization".
std::expected<std::unique_ptr<MeetingBusFollow>, std::string> spawn_meeting_bus_follow(
    std::shared_ptr<AudioController> controller, std::shared_ptr<base::Generation> stream_generation,
    BusForwardTarget target, std::function<void()> lost, const base::Clock& clock = base::real_clock());

// The listen-source control's starter for the meeting bus: a fresh stream generation counter,
// the request's target, and a loss action that stops Listen while the request is current.
MeetingBusStarter meeting_bus_starter(std::shared_ptr<AudioController> controller);

}  // namespace zorvel::audio
