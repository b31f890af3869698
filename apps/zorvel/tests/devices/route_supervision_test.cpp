// The supervision tick over device states set by the test: readiness, loss and recovery texts,
// and the restart of a direction that a device switch stopped.

#include "device_fixture.hpp"

#include "session/session_control.hpp"

#include "zorvel/audio/capture_stall.hpp"
#include "zorvel/audio/fake_backend.hpp"
#include "zorvel/audio/listen_source.hpp"
#include "zorvel/audio/windows_routes.hpp"
#include "zorvel/languages/platform_texts.hpp"
#include "zorvel/languages/ui_text.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>

namespace zorvel::app::testing {
namespace {

using namespace std::chrono_literals;
using engine::Direction;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RouteSupervision : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    *choices.borrow() = live_page_choices();
    // What the workers publish for the live page's selections: everything open.
    workers.output = {"uid:spk", "spk", "Speakers", std::nullopt, 1, 48000, true};
    workers.virtual_mic = {std::nullopt, 0, 1, 48000, true};
    workers.source = {audio::ListenSourceSystem{}, std::nullopt, 4, 0, 1, true};
    workers.microphone = {"uid:mic-a", std::nullopt, 1, 0, 1, true};
    supervisor.emplace(group());
  }
  void tick() { supervisor->tick(window.get()); }
  std::string notice() { return text(window->get_notice_text()); }

  std::optional<RouteSupervisor> supervisor;
};

