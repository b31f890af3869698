#include "zorvel/audio/listen_source.hpp"
#include "zorvel/audio/capture_stall.hpp"
#include "zorvel/audio/fake_backend.hpp"

#include "command_support.hpp"
#include "fake_capture_host.hpp"
#include "held_gate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Records the starts and stops the worker asks for; a start can be held at a gate.
class FakeRuntime final : public SourceRuntime, public zorvel::testing::HeldGate {
 public:
  explicit FakeRuntime(std::shared_ptr<base::Generation> counter) : SourceRuntime({}, std::move(counter)) {}

  std::expected<bool, std::string> start(const ListenSource& source, std::uint64_t number) override {
    std::unique_lock lock(mutex);
    starts.emplace_back(listen_source_key(source), number);
    pass(lock);
    if (std::holds_alternative<ListenSourceApp>(source)) return std::unexpected(std::string("cannot start"));
    return std::holds_alternative<ListenSourceSystem>(source);
  }
  std::optional<MeetingBusState> bus_state() const override {
    std::lock_guard lock(mutex);
    return bus;
  }
  bool interrupted() const override { return interrupted_flag.load(); }
  void stop() override { ++*stops_seen; }

  std::vector<std::pair<std::string, std::uint64_t>> starts;
  std::optional<MeetingBusState> bus;
  std::atomic<bool> interrupted_flag{false};
  std::shared_ptr<std::atomic<int>> stops_seen = std::make_shared<std::atomic<int>>(0);
};

// True as soon as `pred` holds; false if it still does not after the patience limit.
template <typename Pred>
bool eventually(Pred pred) {
  return zorvel::testing::eventually(zorvel::testing::kPatience, pred);
}

// A look at `when` once the running host has sent PCM since the last look, as a host that runs
// does while the time the test gives passes (without it, a look seconds later than the last one
// finds a host that has sent nothing meanwhile: a host that hangs).
CaptureDelivery look_once_sent(SourceRuntime& runtime, base::Clock::time_point when) {
  EXPECT_TRUE(eventually([&] { return runtime.host_sent_since_last_look(); })) << "the running host sends nothing";
  return runtime.look_at_capture(when);
}

// Whether the process `pid` is stopped (by SIGSTOP): its state in /proc.
bool process_stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && line.size() > end_of_name + 2 && line[end_of_name + 2] == 'T';
}

// A runtime's configuration over the fake host `host`, counting in `stops` the Listen stops it
// sends while their request is current, and in `interrupted_notices` the interrupted notices it
// posts.
SourceRuntimeConfig counting_config(const testing::FakeCaptureHost& host, std::atomic<int>& stops,
                                    std::atomic<int>* interrupted_notices = nullptr,
                                    std::atomic<int>* failed_notices = nullptr) {
  SourceRuntimeConfig config;
  config.host = host.path();
  config.own_pid = 1000;
  config.links.stop_listen_if_current = [&stops](const base::Generation& g, std::uint64_t n) {
    if (g.is_current(n)) ++stops;
  };
  if (interrupted_notices != nullptr) {
    config.links.post_notice = [interrupted_notices, failed_notices](CaptureNotice notice, std::uint64_t) {
      if (notice == CaptureNotice::Interrupted) ++*interrupted_notices;
      if (notice == CaptureNotice::Failed && failed_notices != nullptr) ++*failed_notices;
    };
  }
  return config;
}

