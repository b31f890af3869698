// The audio control thread over libcubeb's pulse backend while the PulseAudio server stops and
// starts again: a server of this test alone (never the shared test session).

#include "pulse_session.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/device_lists.hpp"

#include "command_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace zorvel::audio {
namespace {

using namespace std::chrono_literals;

// The loss is seen at once, the open stream ends, listings say the server is not reachable; once
// the server is back a new library context lists the devices again and streams open on it.
TEST(SoundServerRestart, TheControlThreadReconnectsToANewServer) {
  zorvel::testing::PrivatePulseServer server;
  ASSERT_TRUE(server.start());
  auto started = start_audio_control_thread([] { return cubeb_backend("pulse"); }, {.diagnostics = false});
  ASSERT_TRUE(started) << started.error();
  auto controller = *started;
  auto stream = controller->open_stream(DeviceSelector::by_id("ZorvelMicrophone"), DeviceDirection::Input,
                                        BlockSink([](CaptureBlock) {}), std::nullopt);
  ASSERT_TRUE(stream) << stream.error();

  const auto stopped_at = std::chrono::steady_clock::now();
  server.stop();
  ASSERT_TRUE(zorvel::testing::eventually(5s, [&] { return !controller->sound_server().reachable; })) << "the loss is seen";
  std::printf("loss seen after %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                      std::chrono::steady_clock::now() - stopped_at)
                                                                      .count()));
  EXPECT_TRUE(zorvel::testing::eventually(2s, [&] { return stream->has_ended(); })) << "the open stream ends";
  auto listed = controller->list_devices(DeviceDirection::Input, ListingWait::ForAnswer);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), sound_server_unreachable());

  std::this_thread::sleep_for(1500ms);  // a few tries fail while the server is away
  const auto back_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(zorvel::testing::eventually(5s, [&] { return controller->sound_server().reachable; })) << "reconnected";
  std::printf("reconnected %lld ms after the server answered\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back_at).count()));
  EXPECT_EQ(controller->sound_server().losses, 1u);
  EXPECT_EQ(controller->sound_server().returns, 1u);
  auto again = controller->list_devices(DeviceDirection::Input, ListingWait::ForAnswer);
  ASSERT_TRUE(again) << again.error();
  bool microphone = false;
  for (const auto& device : *again) microphone = microphone || device.id == "ZorvelMicrophone";
  EXPECT_TRUE(microphone);
  auto reopened = controller->open_stream(DeviceSelector::by_id("ZorvelMicrophone"), DeviceDirection::Input,
                                          BlockSink([](CaptureBlock) {}), std::nullopt);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_FALSE(reopened->has_ended());
  stream->close();
  reopened->close();
  controller->stop();
}

// Another default output or input chosen on the server (pactl set-default-sink / -source, or the
// desktop's sound settings) counts as a change of the device lists, as a device that appears or
// goes does, so whoever shows "系统默认 · …" lists the devices again and follows at once.
TEST(SoundServerRestart, AnotherDefaultDeviceIsReportedAsADeviceChange) {
  zorvel::testing::PrivatePulseServer server;
  ASSERT_TRUE(server.start());
  auto started = start_audio_control_thread([] { return cubeb_backend("pulse"); }, {.diagnostics = false});
  ASSERT_TRUE(started) << started.error();
  auto controller = *started;
  ASSERT_TRUE(select_listen_output(*controller, ListingWait::ForAnswer) == "ZorvelSpeakers");

  for (const char* command : {"pactl set-default-sink ZorvelMicFeed", "pactl set-default-source ZorvelVirtualMicSource",
                              "pactl set-default-sink ZorvelSpeakers"}) {
    SCOPED_TRACE(command);
    const std::uint64_t before = controller->sound_server().device_changes;
    (void)zorvel::testing::shell_output(command);
    EXPECT_TRUE(zorvel::testing::eventually(2s, [&] { return controller->sound_server().device_changes > before; }));
  }
  (void)zorvel::testing::shell_output("pactl set-default-sink ZorvelMicFeed");
  EXPECT_TRUE(zorvel::testing::eventually(2s, [&] { return select_listen_output(*controller, ListingWait::ForAnswer) == "ZorvelMicFeed"; }));
  controller->stop();
}

}  // namespace
}  // namespace zorvel::audio
