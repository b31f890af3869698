// The audio control thread and device streams over the fake backend: every failure text,
// stream parameters, ids, callbacks and states, lost devices, stop with queued requests and
// the diagnostics lines.

#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/fake_backend.hpp"
#include "zorvel/base/clock.hpp"

#include "command_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zorvel::audio {
namespace {

using ::testing::HasSubstr;
using zorvel::testing::eventually;
using zorvel::testing::kPatience;
using Dir = DeviceDirection;

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system->add_device(Dir::Input, {.id = "mic", .label = "Mic", .channels = 1, .rate = 48000, .is_default = true});
    system->add_device(Dir::Input, {.id = "bus", .label = "Bus", .channels = 2, .rate = 48000});
    system->add_device(Dir::Output, {.id = "spk", .label = "Speakers", .channels = 2, .rate = 48000});
  }

  std::shared_ptr<AudioController> start(AudioControllerOptions options = {}) {
    if (!options.diagnostics) options.diagnostics = false;
    auto c = start_audio_control_thread(system->factory(), options);
    EXPECT_TRUE(c) << c.error();
    return c ? *c : nullptr;
  }

  std::expected<AudioStream, AudioError> open_input(AudioController& c, DeviceSelector selector,
                                                     BlockSink sink = [](CaptureBlock) {}) {
    return c.open_stream(std::move(selector), Dir::Input, std::move(sink), std::nullopt);
  }
  std::expected<AudioStream, AudioError> open_output(AudioController& c, DeviceSelector selector,
                                                      std::shared_ptr<PlaybackQueue> queue) {
    return c.open_stream(std::move(selector), Dir::Output, std::nullopt, PlaybackConsumer{queue});
  }

  // Waits until `count` requests in all were queued on `c` by callers on other threads.
  static void wait_for_requests(const AudioController& c, std::uint64_t count) {
    while (c.requests_sent() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Holds the control thread inside its next listing: `entered` is ready once it is held there,
  // and the listing returns once `release` is set.
  struct HeldListing {
    std::promise<void> entered;
    std::promise<void> release;
  };
  std::shared_ptr<HeldListing> hold_next_listing() {
    auto held = std::make_shared<HeldListing>();
    auto released = held->release.get_future().share();
    system->on_enumerate([held, released, first = std::make_shared<bool>(true)] {
      if (std::exchange(*first, false)) {
        held->entered.set_value();
        released.wait();
      }
    });
    return held;
  }

  std::shared_ptr<FakeAudioSystem> system = std::make_shared<FakeAudioSystem>();
};

TEST_F(ControllerTest, StartReportsTheBackendAndFailuresOfTheLibrary) {
  auto c = start();
  EXPECT_EQ(c->backend(), "pulse");
  c.reset();
  EXPECT_FALSE(system->backend_alive()) << "releasing the last handle shuts the thread down";

  for (auto [code, text] : {std::pair{-1, "cubeb context: Error"},
                            std::pair{-5, "cubeb context: DeviceUnavailable"},
                            std::pair{-42, "cubeb context: Error"}}) {
    system->fail_init(code);
    auto failed = start_audio_control_thread(system->factory());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), text);
  }
  system->fail_init(std::nullopt);
  EXPECT_TRUE(start_audio_control_thread(system->factory())) << "a later start begins afresh";
  EXPECT_EQ(system->init_count(), 5);

  auto died = start_audio_control_thread(
      []() -> std::expected<std::unique_ptr<Backend>, BackendFailure> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(died);
  EXPECT_EQ(died.error(), "audio control thread exited");
}

TEST_F(ControllerTest, ListsEnabledDevicesInLibraryOrder) {
  system->add_device(Dir::Input, {.id = std::nullopt, .label = "Gone", .state = BackendDeviceState::Unplugged});
  system->add_device(Dir::Input, {.id = "off", .label = "Off", .state = BackendDeviceState::Disabled});
  system->add_device(Dir::Input, {.id = "raw", .label = "Caf\xC3\xA9 \xFF\xC3", .channels = 6, .rate = 0});
  auto c = start();
  auto inputs = c->list_devices(Dir::Input, ListingWait::ForAnswer);
  ASSERT_TRUE(inputs) << inputs.error();
  ASSERT_EQ(inputs->size(), 3u);
  EXPECT_EQ((*inputs)[0], (AudioDeviceInfo{"mic", "Mic", 48000, 1, Dir::Input, true}));
  EXPECT_EQ((*inputs)[1].id, "bus");
  EXPECT_EQ((*inputs)[2], (AudioDeviceInfo{"raw", "Caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD", 0, 6, Dir::Input, false}));
  auto outputs = c->list_devices(Dir::Output, ListingWait::ForAnswer);
  ASSERT_TRUE(outputs);
  ASSERT_EQ(outputs->size(), 1u);
  EXPECT_EQ((*outputs)[0].direction, Dir::Output);
}

TEST_F(ControllerTest, OneBadEnabledDeviceFailsTheListAndTheOpen) {
  struct Case { FakeDevice device; std::optional<int> enumerate_error; std::string text; };
  const std::vector<Case> cases = {
      {{.id = std::nullopt, .label = "No id"}, {}, "device has no stable identifier"},
      {{.id = "", .label = "Empty id"}, {}, "device has no stable identifier"},
      {{.id = "wide", .label = "Wide", .channels = 65536}, {}, "invalid channel count"},
      {{.id = "x"}, -4, "cubeb enumerate: NotSupported"},
      {{.id = "y"}, -1, "cubeb enumerate: Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    system = std::make_shared<FakeAudioSystem>();
    SetUp();
    system->add_device(Dir::Input, c.device);
    system->fail_enumerate(c.enumerate_error);
    auto controller = start();
    auto list = controller->list_devices(Dir::Input, ListingWait::ForAnswer);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), c.text);
    auto opened = open_input(*controller, DeviceSelector::by_id("mic"));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.text);
  }
}