TEST(SourceStatePublish, OnlyCurrentChangedRecordsAreStoredAndRaiseTheVersion) {
  auto counter = std::make_shared<base::Generation>(3);
  SourceState state(counter);
  ::testing::internal::CaptureStderr();
  SourceStateRecord update{ListenSourceSystem{}, std::nullopt, 3, 0, 77, true};
  EXPECT_TRUE(state.publish(update));
  EXPECT_FALSE(state.publish(update));  // identical: no line, no version
  EXPECT_FALSE(state.publish({ListenSourceOff{}, std::nullopt, 2, 0, 0, false}));  // an older request
  EXPECT_TRUE(state.publish({ListenSourceSystem{}, std::string(kSourceInterruptedText), 3, 1, 0, false}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "ZORVEL_SOURCE_STATE selection=3 source=system ready=true error=None\n"
            "ZORVEL_SOURCE_STATE selection=3 source=system ready=false error=Some(\"" +
                std::string(kSourceInterruptedText) + "\")\n");
  const auto stored = state.snapshot();
  EXPECT_EQ(stored.version, 2u);
  EXPECT_EQ(stored.interruptions, 1u);
}

TEST(SourceControl, RequestsTakenInOnePassAreCoalescedAndOnlyTheLatestStarts) {
  auto counter = std::make_shared<base::Generation>();
  auto owned = std::make_unique<FakeRuntime>(counter);
  FakeRuntime& runtime = *owned;
  auto stopped = runtime.stops_seen;
  {
    auto control = spawn_source_control(ListenSourceOff{}, counter, std::move(owned));
    ASSERT_TRUE(control) << control.error();
    {
      std::lock_guard lock(runtime.mutex);
      runtime.hold = true;
    }
    ASSERT_EQ(control->select(ListenSourceSystem{}), 1u);
    ASSERT_TRUE(runtime.wait([&] { return runtime.starts.size() == 2; }));  // held in the start of 1
    ASSERT_EQ(control->select(ListenSourceApp{.start_time = 1, .exe = "/a", .label = "a", .pid = 9}), 2u);
    ASSERT_EQ(control->select(ListenSourceMeetingBus{}), 3u);
    EXPECT_EQ(control->current_source_selection().request_id, 3u);  // the pending state of 3
    runtime.release();
    ASSERT_TRUE(runtime.wait([&] { return runtime.starts.size() == 3; }));
    std::this_thread::sleep_for(120ms);  // a few more passes: nothing else starts
    {
      std::lock_guard lock(runtime.mutex);
      EXPECT_THAT(runtime.starts, ElementsAre(std::make_pair(std::string("off"), 0u),
                                              std::make_pair(std::string("system"), 1u),
                                              std::make_pair(std::string("meeting-bus"), 3u)));
    }
    const auto state = control->current_source_selection();
    EXPECT_EQ(state.source, ListenSource(ListenSourceMeetingBus{}));
    EXPECT_FALSE(state.ready);
    // Three pending states; the start of 1 was overtaken and the start of 3 changed nothing.
    EXPECT_EQ(state.version, 3u);

    // The running monitor's loss and a capture interruption reach the state.
    {
      std::lock_guard lock(runtime.mutex);
      runtime.bus = MeetingBusState{std::string("meeting bus endpoint lost; reconnecting"), 1, 0, false};
    }
    ASSERT_TRUE(eventually([&] { return control->current_source_selection().interruptions == 1; }));
    EXPECT_EQ(control->current_source_selection().error, "meeting bus endpoint lost; reconnecting");
    {
      std::lock_guard lock(runtime.mutex);
      runtime.bus.reset();
    }
    runtime.interrupted_flag = true;
    ASSERT_TRUE(eventually([&] { return control->current_source_selection().error == kSourceInterruptedText; }));
  }
  // Dropping the handle ends the worker, which stops the running source.
  EXPECT_GE(stopped->load(), 1);
}

TEST(SourceControl, AFailedStartIsPublishedAsTheSourceError) {
  auto counter = std::make_shared<base::Generation>();
  auto control = spawn_source_control(ListenSourceApp{.start_time = 1, .exe = "/a", .label = "a", .pid = 9}, counter,
                                      std::make_unique<FakeRuntime>(counter));
  ASSERT_TRUE(control);
  // The initial request has been started and published before the spawner returns.
  const auto state = control->current_source_selection();
  EXPECT_EQ(state.request_id, 0u);
  EXPECT_EQ(state.error, "cannot start");
  EXPECT_EQ(state.version, 1u);
  ASSERT_EQ(control->select(ListenSourceSystem{}), 1u);
  ASSERT_TRUE(eventually([&] { return control->current_source_selection().ready; }));
  EXPECT_EQ(control->current_source_selection().error, std::nullopt);
}

// With a limit on the wait for the first pass, a first start that hangs does not hold the caller:
// the handle comes back at the limit, and the state shows the first pass once it comes.
TEST(SourceControl, AHangingFirstPassReturnsAtTheLimitAndShowsLater) {
  auto counter = std::make_shared<base::Generation>();
  auto owned = std::make_unique<FakeRuntime>(counter);
  FakeRuntime& runtime = *owned;
  runtime.hold = true;
  auto control = spawn_source_control(ListenSourceSystem{}, counter, std::move(owned), base::real_clock(), 100ms);
  ASSERT_TRUE(control) << control.error();
  EXPECT_FALSE(control->initialised());
  EXPECT_EQ(control->current_source_selection().version, 0u);
  runtime.release();
  ASSERT_TRUE(eventually([&] { return control->initialised(); }));
  EXPECT_TRUE(control->current_source_selection().ready);
}

TEST(SourceRuntime, CaptureHostSourcesRunUntilTheNextStartAndReportInterruption) {
  testing::FakeCaptureHost host("capture");
  auto counter = std::make_shared<base::Generation>(1);
  std::atomic<int> stops{0};
  SourceRuntime runtime(counting_config(host, stops), counter);
  auto started = runtime.start(ListenSourceSystem{}, 1);
  ASSERT_TRUE(started && *started) << (started ? "" : started.error());
  // The fake host reports an error and ends: the start's flag is raised and Listen is stopped.
  ASSERT_TRUE(eventually([&] { return runtime.interrupted(); }));
  EXPECT_GE(stops.load(), 1);
  // A request that is no longer current starts nothing; Off stops and settles as not ready.
  EXPECT_EQ(runtime.start(ListenSourceSystem{}, 0), false);
  counter->bump();
  EXPECT_EQ(runtime.start(ListenSourceOff{}, 2), false);
  EXPECT_FALSE(runtime.interrupted());  // a fresh flag for the new start
  auto bus = runtime.start(ListenSourceMeetingBus{}, 2);
  ASSERT_FALSE(bus);
  EXPECT_EQ(bus.error(), "meeting bus monitor unavailable");
}

// A System or App capture whose host says its recordings deliver nothing is not a lost source: its
// state says which source delivers nothing while it stays ready, Listen goes on (it hears
// silence), and once the recordings deliver again the state is as before, with no interruption
// counted (nothing asks the user to start Listen again).
TEST(SourceControl, ACaptureWhoseRecordingsStopDeliveringStaysOpenSaysWhichSourceAndGoesOnOnceTheyDeliver) {
  const struct {
    const char* what;
    ListenSource source;
    std::string_view says;
  } cases[] = {
      {"all system audio", ListenSourceSystem{}, kSystemAudioStalledText},
      {"one application", ListenSourceApp{.start_time = 1, .exe = "/usr/bin/player", .label = "player", .pid = 4242},
       kApplicationAudioStalledText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeCaptureHost host("capture-stalls");
    base::ManualClock clock;
    auto counter = std::make_shared<base::Generation>(0);
    std::atomic<int> stops{0};
    auto control = spawn_source_control(
        c.source, counter, std::make_unique<SourceRuntime>(counting_config(host, stops), counter), clock);
    ASSERT_TRUE(control) << control.error();
    // The worker's passes, 50 ms apart on the manual clock, until `pred` holds.
    const auto passes_until = [&](auto pred) {
      return eventually([&] {
        if (clock.pending_calls() > 0) clock.advance(50ms);
        return pred(control->current_source_selection());
      });
    };
    ASSERT_TRUE(passes_until([](const SourceStateRecord& s) { return s.ready; }));

    host.set_stalled(true);
    ASSERT_TRUE(passes_until([](const SourceStateRecord& s) { return s.stalled; }));
    SourceStateRecord state = control->current_source_selection();
    EXPECT_EQ(state.error, std::string(c.says));
    EXPECT_TRUE(state.ready) << "the capture stays open";
    EXPECT_EQ(state.interruptions, 0u);
    EXPECT_EQ(stops.load(), 0) << "Listen goes on";

    host.set_stalled(false);
    ASSERT_TRUE(passes_until([](const SourceStateRecord& s) { return !s.stalled; }));
    state = control->current_source_selection();
    EXPECT_EQ(state.error, std::nullopt);
    EXPECT_TRUE(state.ready);
    EXPECT_EQ(state.interruptions, 0u);
    EXPECT_EQ(stops.load(), 0);
  }
}

// A System capture on the fake host; looks at it are made with times the test gives.
struct StalledCapture {
  explicit StalledCapture(std::string_view behaviour)
      : host(behaviour), runtime(counting_config(host, stops, &interrupted_notices), counter) {}
  // Starts it and has its host say that its recordings deliver nothing: the stall is told.
  void stall() {
    ASSERT_TRUE(runtime.start(ListenSourceSystem{}, 1));
    host.set_stalled(true);
    ASSERT_TRUE(eventually([&] { return runtime.host_says_stalled(); }));
    ASSERT_EQ(runtime.look_at_capture(at), CaptureDelivery::Stalled);
  }

  testing::FakeCaptureHost host;
  std::atomic<int> stops{0};
  std::atomic<int> interrupted_notices{0};
  std::shared_ptr<base::Generation> counter = std::make_shared<base::Generation>(1);
  SourceRuntime runtime;
  base::Clock::time_point at = base::ManualClock().now();
};

// A host whose recordings still deliver nothing a stall limit after it said so is started anew:
// its new recordings of the streams that play are fed where the old ones were not. The stall is
// over as soon as the host started anew says its recordings deliver; one that says nothing of them
// (it records no stream that plays) ends it only once it has been quiet for longer than telling a
// stall takes a host, counted from its format line (a real host says so up to
// kHostStallToldWithin after it).
TEST(SourceRuntime, AHostThatStaysStalledIsStartedAnewAndOneThatDeliversEndsTheStall) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "the host started anew says nothing" : "the host started anew delivers");
    StalledCapture capture(quiet ? "capture-stalls-first-run-then-quiet" : "capture-stalls-first-run");
    ASSERT_NO_FATAL_FAILURE(capture.stall());
    SourceRuntime& runtime = capture.runtime;
    EXPECT_EQ(look_once_sent(runtime, capture.at + kCaptureStallLimit - 1ms), CaptureDelivery::Unchanged);
    EXPECT_EQ(runtime.hosts_started_anew(), 0u);
    const auto anew_at = capture.at + kCaptureStallLimit;
    EXPECT_EQ(look_once_sent(runtime, anew_at), CaptureDelivery::Unchanged);
    EXPECT_EQ(runtime.hosts_started_anew(), 1u);
    if (!quiet) {
      EXPECT_TRUE(eventually([&] { return runtime.look_at_capture(anew_at + 1ms) == CaptureDelivery::Back; }))
          << "the stall is over as soon as the host started anew says its recordings deliver";
    } else {
      ASSERT_TRUE(eventually([&] { return runtime.host_announced(); }));
      const auto announced_at = anew_at + 1ms;
      EXPECT_EQ(runtime.look_at_capture(announced_at), CaptureDelivery::Unchanged);
      EXPECT_EQ(look_once_sent(runtime, announced_at + kCaptureStallLimit + kFirstDeliveryAllowance),
                CaptureDelivery::Unchanged)
          << "a host started anew may tell its stall later than that";
      EXPECT_EQ(look_once_sent(runtime, announced_at + kQuietHostLimit - 1ms), CaptureDelivery::Unchanged);
      EXPECT_EQ(look_once_sent(runtime, announced_at + kQuietHostLimit), CaptureDelivery::Back);
    }
    EXPECT_EQ(runtime.hosts_started_anew(), 0u) << "the stall is over";
    EXPECT_FALSE(runtime.interrupted()) << "a host stopped on purpose is no interruption";
    EXPECT_EQ(capture.stops.load(), 0);
  }
}

