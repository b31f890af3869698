// Capture ring and capture blocks: slotting of callbacks, losses, gaps, block assembly with
// capture instants and frame indices, ring sizing, the worker end to end and under stress.

#include "zorvel/audio/capture.hpp"

#include "zorvel/base/clock.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::audio {
namespace {

// A clock for the writer that moves one millisecond per reading.
std::atomic<std::int64_t> fake_ms{0};
Instant ticking_now() noexcept {
  return Instant(std::chrono::milliseconds(fake_ms.fetch_add(1) + 1));
}
Instant at_ms(std::int64_t ms) { return Instant(std::chrono::milliseconds(ms)); }

std::vector<float> ramp(std::size_t n, float start) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
  return v;
}

struct Collected {
  std::vector<CaptureBlock> blocks;
  BlockSink sink() {
    return [this](CaptureBlock b) { blocks.push_back(std::move(b)); };
  }
};

// Drains a ring into a builder, as the worker does.
void drain(CaptureReader& reader, CaptureBlockBuilder& builder, BlockSink& sink) {
  while (const CaptureSlot* slot = reader.front()) {
    builder.push_slot(*slot, sink);
    reader.pop();
  }
}

TEST(CaptureFormat, FramesPerBlockAndRingSize) {
  EXPECT_EQ(frames_per_block(48000), 960u);
  EXPECT_EQ(frames_per_block(44100), 882u);
  EXPECT_EQ(frames_per_block(16000), 320u);
  EXPECT_EQ(frames_per_block(49), 1u);

  EXPECT_EQ(capture_chunk_samples(1), 1024u);
  EXPECT_EQ(capture_chunk_samples(3), 1023u);
  EXPECT_EQ(capture_chunk_samples(6), 1020u);
  EXPECT_EQ(capture_chunk_samples(1000), 1000u);

  // Two seconds at the rate, at least four of the largest callbacks, at most 2^23 samples
  // unless the callbacks need more.
  struct Case { std::uint16_t channels; std::uint32_t rate; std::uint32_t largest; std::size_t frames; };
  for (const Case c : {Case{1, 48000, 480, 96000}, Case{2, 16000, 0, 32000},
                       Case{2, 48000, 48000, 192000}, Case{64, 48000, 2048, 96000},
                       Case{128, 48000, 0, 65536}, Case{1024, 48000, 4096, 16384}}) {
    EXPECT_EQ(capture_ring_frames(c.channels, c.rate, c.largest), c.frames)
        << c.channels << " channels at " << c.rate << " Hz, callbacks of " << c.largest;
  }
}

TEST(CaptureFormat, RefusesInvalidFormats) {
  for (auto [channels, rate, capacity] : {std::tuple{0, 48000, 32}, std::tuple{1025, 48000, 32},
                                          std::tuple{2, 0, 32}, std::tuple{2, 48000, 0}}) {
    auto ends = create_capture_ring(static_cast<std::uint16_t>(channels),
                                    static_cast<std::uint32_t>(rate), static_cast<std::size_t>(capacity));
    ASSERT_FALSE(ends);
    EXPECT_EQ(ends.error(), "invalid capture format or capacity");
  }
  auto worker = spawn_capture_worker(0, 48000, [](CaptureBlock) {}, {});
  ASSERT_FALSE(worker);
  EXPECT_EQ(worker.error(), "invalid capture format or capacity");
}

