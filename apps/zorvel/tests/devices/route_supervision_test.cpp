// The supervision tick over device states set by the test: readiness, loss and recovery texts,
// and the restart of a direction that a device switch stopped.

#include "device_fixture.hpp"

#include "zorvel/audio/windows_routes.hpp"
#include "zorvel/languages/platform_texts.hpp"

#include <gmock/gmock.h>

namespace zorvel::app::testing {
namespace {

using engine::Direction;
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
       "虚拟麦克风不可用：virtual microphone endpoint lost; reconnecting"},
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
       "所选麦克风不可用：speak input unavailable: mic-a"},
      {"output failed",
       [](FakeWorkers& w) { w.output.version++, w.output.ready = false, w.output.error = "no physical output available"; },
       "译语输出不可用：no physical output available"},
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
        std::pair{std::string("虚拟麦克风不可用：configured Input endpoint \"ZorvelVirtualMicSource\" is unavailable"),
                  true},
        std::pair{std::string("译语输出不可用：x"), false}}) {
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

TEST_F(RouteSupervision, MicrophoneErrorDropsTheRestartForGood) {
  window->set_translating(true);
  arm(*this, runs, channel.commands, Direction::Speak);
  (void)received();
  workers.microphone = {"uid:mic-a", "speak input unavailable: mic-a", 1, 0, 2, false};
  tick();
  EXPECT_FALSE((*runs.speak).armed);
  EXPECT_EQ(notice(), "所选麦克风不可用：speak input unavailable: mic-a");
  workers.microphone = {"uid:mic-a", std::nullopt, 1, 0, 3, true};
  tick();
  EXPECT_THAT(received(), IsEmpty());
  EXPECT_TRUE(window->get_mic_ready());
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
  EXPECT_EQ(notice(), "所选麦克风不可用：speak input unavailable: mic-a");
  tick();
  EXPECT_EQ(stop_calls, 1);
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
