#include "stream_mixer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

namespace zh = zorvel::audio_host;

namespace {

// Mono mixer with small numbers, so every frame can be checked.
zh::StreamMixer small_mixer() { return zh::StreamMixer({.channels = 1, .start_frames = 4, .max_frames = 8}); }

std::vector<float> ramp(float from, std::size_t count) {
  std::vector<float> values(count);
  std::iota(values.begin(), values.end(), from);
  return values;
}

std::vector<float> mix(zh::StreamMixer& mixer, std::size_t frames) {
  std::vector<float> out;
  mixer.mix(frames, out);
  return out;
}

// The mixer reads each queue at a rate of its own, so a frame it gives is the source's frame
// up to a trace of interpolation: compared within a thousandth.
MATCHER_P(FramesAre, expected, "") {
  if (arg.size() != expected.size()) return false;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    if (std::abs(arg[i] - expected[i]) > 1e-3f) return false;
  }
  return true;
}

TEST(StreamMixer, WithoutSourcesGivesSilence) {
  zh::StreamMixer mixer({.channels = 2});
  EXPECT_THAT(mix(mixer, 3), FramesAre(std::vector<float>(6, 0.0f)));
}

TEST(StreamMixer, ASourceStartsOnceFilledAndKeepsItsOrder) {
  auto mixer = small_mixer();
  mixer.add_source(1);
  mixer.push(1, ramp(1, 3));
  EXPECT_THAT(mix(mixer, 2), FramesAre(std::vector<float>(2, 0.0f)));  // 3 < 4 frames: waits
  mixer.push(1, ramp(4, 1));
  EXPECT_THAT(mix(mixer, 2), FramesAre((std::vector<float>{1, 2})));
  mixer.push(1, ramp(5, 2));
  EXPECT_THAT(mix(mixer, 2), FramesAre((std::vector<float>{3, 4})));
  // Running dry: what is left, then silence until it is filled again.
  EXPECT_THAT(mix(mixer, 4), FramesAre((std::vector<float>{5, 6, 0, 0})));
  mixer.push(1, ramp(7, 2));
  EXPECT_THAT(mix(mixer, 2), FramesAre((std::vector<float>{0, 0})));
  mixer.push(1, ramp(9, 2));
  EXPECT_THAT(mix(mixer, 4), FramesAre((std::vector<float>{7, 8, 9, 10})));
}

// A first burst beyond the start fill is not played late: the source starts from its newest
// frames.
TEST(StreamMixer, ASourceStartsFromItsNewestFrames) {
  auto mixer = small_mixer();
  mixer.add_source(1);
  mixer.push(1, ramp(1, 7));
  EXPECT_THAT(mix(mixer, 4), FramesAre((std::vector<float>{4, 5, 6, 7})));
}

TEST(StreamMixer, SourcesAreSummedFrameByFrame) {
  zh::StreamMixer mixer({.channels = 2, .start_frames = 2, .max_frames = 100});
  mixer.add_source(1);
  mixer.add_source(2);
  mixer.push(1, std::vector<float>{0.5f, -0.5f, 0.25f, 0.25f});
  mixer.push(2, std::vector<float>{0.25f, 0.25f, -0.25f, 0.5f});
  EXPECT_THAT(mix(mixer, 2), FramesAre((std::vector<float>{0.75f, -0.25f, 0.0f, 0.75f})));
}

TEST(StreamMixer, BoundsTheDelayByDroppingTheOldestFrames) {
  auto mixer = small_mixer();
  mixer.add_source(1);
  mixer.push(1, ramp(1, 9));  // one above the bound: keeps the newest 4
  EXPECT_EQ(mixer.trimmed_frames(), 5u);
  EXPECT_THAT(mix(mixer, 4), FramesAre((std::vector<float>{6, 7, 8, 9})));
}

TEST(StreamMixer, IgnoresUnknownSourcesAndPartialFrames) {
  zh::StreamMixer mixer({.channels = 2, .start_frames = 2, .max_frames = 100});
  mixer.push(9, std::vector<float>{1, 1});  // never added
  mixer.add_source(1);
  mixer.push(1, std::vector<float>{0.5f, 0.5f, 0.9f});  // the half frame is dropped
  mixer.push_silence(1, 1);
  EXPECT_THAT(mix(mixer, 3), FramesAre((std::vector<float>{0.5f, 0.5f, 0, 0, 0, 0})));
}

