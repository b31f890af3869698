// Device lists and endpoint selection over the fake audio library: physical lists without
// virtual devices and configured cable endpoints, the listen-output preference, microphone
// selection, the microphone sink's drop lines and the venue catalogue worker.

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/audio/fake_backend.hpp"
#include "zorvel/audio/windows_routes.hpp"
#include "zorvel/languages/platform_texts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace zorvel::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Dir = DeviceDirection;

// Runs device listing, selection, microphone capture and the venue worker against an in-memory
// audio system, so each expected id, error text and log line is exact. Most tests share a fixture
// that fills the fake with ordinary, virtual and monitor endpoints and starts a controller over
// it; calls go through that controller, while the test changes devices or failures on the fake
// behind it. The route registry is shared state outside the fixture: tests set it to turn ordinary
// ids into cable endpoints, and it must be emptied again afterwards. The id helpers reduce a
// listing to its ids in order, because order decides which device is picked when none is marked
// default.
std::vector<std::string> ids(const DescriptorList& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.id);
  return out;
}
std::vector<std::string> ids(const DeviceList& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.id);
  return out;
}

// Rate and channel count are fixed at 48000 and 2 because the preference cases vary only id, label
// and default mark.
AudioDeviceInfo out_device(std::string id, bool is_default = false, std::string label = "Out") {
  return AudioDeviceInfo{std::move(id), std::move(label), 48000, 2, Dir::Output, is_default};
}

// The fake and the controller are new for each test, but the registry is not part of the object,
// so both SetUp and TearDown put it back to empty.
class DeviceListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(init_windows_route_registry({}));
    // Order and marks matter here. "line" comes first but is not the default and "headset" is the
    // marked one, so a test can tell "the default" from "the first entry". Fields left out take
    // the fake's own values, which later checks see as 48000 Hz and 2 channels.
    system->add_device(Dir::Input, {.id = "line", .label = "Plain Line In", .channels = 2});
    system->add_device(Dir::Input, {.id = "headset", .label = "Headset Mic", .channels = 1, .is_default = true});
    system->add_device(Dir::Input, {.id = "ZorvelVirtualMicSource", .label = "ZorvelVirtualMicSource"});
    system->add_device(Dir::Input, {.id = "spk.monitor", .label = "Monitor of Speakers"});
    system->add_device(Dir::Input, {.id = "usb", .label = "USB Mic", .channels = 1, .rate = 16000});
    system->add_device(Dir::Output, {.id = "spk", .label = "Speakers", .is_default = true});
    system->add_device(Dir::Output, {.id = "vbc", .label = "CABLE Input (VB-Audio Virtual Cable)"});
    system->add_device(Dir::Output, {.id = "plain-out", .label = "Plain Out"});
    system->add_device(Dir::Output, {.id = "hdmi", .label = "HDMI"});
    // The controller gets its backend from the fake's factory, so devices added or removed on
    // `system` later in a test show up in the next listing.
    auto started = start_audio_control_thread(system->factory(), AudioControllerOptions{.diagnostics = false});
    ASSERT_TRUE(started) << started.error();
    controller = *started;
  }
  // GoogleTest runs this even after a failed assertion in the body, so a cable configured by one
  // test can't hide devices in the next.
  void TearDown() override { (void)init_windows_route_registry({}); }

  // Members are destroyed in reverse order, so the fixture lets go of the controller before the
  // fake it was started on.
  std::shared_ptr<FakeAudioSystem> system = std::make_shared<FakeAudioSystem>();
  std::shared_ptr<AudioController> controller;
};

