// Endpoint follow monitors on the PulseAudio test session: the virtual microphone (the Speak
// cable ZorvelVirtualMic) lost and regained while translated speech is queued, and the output
// monitor following a change of the default sink.

#include "zorvel/audio/endpoint_monitor.hpp"
#include "zorvel/audio/windows_routes.hpp"

#include "command_support.hpp"
#include "pulse_controller_test.hpp"
#include "pulse_session.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;

using zorvel::testing::eventually;
using zorvel::testing::kPatience;
using zorvel::testing::shell_output;

// Breaks and restores real sinks with pactl while a follow monitor runs, then polls the monitor's
// published state until it shows the change. The tests hand each spawner the shared controller, an
// endpoint of a queue or channel, and a callback that counts stops. State changes arrive on later
// passes, so they are awaited with a time limit, while the first attempt is already published when
// the spawner returns. The fixture registers the cable routes before a monitor is started, as the
// virtual microphone is found through them.
class EndpointMonitorPulse : public PulseControllerTest {
 protected:
  void SetUp() override {
    PulseControllerTest::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone, so without this
    // check the set-up would go on after the failure.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(init_windows_route_registry(
        {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"}));
  }
};

// Unloads the Speak cable's sink (its remapped source goes with it) and loads both back at the end.
struct SpeakCableOutage {
  void begin() {
    const std::string module =
        shell_output("pactl list short modules | grep 'sink_name=ZorvelVirtualMic ' | cut -f1");
    // A failure here returns from begin with active still false, so end will not load a second
    // sink beside the one that is still there.
    ASSERT_FALSE(module.empty());
    shell_output("pactl unload-module " + module);
    active = true;
  }
  void end() {
    // The test calls end itself and the destructor calls it again; the flag makes the second call
    // do nothing.
    if (!active) return;
    shell_output("pactl load-module " + zorvel::testing::null_sink_arguments("ZorvelVirtualMic"));
    // The sink has to be loaded first, as the source is made from its monitor. The count avoids a
    // second source of the same name when one is already listed.
    if (shell_output("pactl list short sources | grep -c ZorvelVirtualMicSource") == "0") {
      shell_output("pactl load-module module-remap-source source_name=ZorvelVirtualMicSource "
            "master=ZorvelVirtualMic.monitor source_properties=device.description=ZorvelVirtualMic");
    }
    active = false;
  }
  ~SpeakCableOutage() { end(); }
  bool active = false;
};

TEST_F(EndpointMonitorPulse, VirtualMicLossClearsTheSpeakQueueAndTheCableIsReopenedWithinAPass) {
  auto queue = playback_queue(48000 * 4);
  PlaybackProducer speak(queue);
  std::atomic<int> stops{0};
  auto follow = spawn_virtual_mic_follow(controller, speak, [&] { ++stops; });
  ASSERT_TRUE(follow) << follow.error();
  ASSERT_TRUE(follow->state().ready) << follow->state().error.value_or("");  // the first pass is published
  EXPECT_EQ(follow->state().rate, 48000u);

  // A long stretch of speech, 144000 samples: a short burst could be played out before the unload,
  // and the empty queue checked below would then prove nothing about clearing.
  const std::vector<float> speech(48000 * 3, 0.25f);
  speak.push_samples(speech);
  ASSERT_FALSE(speak.is_empty());

  SpeakCableOutage outage;
  outage.begin();
  ASSERT_TRUE(eventually(kPatience, [&] { return follow->state().interruptions == 1; }));
  auto state = follow->state();
  EXPECT_FALSE(state.ready);
  EXPECT_EQ(stops.load(), 1);
  EXPECT_TRUE(speak.is_empty());
  // Later failing passes keep the loss count; the text is the open failure's.
  ASSERT_TRUE(eventually(kPatience, [&] { return follow->state().error != std::string(kVirtualMicLostText); }));
  EXPECT_EQ(follow->state().interruptions, 1u);

  outage.end();
  // Taken after the modules are loaded, so their loading time is not counted. The limit is one
  // pass interval plus half a second for opening the stream and for the polling.
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually(kPatience, [&] { return follow->state().ready; }));
  EXPECT_LE(std::chrono::steady_clock::now() - back, kFollowPassInterval + 500ms);
  EXPECT_EQ(follow->state().interruptions, 1u);
  EXPECT_EQ(stops.load(), 1);
}