TEST(CaptureRing, StereoBlocksFromTwoCallbacksCarryTheFirstInstant) {
  auto ends = create_capture_ring(2, 48000, 4800, &ticking_now);
  ASSERT_TRUE(ends);
  const std::int64_t start = fake_ms.load();
  CaptureBlockBuilder builder(48000, 2, ends->writer.live(), ends->writer.stats());
  Collected got;
  BlockSink sink = got.sink();

  for (int cb = 0; cb < 4; ++cb) {
    auto samples = ramp(960, static_cast<float>(cb * 960));
    EXPECT_EQ(ends->writer.push(samples.data(), samples.size()), 480u);
    ASSERT_EQ(ends->reader.front()->len, 960u);
    drain(ends->reader, builder, sink);
    EXPECT_EQ(got.blocks.size(), static_cast<std::size_t>((cb + 1) / 2));
  }
  ASSERT_EQ(got.blocks.size(), 2u);
  for (std::size_t b = 0; b < 2; ++b) {
    const CaptureBlock& block = got.blocks[b];
    EXPECT_EQ(block.samples, ramp(1920, static_cast<float>(b * 1920)));
    EXPECT_EQ(block.captured_at, at_ms(start + 1 + 2 * static_cast<std::int64_t>(b)));
    EXPECT_EQ(block.first_frame, b * 960);
    EXPECT_EQ(block.rate, 48000u);
    EXPECT_EQ(block.channels, 2u);
    EXPECT_TRUE(block.is_live());
  }
  EXPECT_EQ(ends->writer.stats()->accepted_frames.load(), 1920u);
}

TEST(CaptureRing, LeftoverSamplesTakeTheInstantOfTheirSlot) {
  // Mono 16 kHz: blocks of 320 frames from slots of 500 frames.
  auto ends = create_capture_ring(1, 16000, 4800, &ticking_now);
  const std::int64_t start = fake_ms.load();
  CaptureBlockBuilder builder(16000, 1, ends->writer.live(), ends->writer.stats());
  Collected got;
  BlockSink sink = got.sink();
  for (int cb = 0; cb < 2; ++cb) {
    auto s = ramp(500, static_cast<float>(cb * 500));
    ends->writer.push(s.data(), s.size());
  }
  drain(ends->reader, builder, sink);
  ASSERT_EQ(got.blocks.size(), 3u);
  EXPECT_EQ(got.blocks[0].captured_at, at_ms(start + 1));
  EXPECT_EQ(got.blocks[1].captured_at, at_ms(start + 1));  // frames 320..639: 320..499 from slot 1
  EXPECT_EQ(got.blocks[2].captured_at, at_ms(start + 2));
  EXPECT_EQ(got.blocks[2].first_frame, 640u);
  EXPECT_EQ(builder.pending_samples(), 40u);
}

TEST(CaptureRing, SixChannelCallbackFillsWholeFrameSlots) {
  auto ends = create_capture_ring(6, 48000, 4800);
  auto samples = ramp(6 * 1024, 0.0f);
  EXPECT_EQ(ends->writer.push(samples.data(), samples.size()), 1024u);
  EXPECT_EQ(ends->writer.stats()->accepted_frames.load(), 1024u);
  std::vector<std::uint32_t> lens;
  std::uint64_t expected_first = 0;
  while (const CaptureSlot* slot = ends->reader.front()) {
    lens.push_back(slot->len);
    EXPECT_EQ(slot->first_frame, expected_first);
    expected_first += slot->len / 6;
    ends->reader.pop();
  }
  EXPECT_EQ(lens, (std::vector<std::uint32_t>{1020, 1020, 1020, 1020, 1020, 1020, 24}));
}

