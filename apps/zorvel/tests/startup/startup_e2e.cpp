// The real start-up in-process: settings and keys from a private home reach the window, and the
// exit ends every worker in time.

#include "startup/app_harness.hpp"
#include "startup/live_home.hpp"

#include "devices/device_labels.hpp"
#include "devices/route_supervision.hpp"
#include "settings/credentials.hpp"
#include "settings/settings_store.hpp"
#include "startup/app_context.hpp"

#include "command_support.hpp"
#include "pulse_session.hpp"
#include "zorvel/audio/backend.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/fake_backend.hpp"
#include "zorvel/fakes/qwen_echo.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/fakes/ws_server.hpp"

#include <QQuickWindow>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::test_startup_options;
using testing::text;

std::vector<bool> values(const ui::Rows<bool>& rows) { return rows ? *rows : std::vector<bool>{}; }

TEST(Startup, EmptyHomeShowsTheDefaults) {
  PrivateHome home;
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  EXPECT_TRUE(w.get_startup_done());
  EXPECT_FALSE(w.get_startup_flag());
  EXPECT_FALSE(w.get_english_ui());
  EXPECT_FALSE(w.global_theme_palette().dark());
  EXPECT_TRUE(w.get_show_onboarding());
  EXPECT_EQ(w.get_provider_index(), 0);
  EXPECT_EQ(w.get_direction_index(), 0);
  EXPECT_EQ(w.get_doubao_voice_index(), 0);
  EXPECT_EQ(values(w.get_provider_options()), (std::vector<bool>{false, false, false, false}));
  EXPECT_FALSE(w.get_api_key_configured());
  EXPECT_EQ(text(w.get_api_key_status_text()), "未配置密钥");
  EXPECT_EQ(text(w.get_status_text()), "空闲");
  EXPECT_EQ(text(w.get_settings_file_text()), (home.settings_folder() / "settings.toml").string());
  EXPECT_EQ(text(w.get_meeting_source_code()), "zh");
  EXPECT_EQ(text(w.get_meeting_target_code()), "en");
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_TRUE((*app)->exit());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
}

TEST(Startup, StoredChoicesAndKeysReachTheWindow) {
  PrivateHome home;
  home.write_settings(
      "direction = \"en-zh\"\nprovider = \"qwen\"\naccess_mode = \"personal_key\"\n"
      "ui_language = \"en\"\ndark_mode = true\nonboarding_complete = true\n"
      "doubao_voice = \"zh_male_jingqiangkanye_emo_mars_bigtts\"\n");
  Credentials stored;
  stored.qwen = "sk-stored-qwen";
  stored.gemini = "stored-gemini";
  ASSERT_TRUE(save_credentials(CredentialsFile{home.settings_folder(), std::nullopt}, stored));
  ::setenv("ZORVEL_GEMINI_API_KEY", "env-gemini", 1);

  StartupOptions options = test_startup_options();
  providers::ProviderKeys seen;
  auto app = Application::start(options);
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  EXPECT_TRUE(w.get_english_ui());
  EXPECT_TRUE(w.global_theme_palette().dark());
  EXPECT_FALSE(w.get_show_onboarding());
  EXPECT_EQ(w.get_provider_index(), 3);
  EXPECT_EQ(w.get_direction_index(), 1);
  EXPECT_EQ(w.get_doubao_voice_index(), 2);
  EXPECT_EQ(values(w.get_provider_options()), (std::vector<bool>{false, true, false, true}));
  EXPECT_TRUE(w.get_api_key_configured());
  EXPECT_EQ(text(w.get_api_key_status_text()), "已配置密钥");
  EXPECT_EQ(text(w.get_meeting_source_code()), "en");
  EXPECT_EQ(text(w.get_meeting_target_code()), "zh");
  const providers::ProviderKeys keys = (*app)->context().provider_keys->get();
  EXPECT_EQ(keys.gemini_api_key, "env-gemini");
  EXPECT_EQ(keys.dashscope_api_key, "sk-stored-qwen");
  EXPECT_TRUE((*app)->context().personal_key_mode->get());
  ::unsetenv("ZORVEL_GEMINI_API_KEY");
  EXPECT_TRUE((*app)->exit());
}

// ---- The notice line at start ------------------------------------------------------------------

struct StartNotice {
  const char* name;
  bool unreadable_credentials;
  bool broken_routes;  // [windows_audio] with a render id and no capture id, else a whole pair
  std::string notice;
};

class StartNotices : public ::testing::TestWithParam<StartNotice> {};

// Of the notices due at start (no usable route, a route table the registry refuses, a credential
// file that cannot be read) the window shows the weightiest, and the timers keep it while nothing
// changes. Both homes name a device of another maker that the server does not have (so the
// program's own devices are not taken), and no route is usable in any case.
TEST_P(StartNotices, TheWeightiestNoticeIsShown) {
  PrivateHome home;
  home.write_settings(GetParam().broken_routes
                          ? "[windows_audio]\nspeak_render_id = \"CABLE Input\"\n"
                          : "[windows_audio]\nspeak_render_id = \"CABLE Input\"\nspeak_capture_id = \"CABLE Output\"\n");
  if (GetParam().unreadable_credentials) {
    std::ofstream(home.settings_folder() / "credentials.dpapi", std::ios::binary) << "not a protected blob";
  }
  StartupOptions options = test_startup_options();
  options.load_interface = false;
  auto app = Application::start(options);
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  EXPECT_FALSE(w.get_audio_route_ready());
  EXPECT_EQ(text(w.get_notice_text()), GetParam().notice);
  testing::pump(1500ms);
  EXPECT_EQ(text(w.get_notice_text()), GetParam().notice);
  EXPECT_TRUE((*app)->exit());
}

