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
using Event = CaptureStallEvent;

// One step of a case: a stream opened, a look, or the stream gone another way.
struct Step {
  enum class Kind { Open, Look, PausedLook, Forget } kind;
  std::chrono::milliseconds at;  // since the start of the case
  std::uint64_t frames = 0;
  Event expected = Event::None;  // what a look finds
};

Step open(std::chrono::milliseconds at, std::uint64_t frames) { return {Step::Kind::Open, at, frames}; }
Step look(std::chrono::milliseconds at, std::uint64_t frames, Event expected = Event::None) {
  return {Step::Kind::Look, at, frames, expected};
}
Step paused(std::chrono::milliseconds at, std::uint64_t frames) { return {Step::Kind::PausedLook, at, frames}; }
Step forget(std::chrono::milliseconds at) { return {Step::Kind::Forget, at}; }

constexpr auto kFresh = kCaptureStallLimit + kFirstDeliveryAllowance;  // 5 s

TEST(CaptureStallWatch, TellsAStallOnceAndItsEndOnce) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"a fresh stream gets the first-delivery allowance",
       {open(0ms, 0), look(kFresh - 1ms, 0), look(kFresh, 0, Event::Stalled)}},
      {"a stream that delivered gets the limit alone",
       {open(0ms, 0), look(1s, 480), look(1s + kCaptureStallLimit - 1ms, 480),
        look(1s + kCaptureStallLimit, 480, Event::Stalled)}},
      {"frames that move keep the count from running out",
       {open(0ms, 0), look(4s, 10), look(6s, 20), look(8s, 30), look(10s, 40), look(12s, 40)}},
      {"the streams opened after a stall stall again without a word, the first one back is told",
       {open(0ms, 0), look(kFresh, 0, Event::Stalled), open(kFresh, 0), look(2 * kFresh, 0, Event::StalledAgain),
        open(2 * kFresh, 7), look(2 * kFresh + 100ms, 7), look(2 * kFresh + 200ms, 9, Event::Delivering),
        look(2 * kFresh + 300ms, 11)}},
      {"a stream back after a stall stalls anew",
       {open(0ms, 0), look(kFresh, 0, Event::Stalled), open(kFresh, 0), look(kFresh + 1s, 5, Event::Delivering),
        look(kFresh + 1s + kCaptureStallLimit, 5, Event::Stalled)}},
      {"a stopped server holds the count, which runs again from its last look",
       {open(0ms, 0), paused(4s, 0), paused(8s, 0), look(8s + kFresh - 1ms, 0), look(8s + kFresh, 0, Event::Stalled)}},
      {"frames seen while the server has stopped are told back at the next look",
       {open(0ms, 0), look(kFresh, 0, Event::Stalled), open(kFresh, 0), paused(kFresh + 1s, 3),
        look(kFresh + 2s, 3, Event::Delivering)}},
      {"a stream gone another way ends the stall without a word",
       {open(0ms, 0), look(kFresh, 0, Event::Stalled), forget(kFresh), open(kFresh, 0),
        look(2 * kFresh, 0, Event::Stalled)}},
  };
  for (const Case& c : cases) {
    CaptureStallWatch watch;
    const base::Clock::time_point start{};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      switch (step.kind) {
        case Step::Kind::Open: watch.start(step.frames, start + step.at); break;
        case Step::Kind::Forget: watch.forget_stall(); break;
        case Step::Kind::Look:
          EXPECT_EQ(watch.update(step.frames, start + step.at), step.expected) << c.name << ", step " << i;
          break;
        case Step::Kind::PausedLook:
          EXPECT_EQ(watch.update(step.frames, start + step.at, true), Event::None) << c.name << ", step " << i;
          break;
      }
    }
  }
}

}  // namespace
}  // namespace zorvel::audio
