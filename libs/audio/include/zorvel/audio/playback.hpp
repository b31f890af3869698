#pragma once
// Playback queue: mono f32 audio from the threads that produce it (playback workers, the
// reference preview) to the data callback of one output stream, which plays every sample on
// every channel of the device.
//
//   auto queue = zorvel::audio::playback_queue(zorvel::audio::kDirectionQueueCapacity);
//   PlaybackProducer producer{queue};   // writers, session commands, screens
//   PlaybackConsumer consumer{queue};   // the output stream (its data callback)
//
// Writers:
//   - `output_format()` answers the generation, rate and channel count of the attached output
//     (none while no output stream is attached). A writer prepares audio for that format and
//     writes it with `push_if_generation(samples, format.generation)`, or with the waiting
//     `PlaybackProducer::push` (a coroutine: retries a full queue every 5 ms while the
//     direction's generation and the queue generation both hold); a clear or a format change
//     moves the generation by 2, after which the writer's audio is refused.
//   - `push_samples` writes without a generation (the reference preview).
//   - `clear()` discards everything queued, in constant time and without allocating: once it
//     returns, no sample written before it is ever played.
// The output callback:
//   - `pull` / `pull_frames<N>` never wait (they only try their lock and play silence when
//     it is busy), never allocate and copy at most one buffer.
//   - Playback starts after silence only when the prebuffer threshold of samples is queued or
//     queued audio has waited that many frames of output time; after every underrun it waits
//     again. The threshold is one second at the output rate when an output is attached, and
//     `set_prebuffer` overrides it (0: play the first sample at once).
//
// Every member is thread-safe. Counters are lock-free to read (`queued_ms`, `is_empty`).

#include "zorvel/base/clock.hpp"
#include "zorvel/base/generation.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace zorvel::audio {

// Capacities in use: 120 s at 48,000 Hz per translation direction and the venue, 8 s for a
// reference preview.
inline constexpr std::size_t kDirectionQueueCapacity = 5'760'000;
inline constexpr std::size_t kPreviewQueueCapacity = 384'000;

// The attached output as a writer sees it, with the queue generation at the time of asking.
struct OutputFormat {
  std::uint64_t generation = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  friend bool operator==(const OutputFormat&, const OutputFormat&) = default;
};

class PlaybackQueue {
 public:
  // A ring of max(capacity, 1) samples; the storage is reserved, not touched.
  explicit PlaybackQueue(std::size_t capacity);
  PlaybackQueue(const PlaybackQueue&) = delete;
  PlaybackQueue& operator=(const PlaybackQueue&) = delete;

  std::size_t capacity() const noexcept { return capacity_; }

  // --- creator -------------------------------------------------------------------------------
  // Prebuffer threshold = min(capacity, samples). Set it before sharing the queue with writers;
  // an output attached later sets it back to one second at its rate.
  void set_prebuffer(std::uint64_t samples) noexcept;

  // --- writers (PlaybackProducer) -------------------------------------------------------------
  std::optional<OutputFormat> output_format() const noexcept;
  // Writes as much as fits, in order. None when the generation is not `expected` (or a clear
  // or format change is in progress); otherwise the number of samples written (maybe 0).
  std::optional<std::size_t> push_if_generation(std::span<const float> samples,
                                                std::uint64_t expected);
  // Writes as much as fits unless a clear or format change overlaps the call; answers how
  // many samples were not written.
  std::size_t push_samples(std::span<const float> samples);
  // Discards everything queued. Constant time, no allocation; waits only for an output
  // callback that is running at that moment to finish its buffer.
  void clear();

  // --- the output stream (PlaybackConsumer) ---------------------------------------------------
  // Called by the stream open before the stream starts. A different rate or channel count than
  // before discards what is queued (the generation moves by 2); the same one only resets the
  // prebuffer threshold to one second (min(capacity, rate)).
  void set_output_format(std::uint32_t rate, std::uint16_t channels);
  // Fills `count` samples of interleaved output for `channels` channels (frames =
  // ceil(count / channels); a partial last frame gets fewer slots). Silence wherever there is
  // nothing to play. Answers the number of queued samples taken. Real-time safe.
  std::size_t pull(float* out, std::size_t count, std::uint16_t channels) noexcept;
  // The same for exactly `frames` whole frames of N channels (the per-width stream callbacks).
  template <unsigned N>
  std::size_t pull_frames(float* out, std::size_t frames) noexcept;

  // --- status (lock-free) ---------------------------------------------------------------------
  // Queued audio in whole milliseconds at the output rate; none while no output is attached or
  // while clears keep overlapping the reading.
  std::optional<std::uint64_t> queued_ms() const noexcept;
  bool is_empty() const noexcept { return queued_samples() == 0; }
  std::uint64_t queued_samples() const noexcept;
  std::uint64_t generation() const noexcept { return generation_.load(); }
  std::uint64_t underrun_frames() const noexcept { return underrun_frames_.load(); }
  std::uint64_t prebuffer_threshold() const noexcept { return threshold_.load(); }
  std::uint64_t written_total() const noexcept { return written_total_.load(); }
  std::uint64_t read_total() const noexcept { return read_total_.load(); }
  bool primed() const noexcept { return primed_.load(std::memory_order_relaxed); }
  // Samples of the ring's storage written at least once: the part of the ring that is resident.
  std::size_t touched_samples() const noexcept { return touched_.load(std::memory_order_relaxed); }

