#pragma once
// Capture ring and capture blocks.
//
// The data callback of an input stream runs on the audio backend's real-time thread and gets
// interleaved f32 samples in pieces whose size the backend chooses. It copies them into a
// lock-free single-producer single-consumer ring (`CaptureWriter::push`: no lock, no allocation,
// one clock read): the samples go one after another into a sample buffer, and each piece of at
// most 1024 samples gets a slot that says where its samples lie, its first frame's index and
// the instant of its callback. One `zorvel-capture` worker per input stream drains the ring,
// cuts blocks of exactly rate / 50 frames (20 ms; at least one frame), stamps each with the
// instant of the callback that delivered its first samples and its first frame's index in the
// stream, and hands it to the stream's `BlockSink`.
//
// Losses never reach the sink: a full ring or a callback that is not a whole number of frames
// is counted in `dropped_frames`; a gap in the frame index (also the one a dropped catch-up of
// the sound server leaves, `LateCaptureGate`) is counted in `discontinuities` and the partial
// block before it is discarded, so no block ever joins audio across a gap.
//
// The ring is sized in time, not in callbacks: it holds `kCaptureRingDepth` of audio at the
// stream's rate while the worker is held up, whether the backend delivers capture in pieces
// of 2.5 ms or of 30 ms, and at least four of the largest callbacks the stream was opened for
// (`capture_ring_frames`). There are enough slots for that depth in callbacks as short as
// `kShortestCaptureCallback`. Only streams of very many channels get less depth: the sample
// buffer holds at most `kMaxCaptureRingSamples`, or four of the largest callbacks if more.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::base {
class Clock;
}

namespace zorvel::audio {

using Instant = std::chrono::steady_clock::time_point;

// The live flag of one input stream: true from creation until the stream ends or is closed,
// never set again. Every block of the stream carries it.
using LiveFlag = std::shared_ptr<std::atomic<bool>>;

// One 20 ms block of captured audio; the sink owns it.
struct CaptureBlock {
  std::vector<float> samples;  // interleaved; always channels × frames_per_block(rate)
  Instant captured_at{};       // the callback that delivered the block's first samples
  LiveFlag live;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t first_frame = 0;  // index of the block's first frame in the stream

  // False once the stream that produced the block has ended: sinks drop such blocks.
  bool is_live() const noexcept { return live && live->load(); }
};

// Takes each block on the stream's capture worker thread, in capture order.
using BlockSink = std::move_only_function<void(CaptureBlock)>;

inline constexpr std::size_t kCaptureSlotSamples = 1024;
inline constexpr std::uint16_t kMaxCaptureChannels = 1024;
// How long the worker may be held up before the ring drops frames.
inline constexpr std::chrono::milliseconds kCaptureRingDepth{2000};
// The shortest callback for which the ring still has slots for its whole depth.
inline constexpr std::chrono::microseconds kShortestCaptureCallback{250};
// The most samples one ring's buffer holds for its depth (32 MiB of f32).
inline constexpr std::size_t kMaxCaptureRingSamples = std::size_t{1} << 23;

// rate / 50, at least 1: 960 at 48,000 Hz, 882 at 44,100 Hz, 320 at 16,000 Hz.
constexpr std::uint32_t frames_per_block(std::uint32_t rate) noexcept {
  return rate / 50 == 0 ? 1 : rate / 50;
}

// The largest whole number of frames that fits a slot, in samples (1020 for 6 channels).
constexpr std::size_t capture_chunk_samples(std::uint16_t channels) noexcept {
  return channels == 0 ? kCaptureSlotSamples : kCaptureSlotSamples - kCaptureSlotSamples % channels;
}

// The ring's capacity in frames for a stream of `channels` at `rate` whose callbacks bring at
// most `largest_callback_frames`: `kCaptureRingDepth` at the rate (less only when that would
// pass `kMaxCaptureRingSamples`), and at least 4 × the largest callback.
std::size_t capture_ring_frames(std::uint16_t channels, std::uint32_t rate,
                                std::uint32_t largest_callback_frames) noexcept;

// The slots of a ring of `capacity_frames`: one per callback of `kShortestCaptureCallback` at
// `rate` filling it, plus one per piece the chunking into 1024 samples and the buffer's end cut.
std::size_t capture_ring_slots(std::uint16_t channels, std::uint32_t rate,
                               std::size_t capacity_frames) noexcept;

struct CaptureStats {
  std::atomic<std::uint64_t> accepted_frames{0};
  std::atomic<std::uint64_t> dropped_frames{0};
  std::atomic<std::uint64_t> discontinuities{0};
};

// One piece of a callback in the ring: `len` samples (whole frames, at most 1024) at `samples`,
// valid until the slot is popped.
struct CaptureSlot {
  const float* samples = nullptr;
  std::uint32_t len = 0;
  std::uint64_t first_frame = 0;
  Instant captured_at{};
};

// The instant source of the writer (the real-time path reads it once per callback).
using CaptureNow = Instant (*)() noexcept;
Instant steady_now() noexcept;

namespace detail {
class CaptureRing;
}

// The ring's writing end, owned by the stream's data callback.
class CaptureWriter {
 public:
  CaptureWriter(CaptureWriter&&) noexcept;
  CaptureWriter& operator=(CaptureWriter&&) noexcept;
  ~CaptureWriter();

