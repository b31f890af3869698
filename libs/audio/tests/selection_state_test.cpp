// Selection states: the shared update rule, its state lines and the listen-output slot.

#include "zorvel/audio/selection_state.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;

// Drives the selection-state records through `update` and compares the exact text written to
// standard error, then reads the cell back with `snapshot` to check version and interruption
// counts. The cells keep their state between updates, so the steps inside a test depend on their
// order. An update that changes nothing must stay silent and leave the version alone. The last
// test runs a waiting thread against a manual clock, so its waits end by an explicit advance or a
// new preference and not by real time.
std::optional<std::string> some(std::string text) { return text; }

// Runs `body` and returns what it wrote to standard error.
template <typename F>
std::string stderr_of(F&& body) {
  ::testing::internal::CaptureStderr();
  // The capture has to be running before the body starts, and reading it ends it. GoogleTest
  // allows one stderr capture at a time, so calls to this helper must not be nested.
  body();
  return ::testing::internal::GetCapturedStderr();
}

struct VirtualMicStep {
  const char* what;
  VirtualMicState next;
  // Passed as the last argument of `update` and added to the interruption count. A non-zero bump
  // counts as a change even when the fields are equal.
  std::uint64_t bump;
  // Empty: nothing written. Not a std::string: one built after `next` makes g++ 12 at -O2 warn,
  // falsely, that `next.error` may be destroyed uninitialized.
  const char* line;
  // Running totals expected after the step, not increments, so inserting a step shifts the numbers
  // of those after it.
  std::uint64_t version;
  std::uint64_t interruptions;
};

TEST(SelectionState, VirtualMicUpdateRule) {
  VirtualMicState::Cell cell;
  // All steps act on one cell in this order. For example, "opened" takes version 0 to 1, "same
  // again" leaves it at 1, and the loss with equal fields gives version 2 and interruptions 1
  // purely through its bump.
  const std::vector<VirtualMicStep> steps = {
      {"initial record again", {}, 0, "", 0, 0},
      {"opened", {.rate = 48000, .ready = true}, 0, "ZORVEL_VIRTUAL_MIC ready=true rate=48000 error=None\n", 1, 0},
      {"same again", {.rate = 48000, .ready = true}, 0, "", 1, 0},
      {"counters from the caller are ignored", {.interruptions = 7, .version = 9, .rate = 48000, .ready = true}, 0, "", 1, 0},
      {"loss with the same fields", {.rate = 48000, .ready = true}, 1,
       "ZORVEL_VIRTUAL_MIC ready=true rate=48000 error=None\n", 2, 1},
      {"lost", {.error = some("configured Output endpoint \"ZorvelVirtualMic\" is unavailable")}, 1,
       "ZORVEL_VIRTUAL_MIC ready=false rate=0 error=Some(\"configured Output endpoint \\\"ZorvelVirtualMic\\\" is "
       "unavailable\")\n",
       3, 2},
      {"empty error differs from none", {.error = some("")}, 0, "ZORVEL_VIRTUAL_MIC ready=false rate=0 error=Some(\"\")\n",
       4, 2},
      {"rate change alone", {.error = some(""), .rate = 44100}, 0,
       "ZORVEL_VIRTUAL_MIC ready=false rate=44100 error=Some(\"\")\n", 5, 2},
  };
  for (const VirtualMicStep& step : steps) {
    EXPECT_EQ(stderr_of([&] { VirtualMicState::update(cell, step.next, step.bump); }), step.line) << step.what;
    const VirtualMicState now = VirtualMicState::snapshot(cell);
    EXPECT_EQ(now.version, step.version) << step.what;
    EXPECT_EQ(now.interruptions, step.interruptions) << step.what;
  }
}

TEST(SelectionState, MicrophoneDropsStaleSelections) {
  MicrophoneState::Cell cell;
  // The current generation is shared, while each update also carries the generation its caller
  // started with. The record is accepted here because both are 1.
  std::atomic<std::uint64_t> selection_generation{1};

  EXPECT_EQ(stderr_of([&] {
              MicrophoneState::update(cell, selection_generation, 1, {.selected = some("uid:usb"), .ready = true}, 0);
            }),
            "ZORVEL_MIC_STATE selected=Some(\"uid:usb\") ready=true error=None\n");
  // From here a caller still holding generation 1 is out of date. Its next update differs in its
  // fields and carries a bump, so silence can only come from the generation check.
  selection_generation = 2;
  EXPECT_EQ(stderr_of([&] {
              MicrophoneState::update(cell, selection_generation, 1, {.selected = some("uid:usb"), .error = some("x")}, 1);
            }),
            "")
      << "an older generation never overwrites, not even a loss";
  EXPECT_EQ(MicrophoneState::snapshot(cell).version, 1u);
  EXPECT_EQ(MicrophoneState::snapshot(cell).interruptions, 0u);

  // A new generation with otherwise equal fields is a change.
  EXPECT_EQ(stderr_of([&] {
              MicrophoneState::update(cell, selection_generation, 2, {.selected = some("uid:usb"), .ready = true}, 0);
            }),
            "ZORVEL_MIC_STATE selected=Some(\"uid:usb\") ready=true error=None\n");
  const MicrophoneState now = MicrophoneState::snapshot(cell);
  EXPECT_EQ(now.generation, 2u);
  EXPECT_EQ(now.version, 2u);

  EXPECT_EQ(stderr_of([&] { MicrophoneState::update(cell, selection_generation, 2, {.error = some("off")}, 0); }),
            "ZORVEL_MIC_STATE selected=None ready=false error=Some(\"off\")\n");
}

