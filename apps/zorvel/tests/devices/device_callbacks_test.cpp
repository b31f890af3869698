// The device callbacks on the real window facade: which direction they stop, when they arm a
// restart, what they hand the workers, what they save and what the live page shows.

#include "device_fixture.hpp"

#include <gmock/gmock.h>

namespace zorvel::app::testing {
namespace {

using engine::Direction;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Microphone belongs to Speak; Source and Output both belong to Listen. The test derives the
// expected direction from this.
enum class Handler { Microphone, Source, Output };

// The defaults describe a handler that stops its direction, arms nothing and leaves the texts
// alone, so a case names only what differs. Designated initialisers must follow the order of
// declaration, so a new field has to be placed with the existing cases in mind.
struct HandlerCase {
  const char* name;
  Handler handler;
  int row;
  bool translating;
  // Set-up.
  bool worker_present = true;
  // A worker that is present but refuses. It differs from an absent one: the call is still
  // recorded before the error is shown, whereas an absent worker leaves calls empty.
  std::optional<std::string> worker_error = std::nullopt;
  // Matters to the output cases: a new output arms Listen only if the source is ready. With false
  // the same switch still stops, saves and hands over, but is not armed.
  bool source_ready = true;
  // Expected.
  bool stops = true;  // one Stop of the handler's direction
  bool armed = false;
  std::vector<std::string> calls = {};
  std::string notice = "";
  // The same text the test writes before the call, so the default means that the handler left the
  // status line as it was.
  std::string status = "会话已开始";
  std::string saved = "";  // the settings key after the call ("" = unchanged default)
};

// GoogleTest finds this by name and prints the case name in failure messages, instead of the raw
// bytes of the struct.
void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

class SelectionHandlers : public DeviceFixture, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(SelectionHandlers, StopArmHandOverSaveAndShow) {
  const HandlerCase& c = GetParam();
  workers.fail = c.worker_error;
  choices.borrow()->source_ready = c.source_ready;
  const bool microphone = c.handler == Handler::Microphone;
  // Only the worker of the handler under test can be missing; the other two stay present. For
  // output_worker_absent the three arguments come out as true, true, false.
  const auto g = group(workers.ports(!microphone || c.worker_present, c.handler != Handler::Source || c.worker_present,
                                     c.handler != Handler::Output || c.worker_present));
  install_audio_device_callbacks(*window, g);
  window->set_translating(c.translating);
  set_session_status(*window, "会话已开始", SessionStatusCode::Other);
  // A copy, not a borrow, so it keeps the selection from before the call for comparison at the
  // end.
  const auto before = choices.copy();

  switch (c.handler) {
    case Handler::Microphone: window->invoke_microphone_selected(c.row); break;
    case Handler::Source: window->invoke_remote_source_selected(c.row); break;
    case Handler::Output: window->invoke_output_device_selected(c.row); break;
  }

  const Direction direction = microphone ? Direction::Speak : Direction::Listen;
  const auto commands = received();
  if (c.stops) {
    // Exactly one command: the handler itself sends the Stop but no Start. Starting again is left
    // to the supervision, which finds the armed run.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(std::get<engine::StopCommand>(commands[0].command).direction, direction);
  } else {
    EXPECT_THAT(commands, IsEmpty());
  }
  const auto run = runs.of(direction);
  EXPECT_EQ(run.armed, c.armed);
  if (c.stops) {
    // The run has to record the generation that is current after the Stop. This holds for unarmed
    // switches too, not only for those that will be restarted.
    EXPECT_EQ(run.generation, generation(direction));
  }
  EXPECT_EQ(workers.calls, c.calls);
  EXPECT_EQ(text(window->get_notice_text()), c.notice);
  EXPECT_EQ(text(window->get_status_text()), c.status);

  const Settings saved = settings->lock().settings();
  const std::string key = microphone ? saved.mic_source
                          : c.handler == Handler::Source ? saved.listen_source
                                                         : saved.listen_output;
  // The setting expected when nothing was saved. A refused row must leave it alone, while an
  // absent or closed worker does not prevent the save.
  const std::string untouched = microphone ? "default" : c.handler == Handler::Source ? "meeting-bus" : "default";
  EXPECT_EQ(key, c.saved.empty() ? untouched : c.saved);

