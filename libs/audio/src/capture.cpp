/*
 * Carries captured samples from the caller of CaptureWriter::push() to a sink in blocks of fixed
 * length. The writer cuts its input into slots of a lock-free ring; a worker thread takes them
 * out, passes them through LateCaptureGate and joins them in CaptureBlockBuilder. The writer
 * numbers the frames, lost ones included, and the later stages use these numbers to find gaps and
 * measure lateness. A shared live flag stops both sides, and shared counters record what was
 * accepted, dropped or interrupted. One thread may write and one may read.
 */
#include "zorvel/audio/capture.hpp"

#include "zorvel/base/clock.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <algorithm>
#include <cstdlib>

namespace zorvel::audio {

Instant steady_now() noexcept { return std::chrono::steady_clock::now(); }

// Any value turns the diagnostics on, even an empty one; only an unset variable leaves them off.
bool audio_diagnostics_enabled() noexcept {
  return std::getenv("ZORVEL_AUDIO_DIAGNOSTICS") != nullptr;
}

// The depth in time is capped by a total sample count, which many channels reach sooner. Room for
// four of the largest callbacks comes last and wins over that cap: callbacks of 4,096 frames give
// at least 16,384 frames.
std::size_t capture_ring_frames(std::uint16_t channels, std::uint32_t rate,
                                std::uint32_t largest_callback_frames) noexcept {
  const std::size_t ch = std::max<std::uint16_t>(channels, 1);
  const auto depth_ms = static_cast<std::size_t>(kCaptureRingDepth.count());
  const std::size_t depth = std::max<std::size_t>(
      std::min(static_cast<std::size_t>(rate) * depth_ms / 1000, kMaxCaptureRingSamples / ch), 1);
  return std::max(depth, 4 * static_cast<std::size_t>(largest_callback_frames));
}

// Gives enough slots that, with callbacks no shorter than the shortest one expected, the sample
// buffer fills before the slots run out. Both divisions round up.
std::size_t capture_ring_slots(std::uint16_t channels, std::uint32_t rate,
                               std::size_t capacity_frames) noexcept {
  const std::size_t ch = std::max<std::uint16_t>(channels, 1);
  const std::size_t chunk_frames = capture_chunk_samples(static_cast<std::uint16_t>(ch)) / ch;
  const auto shortest_us = static_cast<std::size_t>(kShortestCaptureCallback.count());
  const std::size_t shortest = std::max<std::size_t>(static_cast<std::size_t>(rate) * shortest_us / 1'000'000, 1);
  // A callback of f frames takes ceil(f / chunk_frames) ≤ f / chunk_frames + 1 slots, and at
  // most one piece at a time is cut in two by the buffer's end.
  return (capacity_frames + shortest - 1) / shortest + (capacity_frames + chunk_frames - 1) / chunk_frames + 1;
}

namespace detail {

// Lock-free single-producer single-consumer ring: a buffer of samples and a ring of slots that
// point into it. Each position counts samples or slots ever written and ever read; sample i
// lives at samples[i % sample capacity], slot i at slots[i % slot capacity]. A slot's samples
// never cross the buffer's end.
class CaptureRing {
 public:
  CaptureRing(std::size_t capacity_samples, std::size_t capacity_slots)
      : sample_capacity_(capacity_samples),
        slot_capacity_(capacity_slots),
        samples_(std::make_unique_for_overwrite<float[]>(capacity_samples)),
        slots_(std::make_unique<CaptureSlot[]>(capacity_slots)) {}

  // Stores `n` samples (whole frames) as one slot, or as two where the buffer's end cuts them;
  // false, storing nothing, when they or their slots do not fit (writer side).
  bool write(const float* samples, std::size_t n, std::uint64_t first_frame, std::uint16_t channels,
             Instant at) noexcept {
    const std::uint64_t ws = write_samples_.load(std::memory_order_relaxed);
    const std::uint64_t wr = write_slots_.load(std::memory_order_relaxed);
    // With room for 1,000 samples and 2,900 written so far, 200 new samples start at 900: 100 go
    // to the end of the buffer and 100 to its beginning, as two slots.
    const std::size_t start = ws % sample_capacity_;
    const std::size_t first = std::min(n, sample_capacity_ - start);
    const std::size_t pieces = first == n ? 1 : 2;
    // The acquire pairs with the release store in release(), so the reader has finished with the
    // old samples before they are overwritten. The positions only grow, so their difference is the
    // amount in use.
    if (sample_capacity_ - (ws - read_samples_.load(std::memory_order_acquire)) < n) return false;
    if (slot_capacity_ - (wr - read_slots_.load(std::memory_order_acquire)) < pieces) return false;
    std::copy_n(samples, first, samples_.get() + start);
    slots_[wr % slot_capacity_] = CaptureSlot{samples_.get() + start, static_cast<std::uint32_t>(first),
                                              first_frame, at};
    if (pieces == 2) {
      std::copy_n(samples + first, n - first, samples_.get());
      slots_[(wr + 1) % slot_capacity_] =
          CaptureSlot{samples_.get(), static_cast<std::uint32_t>(n - first), first_frame + first / channels, at};
    }
    // Only the writer reads this position, so relaxed order is enough. The release store of the
    // slot position below is what publishes both the samples and the slots, so it must come last.
    write_samples_.store(ws + n, std::memory_order_relaxed);
    write_slots_.store(wr + pieces, std::memory_order_release);
    return true;
  }