TEST(SelectionState, MeetingBusAndOutputLines) {
  MeetingBusState::Cell bus;
  EXPECT_EQ(stderr_of([&] { MeetingBusState::update(bus, {.ready = true}, 0); }),
            "ZORVEL_MEETING_BUS ready=true error=None\n");
  EXPECT_EQ(stderr_of([&] { MeetingBusState::update(bus, {.ready = true}, 0); }), "");
  // The tab and the newline inside the error are written as escapes, so one record stays on one
  // line of output.
  EXPECT_EQ(stderr_of([&] { MeetingBusState::update(bus, {.error = some("lost\tit\n")}, 1); }),
            "ZORVEL_MEETING_BUS ready=false error=Some(\"lost\\tit\\n\")\n");
  EXPECT_EQ(MeetingBusState::snapshot(bus).interruptions, 1u);

  // The cell starts from `make()`, so updating it with another `make()` record below is no change
  // and the version stays 0.
  OutputDeviceState::Cell output(OutputDeviceState::make());
  EXPECT_EQ(OutputDeviceState::snapshot(output).label, "未找到");
  EXPECT_EQ(stderr_of([&] { OutputDeviceState::update(output, OutputDeviceState::make()); }), "");

  OutputDeviceState open{.selection = "default", .device_id = "spk", .label = "耳机 \"Pro\"", .rate = 48000, .ready = true};
  EXPECT_EQ(stderr_of([&] { OutputDeviceState::update(output, open); }),
            "ZORVEL_OUTPUT_STATE ready=true device=\"耳机 \\\"Pro\\\"\" rate=48000 error=None\n");
  // The selection and the device id are compared though the line does not show them.
  open.selection = "uid:spk";
  EXPECT_EQ(stderr_of([&] { OutputDeviceState::update(output, open); }),
            "ZORVEL_OUTPUT_STATE ready=true device=\"耳机 \\\"Pro\\\"\" rate=48000 error=None\n");
  open.device_id = "spk2";
  EXPECT_NE(stderr_of([&] { OutputDeviceState::update(output, open); }), "");
  // Three accepted changes since version 0: the opened device, the new selection and the new
  // device id.
  EXPECT_EQ(OutputDeviceState::snapshot(output).version, 3u);
}

TEST(SelectionState, ControlCharactersAreEscaped) {
  // The explicit length of 8 keeps the NUL byte and the "c" after it, since construction from a
  // plain literal would stop at the NUL. `state_line` returns the text without the newline that
  // `update` writes.
  EXPECT_EQ(state_line(MeetingBusState{.error = some(std::string("a\x01\x7f\r\\b\0c", 8))}),
            "ZORVEL_MEETING_BUS ready=false error=Some(\"a\\u{1}\\u{7f}\\r\\\\b\\0c\")");
  // The bytes C2 85 are the UTF-8 form of U+0085, a control character above ASCII, so escaping
  // works on code points and not on bytes. The Chinese text passes through unchanged.
  EXPECT_EQ(state_line(MeetingBusState{.error = some("\xc2\x85 中文")}),
            "ZORVEL_MEETING_BUS ready=false error=Some(\"\\u{85} 中文\")");
}

TEST(ListenOutputControl, SetPreferenceValidatesAndWakes) {
  base::ManualClock clock;
  ListenOutputControl control("default");

  EXPECT_EQ(control.set_preference("uid:").error(), "invalid listen output preference");
  EXPECT_EQ(control.set_preference("Default").error(), "invalid listen output preference");
  // Refused values leave the earlier preference in place.
  EXPECT_EQ(control.preference(), "default");

  // Without a new preference the monitor's wait lasts its full period on the clock.
  std::atomic<int> woken{-1};
  std::thread monitor([&] { woken = control.wait_for_change(750ms, clock) ? 1 : 0; });
  // Wait until the monitor is registered on the clock. Advancing earlier could move time before
  // its wait begins and leave it waiting for a moment that never comes.
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(750ms);
  monitor.join();
  EXPECT_EQ(woken, 0);

  // A preference set while the monitor waits wakes it at once.
  std::thread monitor2([&] { woken = control.wait_for_change(750ms, clock) ? 1 : 0; });
  ASSERT_TRUE(clock.wait_for_pending(1));
  ASSERT_TRUE(control.set_preference("uid:spk"));
  // The clock is not advanced this time, so this join returns only if the new preference itself
  // ended the wait.
  monitor2.join();
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(control.preference(), "uid:spk");

  // One set while nobody waits is kept for the next wait (at most one).
  ASSERT_TRUE(control.set_preference("default"));
  ASSERT_TRUE(control.set_preference("uid:x"));
  EXPECT_TRUE(control.wait_for_change(750ms, clock));
  EXPECT_EQ(control.preference(), "uid:x");
}

}  // namespace
}  // namespace zorvel::audio