TEST(CaptureRing, PieceAtTheBufferEndIsCutInTwoSlots) {
  // Stereo, a buffer of 1000 frames: the second callback's first 1024-sample piece wraps after
  // 300 frames.
  auto ends = create_capture_ring(2, 48000, 1000, &ticking_now);
  CaptureBlockBuilder builder(48000, 2, ends->writer.live(), ends->writer.stats());
  Collected got;
  BlockSink sink = got.sink();
  auto first = ramp(1400, 0.0f);
  ASSERT_EQ(ends->writer.push(first.data(), first.size()), 700u);
  drain(ends->reader, builder, sink);
  const std::int64_t second_at = fake_ms.load() + 1;
  auto second = ramp(1400, 1400.0f);
  ASSERT_EQ(ends->writer.push(second.data(), second.size()), 700u);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> pieces;
  while (const CaptureSlot* slot = ends->reader.front()) {
    pieces.emplace_back(slot->len, slot->first_frame);
    EXPECT_EQ(slot->captured_at, at_ms(second_at));
    builder.push_slot(*slot, sink);
    ends->reader.pop();
  }
  EXPECT_EQ(pieces, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{600, 700}, {424, 1000}, {376, 1212}}));
  ASSERT_EQ(got.blocks.size(), 1u);
  EXPECT_EQ(got.blocks[0].samples, ramp(1920, 0.0f));
  EXPECT_EQ(ends->writer.stats()->dropped_frames.load(), 0u);
  // 440 frames wait in the builder; the ring is empty again and takes a whole buffer.
  auto third = ramp(2000, 2800.0f);
  EXPECT_EQ(ends->writer.push(third.data(), third.size()), 1000u);
  auto more = ramp(2, 0.0f);
  EXPECT_EQ(ends->writer.push(more.data(), more.size()), 0u);
}

TEST(CaptureRing, PartialFrameCallbackIsDroppedAndOpensANewBlock) {
  auto ends = create_capture_ring(2, 48000, 4800);
  CaptureBlockBuilder builder(48000, 2, ends->writer.live(), ends->writer.stats());
  Collected got;
  BlockSink sink = got.sink();
  auto a = ramp(960, 0.0f);
  ends->writer.push(a.data(), a.size());
  auto odd = ramp(1001, 0.0f);
  EXPECT_EQ(ends->writer.push(odd.data(), odd.size()), 0u);
  EXPECT_EQ(ends->writer.stats()->dropped_frames.load(), 500u);
  EXPECT_EQ(ends->writer.next_frame(), 980u);
  EXPECT_EQ(ends->writer.stats()->accepted_frames.load(), 480u);

  for (int i = 0; i < 2; ++i) {
    auto b = ramp(960, 1000.0f);
    ends->writer.push(b.data(), b.size());
  }
  drain(ends->reader, builder, sink);
  EXPECT_EQ(ends->writer.stats()->discontinuities.load(), 1u);
  ASSERT_EQ(got.blocks.size(), 1u);  // the 480 frames before the gap never became a block
  EXPECT_EQ(got.blocks[0].first_frame, 980u);
  EXPECT_EQ(got.blocks[0].samples[0], 1000.0f);
}

TEST(CaptureRing, StalledWorkerDropsOverflowAndCountsOneGap) {
  auto ends = create_capture_ring(1, 48000, 32 * 480);
  CaptureBlockBuilder builder(48000, 1, ends->writer.live(), ends->writer.stats());
  Collected got;
  BlockSink sink = got.sink();
  for (int cb = 0; cb < 40; ++cb) {
    auto s = ramp(480, static_cast<float>(cb * 480));
    ends->writer.push(s.data(), s.size());
  }
  auto& stats = *ends->writer.stats();
  EXPECT_EQ(stats.accepted_frames.load(), 32u * 480);
  EXPECT_EQ(stats.dropped_frames.load(), 8u * 480);
  drain(ends->reader, builder, sink);
  EXPECT_EQ(got.blocks.size(), 16u);
  for (int cb = 40; cb < 43; ++cb) {
    auto s = ramp(480, static_cast<float>(cb * 480));
    ends->writer.push(s.data(), s.size());
  }
  drain(ends->reader, builder, sink);
  EXPECT_EQ(stats.discontinuities.load(), 1u);
  ASSERT_EQ(got.blocks.size(), 17u);
  EXPECT_EQ(got.blocks.back().first_frame, 40u * 480);
  EXPECT_EQ(got.blocks.back().samples.front(), 40.0f * 480);
}