const std::string kCredentialNotice = "本机凭据文件无法读取；请先备份或修复，避免覆盖原有密钥";

INSTANTIATE_TEST_SUITE_P(
    Cases, StartNotices,
    ::testing::Values(
        StartNotice{"AllThreeShowTheCredentialNotice", true, true, kCredentialNotice},
        StartNotice{"CredentialsOverNoRoute", true, false, kCredentialNotice},
        StartNotice{"RoutesOverNoRoute", false, true,
                    "虚拟声卡配置不可用：at least one complete virtual device pair is required"},
        StartNotice{"NoRouteAlone", false, false, std::string(kNoRouteNotice)}),
    [](const ::testing::TestParamInfo<StartNotice>& info) { return std::string(info.param.name); });

// A capture host of the test's own, a shell script under the home running `body`.
std::filesystem::path slow_capture_host(const PrivateHome& home, const std::string& body) {
  const std::filesystem::path host = home.root() / "slow-host";
  {
    std::ofstream script(host);
    script << "#!/bin/sh\n" << body;
  }
  std::filesystem::permissions(host, std::filesystem::perms::owner_all);
  return host;
}

// A catalogue build stuck on a capture host that does not answer: the exit gives up on it after
// its limit instead of waiting for the build, and the worker ends on its own later.
TEST(Startup, ExitDoesNotWaitForACatalogueStuckOnTheCaptureHost) {
  PrivateHome home;
  const std::filesystem::path host = slow_capture_host(home, "exec sleep 4\n");
  StartupOptions options;
  options.capture_host = host;
  auto app = Application::start(options);
  ASSERT_TRUE(app) << app.error();
  ASSERT_TRUE((*app)->context().audio_catalog);
  ASSERT_TRUE((*app)->context().audio_catalog->request());
  testing::pump(300ms);
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE((*app)->exit());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  // Let the worker finish its build before the test program ends.
  std::this_thread::sleep_for(5s);
}

// A follow monitor whose first pass hangs inside the audio library (the virtual microphone's
// opening on a fake audio server that never answers it, as PipeWire's pulse server leaves it while
// its graph stands still and answers listings from what it knows): start-up waits for it only up
// to its limit and writes one time-out line; the control thread it holds delays no listing of the
// interface past the listing limit, so the window opens, saying nothing of a route that cannot be
// chosen while the devices' first states have not come; once the opening has been held for the
// answer limit (on the control thread's clock) it is a sound server that does not respond, as the
// window says; the exit does not wait for the held library call: every worker ends in time, and
// the control thread once the call returns.
TEST(Startup, AMonitorWhoseFirstPassHangsDelaysNeitherTheWindowNorTheExit) {
  using audio::DeviceDirection;
  // Short of the limit: the control thread's turns are timed on a clock that stands still (it
  // outlives every control thread of the test).
  base::ManualClock standing;
  for (const bool past_the_answer_limit : {false, true}) {
    SCOPED_TRACE(past_the_answer_limit ? "held past the answer limit" : "held short of the answer limit");
    PrivateHome home;
    home.write_settings("onboarding_complete = true\n" + std::string(testing::kTestCables));
    auto system = std::make_shared<audio::FakeAudioSystem>();
    system->add_device(DeviceDirection::Input, {.id = "mic", .label = "Mic", .channels = 1, .is_default = true});
    system->add_device(DeviceDirection::Input, {.id = "ZorvelVirtualMicSource", .label = "ZorvelVirtualMic"});
    system->add_device(DeviceDirection::Output, {.id = "speakers", .label = "Speakers", .is_default = true});
    system->add_device(DeviceDirection::Output, {.id = "ZorvelVirtualMic", .label = "ZorvelVirtualMic"});
    std::promise<void> release;
    auto held = std::make_shared<std::atomic<bool>>(true);
    system->on_stream_init([held, released = release.get_future().share()](const std::string&) {
      if (held->exchange(false)) released.wait();  // the first opening: the virtual microphone's
    });
    StartupOptions options = test_startup_options();
    options.audio_first_messages_limit = 1s;
    options.audio_controller = [system, clock = past_the_answer_limit ? nullptr : &standing] {
      return audio::start_audio_control_thread(system->factory(),
                                               {.diagnostics = false, .clock = clock, .list_reply_limit = 1s});
    };

    ::testing::internal::CaptureStderr();
    const auto begun = std::chrono::steady_clock::now();
    auto app = Application::start(options);
    const auto took = std::chrono::steady_clock::now() - begun;
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(app) << app.error();
    EXPECT_FALSE(held->load()) << "the virtual microphone's opening was reached";
    EXPECT_LT(took, zorvel::testing::kPatience);
    const std::string timeout_line =
        "ZORVEL_VIRTUAL_MIC virtual microphone monitor did not report within 1000 ms; start-up goes on without waiting";
    std::size_t lines = 0;
    for (std::size_t at = err.find(timeout_line); at != std::string::npos; at = err.find(timeout_line, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << err;
    AppContext& ctx = (*app)->context();
    ASSERT_TRUE(ctx.virtual_mic);
    EXPECT_FALSE(ctx.virtual_mic->initialised());
    ui::MainWindow& w = (*app)->window();
    EXPECT_TRUE(w.get_virtual_devices_missing());
    EXPECT_FALSE(w.get_audio_route_ready());
    EXPECT_EQ(text(w.get_status_text()), "空闲");
    EXPECT_NE(text(w.get_notice_text()), kNoRouteNotice) << "nothing is known yet of the devices being opened";
    if (past_the_answer_limit) {
      EXPECT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return !w.get_sound_server_responding(); }))
          << "the held opening is a server that does not respond";
      EXPECT_EQ(text(w.get_notice_text()), kSoundServerNotRespondingNotice);
    } else {
      testing::pump(500ms);
      EXPECT_TRUE(w.get_sound_server_responding());
      EXPECT_NE(text(w.get_notice_text()), kNoRouteNotice);
    }

    const auto closing = std::chrono::steady_clock::now();
    EXPECT_TRUE((*app)->exit()) << "the monitor waited for the held control thread";
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 3s);
    EXPECT_TRUE(ctx.audio_left_running);
    // The server answers at last: the monitor and the control thread end.
    release.set_value();
    app->reset();
    EXPECT_TRUE(zorvel::testing::eventually(20s, [&] { return !system->backend_alive(); }));
  }
}