TEST_F(EndpointMonitorPulse, OutputFollowsTheDefaultSinkAndThePreference) {
  zorvel::testing::TemporaryModule headset(zorvel::testing::null_sink_arguments("ZorvelHeadset"));
  ASSERT_FALSE(headset.module.empty());
  // Declared after the headset sink and before the monitor, so on leaving the test the monitor
  // goes first, then the default is set back, and the headset sink is released last.
  struct RestoreDefault {
    ~RestoreDefault() { shell_output("pactl set-default-sink ZorvelSpeakers"); }
  } restore;

  auto queue = playback_queue(48000 * 2);
  std::atomic<int> stops{0};
  auto follow = spawn_output_follow(controller, PlaybackProducer(queue), "default", [&] { ++stops; });
  ASSERT_TRUE(follow) << follow.error();
  EXPECT_TRUE(follow->state().ready);
  EXPECT_EQ(follow->state().device_id, "ZorvelSpeakers");
  const auto version = follow->state().version;

  shell_output("pactl set-default-sink ZorvelHeadset");
  ASSERT_TRUE(eventually(kPatience, [&] { return follow->state().device_id == "ZorvelHeadset"; }));
  EXPECT_TRUE(follow->state().ready);
  EXPECT_EQ(follow->state().selection, "default");
  EXPECT_GT(follow->state().version, version);

  // A preference naming an absent device: the working stream is replaced, Stop sent once.
  const int stops_before = stops.load();
  ASSERT_TRUE(follow->set_preference("uid:ZorvelNoSuchSink"));
  ASSERT_TRUE(eventually(kPatience, [&] { return !follow->state().ready; }));
  EXPECT_EQ(follow->state().error, "selected physical output unavailable: ZorvelNoSuchSink");
  // Leaves time for further passes that fail on the absent device; these must not send Stop again.
  std::this_thread::sleep_for(kFollowPassInterval * 2);
  EXPECT_EQ(stops.load(), stops_before + 1);

  EXPECT_FALSE(follow->set_preference("uid:"));  // refused, the preference stays
  ASSERT_TRUE(follow->set_preference("uid:ZorvelSpeakers"));
  ASSERT_TRUE(eventually(kPatience, [&] { return follow->state().ready && follow->state().device_id == "ZorvelSpeakers"; }));
}

TEST_F(EndpointMonitorPulse, MicrophoneSelectionsReplaceTheStreamWithoutStoppingSpeak) {
  auto [blocks_tx, blocks_rx] = base::channel<CaptureBlock>(128);
  std::atomic<int> stops{0};
  auto monitor = spawn_microphone_follow(controller, "uid:ZorvelMicrophone", blocks_tx, [&] { ++stops; });
  ASSERT_TRUE(monitor) << monitor.error();
  EXPECT_TRUE(monitor->state().ready) << monitor->state().error.value_or("");
  ASSERT_TRUE(eventually(kPatience, [&] { return blocks_rx.size() > 0; }));  // capture blocks flow

  // Two selections in a row: each prints its pending state, only the last is opened.
  ASSERT_EQ(monitor->select("uid:ZorvelNoSuchMic"), 1u);
  ASSERT_EQ(monitor->select("uid:ZorvelMicrophone"), 2u);
  ASSERT_TRUE(eventually(kPatience, [&] { return monitor->state().ready; }));
  EXPECT_EQ(monitor->state().generation, 2u);

  ASSERT_EQ(monitor->select("uid:ZorvelNoSuchMic"), 3u);
  ASSERT_TRUE(eventually(kPatience, [&] { return monitor->state().error.has_value(); }));
  EXPECT_FALSE(monitor->state().ready);

  // Choosing no microphone is a selection too and takes the next number. It ends with no stream,
  // yet does not count as an interruption, because nothing was lost.
  ASSERT_EQ(monitor->select(std::nullopt), 4u);
  ASSERT_TRUE(eventually(kPatience, [&] { return monitor->state().generation == 4; }));
  EXPECT_EQ(monitor->state().selected, std::nullopt);
  EXPECT_FALSE(monitor->state().ready);
  EXPECT_EQ(monitor->state().interruptions, 0u);
  EXPECT_EQ(stops.load(), 0);  // a new selection never stops the direction
}

TEST_F(EndpointMonitorPulse, WithoutASpeakCableTheVirtualMicSpawnerReturnsAfterTheFailedFirstAttempt) {
  // Replaces the routes that SetUp registered, and must come before the spawner, whose first
  // attempt looks for the cable.
  ASSERT_TRUE(init_windows_route_registry({}));  // no cable configured
  auto follow = spawn_virtual_mic_follow(controller, PlaybackProducer(playback_queue(4800)), [] {});
  // The spawner succeeds although nothing could be opened: the failure is told in the state, where
  // rate 0 goes with no stream and the interruption count stays 0 because none had been working.
  ASSERT_TRUE(follow) << follow.error();
  const auto state = follow->state();
  EXPECT_FALSE(state.ready);
  EXPECT_EQ(state.rate, 0u);
  EXPECT_TRUE(state.error.has_value());
  EXPECT_EQ(state.interruptions, 0u);
  // The registry outlives this test, so the cables are put back for what runs after it.
  EXPECT_TRUE(init_windows_route_registry(
      {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"}));
}

}  // namespace
}  // namespace zorvel::audio