// Hosts started anew whose recordings deliver nothing either are started anew in turn, each a
// stall limit after it said so, until the recordings are fed again and the host says so; the
// stall is told once all along.
TEST(SourceRuntime, HostsStartedAnewThatStallTooAreStartedAnewUntilTheRecordingsAreFed) {
  StalledCapture capture("capture-stalls");
  ASSERT_NO_FATAL_FAILURE(capture.stall());
  SourceRuntime& runtime = capture.runtime;
  auto said_at = capture.at;  // when the running host's word was seen
  for (std::uint64_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(look_once_sent(runtime, said_at + kCaptureStallLimit - 1ms), CaptureDelivery::Unchanged);
    EXPECT_EQ(runtime.hosts_started_anew(), n - 1);
    EXPECT_EQ(look_once_sent(runtime, said_at + kCaptureStallLimit), CaptureDelivery::Unchanged);
    EXPECT_EQ(runtime.hosts_started_anew(), n);
    // The new host says at once that its recordings deliver nothing either.
    ASSERT_TRUE(eventually([&] { return runtime.host_says_stalled(); }));
    said_at += kCaptureStallLimit + 1ms;
    EXPECT_EQ(runtime.look_at_capture(said_at), CaptureDelivery::Unchanged);
  }
  capture.host.set_stalled(false);
  ASSERT_TRUE(eventually([&] { return !runtime.host_says_stalled(); }));
  EXPECT_EQ(runtime.look_at_capture(said_at + 1ms), CaptureDelivery::Back);
  EXPECT_EQ(capture.stops.load(), 0);
}

