// Audition of a reference clip: the clip source over a playback queue, and whole previews over
// the fake audio library on a manual clock (playing out, full queue, stall, device loss, stop
// and every start failure).

#include "zorvel/audio/audition.hpp"
#include "zorvel/audio/fake_backend.hpp"
#include "zorvel/audio/reference_preview.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;
using Dir = DeviceDirection;

std::shared_ptr<const ReferenceClip> speech_clip(double seconds, std::uint32_t rate = 24000) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 300.0 * i / rate));
  }
  auto clip = wav_pcm16_encode(rate, samples);
  EXPECT_TRUE(clip.has_value());
  return std::make_shared<const ReferenceClip>(std::move(*clip));
}

// A queue with an output of `rate` attached, as an output stream's open leaves it.
std::shared_ptr<PlaybackQueue> attached_queue(std::size_t capacity, std::uint32_t rate) {
  auto queue = playback_queue(capacity);
  queue->set_output_format(rate, 1);
  queue->set_prebuffer(0);
  return queue;
}

TEST(ClipSource, RefusesOutputRatesOutsideTheClipRange) {
  const auto clip = speech_clip(0.1);
  for (std::uint32_t rate : {0u, 7999u, 192001u, 384000u}) {
    EXPECT_EQ(ClipSource::create(clip, rate).error(), AuditionError::RateRefused) << rate;
  }
  EXPECT_TRUE(ClipSource::create(clip, 8000));
  EXPECT_TRUE(ClipSource::create(clip, 192000));
}

// Each step either converts 20 ms of clip or writes: ten seconds at 24 kHz become exactly
// 480,000 samples at 48 kHz, tail included.
TEST(ClipSource, PumpsTheWholeClipAtTheOutputRate) {
  auto queue = attached_queue(1'000'000, 48000);
  PlaybackProducer producer(queue);
  auto source = ClipSource::create(speech_clip(10.0), 48000);
  ASSERT_TRUE(source);
  int steps = 0;
  for (;;) {
    auto step = source->pump(producer);
    ASSERT_TRUE(step);
    ++steps;
    if (step->finished) break;
    ASSERT_TRUE(step->progress);
  }
  EXPECT_EQ(source->pushed_total(), 480'000u);
  EXPECT_EQ(queue->queued_samples(), 480'000u);
  // 500 conversions, 500 writes, the tail's drain and its write (or the finish on an empty tail).
  EXPECT_GE(steps, 1001);
  EXPECT_LE(steps, 1003);
  EXPECT_EQ(source->pump(producer), (PumpStep{false, true}));
}

TEST(ClipSource, WaitsOnAFullQueueWithoutProgressAndResumes) {
  auto queue = attached_queue(1000, 48000);
  PlaybackProducer producer(queue);
  auto source = ClipSource::create(speech_clip(1.0), 48000);
  ASSERT_TRUE(source);
  while (queue->queued_samples() < 1000) ASSERT_TRUE(source->pump(producer)->progress);
  EXPECT_EQ(source->pump(producer), (PumpStep{false, false}));
  std::vector<float> out(500);
  queue->pull(out.data(), out.size(), 1);
  EXPECT_EQ(source->pump(producer), (PumpStep{true, false}));
  EXPECT_EQ(source->pushed_total(), 1500u);
}

TEST(ClipSource, AClipThatCannotBeConvertedFails) {
  auto clip = std::make_shared<ReferenceClip>(*speech_clip(0.1));
  clip->rate = 900'000;  // past what the resampler takes
  auto queue = attached_queue(10'000, 48000);
  PlaybackProducer producer(queue);
  auto source = ClipSource::create(clip, 48000);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->pump(producer).error(), AuditionError::ConversionFailed);
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system->add_device(Dir::Output, {.id = "spk", .label = "Speakers", .channels = 2, .rate = 48000, .is_default = true});
    system->add_device(Dir::Output, {.id = "fast", .label = "Fast", .channels = 2, .rate = 384000});
    system->set_stream_latency(480);  // 10 ms: a drain wait of 60 ms
    auto c = start_audio_control_thread(system->factory(), {.diagnostics = false});
    ASSERT_TRUE(c) << c.error();
    controller = *c;
  }

  std::expected<ReferencePreview, PreviewError> play(std::shared_ptr<const ReferenceClip> clip,
                                                     std::string_view preference = "default",
                                                     PreviewOptions options = {}) {
    if (!options.clock) options.clock = &clock;
    return play_reference_preview(*controller, std::move(clip), preference, options);
  }

  // Plays `frames` of output (the device pulling) and moves the clock on by as much.
  void play_output(std::size_t index, long frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    system->run_output(index, out.data(), frames);
    clock.advance(std::chrono::microseconds(frames * 1'000'000 / 48000));
  }

  bool wait_until_ended(const ReferencePreview& preview, const std::function<void()>& step = [] {}) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (preview.status().playing) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      step();
      std::this_thread::sleep_for(200us);
    }
    return true;
  }

  std::shared_ptr<FakeAudioSystem> system = std::make_shared<FakeAudioSystem>();
  std::shared_ptr<AudioController> controller;
  base::ManualClock clock;
};

