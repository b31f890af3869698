// Reference clips on the private PulseAudio test session: speech played into the microphone is
// recorded as a 24 kHz mono clip of the right length, a recording stops at its limit, a preview
// is heard on the speakers' monitor, and lost devices end recordings and previews.

#include "command_support.hpp"
#include "pulse_controller_test.hpp"
#include "pulse_session.hpp"
#include "tone.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/reference_preview.hpp"
#include "zorvel/audio/reference_recording.hpp"
#include "zorvel/audio/wav.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;
using E = ReferenceAudioError;
using Clock = std::chrono::steady_clock;

using zorvel::testing::eventually;
using zorvel::testing::kPatience;
using zorvel::testing::shell_output;
using zorvel::testing::TemporaryModule;

// The first and last 20 ms window whose level is above -40 dBFS, in seconds; {0, 0} if none.
std::pair<double, double> active_span(const std::vector<float>& samples, std::uint32_t rate) {
  const std::size_t window = rate / 50;
  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t start = 0; start + window <= samples.size(); start += window) {
    if (zorvel::testing::rms(std::span(samples).subspan(start, window)) > 0.01) {
      if (!first) first = start;
      last = start + window;
    }
  }
  if (!first) return {0.0, 0.0};
  return {static_cast<double>(*first) / rate, static_cast<double>(last) / rate};
}

std::vector<float> clip_samples(const ReferenceClip& clip) {
  std::vector<float> out(clip.samples);
  for (std::uint64_t i = 0; i < clip.samples; ++i) out[i] = clip.sample(i) / 32768.0f;
  return out;
}

// Collects a capture stream's blocks as mono (channel 0).
struct MonitorRecorder {
  std::mutex mutex;
  std::vector<float> samples;
  BlockSink sink() {
    return [this](CaptureBlock b) {
      std::lock_guard lock(mutex);
      for (std::size_t i = 0; i < b.samples.size(); i += b.channels) samples.push_back(b.samples[i]);
    };
  }
  std::vector<float> take() {
    std::lock_guard lock(mutex);
    return samples;
  }
};