TEST_F(DeviceListsTest, PhysicalListsLeaveOutVirtualDevicesAndConfiguredCables) {
  // With nothing configured, "ZorvelVirtualMicSource", "spk.monitor" and "vbc" are still left out,
  // so this filtering does not depend on the registry.
  EXPECT_THAT(ids(*list_input_devices(*controller, ListingWait::ForAnswer)), ElementsAre("line", "headset", "usb"));
  EXPECT_THAT(ids(*list_output_devices(*controller, ListingWait::ForAnswer)), ElementsAre("spk", "plain-out", "hdmi"));

  // Configured cable endpoints are hidden however ordinary their labels look.
  ASSERT_TRUE(init_windows_route_registry({"plain-out", "line", "", ""}));
  // The first registry field names an output and the second an input, so "line" goes from this
  // list and "plain-out" from the next one.
  EXPECT_THAT(ids(*list_input_devices(*controller, ListingWait::ForAnswer)), ElementsAre("headset", "usb"));
  const auto outputs = *list_output_devices(*controller, ListingWait::ForAnswer);
  EXPECT_THAT(ids(outputs), ElementsAre("spk", "hdmi"));
  EXPECT_EQ(outputs[0], (DeviceDescriptor{"spk", "Speakers", "spk", 48000}));

  // The full listing keeps everything, inputs first.
  auto all = list_audio_endpoints(*controller, ListingWait::ForAnswer);
  ASSERT_TRUE(all) << all.error();
  EXPECT_THAT(ids(*all), ElementsAre("line", "headset", "ZorvelVirtualMicSource", "spk.monitor", "usb", "spk", "vbc",
                                     "plain-out", "hdmi"));
  // Index 4 is the last input and index 5 the first output, so these two lines also pin where the
  // directions change. "usb" shows its own 16000 Hz and one channel.
  EXPECT_EQ(device_line((*all)[4]), "ZORVEL_DEVICE direction=Input id=usb label=USB Mic rate=16000 channels=1");
  EXPECT_EQ(device_line((*all)[5]), "ZORVEL_DEVICE direction=Output id=spk label=Speakers rate=48000 channels=2");
}

TEST_F(DeviceListsTest, DefaultInputIsTheMarkedOneElseTheFirst) {
  EXPECT_EQ(default_input_device(*controller, ListingWait::ForAnswer), "headset");
  // Configuring "headset" as a cable removes the marked default from the physical list. What
  // remains is "line", "usb", neither marked, so the first one wins.
  ASSERT_TRUE(init_windows_route_registry({"plain-out", "headset", "", ""}));
  EXPECT_EQ(default_input_device(*controller, ListingWait::ForAnswer), "line") << "the default is a cable endpoint: first physical entry";
  EXPECT_EQ(select_listen_output(*controller, ListingWait::ForAnswer), "spk");
}

TEST_F(DeviceListsTest, FailedListsAreReportedOrLogged) {
  // The fake now fails each enumeration with this code until it is changed; -1 is reported as
  // "Error".
  system->fail_enumerate(-1);
  EXPECT_EQ(list_input_devices(*controller, ListingWait::ForAnswer).error(), "cubeb enumerate: Error");
  EXPECT_EQ(resolve_output_device(*controller, "default", ListingWait::ForAnswer).error(), "cubeb enumerate: Error");
  // These two return an optional, so a failed enumeration comes back as no device and its text is
  // lost, unlike the two calls above.
  EXPECT_EQ(default_input_device(*controller, ListingWait::ForAnswer), std::nullopt);
  EXPECT_EQ(select_listen_output(*controller, ListingWait::ForAnswer), std::nullopt);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(print_speak_inputs(*controller, ListingWait::ForAnswer).empty());
  EXPECT_TRUE(print_listen_outputs(*controller, ListingWait::ForAnswer).empty());
  // One line per print call. The comparison is exact, so the calls above must stay outside the
  // capture.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ZORVEL_DEVICES cubeb enumerate: Error\nZORVEL_DEVICES cubeb enumerate: Error\n");
}

// `ok` decides how `expected` is read. The outputs are handed straight to the resolver, so no
// controller or fake system is involved.
struct PreferenceCase {
  const char* what;
  std::vector<AudioDeviceInfo> outputs;
  std::string preference;
  std::string expected;  // device id, or the error text
  bool ok;
};

class OutputPreference : public ::testing::TestWithParam<PreferenceCase> {};

