#include "zorvel/audio/playback.hpp"

#include <algorithm>
#include <limits>

namespace zorvel::audio {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                            : a + b;
}

}  // namespace

PlaybackQueue::PlaybackQueue(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      // Not value-initialised: the pages of a 23 MB ring are only touched as audio arrives, and
      // nothing is ever read from the ring that was not written first.
      ring_(std::make_unique_for_overwrite<float[]>(capacity_)) {}

std::shared_ptr<PlaybackQueue> playback_queue(std::size_t capacity) {
  return std::make_shared<PlaybackQueue>(capacity);
}

void PlaybackQueue::set_prebuffer(std::uint64_t samples) noexcept {
  threshold_.store(std::min<std::uint64_t>(capacity_, samples));
}

std::optional<OutputFormat> PlaybackQueue::output_format() const noexcept {
  // Under the producer lock no change is in progress, so the generation is even and belongs to
  // the rate and channel count read with it.
  std::lock_guard lock(producer_lock_);
  const std::uint32_t rate = output_rate_.load();
  if (rate == 0) return std::nullopt;
  return OutputFormat{generation_.load(), rate, output_channels_.load()};
}

std::size_t PlaybackQueue::write_locked(std::span<const float> samples) noexcept {
  const std::uint64_t w = written_total_.load(std::memory_order_relaxed);
  const std::uint64_t r = read_total_.load(std::memory_order_acquire);
  const std::uint64_t queued = w >= r ? w - r : 0;
  const std::uint64_t room = queued >= capacity_ ? 0 : capacity_ - queued;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, samples.size()));
  if (n == 0) return 0;
  // Nothing queued: the output callback has taken everything before `w` and reads nothing until
  // the written total below publishes this write, so the audio may start at the ring's start.
  if (queued == 0) origin_.store(w, std::memory_order_relaxed);
  const std::size_t start = static_cast<std::size_t>((w - origin_.load(std::memory_order_relaxed)) % capacity_);
  const std::size_t first = std::min(n, capacity_ - start);
  std::copy_n(samples.data(), first, ring_.get() + start);
  std::copy_n(samples.data() + first, n - first, ring_.get());
  const std::size_t end = first < n ? capacity_ : start + first;
  if (end > touched_.load(std::memory_order_relaxed)) touched_.store(end, std::memory_order_relaxed);
  written_total_.store(w + n, std::memory_order_release);
  return n;
}

std::optional<std::size_t> PlaybackQueue::push_if_generation(std::span<const float> samples,
                                                             std::uint64_t expected) {
  std::lock_guard lock(producer_lock_);
  const std::uint64_t g = generation_.load();
  if ((g & 1) != 0 || g != expected) return std::nullopt;
  return write_locked(samples);
}

std::size_t PlaybackQueue::push_samples(std::span<const float> samples) {
  const std::uint64_t g = generation_.load();
  std::lock_guard lock(producer_lock_);
  if ((g & 1) != 0 || generation_.load() != g) return samples.size();
  return samples.size() - write_locked(samples);
}

void PlaybackQueue::discard_locked() noexcept {
  // Waits for an output callback in progress to finish its buffer; the callback never waits
  // for us. Afterwards the reading end starts at the writing end: nothing queued remains, and
  // the ring's old contents are never read again (no new ring, nothing to zero or free).
  std::lock_guard lock(consumer_lock_);
  read_total_.store(written_total_.load());
}

void PlaybackQueue::clear() {
  std::lock_guard lock(producer_lock_);
  generation_.fetch_add(1);
  discard_locked();
  generation_.fetch_add(1);
}

void PlaybackQueue::set_output_format(std::uint32_t rate, std::uint16_t channels) {
  rate = std::max<std::uint32_t>(rate, 1);
  channels = std::max<std::uint16_t>(channels, 1);
  std::lock_guard lock(producer_lock_);
  const std::uint32_t old_rate = output_rate_.load();
  if (old_rate == rate && output_channels_.load() == channels) {
    threshold_.store(std::min<std::uint64_t>(capacity_, rate));
    return;
  }
  generation_.fetch_add(1);
  if (old_rate != 0) discard_locked();
  output_rate_.store(rate);
  output_channels_.store(channels);
  threshold_.store(std::min<std::uint64_t>(capacity_, rate));
  generation_.fetch_add(1);
}