  // `capture_writer_push`: stores `count` interleaved samples as whole-frame slots; answers the
  // frames stored. Real-time safe.
  std::size_t push(const float* samples, std::size_t count) noexcept;

  std::uint16_t channels() const noexcept { return channels_; }
  std::uint64_t next_frame() const noexcept { return next_frame_; }
  const LiveFlag& live() const noexcept { return live_; }
  const std::shared_ptr<CaptureStats>& stats() const noexcept { return stats_; }

 private:
  friend struct CaptureRingEnds;
  friend std::expected<struct CaptureRingEnds, std::string> create_capture_ring(
      std::uint16_t, std::uint32_t, std::size_t, CaptureNow);
  CaptureWriter(std::shared_ptr<detail::CaptureRing> ring, LiveFlag live,
                std::shared_ptr<CaptureStats> stats, std::uint16_t channels, CaptureNow now);

  std::shared_ptr<detail::CaptureRing> ring_;
  LiveFlag live_;
  std::shared_ptr<CaptureStats> stats_;
  std::uint16_t channels_ = 1;
  std::size_t chunk_ = kCaptureSlotSamples;
  std::uint64_t next_frame_ = 0;
  CaptureNow now_ = &steady_now;
};

inline std::size_t capture_writer_push(CaptureWriter& writer, const float* samples,
                                       std::size_t count) noexcept {
  return writer.push(samples, count);
}

// The ring's reading end, owned by the capture worker.
class CaptureReader {
 public:
  CaptureReader(CaptureReader&&) noexcept;
  CaptureReader& operator=(CaptureReader&&) noexcept;
  ~CaptureReader();

  // The oldest stored slot, or nullptr when the ring is empty; `pop` releases it and its
  // samples.
  const CaptureSlot* front() const noexcept;
  void pop() noexcept;
  // The ring's room in frames and in slots.
  std::size_t capacity_frames() const noexcept;
  std::size_t capacity_slots() const noexcept;