TEST_F(RouteSupervision, LossAndRecoveryTexts) {
  struct Case {
    const char* name;
    std::function<void(FakeWorkers&)> publish;
    std::string notice;
  };
  const std::string cable_hint(languages::for_build_platform(languages::kListenCablesMissingNotice));
  const Case cases[] = {
      {"virtual microphone lost and reopened between ticks",
       [](FakeWorkers& w) { w.virtual_mic.version++, w.virtual_mic.interruptions++; }, "虚拟麦克风已恢复；请重新开始我说"},
      {"virtual microphone lost",
       [](FakeWorkers& w) {
         w.virtual_mic.version++, w.virtual_mic.interruptions++, w.virtual_mic.ready = false;
         w.virtual_mic.error = "virtual microphone endpoint lost; reconnecting";
       },
       "虚拟麦克风不可用：虚拟麦克风已断开，正在重新连接"},
      {"source recovered within its request",
       [](FakeWorkers& w) { w.source.version++, w.source.interruptions++; }, "会议音频已恢复；请重新开始我听"},
      {"a new request is no recovery",
       [](FakeWorkers& w) { w.source.version++, w.source.interruptions++, w.source.request_id++; }, ""},
      {"source without cables",
       [](FakeWorkers& w) {
         w.source.version++, w.source.ready = false;
         w.source.error = std::string(languages::for_build_platform(audio::kNoRoutesText));
       },
       cable_hint},
      {"source failed",
       [](FakeWorkers& w) { w.source.version++, w.source.ready = false, w.source.error = "host exited"; },
       "对方音频来源不可用：host exited"},
      {"microphone recovered",
       [](FakeWorkers& w) { w.microphone.version++, w.microphone.interruptions++; }, "麦克风已恢复；请重新开始我说"},
      {"microphone failed",
       [](FakeWorkers& w) {
         w.microphone.version++, w.microphone.ready = false, w.microphone.error = "speak input unavailable: mic-a";
       },
       "所选麦克风不可用：输入设备 mic-a 不可用"},
      {"output failed",
       [](FakeWorkers& w) { w.output.version++, w.output.ready = false, w.output.error = "no physical output available"; },
       "译语输出不可用：没有可用的扬声器或耳机"},
      {"unchanged versions are not looked at",
       [](FakeWorkers& w) { w.microphone.error = "ignored", w.microphone.interruptions++; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    window->set_notice_text("");
    c.publish(workers);
    tick();
    EXPECT_EQ(notice(), c.notice);
  }
}

TEST_F(RouteSupervision, ALossSeenBeforeTheReopenShowsNoRecoveryLater) {
  workers.virtual_mic = {"lost", 1, 2, 0, false};
  tick();
  EXPECT_EQ(notice(), "虚拟麦克风不可用：lost");
  EXPECT_FALSE(choices.copy().virtual_mic_ready);
  window->set_notice_text("");
  workers.virtual_mic = {std::nullopt, 1, 3, 48000, true};
  tick();
  EXPECT_EQ(notice(), "");
  EXPECT_TRUE(choices.copy().virtual_mic_ready);
}

TEST_F(RouteSupervision, ReadinessFollowsTheSelectedRows) {
  // States that refer to other selections than the rows on show are not ready.
  workers.output = {"uid:hp", "hp", "Headphones", std::nullopt, 2, 48000, true};
  workers.source = {audio::ListenSourceMeetingBus{}, std::nullopt, 4, 0, 2, true};
  workers.microphone = {"uid:mic-b", std::nullopt, 1, 0, 2, true};
  tick();
  EXPECT_FALSE(window->get_speaker_ready());
  EXPECT_FALSE(window->get_source_ready());
  EXPECT_FALSE(window->get_mic_ready());
  EXPECT_EQ(text(window->get_speaker_status_text()), "译语输出 Headphones");
  // An application row must match in every field.
  choices.borrow()->listen_index = 3;
  audio::ListenSourceApp other_start = kPlayer;
  other_start.start_time = 8;
  workers.source = {other_start, std::nullopt, 5, 0, 3, true};
  tick();
  EXPECT_FALSE(window->get_source_ready());
  workers.source = {kPlayer, std::nullopt, 5, 0, 4, true};
  tick();
  EXPECT_TRUE(window->get_source_ready());
}

TEST_F(RouteSupervision, MissingMeetingBusRowMarksVirtualDevicesMissing) {
  tick();
  EXPECT_FALSE(window->get_virtual_devices_missing());
  choices.borrow()->meeting_bus_listed = false;
  tick();
  EXPECT_TRUE(window->get_virtual_devices_missing());
}

// A listed virtual microphone that its worker could not open for want of the sound server (a
// start during a stop, the moments after the server's return) is not one to create; one that
// could not be opened for itself, or is not listed, is. The error's kind decides, not its words.
TEST_F(RouteSupervision, AVirtualMicrophoneWaitingForTheSoundServerIsNotMissing) {
  using audio::AudioError;
  const struct {
    const char* what;
    bool listed;
    std::optional<AudioError> error;
    bool ready;
    bool missing;
  } cases[] = {
      {"open", true, std::nullopt, true, false},
      {"the server does not answer", true, audio::sound_server_not_responding(), false, false},
      {"the server is gone", true, audio::sound_server_unreachable(), false, false},
      {"the server does not answer, in a device's words", true,
       AudioError(AudioError::Kind::server_not_responding, "cubeb stream ZorvelVirtualMic: Error"), false, false},
      {"the device is not there", true, AudioError("configured Output endpoint \"ZorvelVirtualMic\" is unavailable"),
       false, true},
      {"the device failed, in a stopped server's words", true, AudioError(std::string(audio::kSoundServerNotResponding)),
       false, true},
      {"lost", true, AudioError("virtual microphone endpoint lost; reconnecting"), false, true},
      {"not listed, the server does not answer", false, audio::sound_server_not_responding(), false, true},
  };
  std::uint64_t version = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    choices.borrow()->speak_route_listed = c.listed;
    workers.virtual_mic = {c.error, 0, ++version, c.ready ? 48000u : 0u, c.ready};
    tick();
    EXPECT_EQ(window->get_virtual_mic_missing(), c.missing);
    EXPECT_EQ(window->get_virtual_devices_missing(), c.missing);
  }
}

// Arms a restart of `direction` as a device switch during a session does.
void arm(DeviceFixture& f, DirectionRunStates& runs, engine::SessionCommands& commands, Direction direction) {
  const auto stopped = commands.send(engine::StopCommand{direction});
  runs.of(direction).arm(stopped.generation);
  (void)f;
}

TEST_F(RouteSupervision, ArmedRestartIsSentOnceTheDevicesAreReady) {
  window->set_translating(true);
  arm(*this, runs, channel.commands, Direction::Listen);
  const std::uint64_t armed_at = generation(Direction::Listen);
  (void)received();
  choices.borrow()->source_ready = false;
  workers.source = {audio::ListenSourceSystem{}, std::nullopt, 4, 0, 1, false};
  tick();
  EXPECT_THAT(received(), IsEmpty());  // source not ready yet
  EXPECT_TRUE((*runs.listen).armed);

  workers.source = {audio::ListenSourceSystem{}, std::nullopt, 4, 0, 2, true};
  tick();
  const auto commands = received();
  ASSERT_EQ(commands.size(), 1u);
  const auto& start = std::get<engine::StartCommand>(commands[0].command);
  EXPECT_EQ(start.direction, Direction::Listen);
  EXPECT_EQ(start.provider, base::ProviderKind::QwenLiveTranslate);
  EXPECT_EQ(start.languages, languages::LanguagePair::en_zh());
  EXPECT_EQ(commands[0].generation, armed_at + 1);
  EXPECT_FALSE((*runs.listen).armed);
  EXPECT_TRUE(window->get_translating());
}

// A session that started without Speak because the virtual microphone was missing: the start
// armed Speak at its generation. The standing error shows nothing new; once the virtual
// microphone opens, Speak starts, and a notice about Speak's devices (that it waited, or an
// error of the virtual microphone on its way back) is over; a notice about Listen stays.
TEST_F(RouteSupervision, ADirectionWaitingSinceTheStartRunsOnceItsDeviceIsBack) {
  const std::string waiting(route_gap_notice(RouteGap::VirtualMicrophone));
  for (const auto& [shown, over] :
       {std::pair{waiting, true},
        std::pair{std::string("虚拟麦克风不可用：设置的输入端点 \"ZorvelVirtualMicSource\" 不可用"),
                  true},
        std::pair{std::string(route_gap_notice(RouteGap::Output)), false}}) {
    SCOPED_TRACE(shown);
    choices.borrow()->virtual_mic_ready = false;
    workers.virtual_mic = {"configured Output endpoint \"ZorvelVirtualMic\" is unavailable", 0, 7, 0, false};
    supervisor.emplace(group());
    window->set_translating(true);
    runs.speak->arm(generation(Direction::Speak));
    const std::uint64_t armed_at = generation(Direction::Speak);
    window->set_notice_text(QString::fromStdString(shown));
    tick();
    EXPECT_THAT(received(), IsEmpty());
    EXPECT_EQ(notice(), shown);

    workers.virtual_mic = {std::nullopt, 0, 8, 48000, true};
    tick();
    const auto commands = received();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(std::get<engine::StartCommand>(commands[0].command).direction, Direction::Speak);
    EXPECT_EQ(commands[0].generation, armed_at + 1);
    EXPECT_FALSE(runs.speak->armed);
    EXPECT_EQ(notice(), over ? "" : shown);
  }
}

// What keeps a direction from running, as the start reports it: a direction switched off has
// nothing missing.
TEST_F(RouteSupervision, RouteGapsNameTheMissingDevice) {
  const struct {
    const char* what;
    void (*change)(DeviceChoices&);
    RouteGap speak;
    RouteGap listen;
  } cases[] = {
      {"everything ready", [](DeviceChoices&) {}, RouteGap::None, RouteGap::None},
      {"virtual microphone and microphone missing",
       [](DeviceChoices& c) { c.virtual_mic_ready = c.mic_ready = false; }, RouteGap::VirtualMicrophone,
       RouteGap::None},
      {"microphone missing", [](DeviceChoices& c) { c.mic_ready = false; }, RouteGap::Microphone, RouteGap::None},
      {"microphone off", [](DeviceChoices& c) { c.mic_index = 0, c.mic_ready = false; }, RouteGap::None,
       RouteGap::None},
      {"source and output missing", [](DeviceChoices& c) { c.source_ready = c.speaker_ready = false; },
       RouteGap::None, RouteGap::Source},
      {"output missing", [](DeviceChoices& c) { c.speaker_ready = false; }, RouteGap::None, RouteGap::Output},
      {"source off", [](DeviceChoices& c) { c.listen_index = 0, c.source_ready = false; }, RouteGap::None,
       RouteGap::None},
  };
  for (const auto& c : cases) {
    DeviceChoices choices = live_page_choices();
    c.change(choices);
    const RouteReadiness readiness = route_readiness(choices);
    EXPECT_EQ(readiness.speak_gap, c.speak) << c.what;
    EXPECT_EQ(readiness.listen_gap, c.listen) << c.what;
  }
}

TEST_F(RouteSupervision, OvertakenRestartIsDropped) {
  window->set_translating(true);
  arm(*this, runs, channel.commands, Direction::Speak);
  (void)channel.commands.send(engine::StopCommand{Direction::Speak});  // something newer
  (void)received();
  tick();
  EXPECT_THAT(received(), IsEmpty());
  EXPECT_FALSE((*runs.speak).armed);
}

TEST_F(RouteSupervision, AnUnknownProviderNumberRestartsAsDoubao) {
  cells.provider->set(7);
  arm(*this, runs, channel.commands, Direction::Speak);
  (void)received();
  tick();
  const auto commands = received();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(std::get<engine::StartCommand>(commands[0].command).provider, base::ProviderKind::DoubaoAst);
}

TEST_F(RouteSupervision, FullChannelRetriesNextTickWithTheGenerationItMade) {
  arm(*this, runs, channel.commands, Direction::Speak);
  const std::uint64_t armed_at = generation(Direction::Speak);
  while (channel.commands.send(engine::StopCommand{Direction::Listen}).result == engine::CommandSendResult::Sent) {
  }
  tick();
  const auto run = (*runs.speak);
  EXPECT_TRUE(run.armed);
  EXPECT_EQ(run.generation, armed_at + 1);
  EXPECT_EQ(generation(Direction::Speak), armed_at + 1);

  (void)received();
  tick();
  const auto commands = received();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].generation, armed_at + 2);
  EXPECT_TRUE(std::holds_alternative<engine::StartCommand>(commands[0].command));
  EXPECT_FALSE((*runs.speak).armed);
}

TEST_F(RouteSupervision, ClosedChannelDropsTheRestartWithANotice) {
  arm(*this, runs, channel.commands, Direction::Speak);
  channel.receiver.reset();
  tick();
  EXPECT_FALSE((*runs.speak).armed);
  EXPECT_EQ(notice(), "音频会话控制线程已关闭");
}