TEST_F(ControllerTest, OpenRefusals) {
  system->add_device(Dir::Input, {.id = "twin-a", .label = "Twin"});
  system->add_device(Dir::Input, {.id = "twin-b", .label = "Twin"});
  system->add_device(Dir::Input, {.id = "marker", .label = "Default", .default_marker = true});
  system->add_device(Dir::Input, {.id = "slow", .label = "Slow", .rate = 7999});
  system->add_device(Dir::Input, {.id = "fast", .label = "Fast", .rate = 768001});
  system->add_device(Dir::Input, {.id = "twenty", .label = "Twenty", .channels = 20});
  system->add_device(Dir::Input, {.id = "zero", .label = "Zero", .channels = 0});
  auto c = start();

  struct Case { DeviceSelector selector; std::string text; };
  const std::vector<Case> cases = {
      {DeviceSelector::by_id("nope"), "selected device unavailable: Id(\"nope\")"},
      {DeviceSelector::by_name("a\"b\\c"), "selected device unavailable: Name(\"a\\\"b\\\\c\")"},
      {DeviceSelector::by_name("mic"), "selected device unavailable: Name(\"mic\")"},
      {DeviceSelector::by_name("Twin"), "ambiguous device selection: Name(\"Twin\"); choose a stable device id"},
      {DeviceSelector::by_id("marker"), "explicit device resolved to default-device sentinel"},
      {DeviceSelector::by_id("slow"), "unsupported device rate 7999"},
      {DeviceSelector::by_id("fast"), "unsupported device rate 768001"},
      {DeviceSelector::by_id("twenty"), "unsupported client channel count 20; refusing to reinterpret audio"},
      {DeviceSelector::by_id("zero"), "invalid capture format or capacity"},
  };
  for (const Case& k : cases) {
    auto opened = open_input(*c, k.selector);
    ASSERT_FALSE(opened) << k.text;
    EXPECT_EQ(opened.error(), k.text);
  }
  EXPECT_TRUE(open_input(*c, DeviceSelector::by_id("twin-a")));
  EXPECT_TRUE(open_input(*c, DeviceSelector::by_id("twin-b")));
}

TEST_F(ControllerTest, RefusedChannelCountStopsTheCaptureWorkerAndUsesNoId) {
  system->add_device(Dir::Input, {.id = "twenty", .label = "Twenty", .channels = 20});
  auto c = start();
  auto token = std::make_shared<int>(0);
  auto refused = open_input(*c, DeviceSelector::by_id("twenty"), [token](CaptureBlock) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(token.use_count(), 1) << "the worker ended and released its sink";
  EXPECT_EQ(system->stream_count(), 0u);
  auto next = open_input(*c, DeviceSelector::by_id("mic"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id(), 1u);
}

TEST_F(ControllerTest, BuildAndStartFailures) {
  auto c = start();
  auto queue = playback_queue(1000);

  auto no_queue = c->open_stream(DeviceSelector::by_id("spk"), Dir::Output, std::nullopt, std::nullopt);
  ASSERT_FALSE(no_queue);
  EXPECT_EQ(no_queue.error(), "output queue missing");
  auto no_sink = c->open_stream(DeviceSelector::by_id("mic"), Dir::Input, std::nullopt, std::nullopt);
  ASSERT_FALSE(no_sink);
  EXPECT_EQ(no_sink.error(), "capture writer missing");

  system->fail_stream_init(-2);
  auto init = open_input(*c, DeviceSelector::by_id("bus"));
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error(), "cubeb stream Bus at 48000 Hz / 2 channels: InvalidFormat");
  system->fail_stream_init(std::nullopt);

  system->fail_start(-1);
  auto started = open_output(*c, DeviceSelector::by_id("spk"), queue);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "cubeb start: Error");
  EXPECT_TRUE(system->stream(0).destroyed) << "a stream that did not start is released";
  EXPECT_EQ(system->stream(0).stops, 1);
  system->fail_start(std::nullopt);

  auto first = open_output(*c, DeviceSelector::by_id("spk"), queue);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->id(), 1u) << "failed opens consume no id";
}

TEST_F(ControllerTest, StreamIdsRunOut) {
  auto c = start({.last_stream_id = std::numeric_limits<std::uint64_t>::max() - 1});
  auto last = open_input(*c, DeviceSelector::by_id("mic"));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->id(), std::numeric_limits<std::uint64_t>::max());
  auto none = open_input(*c, DeviceSelector::by_id("bus"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "audio stream id exhausted");
  EXPECT_TRUE(system->stream(1).destroyed);
}

TEST_F(ControllerTest, RateAndStreamParameters) {
  system->add_device(Dir::Input, {.id = "six", .label = "Six", .channels = 6, .rate = 0});
  system->add_device(Dir::Input, {.id = "top", .label = "Top", .channels = 1, .rate = 768000});
  system->set_preferred_rate(44100);
  auto c = start();

  auto six = open_input(*c, DeviceSelector::by_name("Six"));
  ASSERT_TRUE(six) << six.error();
  EXPECT_EQ(six->rate(), 44100u);
  EXPECT_EQ(six->device().rate, 44100u);
  EXPECT_EQ(six->channels(), 6u);
  auto mono = open_input(*c, DeviceSelector::by_id("mic"));
  auto stereo = open_output(*c, DeviceSelector::by_id("spk"), playback_queue(100));
  ASSERT_TRUE(open_input(*c, DeviceSelector::by_id("top")));

  const FakeStreamRecord r6 = system->stream(0), r1 = system->stream(1), r2 = system->stream(2);
  EXPECT_EQ(r6.name, "Zorvel audio");
  EXPECT_EQ(r6.device_id, "six");
  EXPECT_EQ(r6.params.layout, ChannelLayout::Undefined);
  EXPECT_EQ(r6.params.channels, 6u);
  EXPECT_EQ(r6.params.rate, 44100u);
  EXPECT_TRUE(r6.params.disable_device_switching);
  EXPECT_EQ(r1.params.layout, ChannelLayout::Mono);
  EXPECT_EQ(r2.params.layout, ChannelLayout::Stereo);
  EXPECT_EQ(r2.params.direction, Dir::Output);
  EXPECT_FALSE(r2.device_changed_registered) << "only the AudioUnit backend reports device changes";
  // The library's minimum of 256 frames is raised to 10 ms.
  EXPECT_EQ(r1.latency_frames, 480u);
  EXPECT_EQ(r6.latency_frames, 441u);
  EXPECT_EQ(stereo->playback()->output_format(), (OutputFormat{2, 48000, 2}))
      << "the queue learns the output format at open";

  system->set_preferred_rate(std::unexpected(-4));
  system->add_device(Dir::Input, {.id = "norate", .label = "NoRate", .rate = 0});
  auto norate = open_input(*c, DeviceSelector::by_id("norate"));
  ASSERT_FALSE(norate);
  EXPECT_EQ(norate.error(), "device client rate unavailable: NotSupported");
}