TEST(CaptureRing, ManyChannelCallbacksFitTheSizedRing) {
  // 64 channels, callbacks of 2048 frames: each takes 128 slots.
  constexpr std::uint16_t kChannels = 64;
  auto ends = create_capture_ring(kChannels, 48000, capture_ring_frames(kChannels, 48000, 2048));
  ASSERT_GE(ends->reader.capacity_frames(), 4u * 2048);
  CaptureBlockBuilder builder(48000, kChannels, ends->writer.live(), ends->writer.stats());
  Collected got;
  BlockSink sink = got.sink();
  std::vector<float> callback(kChannels * 2048, 0.5f);
  for (int cb = 0; cb < 4; ++cb) {
    EXPECT_EQ(ends->writer.push(callback.data(), callback.size()), 2048u) << "callback " << cb;
  }
  drain(ends->reader, builder, sink);
  EXPECT_EQ(ends->writer.stats()->dropped_frames.load(), 0u);
  EXPECT_EQ(got.blocks.size(), 8u);  // 8192 frames = 8 blocks of 960, 512 pending
  EXPECT_EQ(ends->writer.stats()->discontinuities.load(), 0u);
}

TEST(CaptureRing, TinyRateGivesOneFrameBlocks) {
  auto ends = create_capture_ring(2, 49, 32);
  CaptureBlockBuilder builder(49, 2, ends->writer.live(), ends->writer.stats());
  Collected got;
  BlockSink sink = got.sink();
  auto s = ramp(6, 0.0f);
  ends->writer.push(s.data(), s.size());
  drain(ends->reader, builder, sink);
  ASSERT_EQ(got.blocks.size(), 3u);
  EXPECT_EQ(got.blocks[2].samples, (std::vector<float>{4, 5}));
  EXPECT_EQ(got.blocks[2].first_frame, 2u);
}

TEST(CaptureRing, ClearedLiveFlagStopsWritingAndDelivery) {
  auto ends = create_capture_ring(1, 48000, 4800);
  CaptureBlockBuilder builder(48000, 1, ends->writer.live(), ends->writer.stats());
  Collected got;
  BlockSink sink = got.sink();
  auto s = ramp(960, 0.0f);
  ends->writer.push(s.data(), s.size());  // a full block waits in the ring
  ends->writer.live()->store(false);
  EXPECT_EQ(ends->writer.push(s.data(), s.size()), 0u);
  EXPECT_EQ(ends->writer.stats()->accepted_frames.load(), 960u);
  EXPECT_EQ(ends->writer.stats()->dropped_frames.load(), 0u);
  EXPECT_EQ(ends->writer.next_frame(), 960u);
  drain(ends->reader, builder, sink);
  EXPECT_TRUE(got.blocks.empty());
}

// A sound server's catch-up after it stood still is dropped, and the live audio after it kept
// whole; a stream that is merely fast, that resumes at its pace after a hole, whose callbacks
// come held up or in bunches (a starved callback thread, with no stop or after one) or whose
// server's clock runs slow loses nothing. Each case is a run of phases: a hole of wall time (in
// which the server may have been seen to stop), then audio in callbacks of 10 ms spread over the
// phase's wall time (or taken in bunches up to `bunch_s` late); it says how much of each phase's
// audio comes out in blocks (a block counts for the phases whose frames it holds). Of a catch-up,
// as much goes on as the time it took to come (the newest of it).
std::atomic<std::int64_t> writer_ns{0};
Instant writer_now() noexcept { return Instant(std::chrono::nanoseconds(writer_ns.load())); }

