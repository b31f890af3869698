// Endpoint follow monitors on the fake audio library, with the passes driven by a manual clock:
// a microphone stream that ends while a newer selection is already on its way, one that stays
// open and delivers nothing, and the output monitor following device losses, preferences and
// failed opens.

#include "zorvel/audio/endpoint_monitor.hpp"
#include "zorvel/audio/bus_monitor.hpp"
#include "zorvel/audio/capture_stall.hpp"
#include "zorvel/audio/device_lists.hpp"
#include "zorvel/audio/fake_backend.hpp"
#include "zorvel/audio/windows_routes.hpp"

#include "command_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace zorvel::audio {
namespace {

using Dir = DeviceDirection;
using zorvel::testing::eventually;
using zorvel::testing::kPatience;

class EndpointMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(init_windows_route_registry({}));
    system->add_device(Dir::Input, {.id = "mic-a", .label = "Mic A", .channels = 1, .is_default = true});
    system->add_device(Dir::Input, {.id = "mic-b", .label = "Mic B", .channels = 1});
    system->add_device(Dir::Output, {.id = "spk", .label = "Speakers", .is_default = true});
    system->add_device(Dir::Output, {.id = "head", .label = "Headset"});
    AudioControllerOptions options;
    options.diagnostics = false;
    auto started = start_audio_control_thread(system->factory(), options);
    ASSERT_TRUE(started) << started.error();
    controller = *started;
  }

  // The index of the one live stream on `device`, or -1.
  long live_stream_on(const std::string& device) const {
    long found = -1;
    for (std::size_t i = 0; i < system->stream_count(); ++i) {
      const FakeStreamRecord record = system->stream(i);
      if (!record.destroyed && record.device_id == device) found = static_cast<long>(i);
    }
    return found;
  }

  // Lets the monitor's parked wait run out once (it must be parked first).
  void next_pass() {
    ASSERT_TRUE(clock.wait_for_pending(1));
    clock.advance(kFollowPassInterval);
  }

  base::ManualClock clock;
  std::shared_ptr<FakeAudioSystem> system = std::make_shared<FakeAudioSystem>();
  std::shared_ptr<AudioController> controller;
  std::atomic<int> stops{0};
};