TEST_F(ControllerTest, LatencyIsClamped) {
  struct Case { std::expected<std::uint32_t, int> min; std::uint32_t expected; };
  for (const Case& k : {Case{std::unexpected(-4), 960u}, Case{2048u, 2048u}, Case{200000u, 96000u},
                        Case{0u, 480u}}) {
    system = std::make_shared<FakeAudioSystem>();
    SetUp();
    system->set_min_latency(k.min);
    auto c = start();
    ASSERT_TRUE(open_input(*c, DeviceSelector::by_id("mic")));
    EXPECT_EQ(system->stream(0).latency_frames, k.expected);
  }
}

TEST_F(ControllerTest, OutputLatencyAndClose) {
  auto c = start();
  auto out = open_output(*c, DeviceSelector::by_id("spk"), playback_queue(100));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->output_latency(), 512u);
  system->set_stream_latency(std::unexpected(-1));
  EXPECT_EQ(out->output_latency(), std::unexpected(std::string("output latency unavailable")));

  // A second handle on the same id answers "audio stream closed" once the first closed it.
  AudioStream alias(out->device(), out->controller(), out->status(), out->id(), out->rate(),
                    out->channels(), out->playback());
  out->close();
  EXPECT_TRUE(system->stream(0).destroyed);
  EXPECT_EQ(alias.output_latency(), std::unexpected(std::string("audio stream closed")));
  out->close();
  alias.close();  // the id is gone: nothing to remove, no error
  EXPECT_EQ(system->live_streams(), 0u);
}

TEST_F(ControllerTest, CloseReturnsAfterTheLastSinkCall) {
  auto c = start();
  std::atomic<int> calls{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> late{false};
  auto in = open_input(*c, DeviceSelector::by_id("mic"), [&](CaptureBlock) {
    ++calls;
    if (closed.load()) late = true;
  });
  ASSERT_TRUE(in);
  std::vector<float> samples(960, 0.25f);
  std::jthread feeder([&](std::stop_token stop) {
    while (!stop.stop_requested() && system->run_input(0, samples.data(), 960) >= 0) {
      std::this_thread::yield();
    }
  });
  while (calls.load() < 3) std::this_thread::yield();
  in->close();
  closed = true;
  feeder.request_stop();
  feeder.join();
  EXPECT_FALSE(late.load());
  EXPECT_TRUE(system->stream(0).destroyed);
}

// What whoever reads the server's state sees once a context connected again, between the return
// and the control thread's next look: the server answers and is not taken as stopped, whether a
// start it did not answer or a loss came before, and nothing counts a stop for it.
TEST(SoundServerCellTest, WhoeverSeesAReturnSeesTheServerAnsweringAndNotStopped) {
  const struct {
    const char* what;
    bool lost;  // else the server did not answer the start
  } cases[] = {{"a start the server did not answer", false}, {"a lost server", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SoundServerCell cell;
    cell.set_answering(false);
    cell.set_paused(true);
    if (c.lost) cell.lost();
    ASSERT_EQ(cell.snapshot().paused, !c.lost) << "a server that cannot be reached is not told stopped";
    const std::uint64_t stops = cell.stops().load();
    cell.returned();
    const SoundServerState back = cell.snapshot();
    EXPECT_EQ(back.returns, 1u);
    EXPECT_TRUE(back.reachable);
    EXPECT_TRUE(back.answering);
    EXPECT_FALSE(back.paused) << "the look from before the return does not hold";
    EXPECT_EQ(cell.stops().load(), stops);
  }
}

// A server that answers but feeds none of the streams (a stopped PipeWire graph: the outputs asked
// nothing, the capture that delivered delivers nothing) is judged stopped by the control thread,
// and each stop it judges is told to the capture workers once, however many turns it lasts.
TEST_F(ControllerTest, EachStopTheControlThreadJudgesIsToldOnce) {
  base::ManualClock clock;
  auto c = start({.clock = &clock});
  auto in = open_input(*c, DeviceSelector::by_id("mic"));
  ASSERT_TRUE(in);
  const std::size_t in_index = system->stream_count() - 1;
  auto out = open_output(*c, DeviceSelector::by_id("spk"), playback_queue(100));
  ASSERT_TRUE(out);
  std::vector<float> frames(2 * 256);
  const std::size_t out_index = system->stream_count() - 1;
  const auto turn = [&](bool fed) {
    if (fed) {
      system->run_output(out_index, frames.data(), 256);
      system->run_input(in_index, frames.data(), 256);
    }
    ASSERT_TRUE(clock.wait_for_pending(1));
    clock.advance(std::chrono::milliseconds(250));
  };
  const std::uint64_t stops = c->sound_server_cell()->stops().load();
  for (int i = 0; i < 4; ++i) turn(true);
  ASSERT_FALSE(c->sound_server().paused);
  EXPECT_EQ(c->sound_server_cell()->stops().load(), stops);
  for (int i = 0; i < 10; ++i) turn(false);
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_TRUE(c->sound_server().paused);
  EXPECT_EQ(c->sound_server_cell()->stops().load(), stops + 1);
  for (int i = 0; i < 4; ++i) turn(true);
  ASSERT_TRUE(clock.wait_for_pending(1));
  ASSERT_FALSE(c->sound_server().paused);
  for (int i = 0; i < 10; ++i) turn(false);
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_EQ(c->sound_server_cell()->stops().load(), stops + 2);
}

TEST_F(ControllerTest, CallbacksFollowTheStreamState) {
  auto c = start();
  auto queue = playback_queue(10000);
  queue->set_prebuffer(0);
  std::mutex mutex;
  std::vector<CaptureBlock> blocks;
  std::condition_variable arrived;
  auto in = open_input(*c, DeviceSelector::by_id("mic"), [&](CaptureBlock b) {
    std::lock_guard lock(mutex);
    blocks.push_back(std::move(b));
    arrived.notify_all();
  });
  auto out = open_output(*c, DeviceSelector::by_id("spk"), queue);
  ASSERT_TRUE(in && out);
  queue->set_prebuffer(0);

  system->report_state(0, BackendStreamState::Started);
  EXPECT_EQ(in->status()->current_state(), StreamState::Started);
  std::vector<float> tone(480, 0.5f);
  EXPECT_EQ(system->run_input(0, tone.data(), 480), 480);
  EXPECT_EQ(system->run_input(0, tone.data(), 480), 480);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !blocks.empty(); }));
    EXPECT_EQ(blocks[0].samples.size(), 960u);
    EXPECT_EQ(blocks[0].first_frame, 0u);
  }
  EXPECT_EQ(in->status()->requested_frames.load(), 960u);

  std::vector<float> buffer(2 * 256, -1.0f);
  EXPECT_EQ(system->run_output(1, buffer.data(), 256), 256);  // empty queue: silence
  EXPECT_EQ(buffer, std::vector<float>(512, 0.0f));
  EXPECT_EQ(out->status()->played_frames.load(), 0u);
  PlaybackProducer{queue}.push_samples(std::vector<float>(100, 0.5f));
  system->run_output(1, buffer.data(), 256);
  EXPECT_EQ(buffer[0], 0.5f);
  EXPECT_EQ(buffer[199], 0.5f);
  EXPECT_EQ(buffer[200], 0.0f);
  EXPECT_EQ(out->status()->played_frames.load(), 100u);
  EXPECT_EQ(out->status()->requested_frames.load(), 512u);
  EXPECT_EQ(out->status()->max_callback_us.load(), 0u) << "not timed without diagnostics";

  // An error ends both: capture stops, output plays silence while frames are still counted.
  system->report_state(0, BackendStreamState::Error);
  system->report_state(1, BackendStreamState::Error);
  system->report_state(0, BackendStreamState::Started);  // never replaces a terminal state
  EXPECT_TRUE(in->has_ended());
  EXPECT_TRUE(out->has_ended());
  EXPECT_EQ(in->status()->current_state(), StreamState::Error);
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(blocks[0].is_live()) << "the capture worker was told to stop";
  }
  const auto accepted_before = in->status()->requested_frames.load();
  system->run_input(0, tone.data(), 480);
  EXPECT_EQ(in->status()->requested_frames.load(), accepted_before + 480);
  PlaybackProducer{queue}.push_samples(std::vector<float>(100, 0.5f));
  std::fill(buffer.begin(), buffer.end(), -1.0f);
  system->run_output(1, buffer.data(), 256);
  EXPECT_EQ(buffer, std::vector<float>(512, 0.0f));
  EXPECT_EQ(out->status()->requested_frames.load(), 768u);
  EXPECT_EQ(out->status()->played_frames.load(), 100u);

  // The device-changed report overrides even a terminal state.
  system->report_device_changed(1);
  EXPECT_EQ(out->status()->current_state(), StreamState::DeviceChanged);
  EXPECT_EQ(stream_state_text(out->status()->current_state()), "device-changed");
}