// A direction that waits for its devices (armed by the start or a switch) keeps its promise to
// start once they are back: an error of one of its devices, or the loss of another of them (whose
// worker stops the direction again), leaves it waiting and the notice saying so; it starts when
// all are ready.
TEST_F(RouteSupervision, AWaitingDirectionStartsOnceItsDevicesAreBackWhateverHappensMeanwhile) {
  const struct {
    const char* what;
    Direction direction;
    std::optional<LostDevice> lost;  // another device of the direction lost meanwhile (its worker stops it)
    std::function<void(FakeWorkers&)> meanwhile;
    std::function<void(FakeWorkers&)> back;
    audio::ListenSource source = audio::ListenSourceSystem{};  // the source chosen
  } cases[] = {
      {"microphone error", Direction::Speak, std::nullopt,
       [](FakeWorkers& w) { w.microphone = {"uid:mic-a", "speak input unavailable: mic-a", 1, 0, 2, false}; },
       [](FakeWorkers& w) { w.microphone = {"uid:mic-a", std::nullopt, 1, 0, 3, true}; }},
      {"virtual microphone lost while the microphone is awaited", Direction::Speak, LostDevice::VirtualMicrophone,
       [](FakeWorkers& w) { w.virtual_mic = {"virtual microphone endpoint lost; reconnecting", 1, 2, 0, false}; },
       [](FakeWorkers& w) {
         w.virtual_mic = {std::nullopt, 1, 3, 48000, true};
         w.microphone = {"uid:mic-a", std::nullopt, 1, 0, 3, true};
       }},
      // (A capture of the capture host that failed is not tried again by itself: a new session
      // tries it, ANewSessionTriesAFailedCaptureAgain.)
      {"source error", Direction::Listen, std::nullopt,
       [](FakeWorkers& w) {
         w.source = {audio::ListenSourceMeetingBus{}, "meeting bus endpoint lost; reconnecting", 4, 0, 2, false};
       },
       [](FakeWorkers& w) { w.source = {audio::ListenSourceMeetingBus{}, std::nullopt, 4, 0, 3, true}; },
       audio::ListenSourceMeetingBus{}},
      {"output lost while the source is awaited", Direction::Listen, LostDevice::Output,
       [](FakeWorkers& w) {
         w.output = {"uid:spk", "", "未找到", "selected physical output unavailable: spk", 2, 0, false};
       },
       [](FakeWorkers& w) {
         w.output = {"uid:spk", "spk", "Speakers", std::nullopt, 3, 48000, true};
         w.source = {audio::ListenSourceSystem{}, std::nullopt, 4, 0, 3, true};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    window->set_translating(true);
    const bool speak = c.direction == Direction::Speak;
    if (speak) {
      choices.borrow()->mic_ready = false;
      workers.microphone = {"uid:mic-a", std::nullopt, 1, 0, 1, false};
    } else {
      auto chosen = choices.borrow();
      chosen->source_ready = false;
      chosen->listen_index = static_cast<std::size_t>(
          std::ranges::find(chosen->listen_rows, c.source) - chosen->listen_rows.begin());
      workers.source = {c.source, std::nullopt, 4, 0, 1, false};
    }
    supervisor.emplace(group());
    runs.of(c.direction).arm(generation(c.direction));  // the start: it waits for its device
    const RouteGap awaited = speak ? RouteGap::Microphone : RouteGap::Source;
    window->set_notice_text(QString::fromUtf8(route_gap_notice(awaited).data()));

    if (c.lost) device_lost(*c.lost);
    c.meanwhile(workers);
    tick();
    (void)received();
    EXPECT_TRUE(runs.of(c.direction).armed);
    // The notice still says that the direction starts by itself once its device is back (naming
    // whichever of its devices is missing now), not only that a device is unavailable.
    EXPECT_TRUE(is_route_gap_notice(notice())) << notice();
    EXPECT_TRUE(notice().starts_with(speak ? "我说未开始：" : "我听未开始：")) << notice();

    c.back(workers);
    tick();
    const auto commands = received();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(std::get<engine::StartCommand>(commands[0].command).direction, c.direction);
    EXPECT_FALSE(runs.of(c.direction).armed);
    EXPECT_EQ(runs.of(c.direction).lost, LostDevice::None);
  }
}

// A running direction that a lost device stopped stays stopped until the user starts again: once
// the device is back (in a later tick than the loss, or the same one), the notice says so and asks
// for the new start, the queue line says that my speech is stopped, and nothing is started. A
// second loss and return say it again. Without a session, or with the direction's device "关闭",
// nothing is marked.
TEST_F(RouteSupervision, ARunningDirectionALostDeviceStoppedIsToldWhenTheDeviceIsBack) {
  const std::string vmic_lost = "virtual microphone endpoint lost; reconnecting";
  const struct {
    const char* what;
    LostDevice device;
    std::function<void(FakeWorkers&, int)> lose;  // the device's state after its n-th loss
    std::function<void(FakeWorkers&, int)> reopen;
    std::string lost_notice;
    std::string back_notice;
  } cases[] = {
      {"virtual microphone", LostDevice::VirtualMicrophone,
       [&](FakeWorkers& w, int n) { w.virtual_mic = {vmic_lost, std::uint64_t(n), std::uint64_t(10 * n), 0, false}; },
       [](FakeWorkers& w, int n) { w.virtual_mic = {std::nullopt, std::uint64_t(n), std::uint64_t(10 * n + 1), 48000, true}; },
       "虚拟麦克风不可用：虚拟麦克风已断开，正在重新连接", "虚拟麦克风已恢复；请重新开始我说"},
      {"microphone", LostDevice::Microphone,
       [](FakeWorkers& w, int n) {
         w.microphone = {"uid:mic-a", "selected microphone interrupted; reconnecting", 1, std::uint64_t(n),
                         std::uint64_t(10 * n), false};
       },
       [](FakeWorkers& w, int n) { w.microphone = {"uid:mic-a", std::nullopt, 1, std::uint64_t(n), std::uint64_t(10 * n + 1), true}; },
       "所选麦克风不可用：所选麦克风已中断，正在重新连接", "麦克风已恢复；请重新开始我说"},
      {"meeting bus", LostDevice::Source,
       [](FakeWorkers& w, int n) {
         w.source = {audio::ListenSourceSystem{}, "meeting bus endpoint lost; reconnecting", 4, std::uint64_t(n),
                     std::uint64_t(10 * n), false};
       },
       [](FakeWorkers& w, int n) {
         w.source = {audio::ListenSourceSystem{}, std::nullopt, 4, std::uint64_t(n), std::uint64_t(10 * n + 1), true};
       },
       "对方音频来源不可用：会议声卡已断开，正在重新连接", "会议音频已恢复；请重新开始我听"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Direction direction = DeviceStops::direction_of(c.device);
    for (int n = 1; n <= 2; ++n) {
      if (n == 1) {
        SetUp();
        window->set_translating(true);
        window->set_notice_text("");
      }
      device_lost(c.device);
      c.lose(workers, n);
      tick();
      EXPECT_EQ(notice(), c.lost_notice) << "loss " << n;
      EXPECT_EQ(runs.of(direction).lost, c.device);
      c.reopen(workers, n);
      tick();
      EXPECT_EQ(notice(), c.back_notice) << "return " << n;
      tick();
      (void)received();
      window->set_notice_text("");
      tick();
      EXPECT_EQ(notice(), "") << "told once per return";
      EXPECT_THAT(received(), IsEmpty()) << "the user starts it again";
      EXPECT_FALSE(runs.of(direction).armed);
      EXPECT_TRUE(window->get_translating()) << "the other direction runs";
      refresh_virtual_mic_queue_text(group(), *window);
      EXPECT_EQ(text(window->get_virtual_mic_queue_text()),
                direction == Direction::Speak ? "虚拟麦待播：我说已停止" : "虚拟麦待播：切换中");
    }
  }

  // Not a running direction: no session, or its microphone off.
  for (const bool session : {false, true}) {
    SCOPED_TRACE(session ? "microphone off" : "no session");
    SetUp();
    window->set_translating(session);
    if (session) choices.borrow()->mic_index = 0;
    device_lost(LostDevice::VirtualMicrophone);
    tick();
    EXPECT_EQ(runs.speak->lost, LostDevice::None);
  }
}

// While Listen runs, Speak stopped by its lost virtual microphone leaves the session on; once
// Listen goes too (its source lost) with the virtual microphone back, nothing of the session runs:
// it ends as the stop ends it, saying that the virtual microphone is back and to start again.
TEST_F(RouteSupervision, ASessionWhoseEveryDirectionALostDeviceStoppedEnds) {
  window->set_translating(true);
  window->set_session_live(true);
  device_lost(LostDevice::VirtualMicrophone);
  workers.virtual_mic = {"lost", 1, 2, 0, false};
  tick();
  workers.virtual_mic = {std::nullopt, 1, 3, 48000, true};
  tick();
  EXPECT_EQ(stop_calls, 0);
  EXPECT_EQ(notice(), "虚拟麦克风已恢复；请重新开始我说");

  device_lost(LostDevice::Source);
  tick();  // the source's state has not moved yet: its path still counts as ready
  EXPECT_EQ(stop_calls, 1);
  EXPECT_FALSE(window->get_translating());
  EXPECT_EQ(notice(), "虚拟麦克风已恢复；请重新开始我说");
}

// A session that lost devices ended says so until the user acts: once the device its notice names
// is open again, the notice says it is back and asks for a new start, and keeps saying so; it
// never just goes, which would leave nothing saying that the session ended.
TEST_F(RouteSupervision, ASessionEndedByLostDevicesSaysSoUntilTheUserActs) {
  window->set_translating(true);
  window->set_session_live(true);
  device_lost(LostDevice::Microphone);
  workers.microphone = {"uid:mic-a", "selected microphone interrupted; reconnecting", 1, 1, 2, false};
  tick();
  EXPECT_EQ(notice(), "所选麦克风不可用：所选麦克风已中断，正在重新连接");
  device_lost(LostDevice::Source);
  workers.source = {audio::ListenSourceSystem{}, "meeting bus endpoint lost; reconnecting", 4, 1, 2, false};
  tick();
  EXPECT_EQ(stop_calls, 1);
  EXPECT_FALSE(window->get_translating());
  EXPECT_EQ(notice(), "对方音频来源不可用：会议声卡已断开，正在重新连接");
  *runs.speak = DirectionRunState{};  // what the stop does to them
  *runs.listen = DirectionRunState{};

  workers.microphone = {"uid:mic-a", std::nullopt, 1, 1, 3, true};
  workers.source = {audio::ListenSourceSystem{}, std::nullopt, 4, 1, 3, true};
  for (int n = 0; n < 4; ++n) {
    tick();
    EXPECT_EQ(notice(), "会议音频已恢复；请重新开始我听") << "tick " << n;
  }
  EXPECT_EQ(stop_calls, 1);
}

// Listen stopped by its output (removed, or the default output gone) plays again by itself once
// an output is open: the interface restarts it, as the output monitor leaves it to do.
TEST_F(RouteSupervision, ListenStoppedByItsOutputStartsAgainOnceAnOutputIsOpen) {
  window->set_translating(true);
  device_lost(LostDevice::Output);
  const std::uint64_t stopped_at = generation(Direction::Listen);
  (void)received();
  workers.output = {"uid:spk", "", "未找到", "selected physical output unavailable: spk", 2, 0, false};
  tick();
  EXPECT_THAT(received(), IsEmpty());
  EXPECT_EQ(notice(), "译语输出不可用：所选的扬声器或耳机不可用：spk");
  workers.output = {"uid:spk", "spk", "Speakers", std::nullopt, 3, 48000, true};
  tick();
  const auto commands = received();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(std::get<engine::StartCommand>(commands[0].command).direction, Direction::Listen);
  EXPECT_EQ(commands[0].generation, stopped_at + 1);
  EXPECT_EQ(notice(), "");
}

// A System or App source, the meeting bus or the microphone whose capture delivers nothing for a
// while is still open, and no device is lost: the session runs on (one running that direction
// alone too), the notice names the device that delivers nothing until it delivers again, and then
// it goes; nothing asks for a new start (audio/capture_stall.hpp, listen_source.hpp).
TEST_F(RouteSupervision, ADeviceThatDeliversNothingForAWhileKeepsTheSessionAndIsNamedUntilItDelivers) {
  const auto source = [](audio::ListenSource from, std::string_view why) {
    return [from, why](FakeWorkers& w, bool stalled, std::uint64_t version) {
      w.source = {from, stalled ? std::optional<std::string>(why) : std::nullopt, 4, 0, version, true, stalled};
    };
  };
  const auto microphone = [](FakeWorkers& w, bool stalled, std::uint64_t version) {
    w.microphone = {"uid:mic-a", stalled ? std::optional<std::string>(audio::kMicrophoneStalledText) : std::nullopt,
                    1, 0, version, true, stalled};
  };
  const struct {
    const char* what;
    Direction direction;  // the one that runs alone
    std::size_t listen_row;
    std::function<void(FakeWorkers&, bool stalled, std::uint64_t version)> publish;
    const char* notice;
    const char* english;
    const char* back;  // once it delivers again
    const char* back_english;
  } cases[] = {
      {"all system audio", Direction::Listen, 2, source(audio::ListenSourceSystem{}, audio::kSystemAudioStalledText),
       "对方音频来源不可用：系统声音没有传来音频，正在等待",
       "Incoming-audio source unavailable: system audio delivers no audio; waiting for it", "会议音频已恢复",
       "Meeting audio is available again"},
      {"one application", Direction::Listen, 3, source(kPlayer, audio::kApplicationAudioStalledText),
       "对方音频来源不可用：所选应用没有传来音频，正在等待",
       "Incoming-audio source unavailable: selected application delivers no audio; waiting for it", "会议音频已恢复",
       "Meeting audio is available again"},
      {"the meeting bus", Direction::Listen, 1,
       source(audio::ListenSourceMeetingBus{}, audio::kMeetingBusStalledText),
       "对方音频来源不可用：会议声卡没有传来音频，正在等待",
       "Incoming-audio source unavailable: meeting bus delivers no audio; waiting for it", "会议音频已恢复",
       "Meeting audio is available again"},
      {"the microphone", Direction::Speak, 0, microphone, "所选麦克风不可用：所选麦克风没有传来音频，正在等待",
       "Selected microphone unavailable: selected microphone delivers no audio; waiting for it", "麦克风已恢复",
       "Microphone is available again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    choices.borrow()->listen_index = c.listen_row;
    if (c.direction == Direction::Listen) {
      choices.borrow()->mic_index = 0;  // Listen alone: nothing else runs
      choices.borrow()->mic_ready = false;
    } else {
      choices.borrow()->source_ready = false;  // Speak alone
    }
    c.publish(workers, false, 1);
    supervisor.emplace(group());
    window->set_translating(true);
    window->set_session_live(true);
    tick();
    c.publish(workers, true, 2);
    for (int n = 0; n < 4; ++n) {
      tick();
      EXPECT_EQ(notice(), c.notice) << "tick " << n;
    }
    EXPECT_EQ(languages::translate_runtime_text(notice(), true), c.english);
    EXPECT_TRUE(window->get_translating());
    EXPECT_EQ(stop_calls, 0);
    EXPECT_THAT(received(), IsEmpty()) << "the direction goes on";

    // Its return is said, and nothing asks for a new start: the session went on.
    c.publish(workers, false, 3);
    tick();
    EXPECT_EQ(notice(), c.back);
    EXPECT_EQ(languages::translate_runtime_text(notice(), true), c.back_english);
    tick();
    EXPECT_EQ(notice(), c.back);
    EXPECT_TRUE(window->get_translating());
    EXPECT_EQ(stop_calls, 0);
    EXPECT_THAT(received(), IsEmpty());
    // It lasts as long as the session.
    window->set_translating(false);
    tick();
    EXPECT_EQ(notice(), "");
  }
}

// The request to start "我听" again lasts while Listen is stopped by its source: when the output's
// own loss path restarts Listen first, whichever came first (the request shown, then the output
// lost; or the output lost while the source was still away), no request is left on screen.
TEST_F(RouteSupervision, ARequestToStartAgainGoesOnceTheDirectionRunsAgainByItself) {
  const std::string asked = "会议音频已恢复；请重新开始我听";
  const auto source_lost = [](FakeWorkers& w) {
    w.source = {audio::ListenSourceSystem{}, "meeting bus endpoint lost; reconnecting", 4, 1, 2, false};
  };
  const auto source_back = [](FakeWorkers& w) { w.source = {audio::ListenSourceSystem{}, std::nullopt, 4, 1, 3, true}; };
  // The default output went and another one took its place between two ticks: open, no error.
  const auto output_moved = [](FakeWorkers& w) { w.output = {"uid:spk", "spk", "Speakers", std::nullopt, 2, 48000, true}; };
  const auto listen_starts = [&] {
    int starts = 0;
    for (const auto& c : received()) {
      if (const auto* start = std::get_if<engine::StartCommand>(&c.command)) starts += start->direction == Direction::Listen;
    }
    return starts;
  };

  for (const bool output_first : {false, true}) {
    SCOPED_TRACE(output_first ? "output lost while the source was away" : "output lost after the request showed");
    SetUp();
    window->set_translating(true);
    device_lost(LostDevice::Source);
    source_lost(workers);
    tick();
    ASSERT_EQ(runs.listen->lost, LostDevice::Source);
    if (output_first) {
      device_lost(LostDevice::Output);
      tick();
      source_back(workers);
      output_moved(workers);
    } else {
      source_back(workers);
      tick();
      ASSERT_EQ(notice(), asked);
      (void)received();
      device_lost(LostDevice::Output);
      output_moved(workers);
    }
    tick();
    EXPECT_EQ(listen_starts(), 1) << "the output's path starts Listen again";
    EXPECT_EQ(runs.listen->lost, LostDevice::None);
    EXPECT_EQ(notice(), "");
    tick();
    EXPECT_EQ(notice(), "");
  }

  // Listen still stopped by its source: the request stays, also when Speak's devices come and go.
  SetUp();
  window->set_translating(true);
  device_lost(LostDevice::Source);
  source_lost(workers);
  tick();
  source_back(workers);
  tick();
  workers.microphone.version++;
  tick();
  EXPECT_EQ(notice(), asked);
  // A session that ended keeps it: the user starts again.
  window->set_translating(false);
  tick();
  EXPECT_EQ(notice(), asked);
}

// A stop sent for the listen source is told from the user's Start by the generation the stop
// itself produced: a Start at any moment around it is never taken for the source's stop.
TEST_F(RouteSupervision, TheSourcesStopIsToldFromAStartAroundIt) {
  const auto start_listen = [this] {
    (void)channel.commands.send(engine::StartCommand{languages::LanguagePair::en_zh(), Direction::Listen,
                                                     base::ProviderKind::QwenLiveTranslate});
  };
  const struct {
    const char* what;
    bool request_current;
    int start_at;  // 0 before the stop, 1 while it runs, 2 after it (before the tick)
    LostDevice lost;
  } cases[] = {
      {"the source lost after a Start", true, 0, LostDevice::Source},
      {"a Start after the source's stop overtakes it", true, 2, LostDevice::None},
      {"a Start while an overtaken source's stop runs", false, 1, LostDevice::None},
      {"an overtaken source's stop alone", false, 0, LostDevice::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    window->set_translating(true);
    base::Generation requests(5);
    audio::ListenCaptureLinks links;
    // The link the source's stop wraps; here it also lets the user's Start land while it runs.
    links.stop_listen_if_current = [&](const base::Generation& counter, std::uint64_t number) {
      if (c.start_at == 1) start_listen();
      (void)channel.commands.stop_listen_if_current(counter, number);
    };
    const auto noted = noting_source_stops(stops, links, channel.commands);
    if (c.start_at == 0) start_listen();
    noted.stop_listen_if_current(requests, c.request_current ? 5 : 4);
    if (c.start_at == 2) start_listen();
    tick();
    EXPECT_EQ(runs.listen->lost, c.lost);
    EXPECT_EQ(stop_calls, 0) << "the session goes on";
    EXPECT_TRUE(window->get_translating());
  }
}

// A signed-in account whose balance covers every start.
class CoveredAccount final : public SessionAccount {
 public:
  std::optional<AccountProfileView> profile() const override {
    AccountProfileView p;
    p.wallet_currency = p.price_currency = "CNY";
    p.micro_per_minute_per_stream = 1'000'000;
    p.reserve_window_ms = 60'000;
    p.covers_reserve = [](std::uint64_t) { return true; };
    return p;
  }
  void forget_pending_account_work() override {}
  void start_sign_out(ui::MainWindowHandle) override {}
  void start_login_methods_fetch(ui::MainWindowHandle) override {}
  void advance_binding_generation() override {}
  void refresh_account_panel(ui::MainWindow&) override {}
};

// Listen stopped by a capture whose hosts kept failing: the page says so and asks for the source
// again, and a stop keeps saying it. A new session (stop, then start) hands the capture to the
// source's worker again: Listen waits for it, and starts once it runs. A capture that fails again
// is told as it is, with no promise that Listen starts by itself.
TEST_F(RouteSupervision, ANewSessionTriesAFailedCaptureAgain) {
  const std::string kept_failing = "对方音频来源不可用：音频采集程序多次停止工作，请重新选择来源";
  const std::string waiting(route_gap_notice(RouteGap::Source));
  const struct {
    const char* what;
    std::optional<std::string> error_again;  // none: the capture tried again runs
    std::string notice;
  } cases[] = {
      {"the capture tried again runs", std::nullopt, ""},
      {"the capture tried again fails as well", std::string(audio::kSourceInterruptedText),
       "对方音频来源不可用：对方音频采集已中断；请重新选择来源或检查权限"},
      {"the capture tried again cannot start", std::string("capture helper exited during startup: exit code: 1"),
       "对方音频来源不可用：capture helper exited during startup: exit code: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const SessionControlInputs in{
        .window = window->as_weak(),
        .commands = channel.commands,
        .selected_provider = cells.provider,
        .personal_key_mode = make_shared_cell(false),
        .provider_keys = make_shared_cell(providers::ProviderKeys{}),
        .meeting_pair = cells.languages,
        .speak_restart = runs.speak,
        .listen_restart = runs.listen,
        .session_clock = std::make_shared<SessionClock>(),
        .archive = nullptr,
        .captions = nullptr,
        .account = std::make_shared<CoveredAccount>(),
        .route_readiness = [this] { return route_readiness(choices.copy()); },
        .resync_meeting_languages = {},
        .freshen_outputs = {},
        .try_failed_capture_again = [this] { return try_failed_capture_again(group()); },
        .state = std::make_shared<TwoWayState>(),
    };
    const auto listen_starts = [this] {
      int starts = 0;
      for (const auto& command : received()) {
        const auto* start = std::get_if<engine::StartCommand>(&command.command);
        if (start != nullptr && start->direction == Direction::Listen) ++starts;
      }
      return starts;
    };

    window->set_translating(true);
    on_start_translation(in);
    EXPECT_EQ(listen_starts(), 1);
    // Its hosts keep failing: the source stops Listen and says why; Speak goes on.
    device_lost(LostDevice::Source);
    workers.source = {audio::ListenSourceSystem{}, std::string(audio::kHostKeepsFailingText), 4, 1, 2, false};
    tick();
    EXPECT_EQ(notice(), kept_failing);
    EXPECT_TRUE(window->get_translating());
    window->set_translating(false);
    on_stop_translation(in);
    tick();
    EXPECT_EQ(notice(), kept_failing) << "the stop takes back no request to choose the source";
    EXPECT_THAT(workers.calls, IsEmpty());

    window->set_translating(true);
    on_start_translation(in);
    EXPECT_THAT(workers.calls, ElementsAre("source system")) << "the capture is tried again";
    EXPECT_EQ(notice(), waiting);
    EXPECT_TRUE(runs.listen->armed);
    EXPECT_EQ(listen_starts(), 0);
    workers.source = {audio::ListenSourceSystem{}, std::nullopt, 100, 0, 3, false};  // the new request
    tick();
    EXPECT_EQ(notice(), waiting);
    EXPECT_EQ(listen_starts(), 0);

    if (!c.error_again) {
      workers.source = {audio::ListenSourceSystem{}, std::nullopt, 100, 0, 4, true};
      tick();
      EXPECT_EQ(listen_starts(), 1) << "Listen starts once the capture runs";
      EXPECT_EQ(notice(), c.notice);
    } else {
      workers.source = {audio::ListenSourceSystem{}, c.error_again, 100, 1, 4, false};
      tick();
      tick();
      EXPECT_EQ(notice(), c.notice) << "no start is promised that nothing makes";
      EXPECT_EQ(listen_starts(), 0);
      // The next session tries it again.
      window->set_translating(false);
      on_stop_translation(in);
      window->set_translating(true);
      on_start_translation(in);
      EXPECT_THAT(workers.calls, ElementsAre("source system", "source system"));
      EXPECT_EQ(notice(), waiting);
    }
    EXPECT_TRUE(window->get_translating());
  }
}

// Idle, a device that failed and is open again takes its notice away (a notice about another
// device stays); the sound server's banner keeps its own.
TEST_F(RouteSupervision, ADeviceNoticeGoesOnceTheDeviceIsOpenAgain) {
  const struct {
    const char* what;
    std::function<void(FakeWorkers&)> fail;
    std::function<void(FakeWorkers&)> reopen;
  } cases[] = {
      {"virtual microphone", [](FakeWorkers& w) { w.virtual_mic = {"gone", 0, 2, 0, false}; },
       [](FakeWorkers& w) { w.virtual_mic = {std::nullopt, 0, 3, 48000, true}; }},
      {"microphone", [](FakeWorkers& w) { w.microphone = {"uid:mic-a", "gone", 1, 0, 2, false}; },
       [](FakeWorkers& w) { w.microphone = {"uid:mic-a", std::nullopt, 1, 0, 3, true}; }},
      {"meeting bus",
       [](FakeWorkers& w) {
         w.source = {audio::ListenSourceSystem{}, "configured Output endpoint \"ZorvelMeetingBus\" is unavailable", 4, 1, 2,
                     false};
       },
       [](FakeWorkers& w) { w.source = {audio::ListenSourceSystem{}, std::nullopt, 4, 1, 3, true}; }},
      {"output", [](FakeWorkers& w) { w.output = {"uid:spk", "", "未找到", "gone", 2, 0, false}; },
       [](FakeWorkers& w) { w.output = {"uid:spk", "spk", "Speakers", std::nullopt, 3, 48000, true}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.fail(workers);
    tick();
    EXPECT_NE(notice(), "");
    c.reopen(workers);
    tick();
    EXPECT_EQ(notice(), "");
  }
  SetUp();
  workers.virtual_mic = {"gone", 0, 2, 0, false};
  tick();
  workers.output = {"uid:spk", "", "未找到", "gone", 2, 0, false};
  tick();
  workers.virtual_mic = {std::nullopt, 0, 3, 48000, true};
  tick();
  EXPECT_EQ(notice(), "译语输出不可用：gone");
  window->set_session_lost_sound_server(true);
  window->set_notice_text("系统声音服务已断开");
  workers.output = {"uid:spk", "spk", "Speakers", std::nullopt, 3, 48000, true};
  tick();
  EXPECT_EQ(notice(), "系统声音服务已断开");
}

// The sound server as the audio control thread judges it: a real control thread over the fake
// audio library, turned by a manual clock, with an output and a capture stream that the test feeds
// or not before each turn.
class FakeSoundServer {
 public:
  FakeSoundServer() {
    core_->system->add_device(audio::DeviceDirection::Input, {.id = "mic", .label = "Mic", .channels = 1});
    core_->system->add_device(audio::DeviceDirection::Output, {.id = "spk", .label = "Speakers"});
    audio::AudioControllerOptions options;
    options.diagnostics = false;
    options.clock = &core_->clock;
    auto started = audio::start_audio_control_thread(core_->system->factory(), options);
    EXPECT_TRUE(started) << started.error();
    if (!started) return;
    core_->controller = *started;
    auto output = core_->controller->open_stream(audio::DeviceSelector::by_id("spk"), audio::DeviceDirection::Output,
                                                 std::nullopt, audio::PlaybackConsumer(audio::playback_queue(4800)));
    auto capture = core_->controller->open_stream(audio::DeviceSelector::by_id("mic"), audio::DeviceDirection::Input,
                                                  audio::BlockSink([](audio::CaptureBlock) {}), std::nullopt);
    EXPECT_TRUE(output && capture);
    if (output) output_.emplace(std::move(*output));
    if (capture) capture_.emplace(std::move(*capture));
  }
  ~FakeSoundServer() {
    output_.reset();
    capture_.reset();
  }

  audio::FakeAudioSystem& system() { return *core_->system; }
  // The supervision's view of it; the control thread and its clock live as long as the view.
  std::function<audio::SoundServerState()> port() const {
    return [core = core_] { return core->controller->sound_server(); };
  }
  // What the server does until the next turn: asks the output for frames, the capture delivers.
  void feed(bool output, bool capture) {
    if (output) {
      EXPECT_EQ(core_->system->run_output(0, out_.data(), 480), 480);
    }
    if (capture) {
      EXPECT_EQ(core_->system->run_input(1, in_.data(), 480), 480);
    }
  }
  // The control thread's next turn, 250 ms on.
  void turn() {
    ASSERT_TRUE(core_->clock.wait_for_pending(1)) << "the control thread waits";
    core_->clock.advance(250ms);
    ASSERT_TRUE(core_->clock.wait_for_pending(1)) << "the control thread has looked and waits again";
  }

 private:
  struct Core {
    base::ManualClock clock;  // outlives the control thread, which waits on it
    std::shared_ptr<audio::FakeAudioSystem> system = std::make_shared<audio::FakeAudioSystem>();
    std::shared_ptr<audio::AudioController> controller;
  };
  std::shared_ptr<Core> core_ = std::make_shared<Core>();
  std::optional<audio::AudioStream> output_;
  std::optional<audio::AudioStream> capture_;
  std::vector<float> out_ = std::vector<float>(2 * 480);
  std::vector<float> in_ = std::vector<float>(480);
};

// A sound server that stops while its connection stays open (it answers nothing, or feeds none of
// the open streams) ends nothing: the session runs on, the notice says the server does not
// respond, and once it runs again the notice goes by itself. The devices' states never moved:
// their monitors keep the streams open meanwhile. A server that answers and whose captures
// deliver while it asks the outputs for nothing has not stopped: it stopped feeding those outputs
// (their monitors open them anew), and nothing says it does not respond.
TEST_F(RouteSupervision, ASoundServerThatDoesNotRespondKeepsTheSessionAndSaysSoUntilItRuns) {
  // Each signal alone: the answers stop while the streams are still fed, or the streams stop
  // while the server still answers; or only the outputs stop.
  const struct {
    const char* what;
    bool answers;
    bool feeds_outputs;
    bool captures_deliver;
    bool responds;
  } cases[] = {
      {"a server that answers nothing", false, true, true, false},
      {"a server that feeds no stream", true, false, false, false},
      {"a server that answers and whose captures deliver, but feeds no output", true, false, true, true},
  };
  const std::string not_responding = "系统声音服务没有响应，暂时收不到声音；恢复后翻译会自动继续";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    FakeSoundServer server;
    DevicePorts ports = workers.ports();
    ports.sound_server = server.port();
    supervisor.emplace(group(std::move(ports)));
    window->set_translating(true);
    window->set_session_live(true);
    tick();
    for (int n = 0; n < 3; ++n) {  // the streams flow
      server.feed(true, true);
      ASSERT_NO_FATAL_FAILURE(server.turn());
      tick();
    }
    ASSERT_EQ(notice(), "");

    if (!c.answers) server.system().pause_server();
    for (int n = 0; n < 8; ++n) {  // two seconds of ticks
      server.feed(c.feeds_outputs, c.captures_deliver);
      ASSERT_NO_FATAL_FAILURE(server.turn());
      tick();
    }
    EXPECT_EQ(notice(), c.responds ? "" : not_responding);
    EXPECT_EQ(window->get_sound_server_responding(), c.responds);
    if (!c.responds) {
      EXPECT_EQ(languages::translate_runtime_text(notice(), true),
                "The system sound server is not responding, so no audio is coming in. Translation goes on by itself "
                "once it responds.");
    }
    EXPECT_TRUE(window->get_translating());
    EXPECT_EQ(stop_calls, 0);
    EXPECT_THAT(received(), IsEmpty()) << "no direction stopped";

    server.system().resume_server();
    server.feed(true, true);
    ASSERT_NO_FATAL_FAILURE(server.turn());
    tick();
    EXPECT_EQ(notice(), "");
    EXPECT_TRUE(window->get_sound_server_responding());
    EXPECT_TRUE(window->get_translating());
    EXPECT_EQ(stop_calls, 0);
  }
}

// An output opened on an idle sink is asked for its first frames, then for nothing until the sink
// has rendered its idle block (up to two seconds on PulseAudio's null sinks): a server that runs.
TEST_F(RouteSupervision, AnOutputNotYetFlowingIsNoStoppedServer) {
  FakeSoundServer server;
  DevicePorts ports = workers.ports();
  ports.sound_server = server.port();
  supervisor.emplace(group(std::move(ports)));
  window->set_translating(true);
  tick();
  server.feed(true, false);  // opened; its first request answered
  for (int n = 0; n < 10; ++n) {
    ASSERT_NO_FATAL_FAILURE(server.turn());
    tick();
    EXPECT_EQ(notice(), "") << "tick " << n;
  }
}

// The audio library's own failures reach the window as what failed, in both languages, never in
// the library's words.
TEST_F(RouteSupervision, ALibrarysFailureIsToldAsWhatFailed) {
  workers.output = {"uid:spk", "", "未找到", "cubeb enumerate: Error", 2, 0, false};
  tick();
  EXPECT_EQ(notice(), "译语输出不可用：无法读取音频设备列表");
  EXPECT_EQ(languages::translate_runtime_text(notice(), true),
            "Translated-audio output unavailable: audio devices could not be listed");
  workers.microphone = {"uid:mic-a", "cubeb stream Mic A at 48000 Hz / 1 channels: DeviceUnavailable", 1, 0, 2, false};
  tick();
  EXPECT_EQ(notice(), "所选麦克风不可用：音频设备无法打开");
  workers.microphone = {"uid:mic-a", "sound server not responding", 1, 0, 3, false};
  tick();
  EXPECT_EQ(notice(), "所选麦克风不可用：声音服务没有响应");
}

// A device that appeared or went lists the devices again (once per change the sound server
// reported); the sound server's return does so too and asks that chosen devices be opened again.
TEST_F(RouteSupervision, DeviceChangesListTheDevicesAgain) {
  tick();
  EXPECT_THAT(workers.calls, IsEmpty());
  workers.sound_server.device_changes = 2;
  tick();
  tick();
  EXPECT_THAT(workers.calls, ElementsAre("catalog"));
  EXPECT_FALSE(choices.copy().reselect_when_listed);
  workers.sound_server = {false, 1, 0, 3};
  tick();
  workers.sound_server = {true, 1, 1, 4};
  tick();
  EXPECT_THAT(workers.calls, ElementsAre("catalog", "catalog"));
  EXPECT_TRUE(choices.copy().reselect_when_listed);
}

// Start-up lists the devices, then starts the supervision; the sound server may go and come back
// at any point of that. Whether its return is counted before or after the supervision takes its
// first look, the devices are listed again once it is back (the lists made while it was gone are
// stale), and a change of the device lists meanwhile is listed too.
TEST_F(RouteSupervision, ASoundServerReturnAroundTheStartListsTheDevicesAgain) {
  struct Case {
    const char* name;
    audio::SoundServerState before_start;  // what the supervision finds when it starts
    audio::SoundServerState after_start;   // what it finds at its first tick
    bool reselect;
  };
  const audio::SoundServerState listed{true, 0, 0, 0};  // just before the lists were made
  const Case cases[] = {
      {"lost and back before the start", {true, 1, 1, 0}, {true, 1, 1, 0}, true},
      {"lost before the start, back after it", {false, 1, 0, 0}, {true, 1, 1, 0}, true},
      {"lost and back after the start", {true, 0, 0, 0}, {true, 1, 1, 0}, true},
      {"a device appeared before the start", {true, 0, 0, 1}, {true, 0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    workers.sound_server = c.before_start;
    supervisor.emplace(group(), listed);
    workers.sound_server = c.after_start;
    tick();
    EXPECT_THAT(workers.calls, ElementsAre("catalog"));
    EXPECT_EQ(choices.copy().reselect_when_listed, c.reselect);
    EXPECT_TRUE(window->get_sound_server_reachable());
    tick();
    EXPECT_THAT(workers.calls, ElementsAre("catalog")) << "listed once";
  }
}

// When the last path goes and nothing is armed, the session ends as the ordinary stop ends it
// and the notice tells what went.
TEST_F(RouteSupervision, NoPathLeftEndsTheSession) {
  window->set_translating(true);
  window->set_session_live(true);
  workers.source = {audio::ListenSourceSystem{}, "host exited", 4, 0, 2, false};
  tick();
  EXPECT_EQ(stop_calls, 0);  // Speak still works
  EXPECT_TRUE(window->get_translating());
  workers.microphone = {"uid:mic-a", "speak input unavailable: mic-a", 1, 0, 2, false};
  tick();
  EXPECT_EQ(stop_calls, 1);
  EXPECT_FALSE(window->get_translating());
  EXPECT_FALSE(window->get_audio_route_ready());
  EXPECT_EQ(text(window->get_status_text()), "已停止");
  EXPECT_EQ(notice(), "所选麦克风不可用：输入设备 mic-a 不可用");
  tick();
  EXPECT_EQ(stop_calls, 1);
}

// The banner of a session that the sound server ended says why until a new start, and what it
// says of the server stays true: that it is back once it is, that it went again if it goes
// before a new start (a loss and return between two ticks: it is back), and not that it is back
// while it stops responding after its return. Its title (`session_sound_server_back`) and its
// sentence are written together, from the same state.
TEST_F(RouteSupervision, TheBannerOfASessionTheSoundServerEndedFollowsTheServer) {
  window->set_translating(true);
  window->set_session_live(true);
  tick();
  workers.sound_server = {false, 1, 0, 0};
  tick();
  EXPECT_EQ(stop_calls, 1);
  ASSERT_TRUE(window->get_session_lost_sound_server());
  EXPECT_EQ(notice(), kSoundServerLostNotice);
  workers.microphone = {"uid:mic-a", "speak input unavailable: mic-a", 1, 0, 2, false};
  tick();
  EXPECT_EQ(notice(), kSoundServerLostNotice) << "the devices' own losses are not written over it";

  EXPECT_FALSE(window->get_session_sound_server_back());
  const auto paused = [](audio::SoundServerState state) {
    state.paused = true;
    return state;
  };
  const struct {
    audio::SoundServerState server;
    std::string_view notice;
  } steps[] = {
      {{true, 1, 1, 0}, kSoundServerBackNotice},
      {{true, 1, 1, 0}, kSoundServerBackNotice},
      {paused({true, 1, 1, 0}), kSoundServerLostNotice},
      {{true, 1, 1, 0}, kSoundServerBackNotice},
      {{false, 2, 1, 0}, kSoundServerLostNotice},
      {{true, 2, 2, 0}, kSoundServerBackNotice},
      {{true, 3, 3, 0}, kSoundServerBackNotice},
      {paused({true, 3, 3, 0}), kSoundServerLostNotice},
      {{false, 4, 3, 0}, kSoundServerLostNotice},
  };
  std::uint64_t version = 2;
  for (const auto& step : steps) {
    SCOPED_TRACE(fmt::format("reachable={} paused={} losses={} returns={}", step.server.reachable,
                             step.server.paused, step.server.losses, step.server.returns));
    workers.sound_server = step.server;
    workers.microphone = {"uid:mic-a", std::nullopt, 1, 0, ++version, step.server.reachable};
    tick();
    if (choices.copy().relisting) {
      // A return is said once the devices are listed anew: until then the banner says of the server
      // what the rest of the window shows.
      const bool shown_serving = window->get_sound_server_reachable() && window->get_sound_server_responding();
      EXPECT_EQ(notice(), shown_serving ? kSoundServerBackNotice : kSoundServerLostNotice);
      EXPECT_EQ(window->get_session_sound_server_back(), shown_serving);
      choices.borrow()->relisting.reset();  // the listing asked for at the return is taken
      tick();
    }
    EXPECT_EQ(notice(), step.notice);
    EXPECT_TRUE(window->get_session_lost_sound_server());
    EXPECT_EQ(window->get_session_sound_server_back(), step.notice == kSoundServerBackNotice)
        << "the title tells the state the sentence tells";
  }
  EXPECT_EQ(languages::translate_runtime_text(std::string(kSoundServerBackNotice), true),
            "You can start again. Translation stopped when it went away; captions so far are kept.");
  EXPECT_EQ(stop_calls, 1) << "the session ended once";
}

TEST_F(RouteSupervision, NothingHappensWithoutAWindow) {
  arm(*this, runs, channel.commands, Direction::Speak);
  (void)received();
  supervisor->tick(nullptr);
  EXPECT_THAT(received(), IsEmpty());
  EXPECT_TRUE((*runs.speak).armed);
}

TEST_F(DeviceFixture, QueueLineFollowsTheVirtualMicrophoneAndTheSpeakQueue) {
  const auto g = group();
  refresh_virtual_mic_queue_text(g, *window);
  EXPECT_EQ(text(window->get_virtual_mic_queue_text()), "虚拟麦待播：切换中");  // no output attached
  channel.commands.producer(Direction::Speak).queue().set_output_format(48000, 1);
  const std::vector<float> fifty_ms(2400, 0.1f);
  (void)channel.commands.producer(Direction::Speak).queue().push_samples(fifty_ms);
  window->set_english_ui(true);
  refresh_virtual_mic_queue_text(g, *window);
  EXPECT_EQ(text(window->get_virtual_mic_queue_text()), "Virtual mic queue: 0.05 s");
  choices.borrow()->virtual_mic_ready = false;
  refresh_virtual_mic_queue_text(g, *window);
  EXPECT_EQ(text(window->get_virtual_mic_queue_text()), "Virtual mic queue: disconnected");
}

}  // namespace
}  // namespace zorvel::app::testing
