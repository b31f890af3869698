#include "stream_mixer.hpp"

#include <gtest/gtest.h>

#include <numeric>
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

TEST(StreamMixer, WithoutSourcesGivesSilence) {
  zh::StreamMixer mixer({.channels = 2});
  EXPECT_EQ(mix(mixer, 3), std::vector<float>(6, 0.0f));
}

TEST(StreamMixer, ASourceStartsOnceFilledAndKeepsItsOrder) {
  auto mixer = small_mixer();
  mixer.add_source(1);
  mixer.push(1, ramp(1, 3));
  EXPECT_EQ(mix(mixer, 2), std::vector<float>(2, 0.0f));  // 3 < 4 frames: waits
  mixer.push(1, ramp(4, 3));
  EXPECT_EQ(mix(mixer, 2), (std::vector<float>{1, 2}));
  EXPECT_EQ(mix(mixer, 2), (std::vector<float>{3, 4}));
  // Running dry: what is left, then silence until it is filled again.
  EXPECT_EQ(mix(mixer, 4), (std::vector<float>{5, 6, 0, 0}));
  mixer.push(1, ramp(7, 2));
  EXPECT_EQ(mix(mixer, 2), (std::vector<float>{0, 0}));
  mixer.push(1, ramp(9, 2));
  EXPECT_EQ(mix(mixer, 4), (std::vector<float>{7, 8, 9, 10}));
}

TEST(StreamMixer, SourcesAreSummedFrameByFrame) {
  zh::StreamMixer mixer({.channels = 2, .start_frames = 1, .max_frames = 100});
  mixer.add_source(1);
  mixer.add_source(2);
  mixer.push(1, std::vector<float>{0.5f, -0.5f, 0.25f, 0.25f});
  mixer.push(2, std::vector<float>{0.25f, 0.25f});
  EXPECT_EQ(mix(mixer, 2), (std::vector<float>{0.75f, -0.25f, 0.25f, 0.25f}));
}

TEST(StreamMixer, BoundsTheDelayByDroppingTheOldestFrames) {
  auto mixer = small_mixer();
  mixer.add_source(1);
  mixer.push(1, ramp(1, 9));  // one above the bound: keeps the newest 4
  EXPECT_EQ(mixer.trimmed_frames(), 5u);
  EXPECT_EQ(mix(mixer, 4), (std::vector<float>{6, 7, 8, 9}));
}

TEST(StreamMixer, IgnoresUnknownSourcesPartialFramesAndRemovedSources) {
  zh::StreamMixer mixer({.channels = 2, .start_frames = 1, .max_frames = 100});
  mixer.push(9, std::vector<float>{1, 1});  // never added
  mixer.add_source(1);
  mixer.push(1, std::vector<float>{0.5f, 0.5f, 0.9f});  // the half frame is dropped
  mixer.push_silence(1, 1);
  EXPECT_EQ(mix(mixer, 3), (std::vector<float>{0.5f, 0.5f, 0, 0, 0, 0}));
  mixer.push(1, std::vector<float>{1, 1});
  mixer.remove_source(1);
  EXPECT_EQ(mixer.source_count(), 0u);
  EXPECT_EQ(mix(mixer, 1), (std::vector<float>{0, 0}));
}

TEST(StreamMixer, DiscardEmptiesTheQueues) {
  auto mixer = small_mixer();
  mixer.add_source(1);
  mixer.push(1, ramp(1, 6));
  mixer.discard_buffered();
  mixer.push(1, ramp(20, 4));
  EXPECT_EQ(mix(mixer, 4), (std::vector<float>{20, 21, 22, 23}));
}

}  // namespace