// The test session's devices, by the ids the test session gives them, on the fake audio library
// (the defaults first): the device catalogue lists the process's own sound server, the test
// session, and what it lists is opened on the fake.
std::shared_ptr<audio::FakeAudioSystem> fake_test_session() {
  using audio::DeviceDirection;
  auto system = std::make_shared<audio::FakeAudioSystem>();
  system->add_device(DeviceDirection::Input,
                     {.id = "ZorvelMicrophone", .label = "ZorvelMicrophone", .channels = 1, .is_default = true});
  system->add_device(DeviceDirection::Input, {.id = "ZorvelVirtualMicSource", .label = "ZorvelVirtualMic"});
  system->add_device(DeviceDirection::Input, {.id = "ZorvelMeetingBus.monitor", .label = "Monitor of ZorvelMeetingBus"});
  system->add_device(DeviceDirection::Output, {.id = "ZorvelSpeakers", .label = "ZorvelSpeakers", .is_default = true});
  system->add_device(DeviceDirection::Output, {.id = "ZorvelVirtualMic", .label = "ZorvelVirtualMic"});
  system->add_device(DeviceDirection::Output, {.id = "ZorvelMeetingBus", .label = "ZorvelMeetingBus"});
  system->add_device(DeviceDirection::Output, {.id = "ZorvelMicFeed", .label = "ZorvelMicFeed"});
  return system;
}

// The devices whose openings the library had begun when it was held.
struct OpenedBeforeTheHold {
  mutable std::mutex mutex;
  std::vector<std::string> ids;
  bool holding = false;

  bool has(std::string_view id) const {
    std::lock_guard lock(mutex);
    return std::ranges::find(ids, id) != ids.end();
  }
};

// Start-up options over `system` with the first opening of whichever of `devices` comes first held
// until `let_go` is set (the openings after it wait too), the audio workers' first messages not
// waited for; `opened` (when given) is told which devices the library opened before the hold.
StartupOptions holding_first_opening(const std::shared_ptr<audio::FakeAudioSystem>& system,
                                     std::vector<std::string> devices, std::promise<void>& let_go,
                                     std::shared_ptr<OpenedBeforeTheHold> opened = nullptr) {
  if (!opened) opened = std::make_shared<OpenedBeforeTheHold>();
  system->on_stream_init(
      [devices = std::move(devices), go = let_go.get_future().share(), opened](const std::string& id) {
        {
          std::lock_guard lock(opened->mutex);
          if (opened->holding) return;
          if (std::ranges::find(devices, id) == devices.end()) {
            opened->ids.push_back(id);
            return;
          }
          opened->holding = true;
        }
        go.wait();
      });
  StartupOptions options = test_startup_options();
  options.load_interface = false;
  options.audio_first_messages_limit = 0ms;
  options.audio_controller = [system] {
    return audio::start_audio_control_thread(system->factory(), {.diagnostics = false, .list_reply_limit = 1s});
  };
  return options;
}

// What the window says of the devices, for a failure's message.
std::string window_devices(ui::MainWindow& w) {
  std::string rows;
  for (const QString& row : w.get_mic_options() ? *w.get_mic_options() : std::vector<QString>{}) {
    rows += text(row) + "|";
  }
  return "microphones " + rows + " microphone ready " + std::to_string(w.get_mic_ready()) + ", speaker ready " +
         std::to_string(w.get_speaker_ready()) + ", route ready " + std::to_string(w.get_audio_route_ready()) +
         ", virtual devices missing " + std::to_string(w.get_virtual_devices_missing()) + ", responding " +
         std::to_string(w.get_sound_server_responding()) + ", notice " + text(w.get_notice_text());
}