 private:
  friend std::expected<struct CaptureRingEnds, std::string> create_capture_ring(
      std::uint16_t, std::uint32_t, std::size_t, CaptureNow);
  CaptureReader(std::shared_ptr<detail::CaptureRing> ring, std::uint16_t channels);
  std::shared_ptr<detail::CaptureRing> ring_;
  std::uint16_t channels_ = 1;
};

struct CaptureRingEnds {
  CaptureWriter writer;
  CaptureReader reader;
};

// A ring of `capacity_frames` frames and `capture_ring_slots` slots. "invalid capture format or
// capacity" when channels is 0 or above 1024, rate 0 or capacity 0.
std::expected<CaptureRingEnds, std::string> create_capture_ring(std::uint16_t channels,
                                                                std::uint32_t rate,
                                                                std::size_t capacity_frames,
                                                                CaptureNow now = &steady_now);

// How late a slot's audio may come before the stream is taken to have stood still; how far the
// least lateness after a stop may still fall without starting the settle time again; and how long
// the stream must keep its pace before what it delivered since the stop goes on.
inline constexpr std::chrono::milliseconds kLateCaptureLimit{2000};
inline constexpr std::chrono::milliseconds kCaptureCatchUpMargin{100};
inline constexpr std::chrono::milliseconds kCaptureSettleTime{500};

// Drops a sound server's catch-up. A server that stood still (stopped, or not scheduled) renders
// the time it missed when it runs again, faster than real time: audio of a moment long past
// (PulseAudio hands a recording all of a 10 s stop within a tenth of a second and 22 s of a 30 s
// stop within 0.2 s; PipeWire 1.15 s of a 30 s stop within 0.14 s, and on two busy cores 1.3 s
// within 0.7 s with what was said meanwhile among it), and then goes on at the stream's pace. A
// live listener has no use for the catch-up, and the translation services' queues behind the
// capture are not made for it; the live audio after it holds the user's first words.
//
// A catch-up comes only after the server was seen to stop: `server_stops` moved (it stopped
// answering, or the audio control thread judged it stopped; `SoundServerCell::stops`). A slot's
// lateness is how long after its audio's end its callback came, over the least the stream has
// shown (the least may creep up by a thousandth of the time passing, as a server's clock can run
// slower than the system's). A slot more than `kLateCaptureLimit` late with no stop seen since the
// stream was last on time is the program's own lateness (a starved callback thread takes late,
// and in bunches, what the server handed over on time): it goes on, as everything does where no
// stops are told (`server_stops` null).
//
// The first slot more than the limit late after a stop begins the catch-up, and the gate holds the
// slots from there on. The least lateness among them is the pace the stream keeps now, and what
// the stream delivered since that first slot beyond the time that passed since it came (the first
// slot's lateness less that pace) is what the server handed over for the time it stood still: that
// much of the oldest audio since the stop is dropped, by the stream's own frames, and the rest goes
// on once the pace has held for `kCaptureSettleTime` (the least lateness no longer falling by more
// than the margin) or the held audio fills its room. No slot is judged by when its own callback
// came: a callback held up, or slots that come in bunches, lose nothing. So of a catch-up only as
// much goes on as the time that passed while it came (a tenth or two of a second; more when a busy
// server hands it over slowly, with the live audio of that time among it), the live audio after it
// is kept whole (half a second late), and a stream that resumes at its own pace after a hole loses
// nothing. The one callback whose lateness counts is the first after the stop: the time the program
// took to take it after the server ran again is taken for catch-up too. Audio that comes faster than
// real time from its start (a test's feed) is never late. Times are the callbacks' instants;
// nothing reads a clock, and nothing is allocated after construction.
class LateCaptureGate {
 public:
  // `server_stops`: the sound server's stops; null: none is told, and nothing is dropped. It
  // must outlive the gate.
  LateCaptureGate(std::uint32_t rate, std::uint16_t channels,
                  const std::atomic<std::uint64_t>* server_stops = nullptr);

  // The slots to go on now, in order: `slot` itself, none (dropped or held), or the slots held
  // since a stop (with `slot` last when it is kept too). Valid until the next call.
  std::span<const CaptureSlot> admit(const CaptureSlot& slot);

 private:
  struct Held {
    std::size_t offset = 0;  // in held_samples_
    std::uint32_t len = 0;
    std::uint64_t first_frame = 0;
    Instant captured_at{};
  };

  std::chrono::nanoseconds audio_time(std::uint64_t frames) const noexcept;
  std::uint64_t frames_in(std::chrono::nanoseconds time) const noexcept;
  std::uint64_t stops_now() const noexcept;
  void start_late(const CaptureSlot& slot, std::chrono::nanoseconds lateness, std::uint64_t stops);
  // Keeps a copy of `slot`; false when there is no room.
  bool hold(const CaptureSlot& slot);
  // Drops the held slots (past the released ones) that end within the catch-up as the pace now
  // measures it.
  void drop_catch_up();
  // Hands every held slot on (they stay in place until the next call).
  void release_held();
  void erase_released();