TEST(LateCapture, ACatchUpIsDroppedAndEveryOtherStreamIsDeliveredWhole) {
  // `stop`: the server was seen to stop during the hole.
  struct Phase {
    double hole_s;
    double audio_s;
    double wall_s;
    double least_s;
    double most_s;
    bool stop = false;
    double bunch_s = 0;
  };
  struct Case { const char* what; std::vector<Phase> phases; };
  constexpr bool kStop = true;
  const std::vector<Case> cases = {
      {"PipeWire after a 30 s stop: 20 s at once, 10 s lost, then its pace",
       {{0, 3, 3, 3, 3}, {30, 20, 0.25, 0, 0.28, kStop}, {0, 3, 3, 3, 3}}},
      {"PipeWire after a 30 s stop as recorded: a catch-up of 1.15 s slowing down over 0.14 s, then its pace",
       {{0, 3, 3, 3, 3}, {30.4, 0.4, 0.009, 0, 0, kStop}, {0, 0.2, 0.043, 0, 0}, {0, 0.55, 0.084, 0, 0.17},
        {0, 3, 3, 3, 3}}},
      {"PipeWire after a 30 s stop on two busy cores as recorded: 1.3 s within 0.7 s, a voice said meanwhile among it",
       {{0, 3, 3, 3, 3}, {30.5, 1.3, 0.7, 0.68, 0.74, kStop}, {0, 3, 3, 3, 3}}},
      {"PulseAudio after a 10 s stop: all of it at once, up to the present",
       {{0, 3, 3, 3, 3}, {10, 10, 0.1, 0, 0.13, kStop}, {0, 3, 3, 3, 3}}},
      {"PulseAudio after a 30 s stop as recorded: 22 s within 0.2 s (the rest lost to its recording's buffer)",
       {{0, 3, 3, 3, 3}, {30, 22, 0.2, 0, 0.23, kStop}, {0, 3, 3, 3, 3}}},
      {"the live audio after a catch-up, held up for 80 ms on a busy machine",
       {{0, 3, 3, 3, 3}, {30, 20, 0.25, 0, 0.28, kStop}, {0, 0.1, 0.1, 0.1, 0.1}, {0.08, 0.08, 0.001, 0.08, 0.08},
        {0, 3, 3, 3, 3}}},
      {"PipeWire's catch-up as recorded, then the live audio taken by a starved thread in bunches up to 0.3 s late",
       {{0, 3, 3, 3, 3}, {30.4, 0.4, 0.009, 0, 0, kStop}, {0, 0.2, 0.043, 0, 0}, {0, 0.55, 0.084, 0, 0.17},
        {0, 3, 3, 3, 3, false, 0.3}}},
      {"PulseAudio's catch-up after a 10 s stop, then the live audio taken in bunches up to 0.3 s late",
       {{0, 3, 3, 3, 3}, {10, 10, 0.1, 0, 0.13, kStop}, {0, 3, 3, 3, 3, false, 0.3}}},
      {"a callback thread starved for 3 s with no stop: what the server handed over meanwhile comes at once",
       {{0, 3, 3, 3, 3}, {3, 3, 0.01, 3, 3}, {0, 3, 3, 3, 3}}},
      {"a callback thread late by up to 0.3 s, in bunches, for a minute with no stop", {{0, 60, 60, 60, 60, false, 0.3}}},
      {"a callback thread starved for 3 s a second after PulseAudio's catch-up",
       {{0, 3, 3, 3, 3}, {10, 10, 0.1, 0, 0.13, kStop}, {0, 1, 1, 1, 1}, {3, 3, 0.01, 3, 3}, {0, 3, 3, 3, 3}}},
      {"a source that resumes at its pace after a 5 s stop",
       {{0, 3, 3, 3, 3}, {5, 3, 3, 3, 3, kStop}, {0, 1, 0.5, 1, 1}}},
      {"one that resumes for a moment and stops again",
       {{0, 3, 3, 3, 3}, {5, 0.3, 0.3, 0.3, 0.3, kStop}, {5, 3, 3, 3, 3, kStop}}},
      {"a stall shorter than the limit, then its catch-up", {{0, 3, 3, 3, 3}, {1.5, 1.5, 0.01, 1.5, 1.5, kStop}}},
      {"a feed a minute long in a second", {{0, 60, 1, 60, 60}}},
      {"a server whose clock runs 1 % slow, for an hour", {{0, 3600, 3636, 3600, 3600}}},
  };
  constexpr std::uint32_t kRate = 8000;
  constexpr std::uint32_t kCallback = kRate / 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ends = create_capture_ring(1, kRate, capture_ring_frames(1, kRate, kCallback), &writer_now);
    ASSERT_TRUE(ends);
    std::atomic<std::uint64_t> stops{0};
    CaptureBlockBuilder builder(kRate, 1, ends->writer.live(), ends->writer.stats(), &stops);
    // Each phase's frames [its first frame, the next phase's).
    std::vector<std::uint64_t> first_frames;
    std::uint64_t frames = 0;
    for (const Phase& p : c.phases) {
      first_frames.push_back(frames);
      frames += static_cast<std::uint64_t>(p.audio_s * 100 + 0.5) * kCallback;
    }
    first_frames.push_back(frames);
    std::vector<std::uint64_t> delivered(c.phases.size(), 0);
    BlockSink sink = [&](CaptureBlock block) {
      const std::uint64_t from = block.first_frame;
      const std::uint64_t to = from + block.samples.size();
      for (std::size_t i = 0; i < c.phases.size(); ++i) {
        const std::uint64_t begin = std::max(from, first_frames[i]);
        const std::uint64_t end = std::min(to, first_frames[i + 1]);
        if (begin < end) delivered[i] += end - begin;
      }
    };
    const std::vector<float> callback(kCallback, 0.25f);
    double wall = 0;
    for (const Phase& p : c.phases) {
      wall += p.hole_s;
      if (p.stop) stops.fetch_add(1);
      const auto callbacks = static_cast<std::uint64_t>(p.audio_s * 100 + 0.5);
      for (std::uint64_t i = 0; i < callbacks; ++i) {
        double at = p.wall_s * static_cast<double>(i + 1) / static_cast<double>(callbacks);
        if (p.bunch_s > 0) at = std::min(std::ceil(at / p.bunch_s - 1e-9) * p.bunch_s, p.wall_s);
        writer_ns = static_cast<std::int64_t>((wall + at) * 1e9);
        ASSERT_EQ(ends->writer.push(callback.data(), callback.size()), kCallback);
        drain(ends->reader, builder, sink);
      }
      wall += p.wall_s;
    }
    for (std::size_t i = 0; i < c.phases.size(); ++i) {
      const double seconds = static_cast<double>(delivered[i]) / kRate;
      EXPECT_GE(seconds, c.phases[i].least_s - 0.021) << "phase " << i;  // a block cut at a gap or the end
      EXPECT_LE(seconds, c.phases[i].most_s) << "phase " << i;
    }
    // A dropped catch-up is a gap in the stream.
    const bool dropped =
        std::any_of(c.phases.begin(), c.phases.end(), [](const Phase& p) { return p.least_s < p.audio_s; });
    EXPECT_EQ(ends->writer.stats()->discontinuities.load() != 0, dropped);
  }
}