// A recording that ends (its stream was removed, or moved to another sink) has delivered its
// last frames into the queue the mixer holds about its fill: they are played to the end, whether
// the source plays, waits to fill up at first, or fills up again after running dry. After that
// the source is gone and takes nothing more.
TEST(StreamMixer, ARemovedSourcePlaysOutWhatItDelivered) {
  const struct {
    const char* name;
    std::vector<float> first;
    std::vector<float> heard_first;  // mixed before the rest came, as many frames as it holds
    std::vector<float> rest;
    std::vector<float> heard_after_removal;
  } cases[] = {
      {"playing", ramp(1, 4), {1, 2}, ramp(5, 2), {3, 4, 5, 6, 0, 0}},
      {"waiting to start", ramp(1, 3), {0, 0}, {}, {1, 2, 3, 0}},
      {"filling up again after running dry", ramp(1, 4), {1, 2, 3, 4, 0, 0}, ramp(5, 2), {5, 6, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mixer = small_mixer();
    mixer.add_source(1);
    mixer.push(1, c.first);
    EXPECT_THAT(mix(mixer, c.heard_first.size()), FramesAre(c.heard_first));
    mixer.push(1, c.rest);
    mixer.remove_source(1);
    EXPECT_EQ(mixer.source_count(), 0u);
    EXPECT_TRUE(mixer.playing_out());
    EXPECT_THAT(mix(mixer, c.heard_after_removal.size()), FramesAre(c.heard_after_removal));
    EXPECT_FALSE(mixer.playing_out());
    mixer.push(1, ramp(20, 4));
    EXPECT_THAT(mix(mixer, 4), FramesAre(std::vector<float>(4, 0.0f)));
  }
}

// A stream that moves to another sink is recorded anew there under the same id: the end of the
// old recording is played out while the new one fills up, and then the new one plays.
TEST(StreamMixer, ASourceAddedAgainAfterItsRemovalStartsAfresh) {
  auto mixer = small_mixer();
  mixer.add_source(1);
  mixer.push(1, ramp(1, 4));
  EXPECT_THAT(mix(mixer, 2), FramesAre((std::vector<float>{1, 2})));
  mixer.remove_source(1);
  mixer.add_source(1);
  mixer.push(1, ramp(10, 2));
  EXPECT_THAT(mix(mixer, 2), FramesAre((std::vector<float>{3, 4})));  // the new one waits to fill up
  mixer.push(1, ramp(12, 2));
  EXPECT_THAT(mix(mixer, 4), FramesAre((std::vector<float>{10, 11, 12, 13})));
  EXPECT_EQ(mixer.source_count(), 1u);
}

TEST(StreamMixer, DiscardEmptiesTheQueues) {
  auto mixer = small_mixer();
  mixer.add_source(1);
  mixer.push(1, ramp(1, 6));
  mixer.discard_buffered();
  mixer.push(1, ramp(20, 4));
  EXPECT_THAT(mix(mixer, 4), FramesAre((std::vector<float>{20, 21, 22, 23})));
}

// --- sources on clocks of their own -------------------------------------------------------------
//
// A simulated millisecond clock drives the caller's mixing (as the capture loop does: every
// 10 ms, the frames due at 48 kHz) and one recording whose clock runs off the mixing rate and
// that delivers in bursts 10 to 35 ms apart, as a sound server's monitor does. The recording is
// stereo: the left channel counts its frames from 1000 on (a time code: which frame plays now,
// so the delay can be read off the output, and 0 only where the mixer filled in silence), the
// right carries a steady 440 Hz tone.

struct DriftCase {
  const char* name;
  double rate_offset;  // the recording's rate against the mixing rate, -0.01 for -1 %
};

// Deliveries held back for `stall_ms` every `every_ms` (the recording's thread not run, or the
// server late), then handed over at once.
struct Stalls {
  int every_ms = 0;  // 0: none
  int stall_ms = 0;
  bool at(int ms) const { return every_ms > 0 && ms >= every_ms && ms % every_ms < stall_ms; }
};

struct DriftRun {
  std::size_t silent_after_start = 0;  // frames of silence after the first sound
  std::size_t holes = 0;               // runs of such silence
  double first_sound_ms = -1;
  double max_delay_ms = 0;             // from the recording's newest frame to the one playing
  double late_mean_delay_ms = 0;       // the mean over the last 20 s
  double max_tone_bend = 0;            // the tone's largest second difference
  double max_pitch_change = 0;         // the most a 10 ms step read faster or slower than nominal
};

constexpr unsigned kMixRate = 48000;
constexpr double kToneHz = 440.0;
constexpr float kToneLevel = 0.5f;
constexpr double kTimeCodeStart = 1000;

// Deterministic 10..35 ms gaps (a fixed linear congruential sequence).
struct Gaps {
  std::uint64_t state;
  int next_ms() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return 10 + static_cast<int>((state >> 33) % 26);
  }
};

DriftRun run_drifting_recording(const DriftCase& c, int seconds, std::uint64_t seed, Stalls stalls = {}) {
  zh::StreamMixer mixer({.channels = 2});
  mixer.add_source(1);
  const double source_rate = kMixRate * (1.0 + c.rate_offset);
  Gaps gaps{seed};
  std::uint64_t delivered = 0;
  int next_delivery = gaps.next_ms();
  std::uint64_t emitted = 0;
  std::uint64_t played = 0;  // output frames so far
  bool sounding = false;
  double late_sum = 0;
  std::size_t late_count = 0;
  float before_last = 0, last = 0, last_code = 0;
  double previous_playing = -1;
  std::size_t tone_seen = 0;
  DriftRun run;
  // 440 Hz repeats every 1,200 frames at 48 kHz (11 periods).
  std::vector<float> tone(1200);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = kToneLevel * static_cast<float>(std::sin(2 * std::numbers::pi * kToneHz * static_cast<double>(i) / kMixRate));
  std::vector<float> samples, out;
  for (int ms = 1; ms <= seconds * 1000; ++ms) {
    if (ms >= next_delivery && !stalls.at(ms)) {
      const auto due = static_cast<std::uint64_t>(std::floor(source_rate * ms / 1000.0));
      samples.clear();
      for (; delivered < due; ++delivered) {
        samples.push_back(static_cast<float>(kTimeCodeStart + static_cast<double>(delivered)));
        samples.push_back(tone[delivered % tone.size()]);
      }
      mixer.push(1, samples);
      next_delivery = ms + gaps.next_ms();
    }
    if (ms % 10 != 0) continue;
    const std::uint64_t due = static_cast<std::uint64_t>(ms) * kMixRate / 1000 - emitted;
    mixer.mix(due, out);
    emitted += due;
    for (std::size_t i = 0; i < due; ++i, ++played) {
      const float code = out[2 * i];
      const float right = out[2 * i + 1];
      if (code != 0.0f && !sounding) {
        sounding = true;
        run.first_sound_ms = static_cast<double>(played) * 1000.0 / kMixRate;
      }
      if (!sounding) continue;
      if (code == 0.0f) {
        if (last_code != 0.0f) ++run.holes;
        ++run.silent_after_start;
      }
      last_code = code;
      if (tone_seen >= 2)
        run.max_tone_bend = std::max(run.max_tone_bend, static_cast<double>(std::abs(right - 2 * last + before_last)));
      before_last = last;
      last = right;
      ++tone_seen;
    }
    if (!sounding || out[2 * (due - 1)] == 0.0f) continue;  // silence is counted above
    const double playing = out[2 * (due - 1)] - kTimeCodeStart;
    if (previous_playing >= 0)
      run.max_pitch_change = std::max(run.max_pitch_change, std::abs((playing - previous_playing) / static_cast<double>(due) - 1.0));
    previous_playing = playing;
    const double delay_ms = (static_cast<double>(delivered) - 1 - playing) * 1000.0 / source_rate;
    run.max_delay_ms = std::max(run.max_delay_ms, delay_ms);
    if (ms > (seconds - 20) * 1000) {
      late_sum += delay_ms;
      ++late_count;
    }
  }
  run.late_mean_delay_ms = late_count == 0 ? 0 : late_sum / static_cast<double>(late_count);
  return run;
}

TEST(StreamMixer, RecordingsOnTheirOwnClocksPlayWithoutHolesAndWithABoundedDelay) {
  const DriftCase cases[] = {
      {"1 % slow", -0.01},
      {"0.1 % slow", -0.001},
      {"0.1 % fast", 0.001},
      {"1 % fast", 0.01},
  };
  // A 440 Hz tone of level 0.5 bends by at most 0.5 * (2 pi 440 / 48000)^2 = 0.0017 per sample;
  // the reading rate may stretch it by a few percent. A hole, a cut or a skipped piece bends it
  // by a hundredth at least.
  const double bend_limit = 1.2 * kToneLevel * std::pow(2 * std::numbers::pi * kToneHz * 1.05 / kMixRate, 2);
  for (const DriftCase& c : cases) {
    for (std::uint64_t seed : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.name) + ", gaps seed " + std::to_string(seed));
      const DriftRun run = run_drifting_recording(c, 60, seed);
      EXPECT_GE(run.first_sound_ms, 0) << "never started";
      EXPECT_LT(run.first_sound_ms, 150) << "starts once its first 60 ms are there";
      EXPECT_EQ(run.silent_after_start, 0u) << "silence was filled in after the start";
      EXPECT_LT(run.max_delay_ms, 100) << "the delay stays bounded";
      // Read just after a mix: the 60 ms held less the 10 ms just mixed.
      EXPECT_NEAR(run.late_mean_delay_ms, 50, 10) << "the delay settles about the start fill";
      EXPECT_LT(run.max_tone_bend, bend_limit) << "the tone was cut";
      // The recording's own rate, and while its drift is learned a percent at most besides.
      EXPECT_LT(run.max_pitch_change, std::abs(c.rate_offset) + 0.01) << "the pitch was bent";
    }
  }
}

// Deliveries that stall now and then for longer than the fill lasts (seen on a loaded machine:
// 117 ms): the first stall leaves a hole, after which the recording is held fuller and the same
// stalls pass without one; the delay stays bounded.
TEST(StreamMixer, ARecordingThatStalledIsHeldFullerSoTheNextStallsLeaveNoHole) {
  for (const DriftCase& c : {DriftCase{"0.1 % slow", -0.001}, DriftCase{"1 % fast", 0.01}}) {
    SCOPED_TRACE(c.name);
    const DriftRun run = run_drifting_recording(c, 60, 7, Stalls{.every_ms = 5000, .stall_ms = 120});
    EXPECT_LE(run.holes, 1u) << "a hole at every stall";
    EXPECT_LT(run.max_delay_ms, 250) << "the delay stays bounded";
  }
}

}  // namespace