TEST_F(EndpointMonitorTest, AMicrophoneStreamEndingIsALossOnlyWhileItsSelectionIsCurrent) {
  struct Case {
    const char* name;
    bool newer_selection_pending;  // a new selection is sent before the monitor's next pass
    int stops;
    std::uint64_t interruptions;
    const char* open_on;
  };
  const std::vector<Case> cases = {
      {"the current selection's stream ends", false, 1, 1, "mic-a"},
      {"it ends while a newer selection is pending", true, 0, 0, "mic-b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stops = 0;
    {
      auto [blocks_tx, blocks_rx] = base::channel<CaptureBlock>(64);
      auto monitor = spawn_microphone_follow(controller, std::string("uid:mic-a"), blocks_tx, [this] { ++stops; }, clock);
      ASSERT_TRUE(monitor) << monitor.error();
      ASSERT_TRUE(monitor->state().ready) << monitor->state().error.value_or("");
      const long stream = live_stream_on("mic-a");
      ASSERT_GE(stream, 0);

      ASSERT_TRUE(system->report_state(static_cast<std::size_t>(stream), BackendStreamState::Error));
      if (c.newer_selection_pending) {
        ASSERT_EQ(monitor->select(std::string("uid:mic-b")), 1u);
        EXPECT_FALSE(monitor->state().ready) << "the new selection shows as pending at once";
      } else {
        next_pass();
      }
      ASSERT_TRUE(eventually(kPatience, [&] {
        const MicrophoneState now = monitor->state();
        return now.ready && now.interruptions == c.interruptions && live_stream_on(c.open_on) >= 0 &&
               (c.newer_selection_pending ? now.generation == 1 : true);
      }))
          << monitor->state().error.value_or("");
      const MicrophoneState state = monitor->state();
      EXPECT_EQ(stops.load(), c.stops);
      EXPECT_EQ(state.interruptions, c.interruptions);
      EXPECT_EQ(state.selected, std::string("uid:") + c.open_on);
      EXPECT_EQ(state.error, std::nullopt);
    }  // the monitor ends and releases its stream
    EXPECT_EQ(live_stream_on("mic-a"), -1);
    EXPECT_EQ(live_stream_on("mic-b"), -1);
  }
}

// A stream that stays open and delivers nothing (a suspended device, a link the sound server cut)
// stalls once the limit has passed without a frame: the state says why, once, and Speak is not
// stopped; the microphone is opened again meanwhile, and the first stream that delivers is the
// microphone back, with nothing to start again. A fresh stream whose first audio comes later
// than the limit but within the allowance for a first delivery (an idle cable renders its next
// block) has not stalled. A stalled microphone that cannot be opened again is lost.
TEST_F(EndpointMonitorTest, AMicrophoneThatDeliversNothingIsWaitedForUntilItDeliversAgain) {
  constexpr int kLateFirstPass = static_cast<int>((kCaptureStallLimit + kFirstDeliveryAllowance / 2) / kFollowPassInterval);
  struct Case {
    const char* name;
    std::optional<int> first_block_pass;  // a block arrives before every pass from this one on
    std::optional<std::string_view> error;
  };
  const std::vector<Case> cases = {
      {"a microphone that delivers", 0, std::nullopt},
      {"one whose first audio comes past the limit", kLateFirstPass, std::nullopt},
      {"one silent for longer than the limit", std::nullopt, kMicrophoneStalledText},
  };
  const std::vector<float> block(480, 0.0f);
  // Two passes more than the limit of a stream that never delivered takes.
  const int passes = static_cast<int>((kCaptureStallLimit + kFirstDeliveryAllowance) / kFollowPassInterval) + 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stops = 0;
    auto [blocks_tx, blocks_rx] = base::channel<CaptureBlock>(1024);
    auto monitor = spawn_microphone_follow(controller, std::string("uid:mic-a"), blocks_tx, [this] { ++stops; }, clock);
    ASSERT_TRUE(monitor) << monitor.error();
    ASSERT_TRUE(monitor->state().ready);
    const bool delivering = c.first_block_pass.has_value();
    for (int pass = 0; pass < passes; ++pass) {
      if (delivering && pass >= *c.first_block_pass) {
        ASSERT_EQ(system->run_input(static_cast<std::size_t>(live_stream_on("mic-a")), block.data(), 480), 480);
      }
      next_pass();
    }
    ASSERT_TRUE(clock.wait_for_pending(1));  // the last pass is done
    MicrophoneState state = monitor->state();
    EXPECT_EQ(stops.load(), 0) << "Speak goes on";
    EXPECT_TRUE(state.ready);
    EXPECT_EQ(state.stalled, !delivering);
    EXPECT_EQ(state.error, c.error ? std::optional<std::string>(*c.error) : std::nullopt);
    EXPECT_EQ(state.interruptions, 0u);
    ASSERT_GE(live_stream_on("mic-a"), 0) << "the microphone is open (again)";
    if (delivering) continue;

    // The streams opened since stay silent: nothing more is told, and it is still waited for.
    const std::uint64_t version = state.version;
    for (int pass = 0; pass < passes; ++pass) next_pass();
    ASSERT_TRUE(clock.wait_for_pending(1));
    EXPECT_EQ(stops.load(), 0);
    EXPECT_EQ(monitor->state().version, version);

    // The open one delivers: the microphone is back, and Speak never stopped.
    ASSERT_EQ(system->run_input(static_cast<std::size_t>(live_stream_on("mic-a")), block.data(), 480), 480);
    next_pass();
    ASSERT_TRUE(clock.wait_for_pending(1));
    state = monitor->state();
    EXPECT_TRUE(state.ready);
    EXPECT_FALSE(state.stalled);
    EXPECT_EQ(state.error, std::nullopt);
    EXPECT_EQ(state.interruptions, 0u);
    EXPECT_EQ(stops.load(), 0);

    // Silent again, and then it cannot be opened any more: lost, and Speak stops.
    for (int pass = 0; pass < passes && !monitor->state().stalled; ++pass) next_pass();
    ASSERT_TRUE(clock.wait_for_pending(1));
    ASSERT_TRUE(monitor->state().stalled);
    system->fail_stream_init(-1);
    for (int pass = 0; pass < passes && monitor->state().ready; ++pass) next_pass();
    ASSERT_TRUE(clock.wait_for_pending(1));
    state = monitor->state();
    EXPECT_FALSE(state.ready);
    EXPECT_FALSE(state.stalled);
    EXPECT_EQ(state.interruptions, 1u);
    EXPECT_EQ(stops.load(), 1);
    system->fail_stream_init(std::nullopt);
  }
}