 private:
  template <typename Fill>
  std::size_t pull_impl(float* out, std::size_t count, std::size_t frames, Fill&& fill) noexcept;
  std::size_t write_locked(std::span<const float> samples) noexcept;
  void discard_locked() noexcept;

  const std::size_t capacity_;
  const std::unique_ptr<float[]> ring_;

  // Lock order: producer, then consumer. The output callback only tries the consumer lock.
  mutable std::mutex producer_lock_;  // "playback producer": writers, clear, format change
  std::mutex consumer_lock_;  // "playback consumer": the reading end and the prebuffer state

  // Ring positions are the running totals: sample i lives at ring_[(i - origin_) % capacity_].
  // A discard sets the read total to the written total. A write into an empty queue moves the
  // origin to the written total, so the queue's audio starts at the ring's first sample again:
  // only as much of the ring is ever touched (and resident) as was queued at once, not the whole
  // ring as the totals walk through it. The origin changes only while nothing is queued, and is
  // stored before the written total that publishes the audio written after it.
  std::atomic<std::uint64_t> written_total_{0};
  std::atomic<std::uint64_t> read_total_{0};
  std::atomic<std::uint64_t> origin_{0};
  std::atomic<std::size_t> touched_{0};

  // Prebuffer state, guarded by the consumer lock (`primed_` is atomic only so that status
  // displays and tests may read it).
  std::atomic<bool> primed_{false};
  std::uint64_t waited_frames_ = 0;
  std::uint64_t seen_generation_ = 0;

  // +1 before and +1 after every clear and format change: odd while one is in progress.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> threshold_{0};
  std::atomic<std::uint64_t> underrun_frames_{0};
  std::atomic<std::uint32_t> output_rate_{0};
  std::atomic<std::uint16_t> output_channels_{0};
};

// A new queue; a capacity of 0 is taken as 1.
std::shared_ptr<PlaybackQueue> playback_queue(std::size_t capacity);

// The writers' handle on a queue (shared; the queue lives as long as any handle).
class PlaybackProducer {
 public:
  PlaybackProducer() = default;
  explicit PlaybackProducer(std::shared_ptr<PlaybackQueue> queue) : queue_(std::move(queue)) {}

  std::optional<OutputFormat> output_format() const noexcept { return queue_->output_format(); }
  std::optional<std::size_t> push_if_generation(std::span<const float> samples,
                                                std::uint64_t expected) {
    return queue_->push_if_generation(samples, expected);
  }
  std::size_t push_samples(std::span<const float> samples) { return queue_->push_samples(samples); }
  // Writes the whole list, waiting `retry` (5 ms) on `clock` whenever the queue is full. Gives
  // up and answers false as soon as `direction` no longer holds `expected` or the queue's
  // generation is no longer `queue_generation`; true when every sample was written. `samples`
  // must stay valid until the coroutine completes.
  // `direction` and `clock` must outlive it too; the queue is kept alive by the coroutine.
  boost::asio::awaitable<bool> push(std::span<const float> samples,
                                    const base::Generation& direction, std::uint64_t expected,
                                    std::uint64_t queue_generation,
                                    const base::Clock& clock = base::real_clock(),
                                    std::chrono::milliseconds retry = kPushRetry) const {
    return push_to(queue_, samples, direction, expected, queue_generation, clock, retry);
  }
  static constexpr std::chrono::milliseconds kPushRetry{5};
  void clear() { queue_->clear(); }
  std::optional<std::uint64_t> queued_ms() const noexcept { return queue_->queued_ms(); }
  bool is_empty() const noexcept { return queue_->is_empty(); }

  PlaybackQueue& queue() const noexcept { return *queue_; }
  const std::shared_ptr<PlaybackQueue>& shared() const noexcept { return queue_; }
  explicit operator bool() const noexcept { return queue_ != nullptr; }

 private:
  static boost::asio::awaitable<bool> push_to(std::shared_ptr<PlaybackQueue> queue,
                                              std::span<const float> samples,
                                              const base::Generation& direction,
                                              std::uint64_t expected,
                                              std::uint64_t queue_generation,
                                              const base::Clock& clock,
                                              std::chrono::milliseconds retry);
  std::shared_ptr<PlaybackQueue> queue_;
};

// The output stream's handle on a queue.
class PlaybackConsumer {
 public:
  PlaybackConsumer() = default;
  explicit PlaybackConsumer(std::shared_ptr<PlaybackQueue> queue) : queue_(std::move(queue)) {}

  void set_output_format(std::uint32_t rate, std::uint16_t channels) {
    queue_->set_output_format(rate, channels);
  }
  std::size_t pull(float* out, std::size_t count, std::uint16_t channels) noexcept {
    return queue_->pull(out, count, channels);
  }
  template <unsigned N>
  std::size_t pull_frames(float* out, std::size_t frames) noexcept {
    return queue_->pull_frames<N>(out, frames);
  }

  PlaybackQueue& queue() const noexcept { return *queue_; }
  const std::shared_ptr<PlaybackQueue>& shared() const noexcept { return queue_; }
  explicit operator bool() const noexcept { return queue_ != nullptr; }

 private:
  std::shared_ptr<PlaybackQueue> queue_;
};

// The output callback's pull (`playback_pull`): `count` samples of `channels` channels.
inline std::size_t playback_pull(PlaybackQueue& queue, float* out, std::size_t count,
                                 std::uint16_t channels) noexcept {
  return queue.pull(out, count, channels);
}

}  // namespace zorvel::audio