  // Null when the ring is empty. The slot and its samples stay in place until release().
  const CaptureSlot* read_slot() const noexcept {
    const std::uint64_t r = read_slots_.load(std::memory_order_relaxed);
    if (r == write_slots_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[r % slot_capacity_];
  }
  // Call only after read_slot() gave a slot, since emptiness is not checked here. The length is
  // read before the positions move, because the writer may then reuse the slot.
  void release() noexcept {
    const std::uint64_t r = read_slots_.load(std::memory_order_relaxed);
    const std::uint32_t len = slots_[r % slot_capacity_].len;
    read_samples_.store(read_samples_.load(std::memory_order_relaxed) + len, std::memory_order_release);
    read_slots_.store(r + 1, std::memory_order_release);
  }

  std::size_t capacity_samples() const noexcept { return sample_capacity_; }
  std::size_t capacity_slots() const noexcept { return slot_capacity_; }

 private:
  const std::size_t sample_capacity_;
  const std::size_t slot_capacity_;
  const std::unique_ptr<float[]> samples_;
  const std::unique_ptr<CaptureSlot[]> slots_;
  // The writer's and the reader's positions sit on separate cache lines, so stores by one thread
  // do not keep taking the line from the other.
  alignas(64) std::atomic<std::uint64_t> write_samples_{0};
  std::atomic<std::uint64_t> write_slots_{0};
  alignas(64) std::atomic<std::uint64_t> read_samples_{0};
  std::atomic<std::uint64_t> read_slots_{0};
};

}  // namespace detail

// Without a `now` function the steady clock is used. `channels` must not be zero, because push()
// divides by it; create_capture_ring() checks that.
CaptureWriter::CaptureWriter(std::shared_ptr<detail::CaptureRing> ring, LiveFlag live,
                             std::shared_ptr<CaptureStats> stats, std::uint16_t channels,
                             CaptureNow now)
    : ring_(std::move(ring)),
      live_(std::move(live)),
      stats_(std::move(stats)),
      channels_(channels),
      chunk_(capture_chunk_samples(channels)),
      now_(now ? now : &steady_now) {}
CaptureWriter::CaptureWriter(CaptureWriter&&) noexcept = default;
CaptureWriter& CaptureWriter::operator=(CaptureWriter&&) noexcept = default;
CaptureWriter::~CaptureWriter() = default;

// Returns the frames stored, which may be fewer than given when the ring is full. It never waits:
// chunks that do not fit are dropped and counted.
std::size_t CaptureWriter::push(const float* samples, std::size_t count) noexcept {
  if (!live_->load()) return 0;
  // Samples that do not form whole frames are refused altogether: 481 samples of stereo count as
  // 240 dropped frames.
  if (count % channels_ != 0) {
    const std::size_t frames = count / channels_;
    stats_->dropped_frames.fetch_add(frames);
    next_frame_ += frames;
    return 0;
  }
  // One time serves the whole call, so all its chunks carry the same capture time.
  const Instant at = now_();
  std::size_t stored = 0;
  std::uint64_t dropped = 0;
  for (std::size_t offset = 0; offset < count; offset += chunk_) {
    const std::size_t n = std::min(chunk_, count - offset);
    const std::size_t frames = n / channels_;
    if (ring_->write(samples + offset, n, next_frame_, channels_, at)) {
      stored += frames;
    } else {
      dropped += frames;
    }
    // Moves on for dropped chunks too. If frames 480 to 959 are lost, the next slot starts at 960
    // where the block builder expects 480, and it sees the gap.
    next_frame_ += frames;
  }
  if (dropped != 0) stats_->dropped_frames.fetch_add(dropped);
  stats_->accepted_frames.fetch_add(stored);
  return stored;
}

CaptureReader::CaptureReader(std::shared_ptr<detail::CaptureRing> ring, std::uint16_t channels)
    : ring_(std::move(ring)), channels_(channels) {}
CaptureReader::CaptureReader(CaptureReader&&) noexcept = default;
CaptureReader& CaptureReader::operator=(CaptureReader&&) noexcept = default;
CaptureReader::~CaptureReader() = default;

// The pointer is good until pop(), which must only follow a front() that was not null.
const CaptureSlot* CaptureReader::front() const noexcept { return ring_->read_slot(); }
void CaptureReader::pop() noexcept { ring_->release(); }
std::size_t CaptureReader::capacity_frames() const noexcept {
  return ring_->capacity_samples() / channels_;
}
std::size_t CaptureReader::capacity_slots() const noexcept { return ring_->capacity_slots(); }

std::expected<CaptureRingEnds, std::string> create_capture_ring(std::uint16_t channels,
                                                                std::uint32_t rate,
                                                                std::size_t capacity_frames,
                                                                CaptureNow now) {
  if (channels == 0 || channels > kMaxCaptureChannels || rate == 0 || capacity_frames == 0) {
    return std::unexpected(std::string("invalid capture format or capacity"));
  }
  // The capacity is a multiple of the channel count, so the cut at the buffer's end always falls
  // between two frames.
  auto ring = std::make_shared<detail::CaptureRing>(capacity_frames * channels,
                                                    capture_ring_slots(channels, rate, capacity_frames));
  auto live = std::make_shared<std::atomic<bool>>(true);
  auto stats = std::make_shared<CaptureStats>();
  return CaptureRingEnds{CaptureWriter(ring, std::move(live), std::move(stats), channels, now),
                         CaptureReader(ring, channels)};
}

namespace {

// The held slots' room: what a stream delivers over the settle time after a catch-up that a busy
// server hands over slowly (1.3 s within 0.7 s on two busy cores); a stream that fills it goes on
// from there, so what goes on at once after a stop stays short of that too. Streams of very many
// channels get less, as their rings do.
constexpr std::chrono::milliseconds kHeldAudio{1200};
constexpr std::size_t kMostHeldSlots = 8192;

}  // namespace

// Removes the old audio that a stream delivers in a rush after the sound server stood still. It
// holds late slots until the stream keeps a steady pace, drops the part that was catching up and
// passes on the rest. Without a stop counter the count stays 0 and nothing is ever held.
LateCaptureGate::LateCaptureGate(std::uint32_t rate, std::uint16_t channels,
                                 const std::atomic<std::uint64_t>* server_stops)
    : rate_(rate == 0 ? 1 : rate),
      channels_(channels == 0 ? 1 : channels),
      server_stops_(server_stops),
      stops_seen_(stops_now()) {
  const auto frames = static_cast<std::size_t>(rate_) * static_cast<std::size_t>(kHeldAudio.count()) / 1000;
  // At 48,000 Hz in stereo, 1,200 ms are 57,600 frames or 115,200 samples, unless the cap is
  // lower. The buffer is never resized later, so slots that point into it stay valid.
  held_samples_.resize(std::min(frames * channels_, kMaxCaptureRingSamples) + 2 * kCaptureSlotSamples);
  held_.reserve(kMostHeldSlots);
  // The extra place is for a slot that found no room among the held ones.
  out_.reserve(kMostHeldSlots + 1);
}

std::chrono::nanoseconds LateCaptureGate::audio_time(std::uint64_t frames) const noexcept {
  // Whole seconds are split off to avoid overflow: frames × 1,000,000,000 would pass 64 bits after
  // about 4.4 days at 48,000 Hz.
  return std::chrono::seconds(frames / rate_) + std::chrono::nanoseconds((frames % rate_) * 1'000'000'000 / rate_);
}

// The inverse of audio_time(), rounded down: 250 ms at 48,000 Hz are 12,000 frames. Zero or
// negative time gives 0.
std::uint64_t LateCaptureGate::frames_in(std::chrono::nanoseconds time) const noexcept {
  if (time <= std::chrono::nanoseconds::zero()) return 0;
  const auto ns = static_cast<std::uint64_t>(time.count());
  return ns / 1'000'000'000 * rate_ + ns % 1'000'000'000 * rate_ / 1'000'000'000;
}

std::uint64_t LateCaptureGate::stops_now() const noexcept {
  return server_stops_ != nullptr ? server_stops_->load(std::memory_order_relaxed) : 0;
}

// Begins a wait at this slot. The three lateness values start equal, so nothing counts as caught
// up yet.
void LateCaptureGate::start_late(const CaptureSlot& slot, std::chrono::nanoseconds lateness, std::uint64_t stops) {
  late_ = true;
  stops_seen_ = stops;
  first_frame_ = slot.first_frame;
  first_lateness_ = pace_ = mark_ = lateness;
  mark_at_ = slot.captured_at;
}

bool LateCaptureGate::hold(const CaptureSlot& slot) {
  // The size is checked against the reserved capacity so that the list never grows while audio is
  // running.
  if (held_.size() == held_.capacity() || held_samples_.size() - held_len_ < slot.len) return false;
  std::copy_n(slot.samples, slot.len, held_samples_.data() + held_len_);
  held_.push_back(Held{held_len_, slot.len, slot.first_frame, slot.captured_at});
  held_len_ += slot.len;
  return true;
}

// The fall in lateness since the wait began is the length of old audio delivered in a rush. From
// 500 ms down to 100 ms at 48,000 Hz, that is 19,200 frames from `first_frame_` on. Only slots
// that end within that range go; one that reaches past it is kept whole.
void LateCaptureGate::drop_catch_up() {
  const std::uint64_t catch_up_end = first_frame_ + frames_in(first_lateness_ - pace_);
  std::size_t end = released_;
  while (end < held_.size() && held_[end].first_frame + held_[end].len / channels_ <= catch_up_end) ++end;
  if (end == released_) return;
  const std::size_t to = held_[released_].offset;
  const std::size_t from = end < held_.size() ? held_[end].offset : held_len_;
  // Closes the hole by moving the later samples forward, and the offsets below follow by the same
  // distance. Released slots lie before the hole and do not move.
  std::copy(held_samples_.begin() + static_cast<std::ptrdiff_t>(from),
            held_samples_.begin() + static_cast<std::ptrdiff_t>(held_len_),
            held_samples_.begin() + static_cast<std::ptrdiff_t>(to));
  held_len_ -= from - to;
  held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(released_), held_.begin() + static_cast<std::ptrdiff_t>(end));
  for (std::size_t i = released_; i < held_.size(); ++i) held_[i].offset -= from - to;
}

// Only lists the held slots for output. Their samples must stay where they are until the caller
// has used them, so erase_released() removes them at the next admit().
void LateCaptureGate::release_held() {
  for (std::size_t i = released_; i < held_.size(); ++i) {
    const Held& h = held_[i];
    out_.push_back(CaptureSlot{held_samples_.data() + h.offset, h.len, h.first_frame, h.captured_at});
  }
  released_ = held_.size();
}

void LateCaptureGate::erase_released() {
  if (released_ == 0) return;
  const std::size_t from = released_ < held_.size() ? held_[released_].offset : held_len_;
  std::copy(held_samples_.begin() + static_cast<std::ptrdiff_t>(from),
            held_samples_.begin() + static_cast<std::ptrdiff_t>(held_len_), held_samples_.begin());
  held_len_ -= from;
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(released_));
  for (Held& h : held_) h.offset -= from;
  released_ = 0;
}

// Returns the slots to pass on now, possibly none or many. They point into the held samples or are
// the given slot itself, so use them before the next admit() and before the given slot leaves the
// ring.
std::span<const CaptureSlot> LateCaptureGate::admit(const CaptureSlot& slot) {
  using std::chrono::nanoseconds;
  out_.clear();
  erase_released();
  const std::uint64_t end = slot.first_frame + slot.len / channels_;
  // The capture time minus the audio position of the slot's end stays constant in a steady stream
  // and grows when audio arrives late.
  const nanoseconds offset =
      std::chrono::duration_cast<nanoseconds>(slot.captured_at.time_since_epoch()) - audio_time(end);
  const std::uint64_t stops = stops_now();
  if (!started_) {
    started_ = true;
    last_at_ = slot.captured_at;
    least_ = offset;
    stops_seen_ = stops;
    out_.push_back(slot);
    return out_;
  }
  // A capture time earlier than the last counts as no time passed, and the latest time is kept.
  const nanoseconds passed = std::max<nanoseconds>(slot.captured_at - last_at_, nanoseconds::zero());
  last_at_ = std::max(last_at_, slot.captured_at);
  // The baseline follows the earliest arrival but may rise by a thousandth of the time passed, 10
  // ms in 10 s, so a slow drift between the audio clock and the system clock does not build up as
  // lateness.
  least_ = std::min(offset, least_ + passed / 1000);
  const nanoseconds lateness = offset - least_;
  if (!late_) {
    // On time, or late with no stop told since the stream was last on time: the program took the
    // slot late, not the server.
    if (lateness <= kLateCaptureLimit || stops == stops_seen_) {
      // Stops counted up to here are settled, so they cannot explain lateness that comes later.
      stops_seen_ = stops;
      out_.push_back(slot);
      return out_;
    }
    start_late(slot, lateness, stops);
  } else if (lateness > pace_ + kLateCaptureLimit && stops != stops_seen_) {
    // The server stood still again: what the stream delivered since the last stop kept its pace.
    release_held();
    start_late(slot, lateness, stops);
  }
  // The stream is still catching up. Only a fall of more than the margin below the last mark
  // restarts the settle time, so small jitter does not prolong the wait.
  if (lateness < pace_) {
    pace_ = lateness;
    if (pace_ < mark_ - kCaptureCatchUpMargin) {
      mark_ = pace_;
      mark_at_ = slot.captured_at;
    }
    drop_catch_up();
  }
  // Measured between capture times, so a worker that runs late does not shorten or lengthen the
  // wait.
  bool settled = slot.captured_at - mark_at_ >= kCaptureSettleTime;
  // A slot that finds no room ends the wait.
  const bool held = hold(slot);
  if (!held) settled = true;
  if (settled) {
    release_held();
    if (!held) out_.push_back(slot);
    // If 100 ms of lateness remain, the baseline rises by 100 ms, and the next slot at the same
    // pace counts as on time.
    least_ += pace_;  // the lateness left is the server's own loss
    late_ = false;
    stops_seen_ = stops;
  }
  return out_;
}

// Fewer samples than one block remain between slots, so a block plus one slot of at most
// kCaptureSlotSamples is enough room.
CaptureBlockBuilder::CaptureBlockBuilder(std::uint32_t rate, std::uint16_t channels,
                                         LiveFlag live, std::shared_ptr<CaptureStats> stats,
                                         const std::atomic<std::uint64_t>* server_stops)
    : rate_(rate),
      channels_(channels),
      block_samples_(static_cast<std::size_t>(frames_per_block(rate)) * channels),
      live_(std::move(live)),
      stats_(std::move(stats)),
      pending_(block_samples_ + kCaptureSlotSamples),
      late_gate_(rate, channels, server_stops) {}

void CaptureBlockBuilder::push_slot(const CaptureSlot& slot, BlockSink& sink) {
  // A dropped slot leaves a gap that the next slot kept meets below.
  for (const CaptureSlot& kept : late_gate_.admit(slot)) take(kept, sink);
}

void CaptureBlockBuilder::take(const CaptureSlot& slot, BlockSink& sink) {
  // The partial block is thrown away, so a block never joins samples from both sides of a gap. The
  // first slot has nothing to compare with and may start at any frame.
  if (expected_next_frame_ && *expected_next_frame_ != slot.first_frame) {
    stats_->discontinuities.fetch_add(1);
    pending_len_ = 0;
    pending_at_.reset();
  }
  expected_next_frame_ = slot.first_frame + slot.len / channels_;
  // A block carries the capture time of the slot that brought its first sample.
  if (!pending_at_) pending_at_ = slot.captured_at;
  if (pending_len_ == 0) pending_first_frame_ = slot.first_frame;

  std::copy_n(slot.samples, slot.len, pending_.data() + pending_len_);
  pending_len_ += slot.len;

  while (pending_len_ >= block_samples_) {
    // Checked before each block, so a stop takes effect even when one slot completes several.
    if (!live_->load()) {
      pending_len_ = 0;
      pending_at_.reset();
      return;
    }
    CaptureBlock block;
    block.samples.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(block_samples_));
    block.captured_at = *pending_at_;
    block.live = live_;
    block.rate = rate_;
    block.channels = channels_;
    block.first_frame = pending_first_frame_;
    // The rest moves to the front. With stereo blocks of 960 samples and 1,200 pending, 240 remain
    // and the first frame rises by 480.
    std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(block_samples_),
              pending_.begin() + static_cast<std::ptrdiff_t>(pending_len_), pending_.begin());
    pending_len_ -= block_samples_;
    pending_first_frame_ += block_samples_ / channels_;
    // Whatever is left over came from this slot.
    pending_at_ = slot.captured_at;
    sink(std::move(block));
  }
  if (pending_len_ == 0) pending_at_.reset();
}

