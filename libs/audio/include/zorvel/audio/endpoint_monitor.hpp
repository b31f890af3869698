#pragma once
// Endpoint follow monitors: each keeps one audio endpoint open for the life of the program on a
// thread of its own and reopens it when it is lost. A pass checks the stop flag, treats an ended
// stream as a loss (PulseAudio moves streams silently, so the stream's end is judged by the
// controller's device-presence check), tries to open the endpoint once when nothing is open, and
// publishes the outcome to the monitor's state record. Passes are 750 ms apart; there is no
// back-off. The spawner returns after the first pass, so the state already shows the first
// attempt; with a `first_pass_wait` it returns at the latest when that time has passed, with the
// monitor still running: the state then shows the first pass once it comes, the handle's
// `initialised()` tells whether it has come, and `on_first_pass` (when given) runs on the
// monitor's thread as soon as it has, so that whoever waits for it needs no polling.
//
//   microphone           "zorvel-microphone-follow"   the selected physical microphone, its blocks
//                                                     to the microphone block channel
//   virtual microphone   "zorvel-virtual-mic-follow"  the Speak cable's render side, fed from the
//                                                     Speak playback queue
//   output               "zorvel-output-follow"       the physical output chosen by the listen-
//                                                     output preference (the default re-resolved
//                                                     every pass), fed from the Listen queue

#include "zorvel/audio/capture.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/playback.hpp"
#include "zorvel/audio/selection_state.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace zorvel::audio {

inline constexpr std::chrono::milliseconds kFollowPassInterval{750};
inline constexpr std::string_view kVirtualMicLostText = "virtual microphone endpoint lost; reconnecting";

// How long a spawner waits for its worker's first pass; none: until it comes.
using FirstPassWait = std::optional<base::Clock::duration>;
// Run once on the worker's thread right after its first pass is published (and `initialised()`
// is true); it must be quick and must not call back into the handle.
using FirstPassNotice = std::function<void()>;

// Sends Stop for the monitor's direction (the session commands' send); the result is ignored.
using DirectionStopAction = std::function<void()>;

// The parked wait between passes: ends after the interval or at a wake-up (at most one kept).
class FollowWaker {
 public:
  FollowWaker();
  void wake();
  void wait(std::chrono::milliseconds timeout, const base::Clock& clock);

 private:
  base::Sender<std::monostate> tx_;
  base::Receiver<std::monostate> rx_;
};

inline constexpr std::string_view kMicrophoneInterruptedText = "selected microphone interrupted; reconnecting";

struct MicrophoneSelection {
  std::optional<std::string> selection;
  std::uint64_t generation = 0;
};

class MicrophoneMonitor {
 public:
  MicrophoneMonitor(MicrophoneMonitor&&) noexcept = default;
  // Generation +1 (in-flight results become stale), stop flag, channel closed, thread joined.
  ~MicrophoneMonitor();
  MicrophoneState state() const { return cell_->snapshot(); }
  // Whether the first pass has been published (always true when the spawner waited for it).
  bool initialised() const { return initialised_->load(); }
  // Publishes the pending (not ready) state of the new selection, hands it to the monitor and
  // returns its generation; "microphone monitor closed" when the monitor has ended.
  std::expected<std::uint64_t, std::string> select(std::optional<std::string> selection);

 private:
  friend std::expected<MicrophoneMonitor, std::string> spawn_microphone_follow(std::shared_ptr<AudioController>,
                                                                              std::optional<std::string>,
                                                                              base::Sender<CaptureBlock>,
                                                                              DirectionStopAction, const base::Clock&,
                                                                              FirstPassWait, FirstPassNotice);
  MicrophoneMonitor() = default;
  std::shared_ptr<std::atomic<bool>> initialised_ = std::make_shared<std::atomic<bool>>(false);
  base::Sender<MicrophoneSelection> selections_;
  std::shared_ptr<MicrophoneState::Cell> cell_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_;
  std::thread thread_;
};

// Errors: "microphone monitor: {}", "microphone monitor exited during initialization".
std::expected<MicrophoneMonitor, std::string> spawn_microphone_follow(std::shared_ptr<AudioController> controller,
                                                                     std::optional<std::string> selection,
                                                                     base::Sender<CaptureBlock> blocks,
                                                                     DirectionStopAction stop_speak,
                                                                     const base::Clock& clock = base::real_clock(),
                                                                     FirstPassWait first_pass_wait = std::nullopt,
                                                                     FirstPassNotice on_first_pass = {});

class VirtualMicFollow {
 public:
  VirtualMicFollow(VirtualMicFollow&&) noexcept = default;
  // Stop flag set, thread woken and joined (the stream is closed before the join returns).
  ~VirtualMicFollow();
  VirtualMicState state() const { return cell_->snapshot(); }
  bool initialised() const { return initialised_->load(); }
  // A session starts: an open stream that the running sound server has asked nothing for the
  // outputs' quiet limit is opened anew at once (OutputFeedWatch).
  void freshen();

 private:
  friend std::expected<VirtualMicFollow, std::string> spawn_virtual_mic_follow(std::shared_ptr<AudioController>,
                                                                               PlaybackProducer, DirectionStopAction,
                                                                               const base::Clock&, FirstPassWait,
                                                                               FirstPassNotice);
  VirtualMicFollow() = default;
  std::shared_ptr<std::atomic<bool>> initialised_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<VirtualMicState::Cell> cell_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<bool>> fresh_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<FollowWaker> waker_;
  std::thread thread_;
};

// Errors: "virtual microphone monitor: {}", "virtual microphone monitor exited during
// initialization".
std::expected<VirtualMicFollow, std::string> spawn_virtual_mic_follow(std::shared_ptr<AudioController> controller,
                                                                      PlaybackProducer speak,
                                                                      DirectionStopAction stop_speak,
                                                                      const base::Clock& clock = base::real_clock(),
                                                                      FirstPassWait first_pass_wait = std::nullopt,
                                                                      FirstPassNotice on_first_pass = {});

class OutputFollow {
 public:
  OutputFollow(OutputFollow&&) noexcept = default;
  ~OutputFollow();
  OutputDeviceState state() const { return cell_->snapshot(); }
  bool initialised() const { return initialised_->load(); }
  // Stores a new listen-output preference and wakes the monitor.
  std::expected<void, std::string> set_preference(std::string_view preference) {
    return control_->set_preference(preference);
  }
  // As VirtualMicFollow::freshen.
  void freshen();

 private:
  friend std::expected<OutputFollow, std::string> spawn_output_follow(std::shared_ptr<AudioController>,
                                                                      PlaybackProducer, std::string,
                                                                      DirectionStopAction, const base::Clock&,
                                                                      FirstPassWait, FirstPassNotice);
  OutputFollow() = default;
  std::shared_ptr<std::atomic<bool>> initialised_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<OutputDeviceState::Cell> cell_;
  std::shared_ptr<ListenOutputControl> control_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<bool>> fresh_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

// "invalid listen output preference" (nothing started), "output monitor: {}", "output monitor
// exited during initialization".
std::expected<OutputFollow, std::string> spawn_output_follow(std::shared_ptr<AudioController> controller,
                                                             PlaybackProducer listen, std::string preference,
                                                             DirectionStopAction stop_listen,
                                                             const base::Clock& clock = base::real_clock(),
                                                             FirstPassWait first_pass_wait = std::nullopt,
                                                             FirstPassNotice on_first_pass = {});

}  // namespace zorvel::audio