// A sink that other threads can wait on.
struct WaitingSink {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CaptureBlock> blocks;
  BlockSink sink() {
    return [this](CaptureBlock b) {
      std::lock_guard lock(mutex);
      blocks.push_back(std::move(b));
      changed.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return blocks.size() >= n; });
  }
};

TEST(CaptureWorker, DeliversBlocksAndStopsCleanly) {
  WaitingSink got;
  auto worker = spawn_capture_worker(2, 48000, got.sink(), {.largest_callback_frames = 480});
  ASSERT_TRUE(worker) << worker.error();
  for (int cb = 0; cb < 10; ++cb) {
    auto s = ramp(960, static_cast<float>(cb * 960));
    worker->writer.push(s.data(), s.size());
  }
  ASSERT_TRUE(got.wait_for(5));
  worker->handle.stop();
  EXPECT_FALSE(worker->handle.live()->load());
  std::lock_guard lock(got.mutex);
  ASSERT_EQ(got.blocks.size(), 5u);
  for (std::size_t b = 0; b < 5; ++b) {
    EXPECT_EQ(got.blocks[b].first_frame, b * 960);
    EXPECT_EQ(got.blocks[b].samples.front(), static_cast<float>(b * 1920));
    EXPECT_FALSE(got.blocks[b].is_live()) << "blocks keep the stream's cleared flag";
  }
  worker->writer.push(ramp(1920, 0).data(), 1920);
  EXPECT_EQ(got.blocks.size(), 5u);
}

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Lets a worker sleeping on `clock` poll its ring for `turns` turns of 2 ms.
void run_turns(base::ManualClock& clock, int turns) {
  for (int i = 0; i < turns; ++i) {
    ASSERT_TRUE(clock.wait_for_pending(1));
    clock.advance(std::chrono::milliseconds(2));
  }
}