// A worker's first state that comes after start-up read that worker's state for the window and
// before the route supervision starts (its first opening held until then; start-up waits for no
// first message, as when a busy machine's window and interface steps come between): the window
// shows that state itself, not only a later one, and every device and the route end ready with no
// notice against them.
struct LateFirstMessage {
  const char* name;
  const char* device;  // the device whose first opening is held
  const char* until;   // the start-up step before which it is let go and its ready state is out
  // The worker's state version once it is ready.
  std::function<std::optional<std::uint64_t>(const AppContext&)> ready_version;
  std::function<bool(ui::MainWindow&)> shown;
};

void PrintTo(const LateFirstMessage& late, std::ostream* os) { *os << late.name; }

template <typename State>
std::optional<std::uint64_t> ready_version(const State& state) {
  return state.ready ? std::optional(state.version) : std::nullopt;
}

class LateFirstMessages : public ::testing::TestWithParam<LateFirstMessage> {};

TEST_P(LateFirstMessages, ReachTheWindow) {
  const LateFirstMessage& late = GetParam();
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n" + std::string(testing::kTestCables));
  auto system = fake_test_session();
  std::promise<void> let_go;
  StartupOptions options = holding_first_opening(system, {late.device}, let_go);
  std::optional<std::uint64_t> first;
  options.before_step = [&](std::string_view step, const AppContext& made) {
    if (step != late.until) return;
    let_go.set_value();
    (void)zorvel::testing::eventually(zorvel::testing::kPatience, [&] { return (first = late.ready_version(made)).has_value(); });
  };
  auto app = Application::start(options);
  ASSERT_TRUE(app) << app.error();
  ASSERT_TRUE(first) << "the held state was not out before the route supervision started";
  const AppContext& ctx = (*app)->context();
  ui::MainWindow& w = (*app)->window();
  // Until the window shows it or the worker publishes a newer state (its stall watch does so after
  // seconds, as the fake's devices deliver nothing).
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return late.shown(w) || late.ready_version(ctx) != first;
  })) << window_devices(w);
  EXPECT_TRUE(late.shown(w)) << window_devices(w);
  EXPECT_EQ(late.ready_version(ctx), first) << "the window showed only a later state";
  EXPECT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return w.get_mic_ready() && w.get_source_ready() && w.get_speaker_ready() && w.get_audio_route_ready() &&
           !w.get_virtual_devices_missing() && text(w.get_notice_text()) != kNoRouteNotice;
  })) << window_devices(w) << ", source ready " << w.get_source_ready();
  EXPECT_TRUE((*app)->exit());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateFirstMessages,
    ::testing::Values(
        LateFirstMessage{
            "VirtualMicrophone", "ZorvelVirtualMic", "window",
            [](const AppContext& made) { return made.virtual_mic ? ready_version(made.virtual_mic->state()) : std::nullopt; },
            [](ui::MainWindow& w) { return !w.get_virtual_mic_missing(); }},
        LateFirstMessage{
            "Microphone", "ZorvelMicrophone", "route timers",
            [](const AppContext& made) { return made.microphone ? ready_version(made.microphone->state()) : std::nullopt; },
            [](ui::MainWindow& w) { return w.get_mic_ready(); }},
        LateFirstMessage{"ListenSource", "ZorvelMeetingBus.monitor", "route timers",
                         [](const AppContext& made) {
                           return made.source_control ? ready_version(made.source_control->current_source_selection())
                                                      : std::nullopt;
                         },
                         [](ui::MainWindow& w) { return w.get_source_ready(); }}),
    [](const ::testing::TestParamInfo<LateFirstMessage>& info) { return std::string(info.param.name); });