  std::uint32_t rate_;
  std::uint16_t channels_;
  const std::atomic<std::uint64_t>* server_stops_;
  std::uint64_t stops_seen_ = 0;       // the stops told when the stream was last on time
  bool started_ = false;
  Instant last_at_{};
  std::chrono::nanoseconds least_{};   // the least (instant - audio end) so far
  bool late_ = false;
  // While late: the first slot after the stop (its first frame and its lateness), the least
  // lateness seen since, and the pace when it last fell by the margin with that slot's instant.
  std::uint64_t first_frame_ = 0;
  std::chrono::nanoseconds first_lateness_{};
  std::chrono::nanoseconds pace_{};
  std::chrono::nanoseconds mark_{};
  Instant mark_at_{};
  std::vector<float> held_samples_;    // reserved at construction; never grows
  std::size_t held_len_ = 0;
  std::vector<Held> held_;             // reserved at construction; never grows
  std::size_t released_ = 0;           // the first held slots, handed on at the last call
  std::vector<CaptureSlot> out_;       // reserved at construction; never grows
};

// Reassembles slots into blocks (owned by the worker); the late catch-up of a sound server is
// dropped on the way (`LateCaptureGate`).
class CaptureBlockBuilder {
 public:
  CaptureBlockBuilder(std::uint32_t rate, std::uint16_t channels, LiveFlag live,
                      std::shared_ptr<CaptureStats> stats,
                      const std::atomic<std::uint64_t>* server_stops = nullptr);

  void push_slot(const CaptureSlot& slot, BlockSink& sink);

  std::size_t pending_samples() const noexcept { return pending_len_; }

 private:
  // A slot the late gate let through, into the block being built.
  void take(const CaptureSlot& slot, BlockSink& sink);

  std::uint32_t rate_;
  std::uint16_t channels_;
  std::size_t block_samples_;
  LiveFlag live_;
  std::shared_ptr<CaptureStats> stats_;
  std::optional<std::uint64_t> expected_next_frame_;
  std::vector<float> pending_;  // room for one block plus one slot; never grows
  std::size_t pending_len_ = 0;
  std::uint64_t pending_first_frame_ = 0;
  std::optional<Instant> pending_at_;
  LateCaptureGate late_gate_;
};

// The stream's hold on its capture worker.
class CaptureWorkerHandle {
 public:
  CaptureWorkerHandle() = default;
  CaptureWorkerHandle(LiveFlag live, std::shared_ptr<CaptureStats> stats, std::thread thread);
  CaptureWorkerHandle(CaptureWorkerHandle&&) noexcept = default;
  CaptureWorkerHandle& operator=(CaptureWorkerHandle&& other) noexcept;
  ~CaptureWorkerHandle();

  // Clears the live flag and waits for the worker to end (at most one slot or one 2 ms poll
  // plus the sink call in progress). Idempotent.
  void stop() noexcept;

  const LiveFlag& live() const noexcept { return live_; }
  const std::shared_ptr<CaptureStats>& stats() const noexcept { return stats_; }
  explicit operator bool() const noexcept { return live_ != nullptr; }

 private:
  LiveFlag live_;
  std::shared_ptr<CaptureStats> stats_;
  std::thread thread_;
};

struct CaptureWorker {
  CaptureWriter writer;
  CaptureWorkerHandle handle;
};

struct CaptureWorkerOptions {
  // The largest callback the stream expects, in frames; sizes the ring.
  std::uint32_t largest_callback_frames = 0;
  // Write the "ZORVEL_CAPTURE" statistics line every second, not only while frames are lost.
  bool diagnostics = false;
  // The clock of the 2 ms poll of an empty ring and of the once-a-second statistics line;
  // null: the real clock. It must outlive the worker.
  const base::Clock* clock = nullptr;
  CaptureNow now = &steady_now;
  // The sound server's stops (`LateCaptureGate`); null: no catch-up is dropped. It must outlive
  // the worker.
  const std::atomic<std::uint64_t>* server_stops = nullptr;
};

// Creates the ring and starts the `zorvel-capture` worker. Errors: the ring's text, or
// "capture worker: {}" when the thread cannot be created; the sink is released on failure.
std::expected<CaptureWorker, std::string> spawn_capture_worker(std::uint16_t channels,
                                                               std::uint32_t rate, BlockSink sink,
                                                               const CaptureWorkerOptions& options);

// True when ZORVEL_AUDIO_DIAGNOSTICS is set, whatever its value.
bool audio_diagnostics_enabled() noexcept;

}  // namespace zorvel::audio