class ReferenceAudioPulse : public PulseControllerTest {
 protected:
  void SetUp() override {
    PulseControllerTest::SetUp();
    if (HasFatalFailure()) return;
    char pattern[] = "/tmp/zorvel-reference-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Speech synthesised for the test (22,050 Hz mono PCM16), read as a reference clip.
  std::filesystem::path speech(const std::string& name, const std::string& text) {
    const auto path = dir / name;
    shell_output("espeak-ng -w " + path.string() + " '" + text + "'");
    return path;
  }

  // Plays a WAV file into the microphone feed; returns when it has played.
  void play_into_microphone(const std::filesystem::path& path) {
    shell_output("paplay --device=ZorvelMicFeed " + path.string());
  }

  std::filesystem::path dir;
};

TEST_F(ReferenceAudioPulse, SpeechPlayedIntoTheMicrophoneIsRecordedAtTwentyFourKilohertz) {
  const auto wav = speech("speech.wav", "The quick brown fox jumps over the lazy dog.");
  auto source = read_reference_wav(wav);
  ASSERT_TRUE(source.has_value()) << reference_audio_error_name(source.error());
  const auto [speech_start, speech_end] = active_span(clip_samples(*source), source->rate);
  const double speech_seconds = speech_end - speech_start;
  ASSERT_GT(speech_seconds, 1.0);

  auto session = start_reference_recording(*controller, "uid:ZorvelMicrophone");
  ASSERT_TRUE(session.has_value()) << reference_audio_error_name(session.error());
  // The test session's microphone delivers its first audio a second or two after the open.
  ASSERT_TRUE(eventually(kPatience, [&] { return session->status().elapsed_ms >= 200; }));
  const auto started = Clock::now();
  const std::uint64_t elapsed_before = session->status().elapsed_ms;
  play_into_microphone(wav);
  // The player returns once the server has taken the speech. The recording follows the server's
  // clock, not the wall clock: a starved server runs behind real time and delivers fewer frames
  // than the wall time passed, none of them lost. The speech is in the recording once it has
  // grown half a second past the moment the player returned.
  const auto grown_ms = [&] { return session->status().elapsed_ms - elapsed_before; };
  const std::uint64_t at_return = grown_ms();
  EXPECT_TRUE(eventually(kPatience, [&] { return grown_ms() >= at_return + 500; }))
      << "the recording stopped at " << grown_ms() << " ms";
  const RecordingStatus status = session->status();
  const auto read_at = Clock::now();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_FALSE(status.error);
  EXPECT_FALSE(status.limit_reached);
  // The recording never runs ahead of real time (no invented frames); frames lost on the way
  // show as an error, and the speech, the reference of what was played, is checked below at
  // its own length.
  EXPECT_LE(static_cast<double>(status.elapsed_ms - elapsed_before) / 1000.0, wall + 0.15);

  auto clip = finish_reference_recording(std::move(*session));
  const auto closing_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - read_at).count();
  ASSERT_TRUE(clip.has_value()) << reference_audio_error_name(clip.error());
  EXPECT_EQ(clip->rate, 24'000u);
  EXPECT_EQ(clip->data_offset, 44u);
  EXPECT_EQ(clip->bytes.size(), 44 + 2 * clip->samples);
  // Mono PCM16 in the header: channels 1, 16 bits, 48,000 bytes per second.
  EXPECT_EQ(clip->bytes[22], 1);
  EXPECT_EQ(clip->bytes[34], 16);
  EXPECT_EQ(clip->bytes[28] | (clip->bytes[29] << 8) | (clip->bytes[30] << 16), 48'000);
  // Exactly the captured frames at 24 kHz: what the status last showed plus what came in
  // between that reading and the end of the close (longer on a busy machine), and a block or
  // two the server held.
  EXPECT_GE(clip->duration_ms, status.elapsed_ms);
  EXPECT_LT(clip->duration_ms, status.elapsed_ms + static_cast<std::uint64_t>(closing_ms) + 200);
  // The speech is in it, at its own speed.
  const auto [start, end] = active_span(clip_samples(*clip), clip->rate);
  EXPECT_NEAR(end - start, speech_seconds, 0.15);
  EXPECT_GT(clip->peak, 0.1f);
  EXPECT_EQ(clip->clipped, 0u);

  // The clip survives a round trip through a file.
  ASSERT_TRUE(write_reference_wav(dir / "recorded.wav", *clip).has_value());
  auto reread = read_reference_wav(dir / "recorded.wav");
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->bytes, clip->bytes);
}

TEST_F(ReferenceAudioPulse, RecordingStopsAtItsLimit) {
  const auto wav = speech("long.wav",
                          "Voice cloning needs a clean reference clip, recorded from the microphone "
                          "or chosen from a file, checked, and played back to the user.");
  // A two-second limit stands in for the sixty seconds of a real recording.
  auto session = start_reference_recording(*controller, "uid:ZorvelMicrophone", {.limit_seconds = 2});
  ASSERT_TRUE(session.has_value());
  EXPECT_FALSE(session->status().limit_reached);
  std::thread player([&] { play_into_microphone(wav); });
  EXPECT_TRUE(eventually(kPatience, [&] { return session->status().limit_reached; }));
  const RecordingStatus full = session->status();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(session->status().elapsed_ms, 2000u) << "blocks after the limit are ignored";
  EXPECT_EQ(full.elapsed_ms, 2000u);
  EXPECT_FALSE(full.error);
  auto clip = finish_reference_recording(std::move(*session));
  player.join();
  ASSERT_TRUE(clip.has_value()) << reference_audio_error_name(clip.error());
  EXPECT_EQ(clip->samples, 48'000u);
  EXPECT_EQ(clip->duration_ms, 2000u);
}

TEST_F(ReferenceAudioPulse, QuietMicrophoneGivesSilent) {
  auto session = start_reference_recording(*controller, "uid:ZorvelMicrophone");
  ASSERT_TRUE(session.has_value());
  ASSERT_TRUE(eventually(kPatience, [&] { return session->status().elapsed_ms >= 500; }));
  EXPECT_EQ(finish_reference_recording(std::move(*session)).error(), E::Silent);
}

TEST_F(ReferenceAudioPulse, MicrophoneThatIsNotThereOrNotPhysicalIsUnavailable) {
  for (const char* selection : {"uid:ZorvelNoSuchMicrophone", "uid:ZorvelSpeakers.monitor", "NoSuchLabel"}) {
    EXPECT_EQ(start_reference_recording(*controller, selection).error(), E::MicrophoneUnavailable) << selection;
  }
}

TEST_F(ReferenceAudioPulse, UnloadedMicrophoneInterruptsTheRecording) {
  // A microphone as the test session makes its own (PipeWire's pulse server has no null source):
  // the remapped monitor of a sink of its own.
  TemporaryModule feed("module-null-sink sink_name=ZorvelTemporaryMicFeed rate=48000 channels=1");
  ASSERT_FALSE(feed.module.empty());
  TemporaryModule mic("module-remap-source source_name=ZorvelTemporaryMic master=ZorvelTemporaryMicFeed.monitor "
                      "channels=1 channel_map=mono");
  ASSERT_FALSE(mic.module.empty());
  ASSERT_TRUE(eventually(kPatience, [&] { return lists(DeviceDirection::Input, "ZorvelTemporaryMic"); }));
  auto session = start_reference_recording(*controller, "uid:ZorvelTemporaryMic");
  ASSERT_TRUE(session.has_value()) << reference_audio_error_name(session.error());
  ASSERT_TRUE(eventually(kPatience, [&] { return session->status().elapsed_ms >= 200; }));
  mic.unload();
  EXPECT_TRUE(eventually(kPatience, [&] { return session->status().error == E::RecordingInterrupted; }));
  EXPECT_EQ(finish_reference_recording(std::move(*session)).error(), E::RecordingInterrupted);
}

TEST_F(ReferenceAudioPulse, PreviewIsHeardOnTheSpeakersMonitor) {
  const auto wav = speech("preview.wav", "This is how your voice will sound.");
  auto read = read_reference_wav(wav);
  ASSERT_TRUE(read.has_value());
  const auto clip = std::make_shared<const ReferenceClip>(std::move(*read));
  const auto [clip_start, clip_end] = active_span(clip_samples(*clip), clip->rate);

  MonitorRecorder monitor;
  auto listen = controller->open_stream(DeviceSelector::by_id("ZorvelSpeakers.monitor"), DeviceDirection::Input,
                                        monitor.sink(), std::nullopt);
  ASSERT_TRUE(listen) << listen.error();
  // The monitor hears the sink only once its first audio arrives.
  ASSERT_TRUE(eventually(kPatience, [&] { return monitor.take().size() >= 4800; }));

  auto preview = play_reference_preview(*controller, clip, "default");
  ASSERT_TRUE(preview.has_value()) << preview_error_name(preview.error());
  EXPECT_EQ(preview->status().rate, 48'000u);
  const double seconds = static_cast<double>(clip->samples) / clip->rate;
  EXPECT_TRUE(eventually(std::chrono::milliseconds(static_cast<long>(seconds * 1000)) + kPatience,
                         [&] { return !preview->status().playing; }));
  const PreviewStatus end = preview->status();
  EXPECT_EQ(end.result, std::nullopt);
  EXPECT_EQ(end.pushed_samples, clip->samples * 48'000 / clip->rate);
  EXPECT_EQ(end.played_frames, end.pushed_samples);
  std::this_thread::sleep_for(200ms);
  listen->close();

  const std::vector<float> heard = monitor.take();
  const auto [start, stop] = active_span(heard, 48000);
  EXPECT_NEAR(stop - start, clip_end - clip_start, 0.15);
  EXPECT_GT(zorvel::testing::rms(heard), 0.01);
}

TEST_F(ReferenceAudioPulse, PreviewOnAMissingOrUnloadedSpeaker) {
  const auto clip = std::make_shared<const ReferenceClip>(
      *wav_pcm16_encode(24000, zorvel::testing::sine_s16(300, 24000, 10.0, 0.3)));
  EXPECT_EQ(play_reference_preview(*controller, clip, "uid:ZorvelNoSuchSpeaker").error(),
            PreviewError::OutputUnavailable);

  TemporaryModule sink(zorvel::testing::null_sink_arguments("ZorvelTemporarySpeaker"));
  ASSERT_FALSE(sink.module.empty());
  ASSERT_TRUE(eventually(kPatience, [&] { return lists(DeviceDirection::Output, "ZorvelTemporarySpeaker"); }));
  auto preview = play_reference_preview(*controller, clip, "uid:ZorvelTemporarySpeaker");
  ASSERT_TRUE(preview.has_value()) << preview_error_name(preview.error());
  ASSERT_TRUE(eventually(kPatience, [&] { return preview->status().played_frames > 4800; }));
  sink.unload();
  EXPECT_TRUE(eventually(kPatience, [&] { return !preview->status().playing; }));
  EXPECT_EQ(preview->status().result, PreviewError::OutputEnded);
}

TEST_F(ReferenceAudioPulse, StoppedPreviewClosesItsStream) {
  const auto clip = std::make_shared<const ReferenceClip>(
      *wav_pcm16_encode(24000, zorvel::testing::sine_s16(300, 24000, 10.0, 0.3)));
  const auto playing_streams = [] { return shell_output("pactl list short sink-inputs"); };
  const std::string before = playing_streams();
  auto preview = play_reference_preview(*controller, clip, "default");
  ASSERT_TRUE(preview.has_value());
  ASSERT_TRUE(eventually(kPatience, [&] { return preview->status().played_frames > 4800; }));
  EXPECT_NE(playing_streams(), before);
  preview->stop();
  EXPECT_FALSE(preview->status().playing);
  EXPECT_EQ(preview->status().result, std::nullopt);
  // A stream of an earlier test may still be closing when `before` is taken: what must hold is
  // that no stream is left beyond those that were there.
  const auto stream_count = [&](const std::string& listing) {
    return std::count(listing.begin(), listing.end(), '\n');
  };
  EXPECT_TRUE(eventually(kPatience, [&] { return stream_count(playing_streams()) <= stream_count(before); }));
}

}  // namespace
}  // namespace zorvel::audio