// What the audio library holds (a server that answers listings and feeds no stream, as
// PipeWire's pulse server while its graph daemon is stopped), with no first message waited for and
// listings that may wait long for the control thread: no later step of start-up waits behind it,
// since start-up takes every answer from its one device listing. Either the first opening of each
// device is held, or every listing after start-up's own (the openings' too): a later step that
// lists on its own then waits out the list reply limit, however the requests queue. The window
// lists the devices and names the cables; once the library is let go every device and the route
// are ready.
TEST(Startup, HeldOpeningsOrListingsHoldNoLaterStepOfTheStart) {
  constexpr auto kListReplyLimit = 10s;
  for (const bool listings : {false, true}) {
    SCOPED_TRACE(listings ? "every listing after start-up's own held" : "the first openings held");
    PrivateHome home;
    home.write_settings("onboarding_complete = true\nmic_source = \"default\"\n" + std::string(testing::kTestCables));
    auto system = fake_test_session();
    std::promise<void> let_go;
    const std::shared_future<void> go = let_go.get_future().share();
    // Set once the device lists step has ended.
    const auto listed = std::make_shared<std::atomic<bool>>(false);
    if (listings) {
      system->on_enumerate([go, listed] {
        if (listed->load()) go.wait();
      });
    } else {
      system->on_stream_init([go](const std::string&) { go.wait(); });
    }
    StartupOptions options = test_startup_options();
    options.load_interface = false;
    options.audio_first_messages_limit = 0ms;
    options.audio_controller = [system] {
      return audio::start_audio_control_thread(system->factory(),
                                               {.diagnostics = false, .list_reply_limit = kListReplyLimit,
                                                .answer_limit = std::chrono::milliseconds(60s)});
    };
    options.before_step = [listed](std::string_view step, const AppContext&) {
      if (step == "own virtual devices") listed->store(true);
    };
    // The library is let go once the start has returned, or should a step wait for it without
    // limit (the start then returns late).
    std::once_flag once;
    const auto release = [&] { std::call_once(once, [&] { let_go.set_value(); }); };
    std::promise<void> started;
    std::thread deadline([&release, limit = 2 * kListReplyLimit, done = started.get_future()] {
      if (done.wait_for(limit) == std::future_status::timeout) release();
    });
    const auto begun = std::chrono::steady_clock::now();
    auto app = Application::start(options);
    const auto took = std::chrono::steady_clock::now() - begun;
    started.set_value();
    deadline.join();
    release();
    ASSERT_TRUE(app) << app.error();
    EXPECT_TRUE(listed->load());
    EXPECT_LT(took, kListReplyLimit / 2) << "a step of start-up waited behind the held library";
    ui::MainWindow& w = (*app)->window();
    const std::vector<QString> microphones = w.get_mic_options() ? *w.get_mic_options() : std::vector<QString>{};
    EXPECT_TRUE(std::ranges::any_of(microphones, [](const QString& row) {
      return text(row).find("ZorvelMicrophone") != std::string::npos;
    })) << window_devices(w);
    EXPECT_FALSE(w.get_virtual_devices_missing()) << window_devices(w);
    EXPECT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
      return w.get_mic_ready() && w.get_source_ready() && w.get_speaker_ready() && w.get_audio_route_ready() &&
             !w.get_virtual_devices_missing();
    })) << window_devices(w);
    EXPECT_TRUE((*app)->exit());
  }
}

// The sound server leaves the first opening of chosen devices unanswered (as PipeWire's pulse
// server does once its graph daemon stops, after it opened the others): until it answers, a
// direction that waits only for those openings is shown opening, nothing asks for a device to be
// chosen or calls one missing, and the supervision's turns keep it so; once the openings are
// answered the route is ready and nothing is shown opening.
TEST(Startup, DevicesWhoseFirstOpeningIsUnansweredAreShownOpening) {
  const struct {
    const char* what;
    // The devices of which the first to be opened is held (the openings after it wait too, in
    // whatever order the routes ask for them).
    std::vector<std::string> held;
    bool speak_opening;
    bool listen_opening;
    bool route_ready;
  } cases[] = {
      {"the microphone and the meeting bus", {"ZorvelMicrophone", "ZorvelMeetingBus.monitor"}, true, true, false},
      {"the meeting bus", {"ZorvelMeetingBus.monitor"}, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PrivateHome home;
    home.write_settings("onboarding_complete = true\n" + std::string(testing::kTestCables));
    auto system = fake_test_session();
    std::promise<void> let_go;
    const auto opened = std::make_shared<OpenedBeforeTheHold>();
    StartupOptions options = holding_first_opening(system, c.held, let_go, opened);
    auto app = Application::start(options);
    if (!app) let_go.set_value();
    ASSERT_TRUE(app) << app.error();
    ui::MainWindow& w = (*app)->window();
    // A speak device whose opening came after the held one waits behind it: that direction is
    // opening too, and no route is ready.
    const auto speak_waits = [&] { return !opened->has("ZorvelMicrophone") || !opened->has("ZorvelVirtualMic"); };
    const auto shown = [&] {
      return w.get_speak_route_opening() == (c.speak_opening || speak_waits()) &&
             w.get_listen_route_opening() == c.listen_opening &&
             w.get_audio_route_ready() == (c.route_ready && !speak_waits()) && !w.get_virtual_devices_missing() &&
             text(w.get_notice_text()).empty() && w.get_sound_server_responding();
    };
    // Every moment no route was ready and nothing was shown opening (what asks for a source to be
    // chosen), until the library is let go.
    int choose_said = 0;
    QObject watching;
    const auto note = [&] {
      if (!w.get_audio_route_ready() && !w.get_speak_route_opening() && !w.get_listen_route_opening()) ++choose_said;
    };
    for (auto signal : {&ui::MainWindow::audio_route_ready_changed, &ui::MainWindow::speak_route_opening_changed,
                        &ui::MainWindow::listen_route_opening_changed}) {
      QObject::connect(&w, signal, &watching, note);
    }
    note();
    const auto said = [&] {
      return window_devices(w) + ", opening " + std::to_string(w.get_speak_route_opening()) + "/" +
             std::to_string(w.get_listen_route_opening());
    };
    // The devices before the held one open (a moment after the start, which waits for none).
    EXPECT_TRUE(testing::pump_until(zorvel::testing::kPatience, shown)) << said();
    testing::pump(500ms);  // many turns of the supervision
    EXPECT_TRUE(shown()) << said();
    EXPECT_EQ(choose_said, 0);
    let_go.set_value();
    EXPECT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
      return w.get_mic_ready() && w.get_source_ready() && w.get_speaker_ready() && w.get_audio_route_ready() &&
             !w.get_speak_route_opening() && !w.get_listen_route_opening() && text(w.get_notice_text()).empty();
    })) << window_devices(w);
    EXPECT_TRUE((*app)->exit());
  }
}