TEST_F(ControllerTest, ADisappearedDeviceEndsItsStreamInsteadOfMoving) {
  base::ManualClock clock;
  auto c = start({.clock = &clock});
  auto in = open_input(*c, DeviceSelector::by_id("bus"));
  auto out = open_output(*c, DeviceSelector::by_id("spk"), playback_queue(100));
  auto mic = open_input(*c, DeviceSelector::by_id("mic"));
  ASSERT_TRUE(in && out && mic);

  system->remove_device(Dir::Input, "bus");
  system->remove_device(Dir::Output, "spk");
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(std::chrono::milliseconds(250));  // one turn of the control thread
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_TRUE(in->has_ended());
  EXPECT_TRUE(out->has_ended());
  EXPECT_EQ(out->status()->current_state(), StreamState::DeviceChanged);
  EXPECT_FALSE(mic->has_ended()) << "streams of listed devices are left alone";
  EXPECT_EQ(system->stream(1).stops, 1) << "stopped wherever the server moved it";
  EXPECT_EQ(system->stream(2).stops, 0);

  std::vector<float> buffer(2 * 64, -1.0f);
  out->playback()->push_samples(std::vector<float>(10, 0.5f));
  system->run_output(1, buffer.data(), 64);
  EXPECT_EQ(buffer, std::vector<float>(128, 0.0f)) << "nothing plays on whatever took its place";
}

// A device that appears or goes is counted on the control thread's next turn, whether or not a
// stream is open (the window lists the devices again when the count moves); several changes
// found in one turn count once, and a turn without a change counts nothing.
TEST_F(ControllerTest, DeviceListChangesAreCountedOnTheNextTurn) {
  base::ManualClock clock;
  auto c = start({.clock = &clock});
  auto turn = [&] {
    ASSERT_TRUE(clock.wait_for_pending(1)) << "the control thread waits";
    clock.advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(clock.wait_for_pending(1)) << "the control thread waits again";
  };
  turn();
  EXPECT_EQ(c->sound_server().device_changes, 0u);

  system->add_device(Dir::Output, {.id = "hp", .label = "Headphones"});
  turn();
  EXPECT_EQ(c->sound_server().device_changes, 1u) << "a device appeared, no stream open";
  turn();
  EXPECT_EQ(c->sound_server().device_changes, 1u) << "nothing changed";

  auto in = open_input(*c, DeviceSelector::by_id("mic"));
  ASSERT_TRUE(in);
  // The opening's turn goes on after its answer (it looks at the device lists too): both
  // devices go once the thread waits again.
  ASSERT_TRUE(clock.wait_for_pending(1)) << "the control thread waits after the opening";
  system->remove_device(Dir::Output, "hp");
  system->remove_device(Dir::Input, "bus");
  turn();
  EXPECT_EQ(c->sound_server().device_changes, 2u) << "two devices went in one turn";
  EXPECT_FALSE(in->has_ended()) << "the stream's own device is still listed";
}