  const auto after = choices.copy();
  // No Stop means the handler refused the row or had nothing to change. All three selections must
  // then be as before, and the readiness checks below do not apply.
  if (!c.stops) {
    EXPECT_EQ(after.mic_index, before.mic_index);
    EXPECT_EQ(after.listen_index, before.listen_index);
    EXPECT_EQ(after.output_index, before.output_index);
    return;
  }
  switch (c.handler) {
    case Handler::Microphone:
      EXPECT_EQ(after.mic_index, static_cast<std::size_t>(c.row));
      // Readiness drops at once, in the shared choices and on the page, even when the same
      // microphone is chosen again. Otherwise the page would show the old device's state for the
      // new one.
      EXPECT_FALSE(after.mic_ready);
      EXPECT_FALSE(window->get_mic_ready());
      break;
    case Handler::Source:
      EXPECT_EQ(after.listen_index, static_cast<std::size_t>(c.row));
      EXPECT_FALSE(after.source_ready);
      EXPECT_FALSE(window->get_source_ready());
      break;
    case Handler::Output:
      EXPECT_EQ(after.output_index, static_cast<std::size_t>(c.row));
      EXPECT_FALSE(after.speaker_ready);
      EXPECT_FALSE(window->get_speaker_ready());
      break;
  }
}

// The rows come from the fixture's lists. Microphones run from 0 to 3 (off, mic-a, mic-b, a
// missing one), so 4 is the first row past the end; sources run from 0 to 4, so 5 is. Choosing the
// current microphone or source again stops and rearms, but choosing the current output does
// nothing. Off, a missing microphone and an application that is not running are handed over and
// saved without arming, as there is nothing to restart on. The case name becomes part of the test
// name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionHandlers,
    ::testing::Values(
        HandlerCase{.name = "microphone_row_minus_one", .handler = Handler::Microphone, .row = -1,
                    .translating = true, .stops = false},
        HandlerCase{.name = "microphone_row_past_the_end", .handler = Handler::Microphone, .row = 4,
                    .translating = true, .stops = false},
        HandlerCase{.name = "same_microphone_reselects_and_rearms", .handler = Handler::Microphone, .row = 1,
                    .translating = true, .armed = true, .calls = {"mic uid:mic-a"}, .saved = "uid:mic-a"},
        HandlerCase{.name = "microphone_without_session", .handler = Handler::Microphone, .row = 2,
                    .translating = false, .calls = {"mic uid:mic-b"}, .status = "会话已开始",
                    .saved = "uid:mic-b"},
        HandlerCase{.name = "microphone_off_in_session", .handler = Handler::Microphone, .row = 0,
                    .translating = true, .calls = {"mic none"}, .saved = "off"},
        HandlerCase{.name = "missing_microphone_in_session", .handler = Handler::Microphone, .row = 3,
                    .translating = true, .calls = {"mic none"}, .saved = "uid:gone"},
        HandlerCase{.name = "microphone_worker_absent", .handler = Handler::Microphone, .row = 2,
                    .translating = true, .worker_present = false, .notice = "麦克风工作线程不可用",
                    .saved = "uid:mic-b"},
        HandlerCase{.name = "microphone_worker_closed", .handler = Handler::Microphone, .row = 2,
                    .translating = true, .worker_error = "microphone monitor closed", .calls = {"mic uid:mic-b"},
                    .notice = "microphone monitor closed", .saved = "uid:mic-b"},
        HandlerCase{.name = "meeting_bus_in_session", .handler = Handler::Source, .row = 1, .translating = true,
                    .armed = true, .calls = {"source meeting-bus"}, .status = "正在连接对方音频来源",
                    .saved = "meeting-bus"},
        HandlerCase{.name = "same_source_reselects", .handler = Handler::Source, .row = 2, .translating = true,
                    .armed = true, .calls = {"source system"}, .status = "正在连接对方音频来源", .saved = "system"},
        HandlerCase{.name = "source_off_in_session", .handler = Handler::Source, .row = 0, .translating = true,
                    .calls = {"source off"}, .saved = "off"},
        HandlerCase{.name = "application_not_running", .handler = Handler::Source, .row = 4, .translating = true,
                    .calls = {"source app:/opt/old"}, .saved = "app:/opt/old"},
        HandlerCase{.name = "source_worker_absent", .handler = Handler::Source, .row = 2, .translating = true,
                    .worker_present = false, .notice = "对方来源工作线程不可用", .saved = "system"},
        HandlerCase{.name = "source_row_past_the_end", .handler = Handler::Source, .row = 5, .translating = true,
                    .stops = false},
        HandlerCase{.name = "same_output_does_nothing", .handler = Handler::Output, .row = 1, .translating = true,
                    .stops = false},
        HandlerCase{.name = "output_in_session_with_source_ready", .handler = Handler::Output, .row = 2,
                    .translating = true, .armed = true, .calls = {"output uid:hp"},
                    .status = "正在切换译声播放设备", .saved = "uid:hp"},
        HandlerCase{.name = "output_in_session_source_not_ready", .handler = Handler::Output, .row = 2,
                    .translating = true, .source_ready = false, .calls = {"output uid:hp"},
                    .status = "正在切换译声播放设备", .saved = "uid:hp"},
        HandlerCase{.name = "output_default_without_session", .handler = Handler::Output, .row = 0,
                    .translating = false, .calls = {"output default"}, .status = "正在切换译声播放设备",
                    .saved = "default"},
        HandlerCase{.name = "output_worker_absent", .handler = Handler::Output, .row = 2, .translating = true,
                    .worker_present = false, .notice = "译声输出工作线程不可用", .saved = "uid:hp"},
        HandlerCase{.name = "output_row_minus_one", .handler = Handler::Output, .row = -1, .translating = true,
                    .stops = false}),
    [](const auto& info) { return std::string(info.param.name); });

// With one path already down, a switch that leaves no path and nothing to restart ends the
// session as the ordinary stop does and says why; an armed restart keeps it.
TEST_F(DeviceFixture, RouteRuleEndsTheSessionOnlyWhenNothingIsLeftToRestart) {
  install_audio_device_callbacks(*window, group());
  choices.borrow()->source_ready = false;  // Listen is down
  window->set_translating(true);

  window->invoke_microphone_selected(2);  // a device: Speak restart armed, the session stays
  EXPECT_TRUE((*runs.speak).armed);
  EXPECT_TRUE(window->get_translating());
  EXPECT_EQ(stop_calls, 0);
  // Both paths are down at this point, Listen by its source and Speak by the switch just made. The
  // mark therefore goes out although the session goes on; only the armed restart keeps the session
  // alive.
  EXPECT_FALSE(window->get_audio_route_ready());

  window->invoke_microphone_selected(0);  // off: nothing to restart
  // Choosing off also takes back the arm left by the previous switch. With no path and no arm
  // left, the rule then ends the session.
  EXPECT_FALSE((*runs.speak).armed);
  EXPECT_EQ(stop_calls, 1);
  EXPECT_FALSE(window->get_translating());
  EXPECT_EQ(text(window->get_status_text()), "已停止");
  EXPECT_EQ(text(window->get_notice_text()), kNoRouteNotice);

  // Without a session the rule only clears the mark.
  window->invoke_microphone_selected(3);
  // Still one: the session is already over, so a further switch without a path must not run the
  // stop a second time.
  EXPECT_EQ(stop_calls, 1);
  EXPECT_FALSE(window->get_audio_route_ready());
}

// A switch while its direction waits for another of its devices (the start armed it, and said it
// starts once they are back) keeps it waiting for the new choice; a switch to "关闭" ends the wait.
TEST_F(DeviceFixture, ASwitchWhileItsDirectionWaitsKeepsItWaiting) {
  // In each row the device that is awaited is a different one from the device being switched. That
  // is what separates this from a plain switch, where the direction's other device is ready.
  const struct {
    const char* what;
    Handler handler;
    int row;
    bool armed;
  } cases[] = {
      {"another microphone while the virtual microphone is awaited", Handler::Microphone, 2, true},
      {"the microphone off", Handler::Microphone, 0, false},
      {"another source while the output is awaited", Handler::Source, 1, true},
      {"another output while the source is awaited", Handler::Output, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Run again for each row, so that the arm, choices and commands of one case do not leak into
    // the next. The callbacks have to be installed after it, on the state it has set up.
    SetUp();
    install_audio_device_callbacks(*window, group());
    window->set_translating(true);
    const Direction direction = c.handler == Handler::Microphone ? Direction::Speak : Direction::Listen;
    {
      // The borrow sits in its own block so that it ends before the handler runs, because the
      // handler needs the choices itself.
      auto ch = choices.borrow();
      if (c.handler == Handler::Microphone) ch->virtual_mic_ready = false;
      if (c.handler == Handler::Source) ch->speaker_ready = false;
      if (c.handler == Handler::Output) ch->source_ready = false;
    }
    // Puts the direction into the waiting state by hand, at the generation before the switch.
    // Without this arm, a switch with the other device down would not arm anything.
    runs.of(direction).arm(generation(direction));
    switch (c.handler) {
      case Handler::Microphone: window->invoke_microphone_selected(c.row); break;
      case Handler::Source: window->invoke_remote_source_selected(c.row); break;
      case Handler::Output: window->invoke_output_device_selected(c.row); break;
    }
    EXPECT_EQ(runs.of(direction).armed, c.armed);
    // The switch sends a Stop, so the wait must move on to the generation that is current now; the
    // one given to arm() is out of date.
    EXPECT_EQ(runs.of(direction).generation, generation(direction));
  }
}

// The notice that no path is ready (shown at start without devices, or after the rule ended a
// session) goes once a path is ready again; any other notice stays.
TEST_F(DeviceFixture, RouteRuleTakesBackItsNoticeOnceAPathIsReady) {
  // Two snapshots: ready has both devices of Speak, so one path is enough whatever Listen does;
  // down lacks the microphone and the source, which takes away one device of each path.
  DeviceChoices ready = choices.copy();
  ready.virtual_mic_ready = true;
  ready.mic_ready = true;
  DeviceChoices down = ready;
  down.mic_ready = false;
  down.source_ready = false;
  const std::string other = "翻译服务长时间没有响应，连接已断开";
  struct Case {
    const DeviceChoices* choices;
    std::string shown;
    std::string left;
  };
  // The middle case guards the user's information: a ready path may clear only the rule's own
  // notice, not a message about something else. In the last case nothing is ready, so the notice
  // has to stay.
  for (const Case& c : {Case{&ready, std::string(kNoRouteNotice), ""}, Case{&ready, other, other},
                        Case{&down, std::string(kNoRouteNotice), std::string(kNoRouteNotice)}}) {
    // The notice is written first and the rule is then called directly, without a callback, so
    // that only the rule can have changed the text.
    window->set_notice_text(QString::fromStdString(c.shown));
    (void)apply_route_readiness(*window, *c.choices, runs, std::nullopt);
    EXPECT_EQ(text(window->get_notice_text()), c.left) << c.shown << (c.choices == &ready ? " (ready)" : " (down)");
  }
}

// A source switch that ends the session says nothing about connecting.
TEST_F(DeviceFixture, SourceSwitchThatEndsTheSessionShowsTheStop) {
  install_audio_device_callbacks(*window, group());
  choices.borrow()->mic_ready = false;     // Speak is down
  choices.borrow()->speaker_ready = false; // so a live source cannot be restarted
  window->set_translating(true);
  // The source itself is usable, but the output is down and Listen was not already waiting, so
  // nothing is armed. With Speak down as well, the rule stops the session, and its text must win
  // over the connecting message a live source would otherwise show.
  window->invoke_remote_source_selected(1);
  EXPECT_EQ(stop_calls, 1);
  EXPECT_EQ(text(window->get_status_text()), "已停止");
  // The code matters beyond the text: a later refresh of the device list leaves the status line
  // alone when it is marked as stopped.
  EXPECT_EQ(window->get_session_status_code(), static_cast<int>(SessionStatusCode::Stopped));
}

TEST_F(DeviceFixture, TheStatusLinesCarryTheirCode) {
  install_audio_device_callbacks(*window, group());
  window->set_translating(true);
  // Starts from a failure code so that a handler which changed only the text would be caught: the
  // new line would still be marked as a failed connection.
  set_session_status(*window, "连接失败", SessionStatusCode::ConnectionFailed);
  window->invoke_output_device_selected(2);
  EXPECT_EQ(text(window->get_status_text()), "正在切换译声播放设备");
  EXPECT_EQ(window->get_session_status_code(), static_cast<int>(SessionStatusCode::Other));
}

TEST_F(DeviceFixture, MicrophoneLineNamesTheChosenRow) {
  install_audio_device_callbacks(*window, group());
  // Row 3 is a remembered microphone that is not present. Its label says so, while row 2 shows
  // just the name.
  window->invoke_microphone_selected(3);
  EXPECT_EQ(text(window->get_mic_status_text()), "输入 设备未连接 · gone");
  window->invoke_microphone_selected(2);
  EXPECT_EQ(text(window->get_mic_status_text()), "输入 Mic B");
}

TEST_F(DeviceFixture, AFailedSaveIsReportedAndTheSwitchStands) {
  // A folder where settings.toml should be makes every save fail.
  std::filesystem::create_directory(folder.path() / "settings.toml");
  // The store is replaced after the blocking folder exists and before group() is called, so that
  // the callbacks work with the store that cannot save.
  settings = std::make_shared<SettingsStore>(folder.path());
  install_audio_device_callbacks(*window, group());
  ::testing::internal::CaptureStderr();
  window->invoke_microphone_selected(2);
  // The capture covers only the selection itself, so output from the set-up cannot satisfy the
  // check.
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(errors, HasSubstr("ZORVEL_SETTINGS save failed: "));
  EXPECT_EQ(choices.copy().mic_index, 2u);
  EXPECT_EQ(settings->lock().settings().mic_source, "uid:mic-b");  // kept in memory
  // The failed save does not hold back the hand-over: the worker still gets the new microphone.
  // The failure goes to the error stream, and the notice on the page stays empty.
  EXPECT_EQ(workers.calls, std::vector<std::string>{"mic uid:mic-b"});
  EXPECT_EQ(text(window->get_notice_text()), "");
}

TEST_F(DeviceFixture, RefreshAsksTheCatalogueAndKeepsProtectedStatusLines) {
  struct Case {
    const char* name;
    bool present;
    std::optional<std::string> error;
    bool translating;
    SessionStatusCode code;
    std::string status;
    std::string notice;
  };
  // The refreshing text appears in only one case: the request was accepted, no session runs and
  // the line is not marked as stopped. During a session or after a stop the catalogue is still
  // asked, but the line keeps its message. A refusal or a missing worker shows up as a notice
  // instead.
  const Case cases[] = {
      {"asked", true, std::nullopt, false, SessionStatusCode::Other, "正在刷新音频设备", ""},
      {"asked during a session", true, std::nullopt, true, SessionStatusCode::Other, "会话已开始", ""},
      {"asked after a stop", true, std::nullopt, false, SessionStatusCode::Stopped, "会话已开始", ""},
      {"worker closed", true, "audio catalog worker closed", false, SessionStatusCode::Other, "会话已开始",
       "audio catalog worker closed"},
      {"no worker", false, std::nullopt, false, SessionStatusCode::Other, "会话已开始", "音频列表工作线程不可用"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop reuses one fixture, so the calls recorded for the previous case are dropped first.
    // The worker error, session flag, status and notice are likewise set afresh for each case.
    workers.calls.clear();
    workers.fail = c.error;
    install_audio_device_callbacks(*window, group(workers.ports(true, true, true, c.present)));
    window->set_translating(c.translating);
    set_session_status(*window, "会话已开始", c.code);
    window->set_notice_text("");
    window->invoke_refresh_audio_devices();
    // A closed worker is still asked once and then reports its error; only a missing one leaves
    // the list empty.
    EXPECT_EQ(workers.calls, c.present ? std::vector<std::string>{"catalog"} : std::vector<std::string>{});
    EXPECT_EQ(text(window->get_status_text()), c.status);
    EXPECT_EQ(text(window->get_notice_text()), c.notice);
  }
}

TEST_F(DeviceFixture, MicrophoneSettingsShowWhereToLookInTheInterfaceLanguage) {
  install_audio_device_callbacks(*window, group());
  window->invoke_open_microphone_settings();
  EXPECT_EQ(text(window->get_toast_text()), "请在系统声音设置中确认麦克风已连接且未静音");
  // The language is changed without installing the callbacks again, so the handler has to read it
  // at each call and not when it is installed.
  window->set_english_ui(true);
  window->invoke_open_microphone_settings();
  EXPECT_EQ(text(window->get_toast_text()),
            "Check in your system sound settings that the microphone is connected and not muted");
}

TEST_F(DeviceFixture, HandlersWithoutWindowStillSwitch) {
  // Made while the window still exists. The group refers to it weakly, so the reset on the next
  // line really leaves the handlers without one, and they are called directly because there is no
  // window left to raise the events.
  const auto g = group();
  window.reset();
  on_microphone_selected(g, 2);
  on_remote_source_selected(g, 1);
  on_output_device_selected(g, 2);
  EXPECT_EQ(workers.calls, (std::vector<std::string>{"mic uid:mic-b", "source meeting-bus", "output uid:hp"}));
  // One Stop for Speak from the microphone and two for Listen, from the source and from the
  // output: the second Listen switch stops again although the direction was stopped just before.
  EXPECT_EQ(received().size(), 3u);
  const auto after = choices.copy();
  EXPECT_EQ(after.mic_index, 2u);
  EXPECT_EQ(after.listen_index, 1u);
  EXPECT_EQ(after.output_index, 2u);
  EXPECT_EQ(settings->lock().settings().listen_output, "uid:hp");
  EXPECT_FALSE((*runs.speak).armed);  // no window: not translating
}

}  // namespace
}  // namespace zorvel::app::testing