// The sound server stops inside start-up's first device listing and stays stopped past every wait
// of the start and of the listings: either the question that listing asks first goes unanswered,
// or the library's own listing is held (the control thread with it) until the server runs again.
// The window comes at once and says that the server does not respond, from its first notice on;
// once the server answers again the devices are listed anew, the chosen microphone opens and the
// routes are ready: nothing calls a device missing that the server has.
TEST(Startup, AStopInsideTheFirstListingFindsTheDevicesOnceTheServerAnswersAgain) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "the library's listing held" : "the listing's question unanswered");
    PrivateHome home;
    home.write_settings("onboarding_complete = true\n" + std::string(testing::kTestCables));
    auto system = fake_test_session();
    std::promise<void> run_again;
    system->on_enumerate([weak = std::weak_ptr<audio::FakeAudioSystem>(system), first = std::make_shared<bool>(true),
                          held, ran = run_again.get_future().share()] {
      if (!std::exchange(*first, false)) return;
      if (auto system = weak.lock()) system->pause_server();  // the first listing's question is not answered
      if (held) ran.wait();
    });
    StartupOptions options = test_startup_options();
    options.audio_controller = [system] {
      return audio::start_audio_control_thread(system->factory(), {.diagnostics = false, .list_reply_limit = 1s});
    };
    ::testing::internal::CaptureStderr();
    const auto begun = std::chrono::steady_clock::now();
    auto app = Application::start(options);
    const auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_TRUE(app) << app.error();
    ui::MainWindow& w = (*app)->window();
    EXPECT_LT(took, 3s) << "start-up waited for the held listing";
    const std::string not_responding(kSoundServerNotRespondingNotice);
    EXPECT_EQ(text(w.get_notice_text()), not_responding) << "the start's own notice names the server";
    testing::pump(2500ms);  // past the list reply limit and many turns of the supervision
    EXPECT_FALSE(w.get_sound_server_responding());
    EXPECT_EQ(text(w.get_notice_text()), not_responding);

    system->resume_server();
    run_again.set_value();
    EXPECT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
      return w.get_mic_ready() && w.get_speaker_ready() && w.get_audio_route_ready() && !w.get_virtual_devices_missing();
    })) << window_devices(w);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(w.get_sound_server_responding());
    // (The fake's meeting bus delivers nothing: its notice may say so.)
    EXPECT_NE(text(w.get_notice_text()), not_responding) << err;
    const std::vector<QString> microphones = w.get_mic_options() ? *w.get_mic_options() : std::vector<QString>{};
    EXPECT_TRUE(std::ranges::none_of(microphones,
                                     [](const QString& row) { return text(row).find("未找到") != std::string::npos; }))
        << window_devices(w);
    EXPECT_NE(err.find("ZORVEL_MIC_STATE selected=Some(\"uid:ZorvelMicrophone\") ready=true"), std::string::npos) << err;
    EXPECT_TRUE((*app)->exit());
  }
}

// A start while the sound server does not answer (it took the connection and answers nothing) and
// the capture host takes seconds for its process list: the window does not wait for the list.
// The sources offered meanwhile are the leading ones; once the server answers, the process list
// is had again with the devices.
TEST(Startup, AStartWhileTheServerDoesNotAnswerDoesNotWaitForTheProcessList) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n" + std::string(testing::kTestCables));
  const std::filesystem::path asked = home.root() / "lists";
  // Each list is noted, and takes longer than the real host's 3 s against a stopped server.
  const std::filesystem::path host =
      slow_capture_host(home, "echo list >> '" + asked.string() + "'\nsleep 4\necho '[]'\n");
  auto system = fake_test_session();
  system->pause_server();
  StartupOptions options = test_startup_options();
  options.capture_host = host;
  options.audio_controller = [system] {
    return audio::start_audio_control_thread(system->factory(), {.diagnostics = false, .list_reply_limit = 1s});
  };
  const auto begun = std::chrono::steady_clock::now();
  auto app = Application::start(options);
  const auto took = std::chrono::steady_clock::now() - begun;
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  EXPECT_LT(took, 3s) << "the window waited for the process list";
  EXPECT_EQ(text(w.get_notice_text()), std::string(kSoundServerNotRespondingNotice));

  system->resume_server();
  EXPECT_TRUE(testing::pump_until(3 * zorvel::testing::kPatience, [&] {
    std::ifstream lists(asked);
    std::string line;
    int count = 0;
    while (std::getline(lists, line)) ++count;
    return count >= 2 && w.get_mic_ready() && w.get_audio_route_ready();
  })) << "the process list was not had again with the devices; " << window_devices(w);
  EXPECT_TRUE((*app)->exit());
}