// The meeting bus likewise: silent past the limit, the state says why until a stream opened since
// delivers, and Listen is not stopped.
TEST_F(EndpointMonitorTest, AMeetingBusThatDeliversNothingIsWaitedForUntilItDeliversAgain) {
  ASSERT_TRUE(init_windows_route_registry({"", "", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"}));
  system->add_device(Dir::Output, {.id = "ZorvelMeetingBus", .label = "ZorvelMeetingBus"});
  system->add_device(Dir::Input, {.id = "ZorvelMeetingBus.monitor", .label = "Monitor of ZorvelMeetingBus"});
  class Discard final : public ListenBlockSender {
   public:
    ListenSendResult try_send(ListenBlock, std::optional<base::Clock::time_point>, const base::Generation*,
                              std::uint64_t) override {
      return ListenSendResult::Sent;
    }
  };
  auto follow = spawn_meeting_bus_follow(controller, std::make_shared<base::Generation>(0),
                                         BusForwardTarget{std::make_shared<base::Generation>(1), 1,
                                                          std::make_shared<Discard>()},
                                         [this] { ++stops; }, clock);
  ASSERT_TRUE(follow) << follow.error();
  ASSERT_TRUE((*follow)->snapshot().ready) << (*follow)->snapshot().error.value_or("");
  const std::vector<float> block(960, 0.0f);
  const int passes = static_cast<int>(kCaptureStallLimit / kFollowPassInterval) + 2;
  const auto feed = [&] {
    ASSERT_EQ(system->run_input(static_cast<std::size_t>(live_stream_on("ZorvelMeetingBus.monitor")), block.data(), 480),
              480);
  };

  for (int pass = 0; pass < passes; ++pass) {
    feed();
    next_pass();
  }
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_TRUE((*follow)->snapshot().ready) << "a bus that delivers stays";
  EXPECT_FALSE((*follow)->snapshot().stalled);
  EXPECT_EQ(stops.load(), 0);

  for (int pass = 0; pass < 2 * passes; ++pass) next_pass();
  ASSERT_TRUE(clock.wait_for_pending(1));
  MeetingBusState state = (*follow)->snapshot();
  EXPECT_TRUE(state.ready);
  EXPECT_TRUE(state.stalled);
  EXPECT_EQ(state.error, std::string(kMeetingBusStalledText));
  EXPECT_EQ(state.interruptions, 0u);
  EXPECT_EQ(stops.load(), 0) << "Listen goes on";

  feed();
  next_pass();
  ASSERT_TRUE(clock.wait_for_pending(1));
  state = (*follow)->snapshot();
  EXPECT_TRUE(state.ready);
  EXPECT_FALSE(state.stalled);
  EXPECT_EQ(state.error, std::nullopt);
  EXPECT_EQ(state.interruptions, 0u);
  EXPECT_EQ(stops.load(), 0);
}

TEST_F(EndpointMonitorTest, OutputFollowsLossesPreferencesAndFailedOpens) {
  auto queue = playback_queue(4800);
  PlaybackProducer listen(queue);
  auto follow = spawn_output_follow(controller, listen, "default", [this] { ++stops; }, clock);
  ASSERT_TRUE(follow) << follow.error();
  EXPECT_TRUE(follow->state().ready);
  EXPECT_EQ(follow->state().device_id, "spk");
  EXPECT_EQ(follow->state().label, "Speakers");
  EXPECT_EQ(follow->state().rate, 48000u);

  // The default device goes away: its stream ends, Stop is sent once, queued speech is
  // dropped and the new default is opened on the next pass.
  const float samples[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  ASSERT_EQ(listen.push_samples(samples), 0u) << "all written";
  ASSERT_FALSE(queue->is_empty());
  const long stream = live_stream_on("spk");
  ASSERT_GE(stream, 0);
  system->remove_device(Dir::Output, "spk");
  ASSERT_TRUE(system->report_state(static_cast<std::size_t>(stream), BackendStreamState::Error));
  next_pass();
  ASSERT_TRUE(eventually(kPatience, [&] { return follow->state().device_id == "head"; }));
  EXPECT_TRUE(follow->state().ready);
  EXPECT_EQ(stops.load(), 1);
  EXPECT_TRUE(queue->is_empty());

  // A preference naming an absent device: not ready with its reason, Stop sent once more.
  ASSERT_TRUE(follow->set_preference("uid:gone"));
  ASSERT_TRUE(eventually(kPatience, [&] { return !follow->state().ready; }));
  EXPECT_EQ(follow->state().error, "selected physical output unavailable: gone");
  EXPECT_EQ(follow->state().label, kOutputNotFoundLabel);
  EXPECT_EQ(follow->state().rate, 0u);
  EXPECT_EQ(stops.load(), 2);
  EXPECT_EQ(live_stream_on("head"), -1);

  // Nothing to stop while nothing is open: a failing open only reports.
  system->fail_stream_init(-1);
  ASSERT_TRUE(follow->set_preference("uid:head"));
  ASSERT_TRUE(eventually(kPatience, [&] { return follow->state().selection == "uid:head"; }));
  EXPECT_FALSE(follow->state().ready);
  EXPECT_TRUE(follow->state().error.has_value());
  EXPECT_EQ(stops.load(), 2);

  // The failure clears: a later pass opens the device without a new preference.
  system->fail_stream_init(std::nullopt);
  next_pass();
  ASSERT_TRUE(eventually(kPatience, [&] { return follow->state().ready; }));
  EXPECT_EQ(follow->state().device_id, "head");
  EXPECT_EQ(stops.load(), 2);
}

// A sound server that stops as a whole silences the microphone and the meeting bus at once:
// neither is lost. While it answers nothing, or feeds none of the open outputs, their streams
// stay open and nothing is told; once it runs again they go on by themselves. A capture that
// stays silent while the server feeds the outputs is the device's own stall: told, and waited for.
TEST_F(EndpointMonitorTest, CapturesThatAStoppedSoundServerSilencesStayOpenAndUntold) {
  ASSERT_TRUE(init_windows_route_registry({"", "", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"}));
  system->add_device(Dir::Output, {.id = "ZorvelMeetingBus", .label = "ZorvelMeetingBus"});
  system->add_device(Dir::Input, {.id = "ZorvelMeetingBus.monitor", .label = "Monitor of ZorvelMeetingBus"});
  class Discard final : public ListenBlockSender {
   public:
    ListenSendResult try_send(ListenBlock, std::optional<base::Clock::time_point>, const base::Generation*,
                              std::uint64_t) override {
      return ListenSendResult::Sent;
    }
  };
  enum class Server { AnswersNothing, FeedsNoOutput, FeedsTheOutput };
  const struct {
    const char* what;
    Server server;
    bool stalled;  // told of each of the two (waited for: neither direction stops)
  } cases[] = {
      {"a server that answers nothing", Server::AnswersNothing, false},
      {"a server that feeds no output", Server::FeedsNoOutput, false},
      {"a server that feeds the output: the devices' own stall", Server::FeedsTheOutput, true},
  };
  const std::vector<float> block(2 * 480, 0.0f);  // 480 frames of the stereo bus (the microphone's are mono)
  std::vector<float> out(2 * 480);
  const int passes = static_cast<int>((kCaptureStallLimit + kFirstDeliveryAllowance) / kFollowPassInterval) + 3;
  // The control thread judges the server on the monitors' clock: the monitors, then it, wait on it.
  AudioControllerOptions options;
  options.diagnostics = false;
  options.clock = &clock;
  controller.reset();
  auto started = start_audio_control_thread(system->factory(), options);
  ASSERT_TRUE(started) << started.error();
  controller = *started;
  constexpr std::size_t kWaiters = 3;  // the two monitors and the control thread
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> mic_stops{0};
    std::atomic<int> bus_stops{0};
    auto queue = playback_queue(4800);
    auto output = open_output_stream(*controller, "spk", PlaybackConsumer(queue));
    ASSERT_TRUE(output) << output.error();
    auto [blocks_tx, blocks_rx] = base::channel<CaptureBlock>(1024);
    auto mic = spawn_microphone_follow(controller, std::string("uid:mic-a"), blocks_tx, [&] { ++mic_stops; }, clock);
    ASSERT_TRUE(mic) << mic.error();
    auto bus = spawn_meeting_bus_follow(controller, std::make_shared<base::Generation>(0),
                                        BusForwardTarget{std::make_shared<base::Generation>(1), 1, std::make_shared<Discard>()},
                                        [&] { ++bus_stops; }, clock);
    ASSERT_TRUE(bus) << bus.error();
    const long mic_stream = live_stream_on("mic-a");
    const long bus_stream = live_stream_on("ZorvelMeetingBus.monitor");
    const long out_stream = live_stream_on("spk");
    // Both deliver for a while, then fall silent together.
    const auto pass = [&](bool captures_deliver) {
      if (captures_deliver) {
        ASSERT_EQ(system->run_input(static_cast<std::size_t>(mic_stream), block.data(), 480), 480);
        ASSERT_EQ(system->run_input(static_cast<std::size_t>(bus_stream), block.data(), 480), 480);
      }
      if (captures_deliver || c.server == Server::FeedsTheOutput) {
        ASSERT_EQ(system->run_output(static_cast<std::size_t>(out_stream), out.data(), 480), 480);
      }
      ASSERT_TRUE(clock.wait_for_pending(kWaiters));  // both monitors parked, the control thread waits
      clock.advance(kFollowPassInterval);
    };
    for (int n = 0; n < 3; ++n) ASSERT_NO_FATAL_FAILURE(pass(true));
    if (c.server == Server::AnswersNothing) system->pause_server();
    for (int n = 0; n < passes; ++n) ASSERT_NO_FATAL_FAILURE(pass(false));
    ASSERT_TRUE(clock.wait_for_pending(kWaiters));
    EXPECT_EQ(mic_stops.load(), 0);
    EXPECT_EQ(bus_stops.load(), 0);
    EXPECT_TRUE(mic->state().ready);
    EXPECT_TRUE((*bus)->snapshot().ready);
    EXPECT_EQ(mic->state().stalled, c.stalled);
    EXPECT_EQ((*bus)->snapshot().stalled, c.stalled);
    if (!c.stalled) {
      EXPECT_EQ(mic->state().error, std::nullopt);
      EXPECT_EQ(mic->state().interruptions, 0u);
      EXPECT_EQ((*bus)->snapshot().interruptions, 0u);
      EXPECT_EQ(live_stream_on("mic-a"), mic_stream) << "the stream opened before stays open";
      EXPECT_EQ(live_stream_on("ZorvelMeetingBus.monitor"), bus_stream);
      // The server runs again: the same streams deliver, and nothing was ever told.
      system->resume_server();
      for (int n = 0; n < passes; ++n) ASSERT_NO_FATAL_FAILURE(pass(true));
      ASSERT_TRUE(clock.wait_for_pending(kWaiters));
      EXPECT_EQ(mic_stops.load(), 0);
      EXPECT_EQ(bus_stops.load(), 0);
      EXPECT_TRUE(mic->state().ready);
      EXPECT_EQ(live_stream_on("mic-a"), mic_stream);
    } else {
      EXPECT_EQ(mic->state().error, std::string(kMicrophoneStalledText));
      EXPECT_EQ((*bus)->snapshot().error, std::string(kMeetingBusStalledText));
    }
  }
}

// The output monitor keeps its stream while the sound server leaves the listing unanswered (it
// plays on once the server runs again); a listing that fails otherwise still stops Listen.
TEST_F(EndpointMonitorTest, OutputKeepsItsStreamWhileTheSoundServerDoesNotAnswer) {
  const struct {
    const char* what;
    bool paused;  // else the library's listing fails
    int stops;
  } cases[] = {
      {"a server that answers nothing", true, 0},
      {"a listing that fails", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stops = 0;
    auto queue = playback_queue(4800);
    auto follow = spawn_output_follow(controller, PlaybackProducer(queue), "default", [this] { ++stops; }, clock);
    ASSERT_TRUE(follow) << follow.error();
    ASSERT_TRUE(follow->state().ready);
    const long stream = live_stream_on("spk");
    if (c.paused) {
      system->pause_server();
    } else {
      system->fail_enumerate(-1);
    }
    for (int n = 0; n < 4; ++n) next_pass();
    ASSERT_TRUE(clock.wait_for_pending(1));
    EXPECT_EQ(stops.load(), c.stops);
    EXPECT_EQ(follow->state().ready, c.paused);
    EXPECT_EQ(live_stream_on("spk") == stream, c.paused);
    system->resume_server();
    system->fail_enumerate(std::nullopt);
  }
}

// An output the running sound server no longer asks for frames while the captures deliver (PipeWire
// after a long stall of its graph feeds only streams opened since) is opened anew on the same
// device, with what was queued for it and without stopping its direction; while the server is
// stopped it is kept, and a session's start opens anew one asked nothing for the outputs' quiet
// limit. Both the virtual microphone's and the translated speech's monitors. With no microphone
// open, the capture host's recordings are the captures: the sound they deliver shows a server that
// runs, and their silence shows no stopped server either (as with no capture open), so an output
// unasked then is opened anew too. Each row's recording is a new one, begun as the row before
// ended its own.
TEST_F(EndpointMonitorTest, AnOutputTheRunningServerStopsFeedingIsOpenedAnewWithItsQueue) {
  ASSERT_TRUE(init_windows_route_registry({"ZorvelVirtualMic", "ZorvelVirtualMicSource", "", ""}));
  system->add_device(Dir::Output, {.id = "ZorvelVirtualMic", .label = "ZorvelVirtualMic"});
  system->add_device(Dir::Input, {.id = "ZorvelVirtualMicSource", .label = "ZorvelVirtualMic"});
  AudioControllerOptions options;
  options.diagnostics = false;
  options.clock = &clock;  // the control thread judges the server on the monitor's clock
  controller.reset();
  auto started = start_audio_control_thread(system->factory(), options);
  ASSERT_TRUE(started) << started.error();
  controller = *started;
  constexpr std::size_t kWaiters = 2;  // the monitor and the control thread

  // A monitor of either kind, its device, and a way to ask it for fresh outputs.
  struct Monitor {
    std::string device;
    std::function<void()> freshen;
    std::function<bool()> ready;
    std::shared_ptr<void> handle;
  };
  const auto virtual_mic = [&](PlaybackProducer speak) {
    auto follow = std::make_shared<VirtualMicFollow>(
        spawn_virtual_mic_follow(controller, std::move(speak), [this] { ++stops; }, clock).value());
    return Monitor{"ZorvelVirtualMic", [follow] { follow->freshen(); }, [follow] { return follow->state().ready; },
                   follow};
  };
  const auto headphones = [&](PlaybackProducer listen) {
    auto follow = std::make_shared<OutputFollow>(
        spawn_output_follow(controller, std::move(listen), "uid:spk", [this] { ++stops; }, clock).value());
    return Monitor{"spk", [follow] { follow->freshen(); }, [follow] { return follow->state().ready; }, follow};
  };
  // Unfed: asked nothing while the captures deliver; Intermittently: while they deliver for two
  // passes in every four (the other side's utterances), never for the limit at a stretch.
  enum class Then { Unfed, Intermittently, ServerStopped, SessionStarts };
  // What captures: a microphone stream of the control thread, or only the capture host (outside
  // it), whose PCM carries the meeting's sound or silence.
  enum class Capture { Microphone, HostSound, HostSilence };
  const struct {
    const char* what;
    std::function<Monitor(PlaybackProducer)> spawn;
    Then then;
    bool anew;
    Capture capture = Capture::Microphone;
  } cases[] = {
      {"virtual microphone, unasked while the captures deliver", virtual_mic, Then::Unfed, true},
      {"virtual microphone, while the server is stopped", virtual_mic, Then::ServerStopped, false},
      {"virtual microphone, a start after a second unasked", virtual_mic, Then::SessionStarts, true},
      {"headphones, unasked while the captures deliver", headphones, Then::Unfed, true},
      {"headphones, while the server is stopped", headphones, Then::ServerStopped, false},
      {"headphones, a start after a second unasked", headphones, Then::SessionStarts, true},
      {"virtual microphone, unasked while only the capture host delivers sound", virtual_mic, Then::Unfed, true,
       Capture::HostSound},
      {"headphones, unasked while only the capture host delivers sound", headphones, Then::Unfed, true,
       Capture::HostSound},
      {"headphones, while the server is stopped and the capture host captures", headphones, Then::ServerStopped,
       false, Capture::HostSound},
      {"headphones, unasked while the capture host's PCM is silence", headphones, Then::Unfed, true,
       Capture::HostSilence},
      {"headphones, unasked while the capture host delivers sound now and then", headphones, Then::Intermittently,
       true, Capture::HostSound},
      {"virtual microphone, unasked while the microphone delivers now and then", virtual_mic, Then::Intermittently,
       true},
  };
  const std::vector<float> block(480, 0.0f);
  std::vector<float> out(2 * 4800);
  const std::shared_ptr<SoundServerCell> cell = controller->sound_server_cell();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stops = 0;
    std::optional<AudioStream> mic;
    long mic_stream = -1;
    if (c.capture == Capture::Microphone) {
      auto opened = controller->open_stream(DeviceSelector::by_id("mic-a"), Dir::Input,
                                            BlockSink([](CaptureBlock) {}), std::nullopt);
      ASSERT_TRUE(opened) << opened.error();
      mic.emplace(std::move(*opened));
      mic_stream = live_stream_on("mic-a");
    } else {
      cell->other_capture_begins();  // as the host's PCM reader does while it reads
    }
    auto queue = playback_queue(48000);
    PlaybackProducer producer(queue);
    Monitor monitor = c.spawn(PlaybackProducer(queue));
    ASSERT_TRUE(monitor.ready());
    const long first = live_stream_on(monitor.device);
    // One pass 750 ms on, after the server asked the output (and the capture delivered) or not.
    const auto pass = [&](bool output_asked, bool capture_delivers) {
      if (output_asked) {
        ASSERT_EQ(system->run_output(static_cast<std::size_t>(live_stream_on(monitor.device)), out.data(), 480), 480);
      }
      if (capture_delivers && c.capture == Capture::Microphone) {
        ASSERT_EQ(system->run_input(static_cast<std::size_t>(mic_stream), block.data(), 480), 480);
      } else if (capture_delivers && c.capture == Capture::HostSound) {
        cell->capture_frames().fetch_add(480);  // the host's reader: frames of a block that holds sound
      }
      ASSERT_TRUE(clock.wait_for_pending(kWaiters));
      clock.advance(kFollowPassInterval);
    };
    for (int n = 0; n < 3; ++n) ASSERT_NO_FATAL_FAILURE(pass(true, true));  // the streams flow

    const std::vector<float> speech(4800, 0.25f);
    ASSERT_EQ(producer.push_samples(speech), 0u) << "speech queued for the output, none left over";
    switch (c.then) {
      case Then::Unfed:
        for (int n = 0; n < 6; ++n) ASSERT_NO_FATAL_FAILURE(pass(false, true));
        break;
      case Then::Intermittently:
        for (int n = 0; n < 12; ++n) ASSERT_NO_FATAL_FAILURE(pass(false, n % 4 < 2));
        break;
      case Then::ServerStopped:
        system->pause_server();
        for (int n = 0; n < 10; ++n) ASSERT_NO_FATAL_FAILURE(pass(false, false));
        break;
      case Then::SessionStarts:
        for (int n = 0; n < 2; ++n) ASSERT_NO_FATAL_FAILURE(pass(false, true));  // 1.5 s, short of the limit
        ASSERT_TRUE(clock.wait_for_pending(kWaiters));
        EXPECT_EQ(live_stream_on(monitor.device), first) << "kept until the start";
        monitor.freshen();  // wakes the monitor for a pass at once
        EXPECT_TRUE(eventually(kPatience, [&] { return live_stream_on(monitor.device) != first; }));
        break;
    }
    ASSERT_TRUE(clock.wait_for_pending(kWaiters));
    const long now_open = live_stream_on(monitor.device);
    EXPECT_EQ(now_open != first, c.anew);
    EXPECT_TRUE(monitor.ready());
    EXPECT_EQ(stops.load(), 0) << "its direction goes on";
    EXPECT_FALSE(queue->is_empty()) << "the speech queued stays for the stream open now";
    if (c.then == Then::ServerStopped) system->resume_server();
    monitor = {};
    if (mic) mic->close();
    if (c.capture != Capture::Microphone) cell->other_capture_ends();
  }
}

}  // namespace
}  // namespace zorvel::audio