// A host that ends by itself (killed, or stopped by a signal of someone else's) is started anew at
// once, and Listen goes on; so is one started so that then ran for the capture-stall limit. One
// started anew that ends again sooner cannot keep running: the capture is interrupted as by a
// host's failure.
TEST(SourceRuntime, AHostThatEndsByItselfIsStartedAnewAndOneThatKeepsEndingInterruptsTheCapture) {
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    testing::FakeCaptureHost host("capture-forever");
    auto counter = std::make_shared<base::Generation>(1);
    std::atomic<int> stops{0}, interrupted_notices{0};
    SourceRuntime runtime(counting_config(host, stops, &interrupted_notices), counter);
    ASSERT_TRUE(runtime.start(ListenSourceSystem{}, 1));
    const auto at = base::ManualClock().now();
    EXPECT_EQ(runtime.look_at_capture(at), CaptureDelivery::Unchanged);
    // Ends the running host and looks at `when` until another runs or the capture is interrupted.
    const auto end_host = [&](base::Clock::time_point when) {
      const pid_t ended = runtime.host_pid();
      ASSERT_GT(ended, 0) << "no host runs";  // kill(0) would end this test's whole process group
      ::kill(ended, signal);
      EXPECT_TRUE(eventually([&] {
        (void)runtime.look_at_capture(when);
        return runtime.interrupted() || (runtime.host_pid() != 0 && runtime.host_pid() != ended);
      }));
    };
    end_host(at + 1s);
    EXPECT_FALSE(runtime.interrupted());
    end_host(at + 1s + kCaptureStallLimit);
    EXPECT_FALSE(runtime.interrupted()) << "the host started anew ran for the limit";
    EXPECT_EQ(stops.load(), 0) << "Listen goes on";
    EXPECT_EQ(interrupted_notices.load(), 0);

    end_host(at + 1s + 2 * kCaptureStallLimit - 1ms);
    EXPECT_TRUE(runtime.interrupted());
    EXPECT_EQ(runtime.host_pid(), 0);
    EXPECT_EQ(stops.load(), 1);
    EXPECT_EQ(runtime.interruption_text(), kSourceInterruptedText);
    EXPECT_EQ(interrupted_notices.load(), 0) << "told by the source's state alone";
  }
}

