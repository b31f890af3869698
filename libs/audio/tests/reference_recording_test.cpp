// Recording a reference clip: the block appender as a table of blocks, the 60-second limit, and
// whole sessions over the fake audio library (length, device loss, lost frames, silence, bad
// samples, microphone selection).

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/audio/fake_backend.hpp"
#include "zorvel/audio/reference_recording.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;
using E = ReferenceAudioError;
using Dir = DeviceDirection;

// `frames` frames of a 440 Hz sine at half scale on every channel, starting at frame `first`.
std::vector<float> tone(std::size_t frames, std::uint16_t channels, std::uint32_t rate, std::uint64_t first = 0) {
  // Samples are interleaved, one frame's channels side by side. Each channel carries the same
  // value, so averaging the channels keeps the 0.5 peak that the level checks expect.
  std::vector<float> out(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    // The phase comes from the absolute frame number, so consecutive blocks join without a jump as
    // long as the caller advances `first` by the block length.
    const float v = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 *
                                                       static_cast<double>(first + i) / rate));
    for (std::uint16_t c = 0; c < channels; ++c) out[i * channels + c] = v;
  }
  return out;
}

// One table row: a block appended after a good stereo block at 48,000 Hz. The name becomes the
// test's suffix, so it has to be unique and made of letters and digits.
struct BadBlock {
  const char* name;
  std::vector<float> samples;
  std::uint16_t channels;
  std::uint32_t rate;
};

class InvalidBlocks : public ::testing::TestWithParam<BadBlock> {};

// After one good block (2 channels, 48,000 Hz), each of these records InvalidCapture and every
// later block is ignored.
TEST_P(InvalidBlocks, RecordInvalidCaptureAndStopTheRecording) {
  const BadBlock& b = GetParam();
  RecordingState state;
  append_recording_block(state, tone(960, 2, 48000), 2, 48000);
  // The good block has to be accepted first. It fixes the format that the ChangedChannels and
  // ChangedRate rows then violate.
  ASSERT_FALSE(state.error);
  append_recording_block(state, b.samples, b.channels, b.rate);
  EXPECT_EQ(state.error, E::InvalidCapture);
  // No part of the refused block is counted, so the total stays at the 960 frames of the first
  // one.
  EXPECT_EQ(state.captured_frames, 960u);
  // This block is valid and in the original format, which shows that the error sticks and is not
  // cleared by good input.
  append_recording_block(state, tone(960, 2, 48000), 2, 48000);
  EXPECT_EQ(state.captured_frames, 960u);
  EXPECT_EQ(recording_state_status(state).error, E::InvalidCapture);
}

