// The device refresh tick: a new audio catalogue becomes the pickers' rows, changed selections
// are handed to their workers again, and a failed list keeps what was chosen.

#include "device_fixture.hpp"

#include "devices/route_supervision.hpp"
#include "devices/virtual_device_install.hpp"
#include "settings/audio_routes.hpp"

#include "zorvel/audio/windows_routes.hpp"
#include "zorvel/languages/platform_texts.hpp"

#include <gmock/gmock.h>

#include <future>

namespace zorvel::app::testing {
namespace {

using namespace std::chrono_literals;
using engine::Direction;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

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
                 {"ZorvelMeetingBus.monitor", "Monitor of ZorvelMeetingBus", 48000, 2, audio::DeviceDirection::Input},
                 {"ZorvelVirtualMic", "ZorvelVirtualMic", 48000, 2, audio::DeviceDirection::Output},
                 {"ZorvelMeetingBus", "ZorvelMeetingBus", 48000, 2, audio::DeviceDirection::Output}};
  return c;
}

// The same listing with no microphone at all and no default input.
audio::AudioCatalog same_devices_without_mic_a() {
  audio::AudioCatalog c = same_devices();
  c.microphones.rows = {audio::MicOff{}};
  c.default_input = std::nullopt;
  return c;
}

// The same listing without the program's own devices.
audio::AudioCatalog without_own_devices(audio::AudioCatalog c) {
  std::erase_if(c.endpoints, [](const audio::AudioDeviceInfo& d) { return d.id.starts_with("Zorvel"); });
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

// A change of the interface language names the devices again from the catalogue applied last:
// the pickers and both cable lines in English (a cable the catalogue did not list as missing),
// with no new listing asked for.
TEST_F(DeviceRefresh, ALanguageChangeNamesTheDevicesFromTheLastCatalogue) {
  audio::AudioCatalog listed = same_devices();
  std::erase_if(listed.endpoints, [](const audio::AudioDeviceInfo& d) { return d.id == "ZorvelMeetingBus"; });
  apply(std::move(listed));
  workers.calls.clear();
  window->set_english_ui(true);
  relabel_audio_devices(group(), *window);
  EXPECT_THAT(workers.calls, IsEmpty());
  EXPECT_THAT(options(window->get_mic_options()), ElementsAre("Off", "Mic A", "Mic B"));
  EXPECT_THAT(options(window->get_speaker_options()), ElementsAre("System default · Speakers", "Speakers", "Headphones"));
  EXPECT_EQ(window->get_mic_index(), 1);
  EXPECT_EQ(text(window->get_virtual_mic_endpoint_text()), "Zorvel virtual microphone");
  EXPECT_EQ(text(window->get_meeting_bus_endpoint_text()), "Device disconnected · ZorvelMeetingBus");
  window->set_english_ui(false);
  relabel_audio_devices(group(), *window);
  EXPECT_THAT(options(window->get_mic_options()), ElementsAre("关闭", "Mic A", "Mic B"));
  EXPECT_EQ(text(window->get_meeting_bus_endpoint_text()), "设备未连接 · ZorvelMeetingBus");
}

// The user's "刷新设备" hands the chosen devices that are present but not ready to their workers
// again; a list made because a device appeared or went leaves them to their workers, which open
// them by themselves, and stops nothing.
TEST_F(DeviceRefresh, PresentDevicesThatAreNotReadyAreSelectedAgainOnTheUsersRefresh) {
  for (const bool users : {true, false}) {
    SCOPED_TRACE(users ? "the user's refresh" : "a device changed");
    SetUp();
    window->set_translating(true);
    {
      auto c = choices.borrow();
      c->mic_ready = false;
      c->source_ready = false;
    }
    if (users) on_refresh_audio_devices(group());
    workers.calls.clear();
    apply(same_devices());
    const auto commands = received();
    EXPECT_FALSE(choices.copy().reselect_when_listed);
    if (!users) {
      EXPECT_THAT(commands, IsEmpty());
      EXPECT_THAT(workers.calls, IsEmpty());
      continue;
    }
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(std::get<engine::StopCommand>(commands[0].command).direction, Direction::Speak);
    EXPECT_EQ(std::get<engine::StopCommand>(commands[1].command).direction, Direction::Listen);
    EXPECT_THAT(workers.calls, ElementsAre("mic uid:mic-a", "source system"));
    EXPECT_TRUE((*runs.speak).armed);
    EXPECT_TRUE((*runs.listen).armed);
    EXPECT_EQ(text(window->get_status_text()), "正在连接所选麦克风");
    EXPECT_TRUE(window->get_translating());  // restarts are armed
  }
}

// A refresh keeps the promise of a direction that waits for its devices: re-selected while the
// other device it waits for is still missing, it stays armed; so does one that a lost device
// stopped and the user's choice of a device armed again (the choice is the user's new start). A
// direction that a lost device stopped is not started by a refresh: the user starts it again.
TEST_F(DeviceRefresh, ARefreshKeepsAWaitingDirectionWaitingAndAStoppedOneStopped) {
  const struct {
    const char* what;
    Direction direction;
    bool waiting;  // armed (by the start, or by the user's choice); else stopped by a lost device
    bool lost;     // stopped by a lost device before
  } cases[] = {
      {"Speak waits for the virtual microphone", Direction::Speak, true, false},
      {"Listen waits for the output", Direction::Listen, true, false},
      {"Speak stopped by its lost microphone", Direction::Speak, false, true},
      {"Listen stopped by its lost source", Direction::Listen, false, true},
      {"Speak stopped by its lost microphone, a microphone chosen", Direction::Speak, true, true},
      {"Listen stopped by its lost source, the source chosen again", Direction::Listen, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    window->set_translating(true);
    const bool speak = c.direction == Direction::Speak;
    {
      auto ch = choices.borrow();
      if (speak) {
        ch->mic_ready = false;
        ch->virtual_mic_ready = !c.waiting;
      } else {
        ch->source_ready = false;
        ch->speaker_ready = !c.waiting;
      }
    }
    DirectionRunState& run = runs.of(c.direction);
    const LostDevice lost = speak ? LostDevice::Microphone : LostDevice::Source;
    if (c.lost) run.lost = lost;
    if (c.waiting) run.arm(generation(c.direction));
    on_refresh_audio_devices(group());
    apply(same_devices());
    EXPECT_EQ(run.armed, c.waiting);
    EXPECT_EQ(run.generation, generation(c.direction));
    EXPECT_EQ(run.lost, c.lost ? lost : LostDevice::None);
  }
}

// Each virtual device is marked on its own: the virtual microphone needs both its sides listed,
// the meeting bus its row among the sources.
TEST_F(DeviceRefresh, EachVirtualDeviceIsMarkedOnItsOwn) {
  const struct {
    const char* what;
    std::function<void(audio::AudioCatalog&)> change;
    bool virtual_mic_missing;
    bool meeting_bus_missing;
  } cases[] = {
      {"both there", [](audio::AudioCatalog&) {}, false, false},
      {"the meeting bus gone",
       [](audio::AudioCatalog& c) {
         c.sources.rows = {audio::ListenSourceOff{}, audio::ListenSourceSystem{}};
         std::erase_if(c.endpoints, [](const auto& d) { return d.id.starts_with("ZorvelMeetingBus"); });
       },
       false, true},
      {"the virtual microphone's source gone",
       [](audio::AudioCatalog& c) {
         std::erase_if(c.endpoints, [](const auto& d) { return d.id == "ZorvelVirtualMicSource"; });
       },
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    auto catalog = same_devices();
    c.change(catalog);
    apply(std::move(catalog));
    EXPECT_EQ(window->get_virtual_mic_missing(), c.virtual_mic_missing);
    EXPECT_EQ(window->get_meeting_bus_missing(), c.meeting_bus_missing);
    EXPECT_EQ(window->get_virtual_devices_missing(), c.virtual_mic_missing || c.meeting_bus_missing);
  }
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

// The system's default microphone removed (its source unloaded): the choice stays "default" and
// reads as missing, never as "关闭" with "不翻译我说的话"; a running "我说" is stopped by it and the
// window says so; once the microphone is back the user is asked to start "我说" again.
TEST_F(DeviceRefresh, AGoneDefaultMicrophoneReadsMissingAndSaysWhatHappenedToSpeak) {
  // Idle; in a session; in a session whose supervision saw the microphone's own stop first.
  for (const int order : {0, 1, 2}) {
    const bool session = order > 0;
    SCOPED_TRACE(order == 0 ? "idle" : order == 1 ? "during a session" : "its own stop seen first");
    SetUp();
    settings->lock()->mic_source = "default";
    window->set_translating(session);
    window->set_notice_text("");
    apply(same_devices());
    ASSERT_EQ(choices.copy().mic_index, 1u);
    workers.calls.clear();
    if (order == 2) runs.speak->lost = LostDevice::Microphone;

    apply(same_devices_without_mic_a());
    const auto c = choices.copy();
    ASSERT_EQ(c.mic_rows.size(), 2u);
    EXPECT_EQ(c.mic_index, 1u);
    EXPECT_EQ(c.mic_rows[1], audio::MicOption(audio::MicDefaultMissing{}));
    EXPECT_EQ(window->get_mic_index(), 1) << "not the \"关闭\" row";
    EXPECT_THAT(options(window->get_mic_options()), ElementsAre("关闭", "系统默认（未找到麦克风）"));
    EXPECT_THAT(workers.calls, ElementsAre("mic none"));
    EXPECT_EQ(settings->lock()->mic_source, "default") << "the choice itself is kept";
    EXPECT_FALSE(runs.speak->armed);
    EXPECT_EQ(runs.speak->lost, session ? LostDevice::Microphone : LostDevice::None);
    EXPECT_EQ(text(window->get_notice_text()), session ? "未找到麦克风，我说已停止；麦克风恢复后请重新开始我说" : "");
    EXPECT_TRUE(window->get_translating() == session) << "Listen still runs";
    EXPECT_EQ(stop_calls, 0);

    window->set_english_ui(true);
    apply(same_devices_without_mic_a());
    EXPECT_THAT(options(window->get_mic_options()), ElementsAre("Off", "System default (microphone not found)"));
    window->set_english_ui(false);

    // Back: selected again; a stopped "我说" waits for the user's start.
    apply(same_devices());
    EXPECT_EQ(choices.copy().mic_index, 1u);
    EXPECT_THAT(workers.calls, ElementsAre("mic none", "mic uid:mic-a"));
    EXPECT_FALSE(runs.speak->armed);
  }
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

// A catalogue the sound server failed says so in the one sentence the supervision says of the
// server; any other failure keeps the choices and says why. The failure's kind decides, not its words.
TEST_F(DeviceRefresh, AFailedCatalogueSaysWhatFailedItByItsKind) {
  using audio::AudioError;
  const struct {
    const char* what;
    AudioError error;
    std::string notice;
  } cases[] = {
      {"the server is gone", AudioError(AudioError::Kind::server_unreachable, "cubeb enumerate: Error"),
       std::string(kSoundServerUnreachableNotice)},
      {"the server does not answer", audio::sound_server_not_responding(), std::string(kSoundServerNotRespondingNotice)},
      {"the library, in a gone server's words", AudioError(std::string(audio::kSoundServerUnreachable)),
       "刷新音频来源失败，保留原选择：sound server not reachable"},
      {"the control thread held", audio::audio_control_not_answering(),
       "刷新音频来源失败，保留原选择：audio control thread not answering"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    workers.replies.push_back({std::unexpected(c.error), 4});
    audio_device_refresh_tick(group(), window.get());
    EXPECT_EQ(text(window->get_notice_text()), c.notice);
    EXPECT_EQ(choices.copy().mic_rows.size(), 4u) << "the choices are kept";
  }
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
    apply(c.listed ? same_devices() : without_own_devices(same_devices()));
    EXPECT_EQ(settings->lock()->windows_audio, c.after);
    EXPECT_EQ(load_settings(folder.path()).windows_audio, c.after);
    const bool taken = c.after != c.before;
    EXPECT_EQ(workers.calls, taken ? std::vector<std::string>{"catalog"} : std::vector<std::string>{});
    if (taken) {
      EXPECT_EQ(audio::windows_routes_snapshot(), audio_routes(own));
    }
  }
}

// A sound server that is back (the lost connection's lists are stale), or answers again while the
// lists on show were made when it did not answer (a start during a stop): what those lists would
// say of the devices (none found, the virtual devices to create) is never what the window turns
// to. It goes on saying what it said of the server until the listing asked for at the return is
// answered (or has failed), and then says that the server is there with the devices listed anew.
// A stop after lists it answered leaves them standing: the server is said at once.
TEST_F(DeviceRefresh, ASoundServerBackIsSaidWithTheDevicesListedAnew) {
  using audio::SoundServerState;
  const SoundServerState listed_with{true, 0, 0, 0, true, 0, false};
  const SoundServerState not_answering{true, 0, 0, 0, false, 1, true};
  const SoundServerState answering_again{true, 0, 0, 0, true, 1, false};
  const SoundServerState gone{false, 1, 0, 0, true, 0, false};
  const SoundServerState back{true, 1, 1, 0, true, 0, false};
  const std::string not_responding(kSoundServerNotRespondingNotice);
  const std::string unreachable(kSoundServerUnreachableNotice);
  const struct {
    const char* what;
    SoundServerState before;  // at the supervision's first tick
    SoundServerState after;
    bool listed_unanswered;   // the rows on show: a start's listings during the spell
    bool listing_fails;
    std::string before_notice;
    bool held;
  } cases[] = {
      {"it answers again after a start during its stop", not_answering, answering_again, true, false, not_responding,
       true},
      {"it is back after it was gone", gone, back, false, false, unreachable, true},
      {"it answers again and the listing fails", not_answering, answering_again, true, true, not_responding, true},
      {"it answers again after a stop during a session", not_answering, answering_again, false, false, not_responding,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    window->set_notice_text("");
    choices.borrow()->listed_unanswered = c.listed_unanswered;
    RouteSupervisor supervisor(group(), listed_with);
    workers.sound_server = c.before;
    supervisor.tick(window.get());
    EXPECT_EQ(text(window->get_notice_text()), c.before_notice);
    EXPECT_FALSE(window->get_server_devices_listed());
    const bool reachable_before = window->get_sound_server_reachable();
    const bool responding_before = window->get_sound_server_responding();

    workers.sound_server = c.after;
    supervisor.tick(window.get());
    ASSERT_THAT(workers.calls, ElementsAre("catalog")) << "the devices are listed anew";
    if (c.held) {
      EXPECT_EQ(window->get_sound_server_reachable(), reachable_before);
      EXPECT_EQ(window->get_sound_server_responding(), responding_before);
      EXPECT_EQ(text(window->get_notice_text()), c.before_notice) << "said with the devices listed anew";
      supervisor.tick(window.get());
      EXPECT_EQ(text(window->get_notice_text()), c.before_notice) << "until that listing is answered";
    } else {
      EXPECT_TRUE(window->get_sound_server_reachable());
      EXPECT_TRUE(window->get_sound_server_responding());
    }

    if (c.listing_fails) {
      workers.replies.push_back({std::unexpected(std::string("no audio backend")), 100});
    } else {
      workers.replies.push_back({same_devices(), 100});
    }
    audio_device_refresh_tick(group(), window.get());
    EXPECT_EQ(window->get_server_devices_listed(), !c.listing_fails);
    supervisor.tick(window.get());
    EXPECT_TRUE(window->get_sound_server_reachable());
    EXPECT_TRUE(window->get_sound_server_responding());
    EXPECT_NE(text(window->get_notice_text()), not_responding);
    EXPECT_NE(text(window->get_notice_text()), unreachable);
    EXPECT_FALSE(choices.copy().relisting);
    EXPECT_EQ(choices.copy().listed_unanswered, c.listed_unanswered && c.listing_fails);
  }
}

// A first start while the sound server does not answer, with or without device routes saved:
// the virtual microphone's worker could not open it (for want of the server, or, with no routes
// saved, for want of a table naming it). Nothing is known of the devices until the server answers
// again; its return lists them (the program's own are taken into an empty table), and what the
// window says then, and at any point before, never calls a device missing; the route is ready
// once the virtual microphone's worker opens it.
TEST_F(DeviceRefresh, AFirstStartWhileTheServerDoesNotAnswerNeverCallsTheVirtualDevicesMissing) {
  using audio::SoundServerState;
  const SoundServerState listed_with{true, 0, 0, 0, true, 0, false};
  const SoundServerState not_answering{true, 0, 0, 0, false, 1, true};
  const SoundServerState answering_again{true, 0, 0, 0, true, 1, false};
  const WindowsAudioRoutes own{"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus",
                               "ZorvelMeetingBus.monitor"};
  const struct {
    const char* what;
    WindowsAudioRoutes saved;
    audio::AudioError first_error;  // the virtual microphone worker's first state
    std::vector<std::string> calls;  // at the return's listing
  } cases[] = {
      {"no routes saved", {}, std::string(languages::for_build_platform(audio::kNoRoutesText)), {"catalog"}},
      {"the routes saved", own, audio::sound_server_not_responding(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    {
      auto lock = settings->lock();
      lock->windows_audio = c.saved;
      ASSERT_TRUE(lock.save());
    }
    ASSERT_TRUE(audio::init_windows_route_registry(audio_routes(c.saved)));
    // What start-up had: listings the server left unanswered, the worker's first state.
    workers.virtual_mic = {c.first_error, 0, 1, 0, false};
    workers.microphone = {"uid:mic-a", std::nullopt, 1, 0, 1, true};
    workers.source = {audio::ListenSourceSystem{}, std::nullopt, 4, 0, 1, true};
    workers.output = {"uid:spk", "spk", "Speakers", std::nullopt, 1, 48000, true};
    {
      auto held = choices.borrow();
      held->speak_route_listed = false;
      held->meeting_bus_listed = false;
      held->virtual_mic_ready = false;
      held->virtual_mic_waits_for_server = c.first_error.for_want_of_the_server();
      held->listed_unanswered = true;
    }
    window->set_sound_server_responding(false);  // the page's first frame
    window->set_server_devices_listed(false);
    show_virtual_devices(*window, choices.copy());
    // Every state the route line took: the devices called missing while the server is said to answer.
    std::vector<bool> missing_said;
    const auto note = [&] {
      missing_said.push_back(window->get_virtual_devices_missing() && window->get_sound_server_reachable() &&
                             window->get_sound_server_responding());
    };
    QObject watching;  // the watch ends with the case
    const auto watch = [&](auto signal) { QObject::connect(window.get(), signal, &watching, note); };
    watch(&ui::MainWindow::virtual_devices_missing_changed);
    watch(&ui::MainWindow::sound_server_responding_changed);
    watch(&ui::MainWindow::sound_server_reachable_changed);
    watch(&ui::MainWindow::server_devices_listed_changed);

    RouteSupervisor supervisor(group(), listed_with);
    workers.sound_server = not_answering;
    supervisor.tick(window.get());
    EXPECT_FALSE(window->get_sound_server_responding());
    workers.sound_server = answering_again;
    supervisor.tick(window.get());
    ASSERT_THAT(workers.calls, ElementsAre("catalog")) << "the devices are listed at the return";
    workers.calls.clear();

    // The return's listing: the server's lists are on show, and the route line is said now.
    workers.replies.push_back({same_devices(), 100});
    audio_device_refresh_tick(group(), window.get());
    EXPECT_EQ(workers.calls, c.calls);
    EXPECT_EQ(settings->lock()->windows_audio, own);
    EXPECT_TRUE(window->get_server_devices_listed());
    EXPECT_FALSE(window->get_virtual_mic_missing());
    EXPECT_FALSE(window->get_virtual_devices_missing()) << "what is said with the server's return";
    supervisor.tick(window.get());
    EXPECT_FALSE(window->get_virtual_devices_missing());

    // The worker opens the virtual microphone on its next pass, and a relisting comes.
    workers.virtual_mic = {std::nullopt, 0, 2, 48000, true};
    supervisor.tick(window.get());
    EXPECT_TRUE(window->get_audio_route_ready());
    workers.replies.push_back({same_devices(), workers.next_number - 1});
    audio_device_refresh_tick(group(), window.get());
    supervisor.tick(window.get());
    EXPECT_TRUE(window->get_audio_route_ready());
    EXPECT_FALSE(window->get_virtual_devices_missing());
    EXPECT_THAT(missing_said, Not(Contains(true)));
    EXPECT_THAT(missing_said, Not(IsEmpty()));
  }
}

TEST_F(DeviceRefresh, NoReplyNoWork) {
  audio_device_refresh_tick(group(), window.get());
  EXPECT_EQ(text(window->get_status_text()), "");
  audio_device_refresh_tick(group(workers.ports(true, true, true, false)), window.get());
  EXPECT_THAT(workers.calls, IsEmpty());
}

// The program's own virtual devices made from a desktop without them: the choices still hold the
// rows listed before and the virtual microphone's state from before its device existed, the
// window shows them missing. `create()` runs the creation handler as the window's create button
// does, its answer on this (the interface) thread; `shown` is every value the window's
// `virtual_devices_missing` took since.
class MadeVirtualDevices : public DeviceRefresh {
 protected:
  void SetUp() override {
    DeviceRefresh::SetUp();
    settings->lock()->windows_audio = {};
    {
      auto c = choices.borrow();
      c->speak_route_listed = false;
      c->meeting_bus_listed = false;
      c->virtual_mic_ready = false;
    }
    workers.output = {"uid:spk", "spk", "Speakers", std::nullopt, 1, 48000, true};
    workers.virtual_mic = {std::string(languages::for_build_platform(audio::kNoRoutesText)), 0, 1, 0, false};
    workers.source = {audio::ListenSourceSystem{}, std::nullopt, 4, 0, 1, true};
    workers.microphone = {"uid:mic-a", std::nullopt, 1, 0, 1, true};
    supervisor.emplace(group());
    tick();
    shown.clear();
    QObject::connect(window.get(), &ui::MainWindow::virtual_devices_missing_changed, window.get(),
                     [this] { shown.push_back(window->get_virtual_devices_missing()); });
  }

  void create() {
    auto posted = std::make_shared<std::promise<std::function<void()>>>();
    auto answer = posted->get_future();
    VirtualDeviceInstallInputs in;
    in.window = window->as_weak();
    in.settings = settings;
    in.refresh_devices = [g = group()] { refresh_made_virtual_devices(g); };
    in.create = [](const platform::VirtualAudioDeviceRequest&)
        -> std::expected<platform::VirtualAudioDeviceReport, platform::VirtualAudioDeviceFailure> {
      return platform::VirtualAudioDeviceReport{platform::virtual_audio_device_ids(), 3};
    };
    in.post = [posted](std::function<void()> run) {
      posted->set_value(std::move(run));
      return true;
    };
    in.toast_timer = std::make_shared<ManualNoticeTimer>();
    start_virtual_device_install(std::make_shared<const VirtualDeviceInstallInputs>(std::move(in)));
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    answer.get()();
    ASSERT_FALSE(window->get_virtual_devices_installing());
    made_listing = workers.next_number - 1;
  }
  // The listing that answers `request`, applied by the refresh tick.
  void apply_answer(audio::AudioCatalog catalog, std::uint64_t request) {
    workers.replies.push_back({std::move(catalog), request});
    audio_device_refresh_tick(group(), window.get());
  }
  void tick() { supervisor->tick(window.get()); }

  std::optional<RouteSupervisor> supervisor;
  std::vector<bool> shown;
  std::uint64_t made_listing = 0;  // the request of the listing asked for once they were made
};

// Once made, the devices are never called missing again by what was had before: the supervision
// showing the rows listed before, the listing asked for then while the virtual microphone is not
// open yet, a listing asked for before the creation that comes late. They count as there until
// the virtual microphone is open; what happens to them after that is shown again.
TEST_F(MadeVirtualDevices, WhatWasHadBeforeDoesNotCallTheMadeDevicesMissingAgain) {
  create();
  EXPECT_EQ(settings->lock()->windows_audio.speak_render_id, "ZorvelVirtualMic");
  tick();
  apply_answer(without_own_devices(same_devices()), made_listing - 1);
  tick();
  apply_answer(same_devices(), made_listing);
  tick();
  workers.virtual_mic = {std::nullopt, 0, 2, 48000, true};
  tick();
  EXPECT_THAT(shown, ElementsAre(false));
  workers.virtual_mic = {"virtual microphone endpoint lost; reconnecting", 1, 3, 0, false};
  tick();
  EXPECT_THAT(shown, ElementsAre(false, true));
}

// The lines the meeting program's devices are copied from name the devices as they are made, and
// keep naming them so until the listing asked for then says what there is: a listing made before
// the creation that comes late does not call them disconnected (the copy button a screen reader
// has just reached would be renamed under it a moment later).
TEST_F(MadeVirtualDevices, TheCopyLinesNameTheMadeDevicesFromTheirCreationOn) {
  // The lines as a desktop without the devices shows them: the table names none yet.
  apply_answer(without_own_devices(same_devices()), workers.next_number++);
  ASSERT_EQ(text(window->get_virtual_mic_endpoint_text()), "未配置");
  std::vector<std::string> lines;  // every text either line took
  const auto shown = [&] {
    return text(window->get_virtual_mic_endpoint_text()) + " / " + text(window->get_meeting_bus_endpoint_text());
  };
  QObject::connect(window.get(), &ui::MainWindow::virtual_mic_endpoint_text_changed, window.get(),
                   [&] { lines.push_back(text(window->get_virtual_mic_endpoint_text())); });
  QObject::connect(window.get(), &ui::MainWindow::meeting_bus_endpoint_text_changed, window.get(),
                   [&] { lines.push_back(text(window->get_meeting_bus_endpoint_text())); });
  create();
  EXPECT_EQ(shown(), "ZorvelVirtualMic / ZorvelMeetingBus") << "named as the devices are made";
  tick();
  apply_answer(without_own_devices(same_devices()), made_listing - 1);
  tick();
  EXPECT_EQ(shown(), "ZorvelVirtualMic / ZorvelMeetingBus") << "a listing from before the creation, late";
  window->set_english_ui(true);
  relabel_audio_devices(group(), *window);
  EXPECT_EQ(shown(), "ZorvelVirtualMic / ZorvelMeetingBus") << "named again in the other language";
  window->set_english_ui(false);
  apply_answer(same_devices(), made_listing);
  EXPECT_EQ(shown(), "Zorvel virtual microphone / ZorvelMeetingBus") << "as the listing asked for then names them";
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("未连接"), std::string::npos) << line;
    EXPECT_EQ(line.find("未配置"), std::string::npos) << line;
  }
}

// What is had anew once the devices are made says what there is of them, each part on its own.
TEST_F(MadeVirtualDevices, WhatIsHadAnewAfterTheCreationIsShownAsItIs) {
  const struct {
    const char* what;
    std::function<void()> after;
    bool virtual_mic_missing;
    bool meeting_bus_missing;
    WindowsAudioRoutes table = {};  // before the creation
  } cases[] = {
      {"the listing asked for then lists neither",
       [this] {
         audio::AudioCatalog c = without_own_devices(same_devices());
         c.sources.rows = {audio::ListenSourceOff{}, audio::ListenSourceSystem{}};
         apply_answer(std::move(c), made_listing);
       },
       true, true},
      {"a later listing lists only the meeting bus",
       [this] {
         audio::AudioCatalog c = same_devices();
         std::erase_if(c.endpoints, [](const auto& d) { return d.id.starts_with("ZorvelVirtualMic"); });
         apply_answer(std::move(c), made_listing + 1);
       },
       true, false},
      {"the virtual microphone's worker cannot open it",
       [this] {
         workers.virtual_mic = {"cubeb stream init failed", 0, 2, 0, false};
         tick();
         apply_answer(same_devices(), made_listing);
       },
       true, false},
      {"the virtual microphone's worker opens it before the listing",
       [this] {
         workers.virtual_mic = {std::nullopt, 0, 2, 48000, true};
         tick();
         apply_answer(same_devices(), made_listing);
       },
       false, false},
      {"a table that names other devices keeps what was listed", [] {}, true, true,
       {"CABLE Input", "CABLE Output", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    settings->lock()->windows_audio = c.table;
    create();
    c.after();
    tick();
    EXPECT_EQ(window->get_virtual_mic_missing(), c.virtual_mic_missing);
    EXPECT_EQ(window->get_meeting_bus_missing(), c.meeting_bus_missing);
    EXPECT_EQ(window->get_virtual_devices_missing(), c.virtual_mic_missing || c.meeting_bus_missing);
  }
}

}  // namespace
}  // namespace zorvel::app::testing