// Stops a worker that may be asleep on `clock`: time moves on until it has ended.
void stop_on(base::ManualClock& clock, CaptureWorkerHandle& handle) {
  std::atomic<bool> stopped{false};
  std::thread ticker([&] {
    while (!stopped.load()) {
      if (clock.pending_calls() > 0) clock.advance(std::chrono::milliseconds(2));
      std::this_thread::yield();
    }
  });
  handle.stop();
  stopped = true;
  ticker.join();
}

TEST(CaptureWorker, StatisticsLineOnlyWhileFramesAreLost) {
  base::ManualClock clock;
  WaitingSink got;
  ::testing::internal::CaptureStderr();
  auto worker = spawn_capture_worker(1, 48000, got.sink(), {.clock = &clock});
  ASSERT_TRUE(worker);
  run_turns(clock, 600);  // 1.2 s without loss: no line

  // Overfill the ring while the worker sleeps: 10 pieces of 1024 frames are lost. The last turn
  // woke it; wait until it is asleep again, else it drains the ring during the pushes.
  ASSERT_TRUE(clock.wait_for_pending(1));
  const std::size_t stored = capture_ring_frames(1, 48000, 0) / 1024;
  std::vector<float> piece(1024, 0.1f);
  for (std::size_t i = 0; i < stored + 10; ++i) worker->writer.push(piece.data(), piece.size());
  clock.advance(std::chrono::milliseconds(2));
  ASSERT_TRUE(got.wait_for(stored * 1024 / 960));
  run_turns(clock, 600);  // no further loss: no further line
  stop_on(clock, worker->handle);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "ZORVEL_CAPTURE"), 1u) << err;
  EXPECT_THAT(err, ::testing::HasSubstr(fmt::format(
                       "ZORVEL_CAPTURE rate=48000 channels=1 accepted_frames={} dropped_frames=10240 "
                       "discontinuities=0\n",
                       stored * 1024)));
}

TEST(CaptureWorker, StatisticsLineEverySecondWithDiagnostics) {
  base::ManualClock clock;
  WaitingSink got;
  ::testing::internal::CaptureStderr();
  auto worker = spawn_capture_worker(2, 16000, got.sink(), {.diagnostics = true, .clock = &clock});
  ASSERT_TRUE(worker);
  run_turns(clock, 1100);  // 2.2 s
  stop_on(clock, worker->handle);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "ZORVEL_CAPTURE rate=16000 channels=2 accepted_frames=0 dropped_frames=0 "
                          "discontinuities=0\n"),
            2u)
      << err;
}