// The sound server leaves the first opening unanswered while it answers the listings and the
// answer watch (PipeWire's pulse server while its graph daemon is stopped), and the process list
// is slow: the control thread's held turn is a server that does not respond once it has waited
// for the answer limit, and the window waits for the process list no longer than that.
TEST(Startup, AHeldOpeningEndsTheWaitForTheProcessListAtTheAnswerLimit) {
  constexpr auto kAnswerLimit = 300ms;
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n" + std::string(testing::kTestCables));
  const std::filesystem::path listed = home.root() / "listed";
  const std::filesystem::path host = slow_capture_host(home, "sleep 4\ntouch '" + listed.string() + "'\necho '[]'\n");
  auto system = fake_test_session();
  std::promise<void> let_go;
  StartupOptions options = holding_first_opening(system, {"ZorvelVirtualMic"}, let_go);
  options.capture_host = host;
  options.audio_controller = [system] {
    return audio::start_audio_control_thread(system->factory(),
                                             {.diagnostics = false, .list_reply_limit = 1s, .answer_limit = kAnswerLimit});
  };
  const auto begun = std::chrono::steady_clock::now();
  auto app = Application::start(options);
  const auto took = std::chrono::steady_clock::now() - begun;
  ASSERT_TRUE(app) << app.error();
  EXPECT_LT(took, 3s) << "the window waited for the process list behind a held opening";
  ui::MainWindow& w = (*app)->window();
  EXPECT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return !w.get_sound_server_responding(); }))
      << window_devices(w);
  let_go.set_value();
  EXPECT_TRUE(testing::pump_until(3 * zorvel::testing::kPatience, [&] {
    return w.get_sound_server_responding() && w.get_mic_ready() && w.get_speaker_ready();
  })) << window_devices(w);
  // The list left behind ends on its thread before the exit.
  EXPECT_TRUE(testing::pump_until(3 * zorvel::testing::kPatience, [&] { return std::filesystem::exists(listed); }));
  EXPECT_TRUE((*app)->exit());
}

// A first start with no device routes saved while the sound server does not answer: nothing is
// known of the devices, and the virtual microphone's worker has no table naming its device yet.
// Once the server answers, the program's own devices it lists are taken into the table, the
// virtual microphone opens and the routes are ready; the window never calls a device missing while
// it says the server answers, nor when it turns to the devices listed at the return.
TEST(Startup, AFirstStartWithNoRoutesWhileTheServerDoesNotAnswerTakesTheOwnDevicesOnceItDoes) {
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n");
  auto system = fake_test_session();
  system->pause_server();
  StartupOptions options = test_startup_options();
  options.audio_controller = [system] {
    return audio::start_audio_control_thread(system->factory(), {.diagnostics = false, .list_reply_limit = 1s});
  };
  auto app = Application::start(options);
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  EXPECT_FALSE(w.get_sound_server_responding());
  // Every moment the window called a device missing while it said the server answers.
  std::vector<std::string> missing_said;
  QObject watching;
  const auto note = [&] {
    if (w.get_virtual_devices_missing() && w.get_sound_server_reachable() && w.get_sound_server_responding()) {
      missing_said.push_back(window_devices(w) + (w.get_server_devices_listed() ? " (listed)" : ""));
    }
  };
  for (auto signal : {&ui::MainWindow::virtual_devices_missing_changed, &ui::MainWindow::sound_server_responding_changed,
                      &ui::MainWindow::sound_server_reachable_changed, &ui::MainWindow::server_devices_listed_changed}) {
    QObject::connect(&w, signal, &watching, note);
  }
  note();
  testing::pump(1500ms);  // past the list reply limit and many turns of the supervision

  system->resume_server();
  EXPECT_TRUE(testing::pump_until(3 * zorvel::testing::kPatience, [&] {
    return w.get_server_devices_listed() && w.get_sound_server_responding() && w.get_mic_ready() &&
           w.get_audio_route_ready() && !w.get_virtual_mic_missing() && !w.get_virtual_devices_missing();
  })) << window_devices(w);
  EXPECT_THAT(missing_said, ::testing::IsEmpty());
  EXPECT_EQ(load_settings(home.settings_folder()).windows_audio.speak_render_id, "ZorvelVirtualMic");
  EXPECT_TRUE((*app)->exit());
}

// The user's sound server stops answering (held, as an overloaded machine holds it) while every
// device stream of the program is open: the exit still ends every worker within its limit, and
// once the server answers again the audio control thread ends too.
TEST(Startup, ExitEndsInTimeWhileTheSoundServerDoesNotAnswer) {
  zorvel::testing::PrivatePulseServer server;
  ASSERT_TRUE(server.start());
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n" + std::string(testing::kTestCables));
  StartupOptions options = test_startup_options();
  // A control thread of this test's own, on the private server.
  std::shared_ptr<audio::AudioController> controller;
  options.audio_controller = [&controller]() -> std::expected<std::shared_ptr<audio::AudioController>, std::string> {
    auto started =
        audio::start_audio_control_thread([] { return audio::cubeb_backend("pulse"); }, {.diagnostics = false});
    if (started) controller = *started;
    return started;
  };
  auto app = Application::start(options);
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return w.get_mic_ready() && w.get_speaker_ready() && w.get_audio_route_ready() && !w.get_virtual_devices_missing();
  })) << "microphone " << w.get_mic_ready() << ", speaker " << w.get_speaker_ready() << ", route "
      << w.get_audio_route_ready();

  ASSERT_TRUE(server.pause());
  const auto begun = std::chrono::steady_clock::now();
  const bool released = (*app)->exit();
  const auto took = std::chrono::steady_clock::now() - begun;
  const bool audio_left_running = (*app)->context().audio_left_running;
  server.resume();
  EXPECT_TRUE(released) << "a worker was still running at the limit";
  EXPECT_LT(took, 3s);
  EXPECT_TRUE(audio_left_running) << "the streams cannot have closed on a held server";
  app->reset();
  ASSERT_TRUE(controller);
  EXPECT_TRUE(controller->wait_ended(zorvel::testing::kPatience))
      << "once the server answers again, the control thread closes the streams and ends";
}