CaptureWorkerHandle::CaptureWorkerHandle(LiveFlag live, std::shared_ptr<CaptureStats> stats,
                                         std::thread thread)
    : live_(std::move(live)), stats_(std::move(stats)), thread_(std::move(thread)) {}

// Stops and joins the current thread first, because assigning over a joinable thread object would
// end the program.
CaptureWorkerHandle& CaptureWorkerHandle::operator=(CaptureWorkerHandle&& other) noexcept {
  if (this != &other) {
    stop();
    live_ = std::move(other.live_);
    stats_ = std::move(other.stats_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

CaptureWorkerHandle::~CaptureWorkerHandle() { stop(); }

// Can be called again: a joined thread is no longer joinable, and a moved-from handle has no flag.
void CaptureWorkerHandle::stop() noexcept {
  if (live_) live_->store(false);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    try {
      thread_.join();
    } catch (...) {
    }
  }
}

namespace {

void capture_worker_loop(CaptureReader reader, BlockSink sink, LiveFlag live,
                         std::shared_ptr<CaptureStats> stats, std::uint32_t rate,
                         std::uint16_t channels, bool diagnostics, const base::Clock& clock,
                         const std::atomic<std::uint64_t>* server_stops) {
  CaptureBlockBuilder builder(rate, channels, live, stats, server_stops);
  auto last_report = clock.now();
  std::uint64_t last_reported_dropped = 0;
  while (live->load()) {
    if (const CaptureSlot* slot = reader.front()) {
      // The slot must stay in the ring until the builder is done, since the samples are read in
      // place; only then may pop() give the room back to the writer.
      builder.push_slot(*slot, sink);
      reader.pop();
    } else {
      base::sleep_for_blocking(clock, std::chrono::milliseconds(2));
    }
    const std::uint64_t dropped = stats->dropped_frames.load();
    // Without diagnostics a report is due only when more frames were dropped since the last one;
    // with them it comes regularly. Either way at least one second lies between reports.
    if (!diagnostics && dropped == last_reported_dropped) continue;
    const auto now = clock.now();
    if (now - last_report < std::chrono::seconds(1)) continue;
    base::diag_err("ZORVEL_CAPTURE rate={} channels={} accepted_frames={} dropped_frames={} discontinuities={}",
                   rate, channels, stats->accepted_frames.load(), dropped,
                   stats->discontinuities.load());
    last_report = now;
    last_reported_dropped = dropped;
  }
  // Slots still in the ring and a partial block are discarded; the sink is released here, on
  // the worker thread.
}

}  // namespace

// The caller keeps the writer and a handle that stops the thread when destroyed. The clock and the
// stop counter are passed as plain pointers, so both must outlive the thread.
std::expected<CaptureWorker, std::string> spawn_capture_worker(std::uint16_t channels,
                                                               std::uint32_t rate, BlockSink sink,
                                                               const CaptureWorkerOptions& options) {
  auto ends = create_capture_ring(channels, rate,
                                  capture_ring_frames(channels, rate, options.largest_callback_frames),
                                  options.now);
  if (!ends) return std::unexpected(std::move(ends.error()));
  LiveFlag live = ends->writer.live();
  std::shared_ptr<CaptureStats> stats = ends->writer.stats();
  // The thread body must be copyable; the move-only reader and sink travel in a shared box.
  struct Box {
    CaptureReader reader;
    BlockSink sink;
  };
  auto box = std::make_shared<Box>(Box{std::move(ends->reader), std::move(sink)});
  const base::Clock* clock = options.clock ? options.clock : &base::real_clock();
  auto thread = base::start_named_thread(
      "capture", [box, live, stats, rate, channels, diagnostics = options.diagnostics, clock,
                  server_stops = options.server_stops] {
        // Takes the reader and the sink out of the box, so they end with this run of the thread
        // and not with the last copy of its body.
        auto taken = std::move(*box);
        capture_worker_loop(std::move(taken.reader), std::move(taken.sink), live, stats, rate,
                            channels, diagnostics, *clock, server_stops);
      });
  if (!thread) {
    // The thread never ran: the ring, the sink and the counters go with the box.
    return std::unexpected("capture worker: " + thread.error());
  }
  return CaptureWorker{std::move(ends->writer),
                       CaptureWorkerHandle(std::move(live), std::move(stats), std::move(*thread))};
}

}  // namespace zorvel::audio