// A host that hangs writes nothing, not even the silence it writes while nothing plays: one that
// has sent nothing for the capture-stall limit (before its format line: for as long as its own
// waits for the sound server may take, and a limit more) is stopped, another is started, and the
// capture's stall is told; Listen goes on. The stall is over once the new host's recordings
// deliver. The host that hung is gone: a frozen one that is let go later writes nothing more.
TEST(SourceRuntime, AHostThatHangsIsToldAsAStallAndReplaced) {
  const struct {
    const char* what;
    const char* behaviour;
    bool frozen;  // stopped by SIGSTOP after its format line; else hung before it
    std::chrono::milliseconds limit;
  } cases[] = {
      {"frozen after its format line", "capture-stalls-first-run", true, kCaptureStallLimit},
      {"hung before its format line", "hang-first-run", false, kHostAnnouncedWithin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StalledCapture capture(c.behaviour);
    SourceRuntime& runtime = capture.runtime;
    ASSERT_TRUE(runtime.start(ListenSourceSystem{}, 1));
    const auto at = capture.at;
    const pid_t hung = runtime.host_pid();
    ASSERT_GT(hung, 0);
    if (c.frozen) {
      ASSERT_TRUE(eventually([&] {
        (void)runtime.look_at_capture(at);
        return runtime.host_announced() && !runtime.host_silent_since();
      })) << "the host's PCM heard";
      ::kill(hung, SIGSTOP);
      ASSERT_TRUE(eventually([&] { return process_stopped(hung); }));
    } else {
      ASSERT_TRUE(eventually([&] { return capture.host.runs() == 1; })) << "the host runs and hangs";
    }
    ASSERT_TRUE(eventually([&] {
      (void)runtime.look_at_capture(at);
      return runtime.host_silent_since() == at;
    })) << "a look that finds nothing sent";

    EXPECT_EQ(runtime.look_at_capture(at + kCaptureStallLimit - 1ms), CaptureDelivery::Unchanged);
    EXPECT_EQ(runtime.look_at_capture(at + c.limit - 1ms), CaptureDelivery::Unchanged);
    EXPECT_EQ(runtime.host_pid(), hung) << "not replaced before the limit";
    EXPECT_EQ(runtime.look_at_capture(at + c.limit), CaptureDelivery::Stalled);
    EXPECT_NE(runtime.host_pid(), hung);
    EXPECT_GT(runtime.host_pid(), 0) << "another host runs";
    EXPECT_NE(::kill(hung, 0), 0) << "the host that hung still exists";
    EXPECT_FALSE(runtime.interrupted());
    EXPECT_EQ(capture.stops.load(), 0) << "Listen goes on";
    EXPECT_EQ(capture.interrupted_notices.load(), 0);
    EXPECT_TRUE(eventually([&] { return runtime.look_at_capture(at + c.limit) == CaptureDelivery::Back; }))
        << "the stall is over once the new host's recordings deliver";
    EXPECT_FALSE(runtime.interrupted());
  }
}

// A sender that holds the PCM reader in its first block until let go: a reader kept off the cores.
class HeldSender final : public ListenBlockSender, public zorvel::testing::HeldGate {
 public:
  ListenSendResult try_send(ListenBlock, std::optional<base::Clock::time_point>, const base::Generation*,
                            std::uint64_t) override {
    std::unique_lock lock(mutex);
    ++blocks;
    pass(lock);
    return ListenSendResult::Sent;
  }
  int blocks = 0;
};

// A host whose reader is late has written all the same: what waits in its pipe counts as sent, and
// the host is not taken for one that hangs however long the reader is held.
TEST(SourceRuntime, AHostWhoseReaderIsLateIsNotTakenForHung) {
  testing::FakeCaptureHost host("capture-forever");
  auto counter = std::make_shared<base::Generation>(1);
  std::atomic<int> stops{0};
  SourceRuntimeConfig config = counting_config(host, stops);
  auto sender = std::make_shared<HeldSender>();
  sender->hold = true;
  config.links.sender = sender;
  SourceRuntime runtime(config, counter);
  ASSERT_TRUE(runtime.start(ListenSourceSystem{}, 1));
  ASSERT_TRUE(sender->wait([&] { return sender->blocks == 1; })) << "the reader held in its first block";
  const pid_t pid = runtime.host_pid();
  auto at = base::ManualClock().now();
  for (int look = 0; look < 4; ++look, at += kCaptureStallLimit) {
    SCOPED_TRACE(look);
    EXPECT_TRUE(eventually([&] { return runtime.host_sent_since_last_look(); }))
        << "the host's PCM waits in the pipe";
    EXPECT_EQ(runtime.look_at_capture(at), CaptureDelivery::Unchanged);
    EXPECT_EQ(runtime.host_pid(), pid);
  }
  sender->release();
  EXPECT_FALSE(runtime.interrupted());
  EXPECT_EQ(stops.load(), 0);
}

enum class HostFault { Kill, Freeze };

// Has the running host fail at `at` (killed, or frozen and found silent at `at`), first waiting
// until a look at `at` hears it, then looks until another host runs or the capture is interrupted.
// `answered_at` becomes the time of the look that answered the fault: `at` for a kill, a stall
// limit later for a freeze.
void fail_running_host(SourceRuntime& runtime, HostFault fault, base::Clock::time_point at,
                       base::Clock::time_point& answered_at) {
  ASSERT_TRUE(eventually([&] {
    (void)runtime.look_at_capture(at);
    return runtime.host_announced() && !runtime.host_silent_since();
  })) << "the running host heard";
  const pid_t failing = runtime.host_pid();
  ASSERT_GT(failing, 0);  // kill(0) would end this test's whole process group
  if (fault == HostFault::Kill) {
    ::kill(failing, SIGKILL);
  } else {
    ::kill(failing, SIGSTOP);
    ASSERT_TRUE(eventually([&] { return process_stopped(failing); }));
    ASSERT_TRUE(eventually([&] {
      (void)runtime.look_at_capture(at);
      return runtime.host_silent_since() == at;
    }));
    at += kCaptureStallLimit;
  }
  ASSERT_TRUE(eventually([&] {
    (void)runtime.look_at_capture(at);
    return runtime.interrupted() || (runtime.host_pid() != 0 && runtime.host_pid() != failing);
  }));
  answered_at = at;
}

// A capture starts kHostFaultRestarts hosts anew for a fault of their own (an end or a hang)
// within kHostFaultWindow on its clock: the next fault within it stops Listen and says that the
// hosts kept failing (in the source's state alone). Faults spread further apart, as in a long
// meeting, are each answered with a new host, however many there are.
TEST(SourceRuntime, HostsStartedAnewForTheirOwnFaultsAreBoundedWithinAWindow) {
  using K = HostFault;
  const auto W = std::chrono::duration_cast<std::chrono::milliseconds>(kHostFaultWindow);
  const struct {
    const char* what;
    // Each fault and when it comes, from the capture's start (a freeze: when the host is found
    // silent; it is answered a stall limit later).
    std::vector<std::pair<HostFault, std::chrono::milliseconds>> faults;
    std::optional<std::size_t> interrupting;  // the fault that interrupts the capture
  } cases[] = {
      {"killed every few seconds", {{K::Kill, 4s}, {K::Kill, 8s}, {K::Kill, 12s}, {K::Kill, 16s}}, 3},
      {"killed and frozen by turns", {{K::Freeze, 4s}, {K::Kill, 11s}, {K::Freeze, 15s}, {K::Kill, 22s}}, 3},
      {"the fourth answered just within the window of the first",
       {{K::Kill, 10s}, {K::Kill, 20s}, {K::Kill, 30s}, {K::Kill, 10s + W - 1ms}}, 3},
      // The window slides: the first restart leaves it, the three after it are in it.
      {"the fourth just after the window of the first, a fifth soon after",
       {{K::Kill, 10s}, {K::Kill, 20s}, {K::Kill, 30s}, {K::Kill, 10s + W}, {K::Kill, 10s + W + 5s}}, 4},
      {"killed and frozen now and then in a two-hour meeting",
       {{K::Kill, 5min}, {K::Freeze, 20min}, {K::Kill, 21min}, {K::Kill, 35min}, {K::Freeze, 50min},
        {K::Kill, 62min}, {K::Kill, 63min + 30s}, {K::Freeze, 80min}, {K::Kill, 100min}, {K::Kill, 119min}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StalledCapture capture("capture-forever");
    SourceRuntime& runtime = capture.runtime;
    ASSERT_TRUE(runtime.start(ListenSourceSystem{}, 1));
    for (std::size_t n = 0; n < c.faults.size(); ++n) {
      SCOPED_TRACE(n);
      base::Clock::time_point answered_at;
      ASSERT_NO_FATAL_FAILURE(
          fail_running_host(runtime, c.faults[n].first, capture.at + c.faults[n].second, answered_at));
      const bool last = n == c.interrupting;
      EXPECT_EQ(runtime.interrupted(), last);
      EXPECT_EQ(capture.stops.load(), last ? 1 : 0);
      EXPECT_EQ(capture.interrupted_notices.load(), 0) << "told by the source's state alone";
      if (last) break;
    }
    if (c.interrupting) {
      EXPECT_EQ(runtime.host_pid(), 0);
      EXPECT_EQ(runtime.interruption_text(), kHostKeepsFailingText);
    } else {
      EXPECT_GT(runtime.host_pid(), 0) << "a host runs after the last fault";
      EXPECT_FALSE(runtime.interrupted());
    }
  }
}

// A new start of the capture after its hosts kept failing (the source chosen again, or a new
// session that asks for it again) tries the capture again: a host runs, and the new capture's
// hosts are bounded afresh.
TEST(SourceRuntime, AStartAfterTheBoundTriesTheCaptureAgain) {
  StalledCapture capture("capture-forever");
  SourceRuntime& runtime = capture.runtime;
  ASSERT_TRUE(runtime.start(ListenSourceSystem{}, 1));
  auto at = capture.at;
  base::Clock::time_point answered_at;
  for (std::uint32_t n = 0; n <= kHostFaultRestarts; ++n) {
    at += 4s;
    ASSERT_NO_FATAL_FAILURE(fail_running_host(runtime, HostFault::Kill, at, answered_at));
  }
  ASSERT_TRUE(runtime.interrupted());
  ASSERT_EQ(runtime.host_pid(), 0);

  const std::uint64_t again = capture.counter->bump();
  const auto started = runtime.start(ListenSourceSystem{}, again);
  ASSERT_TRUE(started && *started) << (started ? "not ready" : started.error());
  EXPECT_GT(runtime.host_pid(), 0) << "the capture is tried again";
  EXPECT_FALSE(runtime.interrupted());
  EXPECT_EQ(runtime.interruption_text(), kSourceInterruptedText);
  // Seconds after the faults of the capture before: its own hosts are started anew for theirs.
  for (std::uint32_t n = 0; n <= kHostFaultRestarts; ++n) {
    SCOPED_TRACE(n);
    at += 4s;
    ASSERT_NO_FATAL_FAILURE(fail_running_host(runtime, HostFault::Kill, at, answered_at));
    EXPECT_EQ(runtime.interrupted(), n == kHostFaultRestarts);
  }
  EXPECT_EQ(capture.stops.load(), 2) << "Listen stopped once by each capture";
}

// A host that told its failure (an error line, then a failing exit) is not started anew: the
// capture is interrupted, and the source's state says it failed. That is all the window hears of
// it: no notice says first that it failed and then that it was interrupted.
TEST(SourceRuntime, AHostThatToldItsFailureIsNotStartedAnew) {
  testing::FakeCaptureHost host("capture");
  auto counter = std::make_shared<base::Generation>(1);
  std::atomic<int> stops{0}, interrupted_notices{0}, failed_notices{0};
  SourceRuntime runtime(counting_config(host, stops, &interrupted_notices, &failed_notices), counter);
  ASSERT_TRUE(runtime.start(ListenSourceSystem{}, 1));
  const auto at = base::ManualClock().now();
  EXPECT_TRUE(eventually([&] {
    (void)runtime.look_at_capture(at);
    return runtime.host_pid() == 0;
  })) << "the ended host is reaped";
  EXPECT_TRUE(runtime.interrupted());
  EXPECT_EQ(runtime.look_at_capture(at + kCaptureStallLimit), CaptureDelivery::Unchanged);
  EXPECT_EQ(runtime.host_pid(), 0) << "no host was started anew";
  EXPECT_GE(stops.load(), 1);
  EXPECT_EQ(runtime.interruption_text(), kCaptureFailedNotice);
  EXPECT_EQ(failed_notices.load(), 0);
  EXPECT_EQ(interrupted_notices.load(), 0);
}

// A host that cannot be started anew, after one that ended by itself or after a lasting stall,
// interrupts the capture as every other failure of a source does: Listen is stopped and the
// source's state says it was interrupted.
TEST(SourceRuntime, AHostThatCannotBeStartedAnewInterruptsTheCaptureAndStopsListen) {
  for (const bool after_stall : {false, true}) {
    SCOPED_TRACE(after_stall ? "after a lasting stall" : "after a host that ended");
    StalledCapture capture(after_stall ? "capture-stalls" : "capture-forever");
    SourceRuntime& runtime = capture.runtime;
    if (after_stall) {
      ASSERT_NO_FATAL_FAILURE(capture.stall());
    } else {
      ASSERT_TRUE(runtime.start(ListenSourceSystem{}, 1));
      EXPECT_EQ(runtime.look_at_capture(capture.at), CaptureDelivery::Unchanged);
    }
    std::filesystem::remove(capture.host.path());  // no host can start now
    if (after_stall) {
      EXPECT_EQ(runtime.look_at_capture(capture.at + kCaptureStallLimit), CaptureDelivery::Unchanged);
    } else {
      const pid_t host_pid = runtime.host_pid();
      ASSERT_GT(host_pid, 0) << "no host runs";
      ::kill(host_pid, SIGKILL);
      EXPECT_TRUE(eventually([&] {
        (void)runtime.look_at_capture(capture.at + 1s);
        return runtime.interrupted();
      }));
    }
    EXPECT_TRUE(runtime.interrupted());
    EXPECT_EQ(capture.stops.load(), 1) << "Listen is stopped";
    EXPECT_EQ(runtime.interruption_text(), kSourceInterruptedText);
    EXPECT_EQ(capture.interrupted_notices.load(), 0);
  }
}

// A host the runtime stops itself, by a stop or by going away, ends its streams: that end is not
// an interruption, although the request it was started for is still current.
TEST(SourceRuntime, AHostStoppedOnPurposeIsNotToldAsInterrupted) {
  for (const bool by_destruction : {false, true}) {
    SCOPED_TRACE(by_destruction ? "the runtime destroyed" : "the runtime stopped");
    testing::FakeCaptureHost host("capture-stalls");
    auto counter = std::make_shared<base::Generation>(1);
    auto stops = std::make_shared<std::atomic<int>>(0);
    auto links_alive = std::make_shared<int>(0);
    const std::weak_ptr<int> readers_running = links_alive;
    {
      SourceRuntimeConfig config;
      config.host = host.path();
      config.links.stop_listen_if_current = [stops, links_alive](const base::Generation&, std::uint64_t) {
        ++*stops;
      };
      links_alive.reset();
      auto runtime = std::make_unique<SourceRuntime>(config, counter);
      ASSERT_TRUE(runtime->start(ListenSourceSystem{}, 1));
      if (!by_destruction) {
        runtime->stop();
        EXPECT_FALSE(runtime->interrupted());
      }
    }
    // The readers hold the last copies of the links: once those are gone, both have ended.
    ASSERT_TRUE(eventually([&] { return readers_running.expired(); }));
    EXPECT_EQ(stops->load(), 0) << "a stop made on purpose was told as the capture's interruption";
  }
}

// The host's recordings fall silent with a stopped sound server too: while it is stopped, and
// for the capture-stall limit after it runs again, the host's word is not the capture's stall.
TEST(SourceRuntime, ACaptureSilencedByAStoppedSoundServerIsNotTakenForAStall) {
  auto system = std::make_shared<FakeAudioSystem>();
  AudioControllerOptions options;
  options.diagnostics = false;
  auto controller = start_audio_control_thread(system->factory(), options);
  ASSERT_TRUE(controller) << controller.error();
  testing::FakeCaptureHost host("capture-stalls");
  auto counter = std::make_shared<base::Generation>(1);
  std::atomic<int> stops{0};
  SourceRuntimeConfig config;
  config.host = host.path();
  config.links.stop_listen_if_current = [&](const base::Generation&, std::uint64_t) { ++stops; };
  config.controller = *controller;
  SourceRuntime runtime(config, counter);
  ASSERT_TRUE(runtime.start(ListenSourceSystem{}, 1));
  base::ManualClock clock;
  auto at = clock.now();

  system->pause_server();
  host.set_stalled(true);
  // Every look while the server answers nothing holds, also once the host has said its recordings
  // deliver nothing.
  int looks_after_the_word = 0;
  ASSERT_TRUE(eventually([&] {
    const bool said = runtime.host_says_stalled();
    EXPECT_EQ(runtime.look_at_capture(at), CaptureDelivery::Unchanged);
    at += 50ms;
    return said && ++looks_after_the_word == 3;
  }));
  const auto last_paused_look = at - 50ms;
  system->resume_server();
  ASSERT_TRUE(eventually([&] { return !(*controller)->sound_server().paused; })) << "judged running again";
  EXPECT_EQ(look_once_sent(runtime, last_paused_look + kCaptureStallLimit - 1ms), CaptureDelivery::Unchanged)
      << "the recordings get the limit to deliver again";
  // Still silent once the server has run for the limit: the capture's own stall (Listen goes on).
  EXPECT_EQ(look_once_sent(runtime, last_paused_look + kCaptureStallLimit), CaptureDelivery::Stalled);
  EXPECT_EQ(stops.load(), 0);
  host.set_stalled(false);
  EXPECT_TRUE(eventually(
      [&] { return runtime.look_at_capture(last_paused_look + kCaptureStallLimit) == CaptureDelivery::Back; }));
}

}  // namespace
}  // namespace zorvel::audio