// Ten seconds at 24 kHz do not fit the 8-second queue at 48 kHz: the preview waits on the full
// queue while the device keeps playing, never counts as stalled, and ends on its own once the
// queue is empty and the drain wait has passed.
TEST_F(PreviewTest, PlaysALongClipToTheEndAndClosesTheStream) {
  auto preview = play(speech_clip(10.0));
  ASSERT_TRUE(preview) << preview_error_name(preview.error());
  EXPECT_EQ(preview->status().rate, 48000u);
  EXPECT_TRUE(preview->status().playing);
  // The queue fills up to its capacity before the device plays anything.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (preview->status().pushed_samples < kPreviewQueueCapacity) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(wait_until_ended(*preview, [&] { play_output(0, 960); }));
  const PreviewStatus end = preview->status();
  EXPECT_EQ(end.result, std::nullopt);
  EXPECT_FALSE(end.playing);
  EXPECT_EQ(end.pushed_samples, 480'000u);
  EXPECT_EQ(end.played_frames, 480'000u);
  EXPECT_TRUE(system->stream(0).destroyed);
  preview->stop();  // only joins
}

TEST_F(PreviewTest, StallsAfterMoreThanThreeSecondsWithoutProgress) {
  auto preview = play(speech_clip(10.0));
  ASSERT_TRUE(preview);
  // The device never pulls: the queue fills, then only the 5 ms retries move the clock.
  auto advanced = 0ms;
  while (advanced < 3s) {
    ASSERT_TRUE(clock.wait_for_pending(1));
    clock.advance(5ms);
    advanced += 5ms;
  }
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_TRUE(preview->status().playing) << "exactly three seconds is not yet a stall";
  clock.advance(5ms);
  ASSERT_TRUE(wait_until_ended(*preview));
  EXPECT_EQ(preview->status().result, PreviewError::Stalled);
  EXPECT_TRUE(system->stream(0).destroyed);
}

TEST_F(PreviewTest, LostDeviceEndsThePreview) {
  auto preview = play(speech_clip(10.0));
  ASSERT_TRUE(preview);
  play_output(0, 960);
  system->report_state(0, BackendStreamState::Error);
  ASSERT_TRUE(wait_until_ended(*preview, [&] { clock.advance(5ms); }));
  EXPECT_EQ(preview->status().result, PreviewError::OutputEnded);
  EXPECT_TRUE(system->stream(0).destroyed);
}

TEST_F(PreviewTest, StopReturnsAfterTheStreamIsClosed) {
  auto preview = play(speech_clip(10.0));
  ASSERT_TRUE(preview);
  play_output(0, 960);
  // The thread may be waiting on the manual clock: the stop wakes it.
  preview->stop();
  const PreviewStatus status = preview->status();
  EXPECT_FALSE(status.playing);
  EXPECT_EQ(status.result, std::nullopt);
  EXPECT_TRUE(system->stream(0).destroyed);
  preview->stop();
}

TEST_F(PreviewTest, ClipThatCannotBeConvertedEndsAsUnplayable) {
  auto clip = std::make_shared<ReferenceClip>(*speech_clip(0.1));
  clip->rate = 900'000;
  auto preview = play(clip);
  ASSERT_TRUE(preview);
  ASSERT_TRUE(wait_until_ended(*preview));
  EXPECT_EQ(preview->status().result, PreviewError::ClipUnplayable);
  EXPECT_TRUE(system->stream(0).destroyed);
}

TEST_F(PreviewTest, StartFailures) {
  const auto clip = speech_clip(1.0);
  EXPECT_EQ(play(clip, "uid:absent").error(), PreviewError::OutputUnavailable);
  EXPECT_EQ(play(clip, "speakers").error(), PreviewError::OutputUnavailable);
  EXPECT_EQ(system->stream_count(), 0u);

  system->fail_stream_init(-5);
  EXPECT_EQ(play(clip).error(), PreviewError::OutputUnavailable);
  system->fail_stream_init(std::nullopt);

  system->set_stream_latency(std::unexpected(-1));
  EXPECT_EQ(play(clip).error(), PreviewError::LatencyUnavailable);
  system->set_stream_latency(480);

  // A 384 kHz speaker opens, but the clip is never converted for it.
  EXPECT_EQ(play(clip, "uid:fast").error(), PreviewError::ClipUnplayable);

  PreviewOptions no_thread;
  no_thread.start_thread = [](std::string_view, std::function<void()>) -> std::expected<std::thread, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  EXPECT_EQ(play(clip, "default", no_thread).error(), PreviewError::WorkerUnavailable);

  // Every stream a failed start opened is closed again.
  EXPECT_EQ(system->live_streams(), 0u);
}

}  // namespace
}  // namespace zorvel::audio