TEST_F(ControllerTest, PresenceIsCheckedPeriodicallyWithoutChangeReports) {
  system->set_watch_supported(false);
  base::ManualClock clock;
  auto c = start({.clock = &clock});
  auto in = open_input(*c, DeviceSelector::by_id("bus"));
  ASSERT_TRUE(in);
  system->remove_device(Dir::Input, "bus");
  for (int turn = 0; turn < 3; ++turn) {
    ASSERT_TRUE(clock.wait_for_pending(1));
    clock.advance(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_FALSE(in->has_ended()) << "before the interval";
  clock.advance(std::chrono::milliseconds(250));
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_TRUE(in->has_ended());
}

// The sound server goes away: every open stream ends at once, listings and openings say the
// server is not reachable, new contexts are tried 250, 500, 1000, 2000, 2000 ms apart, and once
// one connects the device lists and streams work again with no restart of the controller.
TEST_F(ControllerTest, ALostSoundServerEndsStreamsAndIsTriedAgainWithABackoff) {
  using std::chrono::milliseconds;
  base::ManualClock clock;
  auto c = start({.clock = &clock});
  auto in = open_input(*c, DeviceSelector::by_id("mic"));
  auto out = open_output(*c, DeviceSelector::by_id("spk"), playback_queue(100));
  ASSERT_TRUE(in && out);
  const int inits = system->init_count();
  auto turn = [&](milliseconds step) {
    ASSERT_TRUE(clock.wait_for_pending(1)) << "the control thread waits";
    clock.advance(step);
    ASSERT_TRUE(clock.wait_for_pending(1)) << "the control thread waits again";
  };

  // The loss is seen on the control thread's next wake: once it waits again after the openings'
  // replies, that wake is the turn below, so the tries are timed from there.
  ASSERT_TRUE(clock.wait_for_pending(1)) << "the control thread waits after the openings";
  system->stop_server();
  turn(milliseconds(250));
  EXPECT_TRUE(in->has_ended());
  EXPECT_TRUE(out->has_ended());
  EXPECT_EQ(system->live_streams(), 0u) << "the lost context's streams are released";
  EXPECT_EQ((SoundServerState{false, 1, 0}), c->sound_server());
  auto listed = c->list_devices(Dir::Input, ListingWait::ForAnswer);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), sound_server_unreachable());
  auto refused = open_input(*c, DeviceSelector::by_id("mic"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), sound_server_unreachable());

  // Tries after 250 ms, then 500, 1000 and 2000 (the longest wait) ms.
  std::vector<int> tries_at;
  for (int elapsed = 50; elapsed <= 6000; elapsed += 50) {
    turn(milliseconds(50));
    if (system->init_count() - inits > static_cast<int>(tries_at.size())) tries_at.push_back(elapsed);
  }
  EXPECT_EQ(tries_at, (std::vector<int>{250, 750, 1750, 3750, 5750}));
  EXPECT_FALSE(c->sound_server().reachable);

  system->start_server();
  for (int i = 0; i < 40 && !c->sound_server().reachable; ++i) turn(milliseconds(50));
  EXPECT_EQ((SoundServerState{true, 1, 1}), c->sound_server());
  auto again = c->list_devices(Dir::Input, ListingWait::ForAnswer);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->size(), 2u);
  auto reopened = open_input(*c, DeviceSelector::by_id("mic"));
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_FALSE(reopened->has_ended());
  in->close();  // a stream of the lost context closes without touching the new one
  EXPECT_FALSE(reopened->has_ended());
  EXPECT_EQ(system->live_streams(), 1u);
}

// A start while the sound server takes the connection and answers nothing (a stopped server), or
// while there is none, starts the control thread without a library context: the start returns at
// once, every listing and opening fails at once saying why, and the control thread looks for the
// server at every turn (a stopped one) or with the backoff (a missing one). Once the server answers,
// the context is made and counted as a return (whoever shows devices lists them again), and the
// devices are listed and opened as after any start.
TEST_F(ControllerTest, AStartTheSoundServerDoesNotAnswerGoesOnWithoutItAndFindsItOnceItAnswers) {
  using std::chrono::milliseconds;
  const struct {
    const char* what;
    bool stopped;  // else not there at all
    AudioError error;
    SoundServerState meanwhile;
  } cases[] = {
      {"a stopped server", true, sound_server_not_responding(), {true, 0, 0, 0, false, 1, true}},
      {"no server", false, sound_server_unreachable(), {false, 1, 0, 0, true, 0, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base::ManualClock clock;
    if (c.stopped) {
      system->pause_server();
    } else {
      system->stop_server();
    }
    auto controller = start({.clock = &clock});
    ASSERT_TRUE(controller) << "the start does not wait for the server";
    EXPECT_EQ(controller->sound_server(), c.meanwhile);
    for (const Dir direction : {Dir::Input, Dir::Output}) {
      auto listed = controller->list_devices(direction, ListingWait::WithinLimit);
      ASSERT_FALSE(listed);
      EXPECT_EQ(listed.error(), c.error);
    }
    auto opened = open_input(*controller, DeviceSelector::by_id("mic"));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.error);

    const int tries = system->init_count();
    for (int n = 0; n < 8; ++n) {
      ASSERT_TRUE(clock.wait_for_pending(1));
      clock.advance(milliseconds(250));
    }
    ASSERT_TRUE(clock.wait_for_pending(1));
    // A stopped server is looked at every turn; a missing one with the backoff (250, 500, 1000 ms).
    EXPECT_EQ(system->init_count() - tries, c.stopped ? 8 : 3);

    if (c.stopped) {
      system->resume_server();
    } else {
      system->start_server();
    }
    for (int n = 0; n < 8 && controller->sound_server().returns == 0; ++n) {
      clock.advance(milliseconds(250));
      ASSERT_TRUE(clock.wait_for_pending(1));
    }
    const SoundServerState back = controller->sound_server();
    EXPECT_TRUE(back.reachable);
    EXPECT_TRUE(back.answering);
    EXPECT_FALSE(back.paused);
    EXPECT_EQ(back.returns, 1u) << "whoever shows the devices lists them again";
    auto listed = controller->list_devices(Dir::Input, ListingWait::WithinLimit);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->size(), 2u);
    EXPECT_TRUE(open_input(*controller, DeviceSelector::by_id("mic")));
  }
}