// The worker held up for the ring's whole depth loses nothing, whether the backend brings
// capture in 2.5 ms pieces or in long callbacks; a second more is lost, and the first two
// seconds still come out whole, in order.
TEST(CaptureWorker, HeldUpWorkerLosesNothingForTwoSecondsWhateverTheCallbackSize) {
  struct Case { std::uint16_t channels; std::uint32_t rate; std::uint32_t callback_frames; };
  for (const Case c : {Case{1, 48000, 120}, Case{2, 48000, 120}, Case{2, 48000, 300},
                       Case{1, 16000, 40}, Case{6, 44100, 441}, Case{2, 48000, 1440},
                       Case{1, 8000, 4}}) {
    SCOPED_TRACE(fmt::format("{} channels at {} Hz, callbacks of {} frames", c.channels, c.rate,
                             c.callback_frames));
    base::ManualClock clock;
    WaitingSink got;
    auto worker = spawn_capture_worker(c.channels, c.rate, got.sink(),
                                       {.largest_callback_frames = c.callback_frames, .clock = &clock});
    ASSERT_TRUE(worker);
    ASSERT_TRUE(clock.wait_for_pending(1));  // asleep on an empty ring: held up from here on

    std::vector<float> callback(static_cast<std::size_t>(c.callback_frames) * c.channels);
    std::uint64_t frame = 0;
    const auto push_seconds = [&](std::uint64_t seconds) {
      const std::uint64_t until = frame + seconds * c.rate;
      while (frame + c.callback_frames <= until) {
        for (std::size_t i = 0; i < callback.size(); ++i)
          callback[i] = static_cast<float>((frame + i / c.channels) % 1'000'000);
        worker->writer.push(callback.data(), callback.size());
        frame += c.callback_frames;
      }
    };
    const auto& stats = *worker->handle.stats();
    push_seconds(2);
    EXPECT_EQ(stats.dropped_frames.load(), 0u);
    EXPECT_EQ(stats.accepted_frames.load(), frame);
    const std::uint64_t held = frame;
    push_seconds(1);
    EXPECT_GT(stats.dropped_frames.load(), 0u) << "the depth is two seconds, not unbounded";

    clock.advance(std::chrono::milliseconds(2));
    const std::size_t two_seconds = held / frames_per_block(c.rate);
    const bool delivered = got.wait_for(two_seconds);
    stop_on(clock, worker->handle);
    ASSERT_TRUE(delivered);
    std::lock_guard lock(got.mutex);
    for (std::size_t b = 0; b < two_seconds; ++b) {
      ASSERT_EQ(got.blocks[b].first_frame, b * frames_per_block(c.rate));
      ASSERT_EQ(got.blocks[b].samples.back(),
                static_cast<float>((b + 1) * frames_per_block(c.rate) - 1));
    }
  }
}

// A callback thread writing pieces of random size while the worker drains: every frame is
// either delivered once, in order, or counted as dropped; blocks join no gap.
TEST(CaptureWorkerStress, RandomCallbackSizesKeepFramesInOrder) {
  WaitingSink got;
  constexpr std::uint16_t kChannels = 3;
  auto worker = spawn_capture_worker(kChannels, 16000, got.sink(), {.largest_callback_frames = 700});
  ASSERT_TRUE(worker);
  std::mt19937 random(11);
  std::uint64_t frame = 0;
  std::vector<float> buffer(kChannels * 700);
  for (int cb = 0; cb < 3000; ++cb) {
    const std::size_t frames = 1 + random() % 700;
    for (std::size_t f = 0; f < frames; ++f)
      for (std::size_t c = 0; c < kChannels; ++c)
        buffer[f * kChannels + c] = static_cast<float>((frame + f) % 1'000'000);
    worker->writer.push(buffer.data(), frames * kChannels);
    frame += frames;
    if (cb % 50 == 0) std::this_thread::yield();
  }
  const auto& stats = *worker->handle.stats();
  const std::uint64_t accepted = stats.accepted_frames.load();
  EXPECT_EQ(accepted + stats.dropped_frames.load(), frame);
  const std::size_t expected_blocks_at_least = stats.dropped_frames.load() == 0 ? accepted / 320 : 1;
  ASSERT_TRUE(got.wait_for(expected_blocks_at_least));
  worker->handle.stop();

  std::lock_guard lock(got.mutex);
  std::uint64_t last_end = 0;
  for (const CaptureBlock& block : got.blocks) {
    ASSERT_EQ(block.samples.size(), 320u * kChannels);
    ASSERT_GE(block.first_frame, last_end);
    for (std::size_t f = 0; f < 320; ++f)
      ASSERT_EQ(block.samples[f * kChannels + 2], static_cast<float>((block.first_frame + f) % 1'000'000));
    last_end = block.first_frame + 320;
  }
  if (stats.dropped_frames.load() == 0) {
    EXPECT_EQ(stats.discontinuities.load(), 0u);
  }
}

}  // namespace
}  // namespace zorvel::audio