TEST_P(OutputPreference, Resolves) {
  const PreferenceCase& c = GetParam();
  // "cable-out" becomes a cable in every case. Its label is the plain "Out", so only the registry
  // can exclude it.
  ASSERT_TRUE(init_windows_route_registry({"cable-out", "cable-in", "", ""}));
  auto result = resolve_output_device_in(c.outputs, c.preference);
  if (c.ok) {
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    EXPECT_EQ(result->id, c.expected) << c.what;
  } else {
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.expected) << c.what;
  }
  (void)init_windows_route_registry({});
}

// Filtering comes before the default lookup: with a marked "ZorvelMeetingBus" and an unmarked "b",
// the first is dropped and "b" is taken as the first left. A "uid:" preference does not fall back,
// so an absent or cable id is an error quoting the text after the prefix. Cases are named by index
// because GoogleTest names can't hold the spaces and colons in `what`.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputPreference,
    ::testing::Values(
        PreferenceCase{"default marked", {out_device("a"), out_device("b", true)}, "default", "b", true},
        PreferenceCase{"no default marked: first", {out_device("a"), out_device("b")}, "default", "a", true},
        PreferenceCase{"virtual default skipped", {out_device("ZorvelMeetingBus", true, "ZorvelMeetingBus"), out_device("b")},
                       "default", "b", true},
        PreferenceCase{"cable default skipped", {out_device("cable-out", true), out_device("b")}, "default", "b", true},
        PreferenceCase{"nothing physical", {out_device("cable-out", true)}, "default", "no physical output available", false},
        PreferenceCase{"empty list", {}, "default", "no physical output available", false},
        PreferenceCase{"uid present", {out_device("a", true), out_device("b")}, "uid:b", "b", true},
        PreferenceCase{"uid of one character", {out_device("x")}, "uid:x", "x", true},
        PreferenceCase{"uid absent", {out_device("a")}, "uid:B", "selected physical output unavailable: B", false},
        PreferenceCase{"uid of a cable", {out_device("cable-out")}, "uid:cable-out",
                       "selected physical output unavailable: cable-out", false},
        PreferenceCase{"bare uid prefix", {out_device("a")}, "uid:", "invalid listen output preference", false},
        PreferenceCase{"capital Default", {out_device("a")}, "Default", "invalid listen output preference", false},
        PreferenceCase{"empty", {out_device("a")}, "", "invalid listen output preference", false}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(ListenOutputPreference, Validation) {
  // Only the form is checked, with no device list involved, so "uid:ZorvelSpeakers" passes. The
  // match is case-sensitive and untrimmed, and "uid:" needs at least one character after it.
  for (const char* ok : {"default", "uid:x", "uid:ZorvelSpeakers"}) EXPECT_TRUE(validate_listen_output_preference(ok)) << ok;
  for (const char* bad : {"", "uid:", "Default", "default ", "UID:x", "off"}) {
    ASSERT_FALSE(validate_listen_output_preference(bad)) << bad;
    EXPECT_EQ(validate_listen_output_preference(bad).error(), "invalid listen output preference");
  }
}

TEST_F(DeviceListsTest, MicrophoneSelection) {
  ASSERT_TRUE(init_windows_route_registry({"plain-out", "line", "", ""}));
  auto [tx, rx] = base::channel<CaptureBlock>(kMicrophoneChannelCapacity);

  // A selection starting with "uid:" is compared with device ids; other text is compared with
  // whole labels, as in the next call.
  auto by_id = open_microphone(*controller, "uid:usb", tx);
  ASSERT_TRUE(by_id) << by_id.error();
  EXPECT_EQ(system->stream(0).device_id, "usb");
  auto by_label = open_microphone(*controller, "Headset Mic", tx);
  ASSERT_TRUE(by_label) << by_label.error();
  EXPECT_EQ(by_label->device().id, "headset");

  struct Refused {
    const char* selection;
    const char* error;
  };
  // "line" is refused by id and by label because the registry names it as a cable. "headset mic"
  // and "uid:USB" differ from real entries only in case. The error quotes the selection without
  // its "uid:" prefix, so a bare prefix leaves a message ending in a space.
  for (const Refused& r : {Refused{"uid:line", "speak input unavailable: line"},
                           Refused{"uid:ZorvelVirtualMicSource", "speak input unavailable: ZorvelVirtualMicSource"},
                           Refused{"uid:spk.monitor", "speak input unavailable: spk.monitor"},
                           Refused{"uid:", "speak input unavailable: "},
                           Refused{"headset mic", "speak input unavailable: headset mic"},
                           Refused{"Plain Line In", "speak input unavailable: Plain Line In"},
                           Refused{"uid:USB", "speak input unavailable: USB"}}) {
    auto result = open_microphone(*controller, r.selection, tx);
    ASSERT_FALSE(result) << r.selection;
    EXPECT_EQ(result.error(), r.error);
  }
  // The two streams are the successful opens above.
  EXPECT_EQ(system->stream_count(), 2u) << "a refused selection opens nothing";
}

// Both twins are physical and match the label, so the selection is not refused as unavailable. The
// error comes from the open request, which won't choose between them; "uid:twin-1" would name just
// one.
TEST_F(DeviceListsTest, SharedLabelIsLeftToTheOpenRequest) {
  system->add_device(Dir::Input, {.id = "twin-1", .label = "Twin"});
  system->add_device(Dir::Input, {.id = "twin-2", .label = "Twin"});
  auto [tx, rx] = base::channel<CaptureBlock>(kMicrophoneChannelCapacity);
  auto result = open_microphone(*controller, "Twin", tx);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "ambiguous device selection: Name(\"Twin\"); choose a stable device id");
}