// What the control thread does without a context follows the kind of the factory's failure, never
// its words: a stopped server's failure written as an unreachable one's is still a server that
// has not answered (it is looked at again soon, and nothing counts it lost), an unreachable one
// written as a time-out is still lost, and a library's refusal fails the start whatever it says.
TEST_F(ControllerTest, TheKindOfTheFactorysFailureDecidesNotItsText) {
  const struct {
    const char* what;
    BackendFailure failure;
    bool starts;
    SoundServerState meanwhile;
    AudioError error;
  } cases[] = {
      {"not answered, in an unreachable server's words",
       {BackendFailure::Kind::not_answered, "sound server unreachable: Connection refused"}, true,
       {true, 0, 0, 0, false, 1, true}, sound_server_not_responding()},
      {"unreachable, in a stopped server's words", {BackendFailure::Kind::unreachable, "sound server unreachable: timed out"},
       true, {false, 1, 0, 0, true, 0, false}, sound_server_unreachable()},
      {"a refusal, in a stopped server's words", {BackendFailure::Kind::refused, "sound server unreachable: timed out"},
       false, {}, "sound server unreachable: timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base::ManualClock clock;
    auto calls = std::make_shared<int>(0);
    BackendFactory factory = [calls, failure = c.failure,
                              made = system->factory()]() -> std::expected<std::unique_ptr<Backend>, BackendFailure> {
      if ((*calls)++ == 0) return std::unexpected(failure);
      return made();
    };
    auto started = start_audio_control_thread(factory, {.diagnostics = false, .clock = &clock});
    ASSERT_EQ(started.has_value(), c.starts);
    if (!c.starts) {
      EXPECT_EQ(started.error(), c.error.text);
      continue;
    }
    auto controller = *started;
    EXPECT_EQ(controller->sound_server(), c.meanwhile);
    auto listed = controller->list_devices(Dir::Input, ListingWait::WithinLimit);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), c.error);
    // The next try comes after the first wait either way; then the context is there.
    for (int n = 0; n < 4 && controller->sound_server().returns == 0; ++n) {
      ASSERT_TRUE(clock.wait_for_pending(1));
      clock.advance(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(clock.wait_for_pending(1));
    EXPECT_EQ(controller->sound_server().returns, 1u);
    EXPECT_TRUE(controller->list_devices(Dir::Input, ListingWait::WithinLimit));
  }
}

// A sound server that stops answering while its connection stays open is not gone: the streams
// stay open, listings fail saying it does not respond, and the state counts the stop; once it
// answers again the same context lists. The output streams' frames are counted as they are
// asked for, and the open outputs as they open and end.
TEST_F(ControllerTest, AServerThatDoesNotAnswerKeepsItsStreamsAndCountsTheOutputsFed) {
  auto c = start();
  auto in = open_input(*c, DeviceSelector::by_id("mic"));
  auto out = open_output(*c, DeviceSelector::by_id("spk"), playback_queue(100));
  ASSERT_TRUE(in && out);
  ASSERT_TRUE(eventually(kPatience, [&] { return c->stream_activity().outputs_open == 1; }));
  std::vector<float> frames(2 * 256);
  const std::size_t out_index = system->stream_count() - 1;
  ASSERT_EQ(system->run_output(out_index, frames.data(), 256), 256);
  ASSERT_EQ(system->run_output(out_index, frames.data(), 100), 100);
  EXPECT_EQ(c->stream_activity().output_frames, 356u);

  const std::uint64_t stops = c->sound_server_cell()->stops().load();
  system->pause_server();
  auto listed = c->list_devices(Dir::Input, ListingWait::ForAnswer);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), sound_server_not_responding());
  const SoundServerState paused = c->sound_server();
  EXPECT_TRUE(paused.reachable);
  EXPECT_FALSE(paused.answering);
  EXPECT_EQ(paused.unanswered, 1u);
  EXPECT_GT(c->sound_server_cell()->stops().load(), stops) << "the capture workers are told of the stop";
  EXPECT_FALSE(in->has_ended());
  EXPECT_FALSE(out->has_ended());

  system->resume_server();
  EXPECT_TRUE(c->sound_server().answering);
  EXPECT_EQ(c->sound_server().unanswered, 1u);

  auto again = c->list_devices(Dir::Input, ListingWait::ForAnswer);
  ASSERT_TRUE(again) << again.error();
  out->close();
  ASSERT_TRUE(eventually(kPatience, [&] { return c->stream_activity().outputs_open == 0; }));
}

TEST_F(ControllerTest, StopDropsQueuedRequestsAndReleasesStreams) {
  base::ManualClock clock;  // never advanced: no periodic presence check enumerates meanwhile
  auto c = start({.clock = &clock});
  auto in = open_input(*c, DeviceSelector::by_id("mic"));
  ASSERT_TRUE(in);

  // Counted from before the held listing: its caller counts it once it is sent, which may be
  // after the control thread has taken it.
  const auto sent = c->requests_sent();
  auto holding = hold_next_listing();
  auto busy = std::async(std::launch::async, [&] { return c->list_devices(Dir::Input, ListingWait::ForAnswer); });
  holding->entered.get_future().wait();
  c->request_stop();
  auto queued_a = std::async(std::launch::async, [&] { return c->list_devices(Dir::Output, ListingWait::ForAnswer); });
  auto queued_b = std::async(std::launch::async, [&] { return in->output_latency(); });
  wait_for_requests(*c, sent + 3);
  holding->release.set_value();

  EXPECT_TRUE(busy.get()) << "the request in progress completes";
  EXPECT_EQ(queued_a.get().error(), "audio controller exited during operation");
  EXPECT_EQ(queued_b.get().error(), "audio controller exited during operation");
  c->stop();
  EXPECT_EQ(system->live_streams(), 0u) << "every open stream was released";
  EXPECT_FALSE(system->backend_alive());
  EXPECT_EQ(c->list_devices(Dir::Input, ListingWait::ForAnswer).error(), "audio controller closed");
  in->close();  // a closed controller: the failure is discarded
}

