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

namespace zorvel::audio {
namespace {

// One look of the sound-server judgement, 250 ms after the one before: the server and the
// streams' counters then, and the judgement after the look.
struct ServerLook {
  bool answering;
  std::uint64_t unanswered;  // times it stopped answering so far
  std::uint64_t output_frames;
  std::uint64_t capture_frames;
  bool paused;
};

TEST(SoundServerPause, AServerIsStoppedWhenItAnswersNothingOrFeedsNoStreamNotWhenOnlyItsOutputsGoUnasked) {
  struct Case {
    const char* name;
    std::uint32_t outputs_open;
    std::uint32_t captures_open;
    std::vector<ServerLook> looks;
  };
  // Three looks of outputs and captures that flow, as in a session, then `then`.
  const auto after_flowing = [](std::vector<ServerLook> then) {
    std::vector<ServerLook> looks{{true, 0, 480, 480, false}, {true, 0, 960, 960, false}, {true, 0, 1440, 1440, false}};
    looks.insert(looks.end(), then.begin(), then.end());
    return looks;
  };
  const std::vector<Case> cases = {
      {"a server that answers nothing, at once and until it answers", 1, 1,
       after_flowing({{false, 1, 1440, 1440, true}, {false, 1, 1440, 1440, true}, {true, 1, 1920, 1920, false}})},
      {"a server that answered nothing between two looks, for one look", 1, 1,
       after_flowing({{true, 1, 1920, 1920, true}, {true, 1, 2400, 2400, false}})},
      {"no stream fed for the quiet limit: a stopped graph", 1, 1,
       after_flowing({{true, 0, 1440, 1440, false}, {true, 0, 1440, 1440, false}, {true, 0, 1440, 1440, false},
                      {true, 0, 1440, 1440, true}, {true, 0, 1920, 1920, false}})},
      {"the outputs unasked while the captures deliver: not a stopped server", 1, 1,
       after_flowing({{true, 0, 1440, 1920, false}, {true, 0, 1440, 2400, false}, {true, 0, 1440, 2880, false},
                      {true, 0, 1440, 3360, false}, {true, 0, 1440, 3840, false}})},
      // Nothing shows then whether the server runs: outputs whose links a session manager lost
      // are not a stopped server (their monitors open them anew, which a stopped graph leaves
      // unanswered: see the control thread's turns).
      {"the outputs unasked with no capture open: not taken for a stopped graph", 1, 0,
       after_flowing({{true, 0, 1440, 1440, false}, {true, 0, 1440, 1440, false}, {true, 0, 1440, 1440, false},
                      {true, 0, 1440, 1440, false}, {true, 0, 1440, 1440, false}})},
      {"the outputs unasked while a capture that never delivered is open (a silent capture host)", 1, 1,
       {{true, 0, 480, 0, false}, {true, 0, 960, 0, false}, {true, 0, 1440, 0, false}, {true, 0, 1440, 0, false},
        {true, 0, 1440, 0, false}, {true, 0, 1440, 0, false}, {true, 0, 1440, 0, false}, {true, 0, 1440, 0, false}}},
      {"an output asked for its first frames only (an idle sink) has not flowed yet", 1, 1,
       {{true, 0, 360, 0, false}, {true, 0, 360, 0, false}, {true, 0, 360, 0, false}, {true, 0, 360, 0, false},
        {true, 0, 360, 0, false}, {true, 0, 360, 0, false}, {true, 0, 360, 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundServerPause pause;
    base::Clock::time_point at{};
    for (std::size_t i = 0; i < c.looks.size(); ++i) {
      const ServerLook& look = c.looks[i];
      SoundServerState server;
      server.answering = look.answering;
      server.unanswered = look.unanswered;
      pause.look(server, {look.output_frames, c.outputs_open, look.capture_frames, c.captures_open, 0}, at);
      EXPECT_EQ(pause.paused(), look.paused) << "look " << i;
      at += 250ms;
    }
  }
}

// The capture host's recordings as the control thread sees them at its looks, 250 ms apart: one
// output and one recording open at every look. A recording that ended and another that began
// between two looks are two captures, though as many are open: what the first delivered says
// nothing of the second, whose silence (a silent other side) shows no stopped server.
TEST(SoundServerPause, ARecordingBegunBetweenTwoLooksIsNotTakenForTheOneThatDelivered) {
  struct Look {
    std::uint64_t output_frames;
    std::uint64_t capture_frames;
    std::uint64_t captures_begun;
    bool paused;
  };
  const struct {
    const char* name;
    std::vector<Look> looks;
  } cases[] = {
      {"the recording that delivered falls silent with the outputs: a stopped graph",
       {{480, 480, 1, false}, {960, 960, 1, false}, {1440, 1440, 1, false}, {1440, 1440, 1, false},
        {1440, 1440, 1, false}, {1440, 1440, 1, false}, {1440, 1440, 1, true}, {1440, 1440, 1, true}}},
      {"it ended and a silent one began while the outputs fell silent: nothing shows a stopped server",
       {{480, 480, 1, false}, {960, 960, 1, false}, {1440, 1440, 1, false}, {1440, 1440, 2, false},
        {1440, 1440, 2, false}, {1440, 1440, 2, false}, {1440, 1440, 2, false}, {1440, 1440, 2, false}}},
      {"the new one's first sound, then silence with the outputs: a stopped graph",
       {{480, 480, 1, false}, {960, 960, 1, false}, {1440, 1440, 1, false}, {1440, 1440, 2, false},
        {1440, 1920, 2, false}, {1440, 1920, 2, false}, {1440, 1920, 2, false}, {1440, 1920, 2, false},
        {1440, 1920, 2, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SoundServerPause pause;
    base::Clock::time_point at{};
    for (std::size_t i = 0; i < c.looks.size(); ++i) {
      const Look& look = c.looks[i];
      pause.look(SoundServerState{},
                 {.output_frames = look.output_frames,
                  .outputs_open = 1,
                  .capture_frames = look.capture_frames,
                  .captures_open = 1,
                  .captures_begun = look.captures_begun},
                 at);
      EXPECT_EQ(pause.paused(), look.paused) << "look " << i;
      at += 250ms;
    }
  }
}

}  // namespace
}  // namespace zorvel::audio
