// The device refresh tick: a new audio catalogue becomes the pickers' rows, changed selections
// are handed to their workers again, and a failed list keeps what was chosen.

#include "device_fixture.hpp"

#include "settings/audio_routes.hpp"

#include "zorvel/audio/windows_routes.hpp"
#include "zorvel/languages/platform_texts.hpp"

#include <gmock/gmock.h>

namespace zorvel::app::testing {
namespace {

using engine::Direction;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

audio::DeviceDescriptor output(std::string id, std::string name) { return {id, std::move(name), id, 48000}; }

// The catalogue of the live page's devices as they are listed again.
audio::AudioCatalog same_devices() {
  audio::AudioCatalog c;
  c.microphones.rows = {audio::MicOff{}, audio::MicDevice{"mic-a", "Mic A"}, audio::MicDevice{"mic-b", "Mic B"}};
  c.sources.rows = {audio::ListenSourceOff{}, audio::ListenSourceMeetingBus{}, audio::ListenSourceSystem{}, kPlayer};
  c.outputs = {output("spk", "Speakers"), output("hp", "Headphones")};
  c.default_input = "mic-a";
  c.default_output = "spk";
  c.endpoints = {{"ZorvelVirtualMicSource", "Zorvel virtual microphone", 48000, 1, audio::DeviceDirection::Input},
                 {"ZorvelMeetingBus", "ZorvelMeetingBus", 48000, 2, audio::DeviceDirection::Output}};
  return c;
}

class DeviceRefresh : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    auto lock = settings->lock();
    lock->mic_source = "uid:mic-a";
    lock->listen_source = "system";
    lock->listen_output = "uid:spk";
    lock->windows_audio = {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"};
  }
  void apply(audio::AudioCatalog catalog, ui::MainWindow* target) {
    workers.replies.push_back({std::move(catalog), 9});
    audio_device_refresh_tick(group(), target);
  }
  void apply(audio::AudioCatalog catalog) { apply(std::move(catalog), window.get()); }
  std::vector<std::string> options(const ui::Rows<QString>& rows) {
    std::vector<std::string> out;
    if (rows) {
      for (const auto& row : *rows) out.push_back(text(row));
    }
    return out;
  }
};

TEST_F(DeviceRefresh, SameDevicesChangeNothingForReadyDevices) {
  ::testing::internal::CaptureStderr();
  apply(same_devices());
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(received(), IsEmpty());
  EXPECT_THAT(workers.calls, IsEmpty());
  EXPECT_THAT(errors, HasSubstr("ZORVEL_CATALOG applied request=9"));
  const auto c = choices.copy();
  EXPECT_EQ(c.mic_index, 1u);
  EXPECT_EQ(c.listen_index, 2u);
  EXPECT_EQ(c.output_index, 1u);
  EXPECT_TRUE(c.mic_ready && c.source_ready && c.speaker_ready);
  EXPECT_THAT(options(window->get_mic_options()), ElementsAre("关闭", "Mic A", "Mic B"));
  EXPECT_THAT(options(window->get_speaker_options()),
              ElementsAre("系统默认 · Speakers", "Speakers", "Headphones"));
  EXPECT_EQ(text(window->get_status_text()), "音频设备已刷新");
  EXPECT_EQ(text(window->get_mic_status_text()), "输入 Mic A");
  EXPECT_EQ(text(window->get_virtual_mic_endpoint_text()), "Zorvel virtual microphone");
  EXPECT_EQ(text(window->get_meeting_bus_endpoint_text()), "ZorvelMeetingBus");
  EXPECT_FALSE(window->get_virtual_devices_missing());
}

TEST_F(DeviceRefresh, PresentDevicesThatAreNotReadyAreSelectedAgain) {
  window->set_translating(true);
  {
    auto c = choices.borrow();
    c->mic_ready = false;
    c->source_ready = false;
  }
  apply(same_devices());
  const auto commands = received();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(std::get<engine::StopCommand>(commands[0].command).direction, Direction::Speak);
  EXPECT_EQ(std::get<engine::StopCommand>(commands[1].command).direction, Direction::Listen);
  EXPECT_THAT(workers.calls, ElementsAre("mic uid:mic-a", "source system"));
  EXPECT_TRUE((*runs.speak).armed);
  EXPECT_TRUE((*runs.listen).armed);
  EXPECT_EQ(text(window->get_status_text()), "正在连接所选麦克风");
  EXPECT_TRUE(window->get_translating());  // restarts are armed
}

TEST_F(DeviceRefresh, AVanishedMicrophoneIsShownMissingAndDeselected) {
  window->set_translating(true);
  auto catalog = same_devices();
  catalog.microphones.rows = {audio::MicOff{}, audio::MicDevice{"mic-b", "Mic B"}};
  apply(std::move(catalog));
  const auto c = choices.copy();
  ASSERT_EQ(c.mic_rows.size(), 3u);
  EXPECT_EQ(c.mic_index, 2u);
  EXPECT_EQ(c.mic_rows[2], audio::MicOption(audio::MicMissingById{"mic-a"}));
  EXPECT_THAT(workers.calls, ElementsAre("mic none"));
  EXPECT_FALSE((*runs.speak).armed);
  EXPECT_EQ(text(window->get_mic_status_text()), "输入 设备未连接 · mic-a");
  EXPECT_TRUE(window->get_translating());  // Listen still works
  EXPECT_EQ(stop_calls, 0);
}

TEST_F(DeviceRefresh, AChangedOutputIsHandedToTheOutputMonitor) {
  settings->lock()->listen_output = "default";
  auto catalog = same_devices();
  catalog.default_output = "hp";
  apply(std::move(catalog));
  // "default" is row 0, which is not the selected row "uid:spk".
  EXPECT_THAT(workers.calls, ElementsAre("output default"));
  EXPECT_EQ(choices.copy().output_index, 0u);
  EXPECT_THAT(options(window->get_speaker_options()), ElementsAre("系统默认 · Headphones", "Speakers", "Headphones"));
}

// A failed process list must not turn a running application into "not running" or stop Listen.
TEST_F(DeviceRefresh, AFailedSourceListKeepsTheRunningApplication) {
  settings->lock()->listen_source = "app:/usr/bin/player";
  {
    auto c = choices.borrow();
    c->listen_index = 3;
  }
  window->set_translating(true);
  auto catalog = same_devices();
  catalog.sources.rows = {audio::ListenSourceOff{}, audio::ListenSourceSystem{}};
  catalog.sources_error = "audio process list timed out";
  catalog.microphones.rows.push_back(audio::MicDevice{"mic-c", "Mic C"});
  ::testing::internal::CaptureStderr();
  apply(std::move(catalog));
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(errors, HasSubstr("ZORVEL_SOURCES audio process list timed out"));
  const auto c = choices.copy();
  EXPECT_EQ(c.listen_rows.size(), 5u);
  EXPECT_EQ(c.listen_index, 3u);
  EXPECT_TRUE(c.source_ready);
  EXPECT_TRUE(c.meeting_bus_listed);
  EXPECT_EQ(c.mic_rows.size(), 4u);  // the microphones were applied
  EXPECT_THAT(received(), IsEmpty());
  EXPECT_THAT(workers.calls, IsEmpty());
  EXPECT_EQ(text(window->get_notice_text()), "刷新音频来源失败，保留原选择：audio process list timed out");
}

TEST_F(DeviceRefresh, AFailedCatalogueKeepsEveryChoice) {
  workers.replies.push_back({std::unexpected(std::string("no audio backend")), 4});
  ::testing::internal::CaptureStderr();
  audio_device_refresh_tick(group(), window.get());
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(errors, HasSubstr("ZORVEL_CATALOG failed request=4 error=no audio backend"));
  EXPECT_EQ(text(window->get_notice_text()), "刷新音频来源失败，保留原选择：no audio backend");
  const auto c = choices.copy();
  EXPECT_EQ(c.mic_rows.size(), 4u);
  EXPECT_EQ(c.listen_rows.size(), 5u);
  EXPECT_THAT(received(), IsEmpty());
}

// The bus flag is read from the listed rows, before the saved bus row is appended.
TEST_F(DeviceRefresh, WithoutTheListedBusTheSavedBusReadsNotConfigured) {
  settings->lock()->listen_source = "meeting-bus";
  auto catalog = same_devices();
  catalog.sources.rows = {audio::ListenSourceOff{}, audio::ListenSourceSystem{}};
  apply(std::move(catalog));
  const auto c = choices.copy();
  EXPECT_FALSE(c.meeting_bus_listed);
  ASSERT_EQ(c.listen_rows.size(), 3u);
  EXPECT_EQ(c.listen_index, 2u);
  EXPECT_TRUE(window->get_virtual_devices_missing());  // even with the virtual microphone open
  const std::string not_configured(languages::for_build_platform(languages::kMeetingBusNotConfiguredLabel));
  EXPECT_THAT(options(window->get_source_options()), ElementsAre("关闭", "系统声音（所有应用）", not_configured));
  EXPECT_THAT(workers.calls, ElementsAre("source meeting-bus"));
}

TEST_F(DeviceRefresh, WithoutAWindowTheCatalogueStillApplies) {
  auto catalog = same_devices();
  catalog.microphones.rows = {audio::MicOff{}};
  apply(std::move(catalog), nullptr);
  EXPECT_EQ(choices.copy().mic_rows.size(), 2u);  // Off and the missing saved microphone
  EXPECT_THAT(workers.calls, ElementsAre("mic none"));
  EXPECT_FALSE((*runs.speak).armed);
}

// The program's own virtual devices in the listing while `[windows_audio]` names no other
// device: the table becomes theirs, saved as creating them saves it, and the devices are listed
// again so the meeting bus and the route lines follow. A table naming another device stays.
TEST_F(DeviceRefresh, TheProgramsOwnDevicesListedAreTakenWhileTheTableNamesNoOther) {
  const WindowsAudioRoutes own{"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus",
                               "ZorvelMeetingBus.monitor"};
  const WindowsAudioRoutes other{"CABLE Input", "CABLE Output", "", ""};
  const struct {
    const char* what;
    WindowsAudioRoutes before;
    bool listed;  // the listing holds the program's devices
    WindowsAudioRoutes after;
  } cases[] = {
      {"empty table", {}, true, own},
      {"half of it ours", {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "", ""}, true, own},
      {"another device", other, true, other},
      {"empty table, devices not listed", {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto lock = settings->lock();
      lock->windows_audio = c.before;
      ASSERT_TRUE(lock.save());
    }
    workers.calls.clear();
    auto catalog = same_devices();
    if (c.listed) {
      catalog.endpoints.push_back({"ZorvelVirtualMic", "ZorvelVirtualMic", 48000, 2, audio::DeviceDirection::Output});
      catalog.endpoints.push_back(
          {"ZorvelMeetingBus.monitor", "Monitor of ZorvelMeetingBus", 48000, 2, audio::DeviceDirection::Input});
    }
    apply(std::move(catalog));
    EXPECT_EQ(settings->lock()->windows_audio, c.after);
    EXPECT_EQ(load_settings(folder.path()).windows_audio, c.after);
    const bool taken = c.after != c.before;
    EXPECT_EQ(workers.calls, taken ? std::vector<std::string>{"catalog"} : std::vector<std::string>{});
    if (taken) {
      EXPECT_EQ(audio::windows_routes_snapshot(), audio_routes(own));
    }
  }
}

TEST_F(DeviceRefresh, NoReplyNoWork) {
  audio_device_refresh_tick(group(), window.get());
  EXPECT_EQ(text(window->get_status_text()), "");
  audio_device_refresh_tick(group(workers.ports(true, true, true, false)), window.get());
  EXPECT_THAT(workers.calls, IsEmpty());
}

}  // namespace
}  // namespace zorvel::app::testing