// The exit's shutdown while the control thread is held inside the library (a server that does not
// answer): the held listing's caller, a queued opening and a stream's close all return at once,
// without waiting for the library; the stream stays open until the library lets go, then the
// control thread releases it and the context without running the queued opening, and ends.
TEST_F(ControllerTest, AShutDownAnswersEveryCallerAtOnceAndReleasesTheStreamsOnceTheLibraryLetsGo) {
  using namespace std::chrono_literals;
  base::ManualClock clock;  // never advanced: no periodic presence check enumerates meanwhile
  auto c = start({.clock = &clock});
  auto in = open_input(*c, DeviceSelector::by_id("mic"));
  ASSERT_TRUE(in);

  // Counted from before the held listing, as above.
  const auto sent = c->requests_sent();
  auto holding = hold_next_listing();
  auto held = std::async(std::launch::async, [&] { return c->list_devices(Dir::Input, ListingWait::ForAnswer); });
  holding->entered.get_future().wait();
  auto queued_open = std::async(std::launch::async, [&] { return open_input(*c, DeviceSelector::by_id("bus")); });
  auto closed = std::async(std::launch::async, [&] { in->close(); });
  wait_for_requests(*c, sent + 3);

  c->shut_down();
  EXPECT_TRUE(c->is_shut_down());
  ASSERT_EQ(held.wait_for(10s), std::future_status::ready) << "the held listing's caller waits for the library";
  EXPECT_EQ(held.get().error(), "audio controller closed");
  ASSERT_EQ(queued_open.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(queued_open.get().error(), "audio controller closed");
  EXPECT_EQ(closed.wait_for(10s), std::future_status::ready) << "the close waits for the library";
  EXPECT_EQ(c->list_devices(Dir::Output, ListingWait::ForAnswer).error(), "audio controller closed");
  EXPECT_FALSE(c->wait_ended(0ms));
  EXPECT_EQ(system->live_streams(), 1u) << "the library still holds the stream";

  holding->release.set_value();
  EXPECT_TRUE(c->wait_ended(10s));
  EXPECT_EQ(system->live_streams(), 0u) << "every open stream was released";
  EXPECT_EQ(system->stream_count(), 1u) << "the queued opening was not run";
  EXPECT_FALSE(system->backend_alive());
  c.reset();  // the thread has ended: nothing to wait for
}

// A control thread held inside the library (a server that does not answer, or a busy machine
// that leaves it no time): the interface thread's listing (within the limit) gives up at it, and until the
// late answer comes its later listings are refused at once instead of queueing behind it. A
// worker's listing and opening asked meanwhile wait for their answers however long they take: a
// slow control thread is never reported as a missing device. Afterwards the interface is served
// again.
TEST_F(ControllerTest, AHeldControlThreadHoldsTheInterfaceNoLongerThanItsLimitAndFailsNoWorker) {
  using namespace std::chrono_literals;
  auto c = start({.list_reply_limit = 300ms});
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> hold{true};
  system->on_enumerate([&hold, released] {
    if (hold.exchange(false)) released.wait();
  });
  auto on_interface = [&c](auto body) {
    std::thread interface([&c, &body] { body(*c); });
    interface.join();
  };
  on_interface([](AudioController& ui) {
    const auto begun = std::chrono::steady_clock::now();
    auto listed = ui.list_devices(Dir::Input, ListingWait::WithinLimit);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), audio_control_not_answering());
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    EXPECT_EQ(ui.list_devices(Dir::Output, ListingWait::WithinLimit).error(), audio_control_not_answering());
    EXPECT_EQ(ui.requests_sent(), 1u) << "nothing of the interface queued behind the held listing";
  });

  auto worker_listing = std::async(std::launch::async, [&c] { return c->list_devices(Dir::Output, ListingWait::ForAnswer); });
  auto worker_opening = std::async(std::launch::async, [&] { return open_input(*c, DeviceSelector::by_id("mic")); });
  for (int turn = 0; turn < 500 && c->requests_sent() < 3; ++turn) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(c->requests_sent(), 3u) << "the worker's listing and opening are queued, not refused";
  EXPECT_EQ(worker_listing.wait_for(0ms), std::future_status::timeout);
  release.set_value();
  auto outputs = worker_listing.get();
  ASSERT_TRUE(outputs) << outputs.error();
  ASSERT_EQ(outputs->size(), 1u);
  EXPECT_EQ(outputs->front().id, "spk");
  auto in = worker_opening.get();
  EXPECT_TRUE(in) << in.error();

  on_interface([](AudioController& ui) {
    auto again = ui.list_devices(Dir::Input, ListingWait::WithinLimit);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->size(), 2u);
  });
}