// PartialFrame has 1,919 samples, which is 959 stereo frames and one sample over. The NaN and
// Infinity rows are one whole frame in the right format, so only the value can refuse them.
INSTANTIATE_TEST_SUITE_P(
    Recording, InvalidBlocks,
    ::testing::Values(BadBlock{"NoChannels", tone(960, 1, 48000), 0, 48000},
                      BadBlock{"ThirtyThreeChannels", tone(960, 33, 48000), 33, 48000},
                      BadBlock{"RateBelowRange", tone(960, 2, 7999), 2, 7999},
                      BadBlock{"RateAboveRange", tone(960, 2, 192001), 2, 192001},
                      BadBlock{"PartialFrame", std::vector<float>(1919, 0.1f), 2, 48000},
                      BadBlock{"NaN", {0.1f, std::numeric_limits<float>::quiet_NaN()}, 2, 48000},
                      BadBlock{"Infinity", {std::numeric_limits<float>::infinity(), 0.1f}, 2, 48000},
                      BadBlock{"ChangedChannels", tone(960, 1, 48000), 1, 48000},
                      BadBlock{"ChangedRate", tone(882, 2, 44100), 2, 44100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingState, AcceptsTheWidestFormatAndIgnoresEmptyBlocks) {
  RecordingState state;
  // An empty block must not fix the format. If it did, the 32-channel block at 16,000 Hz below
  // would count as a format change.
  append_recording_block(state, {}, 2, 48000);
  EXPECT_FALSE(state.format_known);
  append_recording_block(state, tone(320, 32, 16000), 32, 16000);
  EXPECT_FALSE(state.error);
  EXPECT_EQ(state.captured_frames, 320u);
  EXPECT_NEAR(state.level, 0.5f, 0.01f);
  // 320 frames x 1,000 / 16,000 Hz = 20 ms. Time is counted in frames, not in samples across the
  // 32 channels.
  EXPECT_EQ(recording_state_status(state).elapsed_ms, 20u);
}

TEST(RecordingState, LevelIsThePeakOfTheLatestBlockCappedAtOne) {
  RecordingState state;
  // Samples beyond full scale are finite, so the block is accepted and only the reported level is
  // capped.
  append_recording_block(state, std::vector<float>(960, 3.0f), 1, 48000);
  EXPECT_EQ(state.level, 1.0f);
  // The peak is taken from the magnitude, as these samples are negative. The drop from 1.0 shows
  // that the level is not a running maximum.
  append_recording_block(state, std::vector<float>(960, -0.25f), 1, 48000);
  EXPECT_EQ(state.level, 0.25f);
}

// 70 seconds of 48,000 Hz stereo in blocks of 1,100 frames (one block straddles the limit).
TEST(RecordingState, HoldsSixtySecondsAndReportsTheLimitFromThatMark) {
  RecordingState state;
  constexpr std::size_t kBlock = 1100;
  std::uint64_t fed = 0;
  bool reported_early = false;
  // The limit is 2,880,000 frames. After 2,618 blocks 2,879,800 are held, so the next block may
  // add only 200 of its 1,100 frames, and all later ones add none.
  while (fed < 70 * 48000) {
    append_recording_block(state, tone(kBlock, 2, 48000, fed), 2, 48000);
    fed += kBlock;
    const RecordingStatus status = recording_state_status(state);
    // Early reports are gathered in a flag, so a fault shows up as one failure after the loop and
    // not one per block.
    if (fed < 60 * 48000) reported_early = reported_early || status.limit_reached;
    if (fed >= 60 * 48000) {
      EXPECT_TRUE(status.limit_reached) << fed;
      EXPECT_EQ(status.elapsed_ms, 60'000u);
    }
  }
  EXPECT_FALSE(reported_early);
  EXPECT_EQ(state.captured_frames, 60u * 48000);
  auto clip = finish_recording_state(state);
  ASSERT_TRUE(clip.has_value()) << reference_audio_error_name(clip.error());
  // The clip runs at 24,000 Hz, so 2,880,000 captured frames become 1,440,000 samples.
  EXPECT_EQ(clip->samples, 60u * 24000);
  EXPECT_EQ(clip->duration_ms, 60'000u);
}

TEST(RecordingState, ShortenedLimitCountsAtTheCaptureRate) {
  RecordingState state(2);
  // 200 blocks of 441 frames are 88,200, exactly two seconds at 44,100 Hz. A limit counted at the
  // clip's 24,000 Hz would have stopped at 48,000 frames.
  for (int i = 0; i < 200; ++i) append_recording_block(state, tone(441, 1, 44100, i * 441u), 1, 44100);
  EXPECT_EQ(state.captured_frames, 2u * 44100);
  auto clip = finish_recording_state(state);
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->samples, 48'000u);
}

TEST(RecordingState, FinishRefusesWhatCannotBecomeAClip) {
  RecordingState empty;
  EXPECT_EQ(finish_recording_state(empty).error(), E::Silent);

  RecordingState zeros;
  append_recording_block(zeros, std::vector<float>(48000, 0.0f), 1, 48000);
  EXPECT_EQ(finish_recording_state(zeros).error(), E::Silent);

  // The recorded error takes precedence: this state holds no usable sound either, yet it reports
  // InvalidCapture and not Silent.
  RecordingState failed;
  append_recording_block(failed, std::vector<float>{std::numeric_limits<float>::quiet_NaN()}, 1, 48000);
  EXPECT_EQ(finish_recording_state(failed).error(), E::InvalidCapture);

  // A clip that came out shorter than the captured frames at 24,000 Hz is not passed off as
  // the recording.
  RecordingState short_clip;
  // Capturing at the clip's own rate makes frames and clip samples match one to one, so removing a
  // single element is enough to be refused.
  append_recording_block(short_clip, tone(24000, 1, 24000), 1, 24000);
  short_clip.clip.pop_back();
  EXPECT_EQ(finish_recording_state(short_clip).error(), E::ProcessingFailed);
}

// Runs sessions through a real controller on top of the fake system. Tests drive the device side
// by stream index, which counts streams in the order they were opened.
class RecordingSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system->add_device(Dir::Input, {.id = "mic", .label = "Desk Mic", .channels = 2, .rate = 48000, .is_default = true});
    system->add_device(Dir::Input, {.id = "usb-1", .label = "USB Mic", .channels = 1, .rate = 44100});
    system->add_device(Dir::Input, {.id = "usb-2", .label = "USB Mic", .channels = 1, .rate = 44100});
    auto c = start_audio_control_thread(system->factory(), {.diagnostics = false});
    // A fatal failure here makes GoogleTest skip the test body, so `start` never dereferences an
    // empty controller.
    ASSERT_TRUE(c) << c.error();
    controller = *c;
  }

  std::expected<RecordingSession, E> start(std::string_view selection, RecordingOptions options = {}) {
    return start_reference_recording(*controller, selection, options);
  }

  // Feeds `frames` frames from `make` in 20 ms callbacks of the stream `index`, waiting after
  // every ten for the capture worker to hand them to the recording.
  void feed(const RecordingSession& session, std::size_t index, std::uint64_t frames,
            const std::function<std::vector<float>(std::size_t, std::uint64_t)>& make) {
    const std::uint32_t rate = session.stream().rate();
    // 20 ms is 960 frames at 48,000 Hz. Only whole blocks are sent, so a `frames` that is no
    // multiple of the block is rounded up.
    const std::size_t block = rate / 50;
    std::uint64_t fed = 0;
    while (fed < frames) {
      // Ten callbacks are 200 ms of sound. Pausing after them keeps the capture ring from
      // overflowing, which would turn the recording into AudioLost.
      for (int i = 0; i < 10 && fed < frames; ++i) {
        const auto samples = make(block, fed);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own
        // checks.
        ASSERT_EQ(system->run_input(index, samples.data(), static_cast<long>(block)), static_cast<long>(block));
        fed += block;
      }
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      // Elapsed time stops growing after an error, so the error has to end the wait too. It also
      // stops at the limit, so feeding past the limit through this helper would run into the
      // deadline.
      while (session.status().elapsed_ms < fed * 1000 / rate && !session.status().error) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "capture worker stuck";
        std::this_thread::sleep_for(1ms);
      }
    }
  }

  // Members are destroyed in reverse order, so the fixture lets go of the controller before the
  // fake system it was started on.
  std::shared_ptr<FakeAudioSystem> system = std::make_shared<FakeAudioSystem>();
  std::shared_ptr<AudioController> controller;
};

TEST_F(RecordingSessionTest, TenSecondsOfStereoBecomeAnExactTwentyFourKilohertzClip) {
  auto session = start("uid:mic");
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(system->stream(0).device_id, "mic");
  feed(*session, 0, 10 * 48000, [](std::size_t n, std::uint64_t first) { return tone(n, 2, 48000, first); });
  const RecordingStatus status = session->status();
  EXPECT_EQ(status.elapsed_ms, 10'000u);
  EXPECT_FALSE(status.error);
  EXPECT_FALSE(status.limit_reached);
  EXPECT_NEAR(status.level, 0.5f, 0.01f);

  auto clip = finish_reference_recording(std::move(*session));
  ASSERT_TRUE(clip.has_value()) << reference_audio_error_name(clip.error());
  EXPECT_EQ(clip->samples, 240'000u);
  EXPECT_EQ(clip->rate, 24'000u);
  // 240,000 samples of two bytes each, plus 44 bytes besides.
  EXPECT_EQ(clip->bytes.size(), 44u + 480'000u);
  EXPECT_NEAR(clip->peak, 0.5f, 0.01f);
  // Finishing closes the stream, and the fake keeps its entry readable afterwards.
  EXPECT_TRUE(system->stream(0).destroyed);
}

TEST_F(RecordingSessionTest, LostDeviceInterruptsTheRecording) {
  auto session = start("Desk Mic");
  ASSERT_TRUE(session.has_value());
  feed(*session, 0, 48000, [](std::size_t n, std::uint64_t first) { return tone(n, 2, 48000, first); });
  // A full second has already been captured, yet the finish below returns the error and not a
  // partial clip.
  system->report_state(0, BackendStreamState::Error);
  EXPECT_EQ(session->status().error, E::RecordingInterrupted);
  EXPECT_EQ(finish_reference_recording(std::move(*session)).error(), E::RecordingInterrupted);
}

TEST_F(RecordingSessionTest, LostFramesRefuseTheRecording) {
  // One callback far larger than the capture ring: most of it is dropped.
  const auto burst = tone(200'000, 2, 48000);
  auto session = start("uid:mic");
  ASSERT_TRUE(session.has_value());
  // The return value is left unchecked because the callback is not expected to take all 200,000
  // frames.
  system->run_input(0, burst.data(), 200'000);
  EXPECT_EQ(session->status().error, E::AudioLost);
  EXPECT_EQ(finish_reference_recording(std::move(*session)).error(), E::AudioLost);

  // With the stream ended as well, the status still names the loss; finishing names the
  // interruption it checks first.
  auto ended = start("uid:mic");
  ASSERT_TRUE(ended.has_value());
  // Index 1, because the first session's stream keeps index 0 even though it has been finished.
  system->run_input(1, burst.data(), 200'000);
  system->report_state(1, BackendStreamState::Error);
  EXPECT_EQ(ended->status().error, E::AudioLost);
  EXPECT_EQ(finish_reference_recording(std::move(*ended)).error(), E::RecordingInterrupted);
}

TEST_F(RecordingSessionTest, DigitalSilenceAndNothingAtAllAreSilent) {
  auto silent = start("uid:mic");
  ASSERT_TRUE(silent.has_value());
  // Zero samples still advance the elapsed time, which `feed` waits on. The silence is reported
  // only on finishing.
  feed(*silent, 0, 48000, [](std::size_t n, std::uint64_t) { return std::vector<float>(n * 2, 0.0f); });
  EXPECT_EQ(finish_reference_recording(std::move(*silent)).error(), E::Silent);

  auto nothing = start("uid:mic");
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(finish_reference_recording(std::move(*nothing)).error(), E::Silent);
}

TEST_F(RecordingSessionTest, NonFiniteSampleFromTheDeviceIsInvalidCapture) {
  auto session = start("uid:mic");
  ASSERT_TRUE(session.has_value());
  // 960 frames make exactly one callback. Sample 7 is the second channel of frame 3, so one bad
  // value in the middle of a block is enough.
  feed(*session, 0, 960, [](std::size_t n, std::uint64_t) {
    std::vector<float> s(n * 2, 0.1f);
    s[7] = std::numeric_limits<float>::infinity();
    return s;
  });
  EXPECT_EQ(session->status().error, E::InvalidCapture);
  EXPECT_EQ(finish_reference_recording(std::move(*session)).error(), E::InvalidCapture);
}

TEST_F(RecordingSessionTest, ShortenedLimitStopsTheRecordingAndIsReported) {
  auto session = start("uid:mic", {.limit_seconds = 1});
  ASSERT_TRUE(session.has_value());
  // Exactly one second, so the elapsed time still reaches what `feed` waits for.
  feed(*session, 0, 48000, [](std::size_t n, std::uint64_t first) { return tone(n, 2, 48000, first); });
  // These callbacks go past the limit and bypass `feed`, whose wait could not be met any more. The
  // clip must still be one second long.
  for (int i = 0; i < 10; ++i) {
    const auto more = tone(960, 2, 48000);
    system->run_input(0, more.data(), 960);
  }
  EXPECT_TRUE(session->status().limit_reached);
  auto clip = finish_reference_recording(std::move(*session));
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->samples, 24'000u);
}

TEST_F(RecordingSessionTest, MicrophoneSelection) {
  // Two inputs carry the label "USB Mic": a label must name exactly one.
  EXPECT_EQ(start("USB Mic").error(), E::MicrophoneUnavailable);
  auto by_id = start("uid:usb-2");
  ASSERT_TRUE(by_id.has_value());
  // The refused ambiguous label opened no stream, so this one has index 0.
  EXPECT_EQ(system->stream(0).device_id, "usb-2");
  // The bare "mic" is a device id without its prefix. It is looked up as a label and matches none.
  for (const char* selection : {"uid:absent", "uid:", "Nobody's Mic", "", "mic"}) {
    EXPECT_EQ(start(selection).error(), E::MicrophoneUnavailable) << selection;
  }
  system->fail_stream_init(-1);
  EXPECT_EQ(start("uid:mic").error(), E::MicrophoneUnavailable);
  // The first injected failure is cleared so that the next refusal can come only from the failing
  // enumeration.
  system->fail_stream_init(std::nullopt);
  system->fail_enumerate(-1);
  EXPECT_EQ(start("uid:mic").error(), E::MicrophoneUnavailable);
}

TEST_F(RecordingSessionTest, DroppingASessionClosesItsStream) {
  {
    auto session = start("uid:mic");
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(system->live_streams(), 1u);
  }
  // Checked without waiting: the stream has to be closed by the time the session's destructor
  // returns.
  EXPECT_EQ(system->live_streams(), 0u);
}

}  // namespace
}  // namespace zorvel::audio
