#pragma once
// Listening to a reference clip before it is used: the clip plays on the chosen physical
// speaker through a playback queue of its own (384,000 samples, no prebuffer), fed by the
// thread `zorvel-reference-preview`, which publishes its progress.
//
//   auto preview = zorvel::audio::play_reference_preview(clip, "default");   // or "uid:" + id
//   auto s = preview->status();          // played frames, pushed samples, rate, result, playing
//   preview->stop();                      // early end; returns once the stream is closed
//
// A preview that plays to the end stops on its own once the queue is empty and the device's
// latency (plus 50 ms) has passed, so the last samples are heard. The translation directions'
// queues are never touched.

#include "zorvel/audio/audition.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/wav.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace zorvel::audio {

enum class PreviewError : std::uint8_t {
  OutputUnavailable = 0,   // the output device cannot be resolved or opened
  LatencyUnavailable = 1,  // the output stream's latency cannot be read
  ClipUnplayable = 2,      // output rate outside 8,000..192,000 Hz, or converting the clip failed
  OutputEnded = 3,         // the output stream stopped, failed or changed device while playing
  Stalled = 4,             // neither the clip nor the output moved for more than 3 seconds
  WorkerUnavailable = 5,   // the preview thread cannot be started
};

std::string_view preview_error_name(PreviewError error) noexcept;

inline constexpr std::chrono::seconds kPreviewStallLimit{3};
inline constexpr std::chrono::milliseconds kPreviewRetry{5};
inline constexpr std::chrono::milliseconds kPreviewDrainMargin{50};

struct PreviewStatus {
  std::uint64_t played_frames = 0;   // frames the output stream took from the queue
  std::uint64_t pushed_samples = 0;  // samples written into the queue
  std::uint32_t rate = 0;            // the output rate
  std::optional<PreviewError> result;  // set when the preview failed; none while playing,
                                       // after a normal end and after a stop
  bool playing = false;              // until the thread has closed the stream
  friend bool operator==(const PreviewStatus&, const PreviewStatus&) = default;
};

// The published status, shared by the preview thread and its owner.
class ReferenceIoShared {
 public:
  explicit ReferenceIoShared(std::uint32_t rate) { status_.rate = rate; status_.playing = true; }
  PreviewStatus status() const {
    std::lock_guard lock(mutex_);
    return status_;
  }
  void update_counts(std::uint64_t played_frames, std::uint64_t pushed_samples);
  void end(std::optional<PreviewError> result);

 private:
  mutable std::mutex mutex_;
  PreviewStatus status_;
};

// The owner's stop request; wakes the thread out of its short waits.
class PreviewStopFlag : public std::enable_shared_from_this<PreviewStopFlag> {
 public:
  void raise();
  bool raised() const noexcept { return raised_.load(); }
  // Waits until `deadline` on `clock` or until raised.
  void wait_until(const base::Clock& clock, base::Clock::time_point deadline);

 private:
  std::atomic<bool> raised_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
};

class ReferencePreview {
 public:
  ReferencePreview(std::shared_ptr<PreviewStopFlag> stop, std::shared_ptr<ReferenceIoShared> shared,
                   std::thread thread)
      : stop_(std::move(stop)), shared_(std::move(shared)), thread_(std::move(thread)) {}
  ReferencePreview(ReferencePreview&&) noexcept = default;
  ReferencePreview& operator=(ReferencePreview&& other) noexcept;
  ~ReferencePreview() { stop(); }

  PreviewStatus status() const { return shared_->status(); }
  const std::shared_ptr<ReferenceIoShared>& shared() const noexcept { return shared_; }

  // Raises the stop flag and waits for the thread (which closes the stream) to end. On a
  // preview that has ended already it only joins. Idempotent.
  void stop() noexcept;

 private:
  std::shared_ptr<PreviewStopFlag> stop_;
  std::shared_ptr<ReferenceIoShared> shared_;
  std::thread thread_;
};

struct PreviewOptions {
  // The clock of the stall limit, the drain wait and the 5 ms retries (real time when null);
  // it must outlive the preview.
  const base::Clock* clock = nullptr;
  // Starts the preview thread (base::start_named_thread when empty).
  base::ThreadStart start_thread;
};

// Resolves the listen-output preference ("default" or "uid:" + id) among the physical outputs,
// opens a stream on it with its own queue and starts the preview thread.
std::expected<ReferencePreview, PreviewError> play_reference_preview(std::shared_ptr<const ReferenceClip> clip,
                                                                     std::string_view preference);
std::expected<ReferencePreview, PreviewError> play_reference_preview(AudioController& controller,
                                                                     std::shared_ptr<const ReferenceClip> clip,
                                                                     std::string_view preference,
                                                                     PreviewOptions options = {});

// The preview thread's body: pumps the clip into the queue until it has played out, the owner
// stops it, or it fails; then closes the stream, clears the queue and publishes the end.
void reference_preview_loop(AudioStream stream, ClipSource source, std::chrono::nanoseconds drain_wait,
                            std::shared_ptr<PreviewStopFlag> stop, PlaybackProducer queue,
                            std::shared_ptr<ReferenceIoShared> shared, const base::Clock& clock);

}  // namespace zorvel::audio
