// The whole program's device lists while its sound server is slow or restarts: a change of the
// interface language names the devices again without waiting for the server, and a server that
// went and came back while start-up listed the devices has them listed again once it is back.
// The audio control thread runs on a fake audio library the test drives.

#include "startup/app_harness.hpp"
#include "startup/live_home.hpp"

#include "startup/app_context.hpp"

#include "command_support.hpp"
#include "zorvel/audio/fake_backend.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using audio::DeviceDirection;
using testing::PrivateHome;
using testing::test_startup_options;
using testing::text;

std::vector<std::string> rows_of(const ui::Rows<QString>& rows) {
  std::vector<std::string> out;
  if (rows) {
    for (const QString& row : *rows) out.push_back(row.toStdString());
  }
  return out;
}

// A microphone, both sides of the virtual microphone and a speaker; the meeting bus is missing.
std::shared_ptr<audio::FakeAudioSystem> fake_devices() {
  auto system = std::make_shared<audio::FakeAudioSystem>();
  system->add_device(DeviceDirection::Input, {.id = "mic", .label = "Desk Mic", .channels = 1, .is_default = true});
  system->add_device(DeviceDirection::Input, {.id = "ZorvelVirtualMicSource", .label = "Cable capture"});
  system->add_device(DeviceDirection::Output, {.id = "speakers", .label = "Speakers", .is_default = true});
  system->add_device(DeviceDirection::Output, {.id = "ZorvelVirtualMic", .label = "Cable render"});
  return system;
}

// The sound server stops answering (every listing waits inside the library until the test lets
// it go) and the user switches the interface to English: the switch does not wait for it, and the
// pickers and both cable lines are in English at once, named from the devices listed before.
TEST(ProgramDeviceLists, ALanguageChangeDoesNotWaitForASlowSoundServer) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n" + std::string(testing::kTestCables));
  auto system = fake_devices();
  constexpr auto kListLimit = 5s;
  StartupOptions options = test_startup_options();
  options.audio_controller = [system] {
    return audio::start_audio_control_thread(system->factory(), {.diagnostics = false, .list_reply_limit = kListLimit});
  };
  auto app = Application::start(options);
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  ASSERT_EQ(text(w.get_virtual_mic_endpoint_text()), "Cable capture");
  ASSERT_EQ(text(w.get_meeting_bus_endpoint_text()), "设备未连接 · ZorvelMeetingBus");
  ASSERT_EQ(rows_of(w.get_mic_options()).front(), "关闭");

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto held = std::make_shared<std::atomic<int>>(0);
  system->on_enumerate([held, released] {
    held->fetch_add(1);
    released.wait();
  });

  const auto begun = std::chrono::steady_clock::now();
  w.set_english_ui(true);
  w.invoke_ui_language_changed(true);
  const auto took = std::chrono::steady_clock::now() - begun;
  const std::string speak_line = text(w.get_virtual_mic_endpoint_text());
  const std::string bus_line = text(w.get_meeting_bus_endpoint_text());
  const std::vector<std::string> microphones = rows_of(w.get_mic_options());
  release.set_value();

  EXPECT_LT(took, kListLimit) << "the switch waited for the sound server";
  EXPECT_EQ(speak_line, "Cable capture") << "named from the devices listed before";
  EXPECT_EQ(bus_line, "Device disconnected · ZorvelMeetingBus");
  ASSERT_FALSE(microphones.empty());
  EXPECT_EQ(microphones.front(), "Off");
  EXPECT_TRUE((*app)->exit());
}

// The sound server goes away while start-up lists the microphones and is back at once, before
// the window runs: the microphone list made while it was gone is empty; once the window runs, the
// devices are listed again (the catalogue lists the test session's own sound server), and the
// microphone rows fill.
TEST(ProgramDeviceLists, ASoundServerBackDuringStartUpHasTheDevicesListedAgain) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n" + std::string(testing::kTestCables));
  auto system = fake_devices();
  auto listings = std::make_shared<std::atomic<int>>(0);
  // The first listing (the microphones') fails as its server goes; the next context connects.
  system->on_enumerate([system = std::weak_ptr(system), listings] {
    auto s = system.lock();
    if (!s) return;
    if (listings->fetch_add(1) == 0) {
      s->stop_server();
      s->start_server();
      s->fail_enumerate(-1);
    } else {
      s->fail_enumerate(std::nullopt);
    }
  });
  StartupOptions options = test_startup_options();
  options.audio_controller = [system] {
    return audio::start_audio_control_thread(system->factory(), {.diagnostics = false, .reconnect_first_delay = 0ms});
  };
  auto app = Application::start(options);
  ASSERT_TRUE(app) << app.error();
  AppContext& ctx = (*app)->context();
  ASSERT_TRUE(ctx.audio);
  EXPECT_TRUE(ctx.speak_inputs.empty());
  const audio::SoundServerState server = ctx.audio->sound_server();
  ASSERT_EQ(server.returns, 1u) << "the server was back before the window ran";
  ui::MainWindow& w = (*app)->window();
  const std::vector<std::string> listed_at_start = rows_of(w.get_mic_options());
  EXPECT_THAT(listed_at_start, ::testing::ElementsAre("关闭", "系统默认（未找到麦克风）"));
  // The test session's microphone (scripts/pulse-session.sh).
  EXPECT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    const std::vector<std::string> rows = rows_of(w.get_mic_options());
    return std::ranges::find(rows, "ZorvelMicrophone") != rows.end();
  })) << ::testing::PrintToString(rows_of(w.get_mic_options()));
  EXPECT_TRUE((*app)->exit());
}

}  // namespace
}  // namespace zorvel::app