// A sound server that stops while the control thread waits inside the library for its answer (a
// stream's creation that PipeWire's pulse server carries out only while its graph runs, though it
// answers listings and the watch's questions from what it knows) holds the control thread, which
// judges nothing meanwhile. Every reader takes a turn held for the answer limit as a server that
// does not answer, until the turn ends: the interface's listings fail at once saying so. A listing
// or an opening the server failed that way (libpulse gives a stream up after 30 s) is the server's
// failure, not the device's; after such an opening the server counts as not answering until an
// opening is answered within the limit.
TEST_F(ControllerTest, ATurnTheServerHoldsInTheLibraryIsAServerThatDoesNotAnswer) {
  using std::chrono::milliseconds;
  const struct {
    const char* what;
    bool listing;                 // a worker's listing is held, else an opening
    milliseconds held;            // on the controller's clock
    std::optional<int> failure;   // the library's answer at the end of the hold
    std::optional<AudioError> error;  // what the call fails with (none: it succeeds)
    bool answering_after;         // once the turn has ended
    std::uint64_t spells;
  } cases[] = {
      {"an opening held short of the limit", false, milliseconds(1499), std::nullopt, std::nullopt, true, 0},
      {"an opening held for the limit", false, milliseconds(1500), std::nullopt, std::nullopt, true, 1},
      {"an opening held for the limit, then given up", false, milliseconds(1500), -1, sound_server_not_responding(),
       false, 1},
      {"an opening that fails short of the limit", false, milliseconds(1499), -1,
       AudioError("cubeb stream Mic at 48000 Hz / 1 channels: Error"), true, 0},
      {"a listing held for the limit, then given up", true, milliseconds(1500), -1, sound_server_not_responding(), true,
       1},
      {"a listing that fails short of the limit", true, milliseconds(1499), -1, AudioError("cubeb enumerate: Error"),
       true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    system = std::make_shared<FakeAudioSystem>();
    SetUp();
    base::ManualClock clock;
    auto controller = start({.clock = &clock});
    ASSERT_TRUE(clock.wait_for_pending(1));
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto hold = [&entered, released, first = std::make_shared<bool>(true)] {
      if (!std::exchange(*first, false)) return;
      entered.set_value();
      released.wait();
    };
    if (c.listing) {
      system->on_enumerate(hold);
    } else {
      system->on_stream_init([hold](const std::string&) { hold(); });
    }
    const auto before_call = controller->requests_sent();
    auto call = std::async(std::launch::async, [&]() -> std::expected<void, AudioError> {
      if (c.listing) {
        auto listed = controller->list_devices(Dir::Input, ListingWait::ForAnswer);
        if (!listed) return std::unexpected(listed.error());
        return {};
      }
      auto opened = open_input(*controller, DeviceSelector::by_id("mic"));
      if (!opened) return std::unexpected(opened.error());
      return {};
    });
    entered.get_future().wait();
    clock.advance(c.held);
    const bool over = c.held >= AudioControllerOptions{}.answer_limit;
    const SoundServerState held = controller->sound_server();
    EXPECT_TRUE(held.reachable);
    EXPECT_EQ(held.answering, !over);
    EXPECT_EQ(held.paused, over);
    EXPECT_EQ(held.unanswered, c.spells);
    if (over) {
      wait_for_requests(*controller, before_call + 1);  // the held call, counted by its caller once sent
      const auto sent = controller->requests_sent();
      auto listed = controller->list_devices(Dir::Output, ListingWait::WithinLimit);
      ASSERT_FALSE(listed);
      EXPECT_EQ(listed.error(), sound_server_not_responding());
      EXPECT_EQ(controller->requests_sent(), sent) << "the interface does not wait for the held control thread";
    }
    if (c.listing) {
      system->fail_enumerate(c.failure);
    } else {
      system->fail_stream_init(c.failure);
    }
    release.set_value();
    const auto done = call.get();
    if (!c.error) {
      EXPECT_TRUE(done) << done.error();
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), *c.error) << "the kind as well as the text";
    }
    ASSERT_TRUE(clock.wait_for_pending(1)) << "the turn has ended";
    const SoundServerState after = controller->sound_server();
    EXPECT_EQ(after.answering, c.answering_after);
    EXPECT_EQ(after.unanswered, c.spells);
    // Whatever the spell, an opening answered within the limit ends it.
    system->fail_enumerate(std::nullopt);
    system->fail_stream_init(std::nullopt);
    EXPECT_TRUE(open_input(*controller, DeviceSelector::by_id("bus")));
    ASSERT_TRUE(clock.wait_for_pending(1));
    EXPECT_TRUE(controller->sound_server().answering);
    EXPECT_EQ(controller->sound_server().unanswered, c.spells) << "a spell is counted once";
  }
}

// The interface's listing queued behind a turn the library holds waits no longer than until that
// turn is known to be held by a server that does not answer, however long its own limit: it then
// says so.
TEST_F(ControllerTest, AnInterfaceListingBehindAHeldTurnEndsOnceTheTurnIsUnanswered) {
  using namespace std::chrono_literals;
  base::ManualClock clock;
  auto controller = start({.clock = &clock, .list_reply_limit = 20s});
  ASSERT_TRUE(clock.wait_for_pending(1));
  std::promise<void> entered;
  std::promise<void> release;
  system->on_stream_init([&entered, released = release.get_future().share(), first = std::make_shared<bool>(true)](
                             const std::string&) {
    if (!std::exchange(*first, false)) return;
    entered.set_value();
    released.wait();
  });
  // Counted from before the held opening: its caller counts it once it is sent, which may be after
  // the control thread has taken it.
  const auto sent = controller->requests_sent();
  auto opening = std::async(std::launch::async, [&] { return open_input(*controller, DeviceSelector::by_id("mic")); });
  entered.get_future().wait();
  clock.advance(1000ms);
  const auto asked = std::chrono::steady_clock::now();
  auto listing = std::async(std::launch::async,
                            [&] { return controller->list_devices(Dir::Input, ListingWait::WithinLimit); });
  wait_for_requests(*controller, sent + 2);
  EXPECT_EQ(listing.wait_for(200ms), std::future_status::timeout) << "the turn is not known unanswered yet";
  clock.advance(500ms);
  ASSERT_EQ(listing.wait_for(10s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  auto listed = listing.get();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), sound_server_not_responding());
  release.set_value();
  EXPECT_TRUE(opening.get());
}

TEST_F(ControllerTest, LinesWrittenWithAndWithoutDiagnostics) {
  {
    ::testing::internal::CaptureStderr();
    auto c = start();
    auto in = open_input(*c, DeviceSelector::by_id("mic"));
    in->close();
    c.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ZORVEL_AUDIO backend=pulse binding=0.38.0\n"
              "ZORVEL_AUDIO_OPEN backend=pulse id=mic rate=48000 channels=1 float32=true\n");
  }
  {
    base::ManualClock clock;
    ::testing::internal::CaptureStderr();
    auto c = start({.diagnostics = true, .clock = &clock});
    auto in = open_input(*c, DeviceSelector::by_id("mic"));
    auto queue = playback_queue(48000);
    auto out = open_output(*c, DeviceSelector::by_id("spk"), queue);
    queue->push_samples(std::vector<float>(24000, 0.1f));
    for (int turn = 0; turn < 4; ++turn) {
      ASSERT_TRUE(clock.wait_for_pending(1));
      clock.advance(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(clock.wait_for_pending(1));
    in->close();
    out->close();
    c.reset();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("ZORVEL_CUBEB device=Mic rate=48000 channels=1 state=created "
                               "requested_frames=0 played_frames=0 queued_ms=0 max_callback_us=0\n"));
    EXPECT_THAT(err, HasSubstr("ZORVEL_CUBEB device=Speakers rate=48000 channels=2 state=created "
                               "requested_frames=0 played_frames=0 queued_ms=500 max_callback_us=0\n"));
  }
}

}  // namespace
}  // namespace zorvel::audio
