// The capture-stall watch, look by look on a made-up time line: when a stream counts as stalled,
// that a stall is told once however often the streams opened after it stall too, when it is told
// over, and that a stopped sound server holds the count.

#include "zorvel/audio/capture_stall.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;
using StallEvent = CaptureStallEvent;

// One step of a case: a stream opened, a look, or the stream gone another way.
struct StallStep {
  enum class Kind { Open, Look, PausedLook, Forget } kind;
  std::chrono::milliseconds at;  // since the start of the case
  std::uint64_t frames = 0;
  StallEvent expected = StallEvent::None;  // what a look finds
};

StallStep opened_at(std::chrono::milliseconds at, std::uint64_t frames) {
  return {StallStep::Kind::Open, at, frames};
}
StallStep look_at(std::chrono::milliseconds at, std::uint64_t frames, StallEvent expected = StallEvent::None) {
  return {StallStep::Kind::Look, at, frames, expected};
}
StallStep paused_look_at(std::chrono::milliseconds at, std::uint64_t frames) {
  return {StallStep::Kind::PausedLook, at, frames};
}
StallStep gone_at(std::chrono::milliseconds at) { return {StallStep::Kind::Forget, at}; }

constexpr auto kFreshStallLimit = kCaptureStallLimit + kFirstDeliveryAllowance;  // 5 s

TEST(CaptureStallWatch, TellsAStallOnceAndItsEndOnce) {
  struct Case {
    const char* name;
    std::vector<StallStep> steps;
  };
  constexpr auto kFresh = kFreshStallLimit;
  constexpr auto kStalled = StallEvent::Stalled;
  constexpr auto kAgain = StallEvent::StalledAgain;
  constexpr auto kBack = StallEvent::Delivering;
  const std::vector<Case> cases = {
      {"a fresh stream gets the first-delivery allowance",
       {opened_at(0ms, 0), look_at(kFresh - 1ms, 0), look_at(kFresh, 0, kStalled)}},
      {"a stream that delivered gets the limit alone",
       {opened_at(0ms, 0), look_at(1s, 480), look_at(1s + kCaptureStallLimit - 1ms, 480),
        look_at(1s + kCaptureStallLimit, 480, kStalled)}},
      {"frames that move keep the count from running out",
       {opened_at(0ms, 0), look_at(4s, 10), look_at(6s, 20), look_at(8s, 30), look_at(10s, 40), look_at(12s, 40)}},
      {"the streams opened after a stall stall again without a word, the first one back is told",
       {opened_at(0ms, 0), look_at(kFresh, 0, kStalled), opened_at(kFresh, 0), look_at(2 * kFresh, 0, kAgain),
        opened_at(2 * kFresh, 7), look_at(2 * kFresh + 100ms, 7), look_at(2 * kFresh + 200ms, 9, kBack),
        look_at(2 * kFresh + 300ms, 11)}},
      {"a stream back after a stall stalls anew",
       {opened_at(0ms, 0), look_at(kFresh, 0, kStalled), opened_at(kFresh, 0), look_at(kFresh + 1s, 5, kBack),
        look_at(kFresh + 1s + kCaptureStallLimit, 5, kStalled)}},
      {"a stopped server holds the count, which runs again from its last look",
       {opened_at(0ms, 0), paused_look_at(4s, 0), paused_look_at(8s, 0), look_at(8s + kFresh - 1ms, 0),
        look_at(8s + kFresh, 0, kStalled)}},
      {"frames seen while the server has stopped are told back at the next look",
       {opened_at(0ms, 0), look_at(kFresh, 0, kStalled), opened_at(kFresh, 0), paused_look_at(kFresh + 1s, 3),
        look_at(kFresh + 2s, 3, kBack)}},
      {"a stream gone another way ends the stall without a word",
       {opened_at(0ms, 0), look_at(kFresh, 0, kStalled), gone_at(kFresh), opened_at(kFresh, 0),
        look_at(2 * kFresh, 0, kStalled)}},
  };
  for (const Case& c : cases) {
    CaptureStallWatch watch;
    const base::Clock::time_point start{};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const StallStep& step = c.steps[i];
      switch (step.kind) {
        case StallStep::Kind::Open: watch.start(step.frames, start + step.at); break;
        case StallStep::Kind::Forget: watch.forget_stall(); break;
        case StallStep::Kind::Look:
          EXPECT_EQ(watch.update(step.frames, start + step.at), step.expected) << c.name << ", step " << i;
          break;
        case StallStep::Kind::PausedLook:
          EXPECT_EQ(watch.update(step.frames, start + step.at, true), StallEvent::None) << c.name << ", step " << i;
          break;
      }
    }
  }
}

}  // namespace
}  // namespace zorvel::audio