TEST_F(DeviceListsTest, MicrophoneBlocksReachTheChannel) {
  auto [tx, rx] = base::channel<CaptureBlock>(kMicrophoneChannelCapacity);
  auto stream = open_microphone(*controller, "uid:usb", tx);
  ASSERT_TRUE(stream) << stream.error();
  // One 20 ms block is 320 frames at 16 kHz.
  std::vector<float> samples(320, 0.25f);
  // Feeds exactly one block's worth of frames to stream 0, the only stream opened in this test.
  system->run_input(0, samples.data(), 320);
  // The ten seconds are an upper limit for a failing run; the call returns as soon as a block
  // arrives.
  auto block = rx.receive_blocking_for(std::chrono::seconds(10));
  ASSERT_TRUE(block);
  // The block carries the device's own 16000 Hz and single channel, with no conversion to 48000 or
  // stereo.
  EXPECT_EQ(block->rate, 16000u);
  EXPECT_EQ(block->channels, 1u);
  EXPECT_EQ(block->samples, samples);
}

// The channel holds one block and nothing reads it, so after the first live block each further
// live one meets a full queue.
TEST(MicrophoneSink, DropsDeadBlocksAndCountsFullChannel) {
  auto [tx, rx] = base::channel<CaptureBlock>(1);
  MicrophoneSink sink(tx);
  auto live = std::make_shared<std::atomic<bool>>(true);
  auto dead = std::make_shared<std::atomic<bool>>(false);
  auto block = [](LiveFlag flag) {
    CaptureBlock b;
    b.live = std::move(flag);
    b.samples = {0.5f};
    return b;
  };

  ::testing::internal::CaptureStderr();
  // A dead block must be discarded before it reaches the channel. If it took the single slot, the
  // next live block would be dropped too and the count would end at 10 instead of 9.
  forward_mic_block(sink, block(dead));
  forward_mic_block(sink, block(live));  // queued
  for (int i = 0; i < 9; ++i) forward_mic_block(sink, block(live));
  forward_mic_block(sink, block(dead));  // not counted
  // Nine drops give four log lines, at counts 1, 2, 4 and 8, so a long stall does not flood the
  // log. The ninth drop is counted but prints nothing.
  EXPECT_EQ(sink.dropped(), 9u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ZORVEL_MIC capture_queue_dropped_chunks=1\n"
            "ZORVEL_MIC capture_queue_dropped_chunks=2\n"
            "ZORVEL_MIC capture_queue_dropped_chunks=4\n"
            "ZORVEL_MIC capture_queue_dropped_chunks=8\n");
  EXPECT_EQ(rx.size(), 1u);

  // Dropping the receiver closes the channel, which the sink treats differently from a full one:
  // no count and no line.
  rx.reset();
  ::testing::internal::CaptureStderr();
  forward_mic_block(sink, block(live));
  EXPECT_EQ(sink.dropped(), 9u) << "a closed channel drops silently";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(DeviceListsTest, VirtualMicRouteAndListenAvailability) {
  system->add_device(Dir::Output, {.id = "ZorvelVirtualMic", .label = "ZorvelVirtualMic"});
  system->add_device(Dir::Input, {.id = "ZorvelVirtualMic.monitor", .label = "Monitor of ZorvelVirtualMic"});
  // The registry is empty, so the route is refused although "ZorvelVirtualMic" and its monitor
  // exist. The expected text depends on the build: Windows asks for a cable pair in the settings,
  // other platforms for both virtual devices, and "ZorvelMeetingBus" has not been added.
  EXPECT_EQ(open_virtual_mic_route(*controller, PlaybackConsumer(playback_queue(100))).error(),
            languages::kWindowsBuild
                ? "Windows virtual audio requires a complete Speak and/or Listen cable pair in settings.toml"
                : "virtual audio requires the virtual devices ZorvelVirtualMic and ZorvelMeetingBus; create them in "
                  "the audio-devices settings");
  EXPECT_FALSE(listen_route_available(*controller, ListingWait::ForAnswer));

  // Configures only the Speak pair. Its input, "ZorvelVirtualMicSource", is already there from
  // SetUp.
  ASSERT_TRUE(init_windows_route_registry({"ZorvelVirtualMic", "ZorvelVirtualMicSource", "", ""}));
  auto opened = open_virtual_mic_route(*controller, PlaybackConsumer(playback_queue(100)));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->device().id, "ZorvelVirtualMic");
  EXPECT_FALSE(listen_route_available(*controller, ListingWait::ForAnswer)) << "Listen cable not configured";

  ASSERT_TRUE(init_windows_route_registry(
      {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"}));
  // Being configured is not enough: the listen endpoints must also show up in the listing, and
  // they are added just below.
  EXPECT_FALSE(listen_route_available(*controller, ListingWait::ForAnswer)) << "the bus is not present";
  system->add_device(Dir::Output, {.id = "ZorvelMeetingBus", .label = "ZorvelMeetingBus"});
  system->add_device(Dir::Input, {.id = "ZorvelMeetingBus.monitor", .label = "Monitor of ZorvelMeetingBus"});
  EXPECT_TRUE(listen_route_available(*controller, ListingWait::ForAnswer));

  // The registry still names the removed device, so the error reports that configured endpoint and
  // its direction instead of asking for configuration.
  system->remove_device(Dir::Output, "ZorvelVirtualMic");
  EXPECT_EQ(open_virtual_mic_route(*controller, PlaybackConsumer(playback_queue(100))).error(),
            "configured Output endpoint \"ZorvelVirtualMic\" is unavailable");
}

TEST_F(DeviceListsTest, VenueCatalogueListsOnRequestAndEveryTwoSeconds) {
  base::ManualClock clock;
  auto [results_tx, results_rx] = base::channel<VenueCatalogMessage>(1);
  auto [refresh_tx, refresh_rx] = base::unbounded_channel<VenueCatalogRefresh>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Requests that are pending together give one new listing.
  for (int i = 0; i < 3; ++i) refresh_tx.try_send(VenueCatalogRefresh{});
  // The worker takes over the results sender and the refresh receiver, so each side can notice
  // when the other goes away. `mutable` is needed to move them out of the captures. The
  // controller, stop flag and clock are reached by reference, so the thread has to be joined
  // before this scope ends.
  std::thread worker([&, results_tx = std::move(results_tx), refresh_rx = std::move(refresh_rx)]() mutable {
    venue_device_catalog_worker(*controller, std::move(results_tx), std::move(refresh_rx), stop, clock);
  });

  // Two messages are expected for three requests: one listing made at the start and one for the
  // requests waiting together.
  for (int listing = 0; listing < 2; ++listing) {
    auto message = results_rx.receive_blocking_for(std::chrono::seconds(10));
    // The outer check is that something arrived, the inner one that it is a listing and not an
    // error text.
    ASSERT_TRUE(message && *message) << listing;
    EXPECT_THAT(ids((*message)->inputs), ElementsAre("line", "headset", "usb"));
    EXPECT_THAT(ids((*message)->outputs), ElementsAre("spk", "plain-out", "hdmi"));
    EXPECT_EQ((*message)->default_input, "headset");
    EXPECT_EQ((*message)->default_output, "spk");
  }
  // The worker now waits on the clock; nothing more comes before 2 s have passed.
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_EQ(results_rx.try_receive().error(), base::ReceiveError::Empty);

  // After 2 s it lists again; a failed listing is sent as its text.
  system->fail_enumerate(-5);
  // Time moves only here, so the interval passes without a real wait. The failure is set
  // beforehand, so the listing this triggers is the one that sees it.
  clock.advance(kVenueCatalogInterval);
  auto failed = results_rx.receive_blocking_for(std::chrono::seconds(10));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error(), "cubeb enumerate: DeviceUnavailable");

  // A request while it waits wakes it at once.
  system->fail_enumerate(std::nullopt);
  // The new device is added before the request is sent, so the listing it causes must include it.
  system->add_device(Dir::Input, {.id = "new", .label = "New Mic"});
  // Waits until the worker is back on the clock. Time is not advanced after this, so the next
  // listing can only come from the request.
  ASSERT_TRUE(clock.wait_for_pending(1));
  refresh_tx.try_send(VenueCatalogRefresh{});
  auto fresh = results_rx.receive_blocking_for(std::chrono::seconds(10));
  ASSERT_TRUE(fresh && *fresh);
  EXPECT_THAT(ids((*fresh)->inputs), ElementsAre("line", "headset", "usb", "new"));

  // Every refresh sender gone: the worker ends.
  refresh_tx.reset();
  // The stop flag is still false here, so the worker returns because its refresh channel closed;
  // if it did not, the join would hang.
  worker.join();
}

// The worker runs on the test's own thread, so each call must return by itself for the test to
// finish.
TEST_F(DeviceListsTest, VenueCatalogueEndsWhenItsReceiverIsGoneOrStopped) {
  base::ManualClock clock;
  {
    auto [results_tx, results_rx] = base::channel<VenueCatalogMessage>(1);
    auto [refresh_tx, refresh_rx] = base::unbounded_channel<VenueCatalogRefresh>();
    // The refresh sender is still alive and the stop flag is false, which leaves the closed
    // results channel as the reason to end.
    results_rx.reset();
    venue_device_catalog_worker(*controller, std::move(results_tx), std::move(refresh_rx),
                                std::make_shared<std::atomic<bool>>(false), clock);  // returns after one send
  }
  {
    auto [results_tx, results_rx] = base::channel<VenueCatalogMessage>(1);
    auto [refresh_tx, refresh_rx] = base::unbounded_channel<VenueCatalogRefresh>();
    venue_device_catalog_worker(*controller, std::move(results_tx), std::move(refresh_rx),
                                std::make_shared<std::atomic<bool>>(true), clock);
    // Closed rather than Empty shows two things: no message was queued, and the worker released
    // its sender on return.
    EXPECT_EQ(results_rx.try_receive().error(), base::ReceiveError::Closed) << "stopped before the first listing";
  }
}

}  // namespace
}  // namespace zorvel::audio