// A two-way session started as the user starts it (signed in, a personal key, the test session's
// cables), live on the echo service with a caption; then the exit: every worker ends within the
// limit and the archive session is finished.
TEST(Startup, ExitDuringALiveTwoWaySessionEndsInTime) {
  PrivateHome home;
  home.write_settings("provider = \"qwen\"\naccess_mode = \"personal_key\"\nonboarding_complete = true\n" +
                      std::string(testing::kTestCables));
  testing::FakeServices services;
  services.sign_in(home);
  StartupOptions options = test_startup_options();
  options.sessions = std::make_shared<testing::EchoSessions>(services.qwen_url());
  std::optional<testing::ScopedEnv> key(std::in_place, "ZORVEL_DASHSCOPE_API_KEY", "sk-echo-test");
  auto app = Application::start(options);
  key.reset();
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  // Start-up's monitors and the account check report on their own time: wait until the
  // window offers a route and knows the account, as a user would before pressing Start.
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return testing::account_known(w) && w.get_mic_ready() && w.get_source_ready() && w.get_audio_route_ready();
  })) << "signed in " << w.get_signed_in() << ", microphone " << w.get_mic_ready() << ", source "
      << w.get_source_ready();
  w.set_translating(true);
  w.invoke_start_translation();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] { return w.get_session_live(); }))
      << text(w.get_status_text()) << " / " << text(w.get_notice_text());
  EXPECT_EQ(text(w.get_status_text()), "会话已开始");
  // A caption makes the archive keep the session (one without captions is dropped).
  auto spoken = testing::speak_into_microphone(home);
  ASSERT_TRUE(testing::pump_until(2 * zorvel::testing::kPatience, [&] {
    const auto rows = w.get_transcript_rows();
    return rows && !rows->empty();
  })) << text(w.get_notice_text());
  EXPECT_TRUE(spoken.get());
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_TRUE((*app)->exit());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  const std::vector<Session> sessions = testing::archived_sessions(home);
  ASSERT_EQ(sessions.size(), 1u) << testing::archive_listing(home);
  EXPECT_TRUE(sessions[0].ended_at);
}


// The ready page with a silent microphone, signed in and signed out: once start-up's own reports
// (devices, account) have reached the window, nothing changes, so the window comes to rest and
// renders no frame. A timer that rewrites an unchanged value, an animation that runs while it
// cannot be seen or a binding that changes on every tick keeps it drawing.
class IdleWindow : public ::testing::TestWithParam<bool> {};

TEST_P(IdleWindow, RendersNoFrameWhileNothingChanges) {
  const bool signed_in = GetParam();
  PrivateHome home;
  home.write_settings("onboarding_complete = true\n" + std::string(testing::kTestCables));
  testing::FakeServices services;
  if (signed_in) services.sign_in(home);
  auto app = Application::start(test_startup_options());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  QQuickWindow* window = w.quick_window();
  int frames = 0;
  auto last_frame = std::chrono::steady_clock::now();
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
    ++frames;
    last_frame = std::chrono::steady_clock::now();
  });
  window->show();
  ASSERT_TRUE(testing::pump_until(zorvel::testing::kPatience, [&] {
    return frames > 0 && w.get_mic_ready() && w.get_source_ready() && w.get_signed_in() == signed_in &&
           (!signed_in || text(w.get_account_name()) == "测试用户");
  })) << "first frame " << (frames > 0) << ", microphone " << w.get_mic_ready() << ", source "
      << w.get_source_ready() << ", account " << text(w.get_account_name());
  // A last report may still be on its way and draw once; then the window rests.
  constexpr auto kRest = 1200ms;
  const int frames_when_ready = frames;
  const bool rested = testing::pump_until(
      zorvel::testing::kPatience, [&] { return std::chrono::steady_clock::now() - last_frame >= kRest; });
  EXPECT_TRUE(rested) << "the idle window drew " << frames - frames_when_ready << " frames in "
                      << zorvel::testing::kPatience.count() << " s and never rested for "
                      << std::chrono::milliseconds(kRest).count() << " ms";
  EXPECT_TRUE((*app)->exit());
}

INSTANTIATE_TEST_SUITE_P(Account, IdleWindow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "SignedIn" : "SignedOut");
                         });

}  // namespace
}  // namespace zorvel::app