template <typename Fill>
std::size_t PlaybackQueue::pull_impl(float* out, std::size_t count, std::size_t frames,
                                     Fill&& fill) noexcept {
  std::fill_n(out, count, 0.0f);
  std::unique_lock lock(consumer_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return 0;  // a clear or a format change is running: silence

  const std::uint64_t g = generation_.load();
  if ((g & 1) != 0) return 0;
  if (g != seen_generation_) {
    primed_.store(false, std::memory_order_relaxed);
    waited_frames_ = 0;
    seen_generation_ = g;
  }

  const std::uint64_t r = read_total_.load(std::memory_order_relaxed);
  const std::uint64_t w = written_total_.load(std::memory_order_acquire);
  const std::uint64_t available = std::min<std::uint64_t>(w >= r ? w - r : 0, capacity_);

  bool primed = primed_.load(std::memory_order_relaxed);
  if (available == 0) {
    if (primed) underrun_frames_.fetch_add(frames);
    primed_.store(false, std::memory_order_relaxed);
    waited_frames_ = 0;
    return 0;
  }
  if (!primed) {
    const std::uint64_t threshold = threshold_.load();
    if (available < threshold && waited_frames_ < threshold) {
      waited_frames_ = saturating_add(waited_frames_, frames);
      return 0;
    }
    primed_.store(true, std::memory_order_relaxed);
    waited_frames_ = 0;
  }

  const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(available, frames));
  // The origin of the audio in [r, w): a later move needs the read total to reach the written
  // total, which only this callback (or a discard, excluded by the consumer lock) changes.
  const std::size_t start = static_cast<std::size_t>((r - origin_.load(std::memory_order_relaxed)) % capacity_);
  const std::size_t first = std::min(taken, capacity_ - start);
  fill(ring_.get() + start, first, std::size_t{0});
  fill(ring_.get(), taken - first, first);
  read_total_.store(r + taken, std::memory_order_release);

  if (available < frames) {  // ran dry inside this buffer
    primed_.store(false, std::memory_order_relaxed);
    waited_frames_ = 0;
    underrun_frames_.fetch_add(frames - taken);
  }
  if (generation_.load() != g) {
    std::fill_n(out, count, 0.0f);
    return 0;
  }
  return taken;
}

std::size_t PlaybackQueue::pull(float* out, std::size_t count, std::uint16_t channels) noexcept {
  const std::size_t ch = std::max<std::uint16_t>(channels, 1);
  const std::size_t frames = (count + ch - 1) / ch;
  return pull_impl(out, count, frames,
                   [out, count, ch](const float* src, std::size_t n, std::size_t first_frame) {
                     for (std::size_t i = 0; i < n; ++i) {
                       const std::size_t begin = (first_frame + i) * ch;
                       const std::size_t end = std::min(begin + ch, count);
                       std::fill(out + begin, out + end, src[i]);
                     }
                   });
}

template <unsigned N>
std::size_t PlaybackQueue::pull_frames(float* out, std::size_t frames) noexcept {
  return pull_impl(out, frames * N, frames,
                   [out](const float* src, std::size_t n, std::size_t first_frame) {
                     float* dst = out + first_frame * N;
                     for (std::size_t i = 0; i < n; ++i, dst += N) {
                       const float v = src[i];
                       for (unsigned c = 0; c < N; ++c) dst[c] = v;
                     }
                   });
}

// The channel counts a device stream accepts (device_stream.cpp dispatches on the same list).
#define ZORVEL_PLAYBACK_PULL(N) \
  template std::size_t PlaybackQueue::pull_frames<N>(float*, std::size_t) noexcept;
ZORVEL_PLAYBACK_PULL(1)
ZORVEL_PLAYBACK_PULL(2)
ZORVEL_PLAYBACK_PULL(3)
ZORVEL_PLAYBACK_PULL(4)
ZORVEL_PLAYBACK_PULL(5)
ZORVEL_PLAYBACK_PULL(6)
ZORVEL_PLAYBACK_PULL(7)
ZORVEL_PLAYBACK_PULL(8)
ZORVEL_PLAYBACK_PULL(9)
ZORVEL_PLAYBACK_PULL(10)
ZORVEL_PLAYBACK_PULL(11)
ZORVEL_PLAYBACK_PULL(12)
ZORVEL_PLAYBACK_PULL(13)
ZORVEL_PLAYBACK_PULL(14)
ZORVEL_PLAYBACK_PULL(15)
ZORVEL_PLAYBACK_PULL(16)
ZORVEL_PLAYBACK_PULL(24)
ZORVEL_PLAYBACK_PULL(32)
ZORVEL_PLAYBACK_PULL(64)
#undef ZORVEL_PLAYBACK_PULL

boost::asio::awaitable<bool> PlaybackProducer::push_to(std::shared_ptr<PlaybackQueue> queue,
                                                       std::span<const float> samples,
                                                       const base::Generation& direction,
                                                       std::uint64_t expected,
                                                       std::uint64_t queue_generation,
                                                       const base::Clock& clock,
                                                       std::chrono::milliseconds retry) {
  std::size_t written = 0;
  while (written < samples.size()) {
    if (!direction.is_current(expected)) co_return false;
    const auto n = queue->push_if_generation(samples.subspan(written), queue_generation);
    if (!n) co_return false;
    written += *n;
    if (written < samples.size()) co_await base::sleep_for(clock, retry);
  }
  co_return true;
}

std::uint64_t PlaybackQueue::queued_samples() const noexcept {
  // The read total first: it never passes the written total read after it.
  const std::uint64_t r = read_total_.load();
  const std::uint64_t w = written_total_.load();
  return std::min<std::uint64_t>(w >= r ? w - r : 0, capacity_);
}

std::optional<std::uint64_t> PlaybackQueue::queued_ms() const noexcept {
  // The generation works as a sequence lock: a reading that overlaps a clear or a format
  // change is tried again, at most three times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::uint64_t g = generation_.load();
    if ((g & 1) != 0) continue;
    const std::uint32_t rate = output_rate_.load();
    const std::uint64_t queued = queued_samples();
    if (generation_.load() != g) continue;
    if (rate == 0) return std::nullopt;
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(queued) * 1000u / rate);
  }
  return std::nullopt;
}

}  // namespace zorvel::audio
