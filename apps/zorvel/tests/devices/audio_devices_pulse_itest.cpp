// The audio choices on the PulseAudio test session with the real follow monitors, the real
// listen-source control (capture host included) and the engine loop on the Qwen echo fake: a
// device switch during a session stops the direction and the supervision tick starts it again
// on the new device; the loss of the virtual microphone shows on the live page and its return
// makes the page ready again.
//
// The supervision and refresh ticks are run by the test (as the 250 ms timer runs them); every
// wait is bounded.

// The async toolkit comes first: Qt's macros shadow some of its names.
#include "zorvel/base/runtime_thread.hpp"

#include "devices/audio_devices.hpp"
#include "devices/device_labels.hpp"

#include "command_support.hpp"
#include "pulse_session.hpp"
#include "tone.hpp"

#include "zorvel/audio/bus_monitor.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/device_lists.hpp"
#include "zorvel/audio/endpoint_monitor.hpp"
#include "zorvel/audio/listen_source.hpp"
#include "zorvel/audio/windows_routes.hpp"
#include "zorvel/engine/audio_links.hpp"
#include "zorvel/engine/engine_loop.hpp"
#include "zorvel/fakes/qwen_echo.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/fakes/ws_server.hpp"
#include "zorvel/providers/provider_session.hpp"
#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using engine::Direction;
using zorvel::testing::eventually;
using zorvel::testing::kPatience;
using zorvel::testing::shell_output;

std::string text_of(const QString& text) { return text.toStdString(); }

// Returns at once when an application already exists, so the suites of one binary share a single
// instance. It is created with new and not deleted here, so it stays alive until the process ends.
// The argument count and array are static because QGuiApplication keeps referring to them for its
// whole lifetime.
void ensure_gui_application() {
  if (QCoreApplication::instance() != nullptr) return;
  // Has to come before the constructor, which picks the platform plugin. A value already set in
  // the environment wins, so a run can still be pointed at a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "zorvel_app_integration_tests";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

// What the engine reports, as the window adapter would receive it.
struct EngineReports final : engine::EngineWindow {
  // The engine loop posts its reports from the runtime thread while the test thread polls, so both
  // sides take this lock. It is mutable because the polling methods are const.
  mutable std::mutex mutex;
  std::vector<engine::ReadyNotice> ready;
  std::vector<std::pair<std::uint64_t, engine::TranscriptUpdate>> captions;
  std::vector<std::string> failures;
  void post_direction_failure(std::string text, std::array<std::uint64_t, 2>) override {
    std::lock_guard l(mutex);
    failures.push_back(std::move(text));
  }
  void post_direction_ready(Direction d, std::uint64_t g) override {
    std::lock_guard l(mutex);
    // ReadyNotice takes the generation first and the direction second, the reverse of this
    // method's parameters.
    ready.push_back({g, d});
  }
  void post_caption(std::uint64_t g, engine::TranscriptUpdate u) override {
    std::lock_guard l(mutex);
    captions.emplace_back(g, std::move(u));
  }
  void post_session_status(Direction, std::uint64_t, std::string m) override {
    std::lock_guard l(mutex);
    // Status messages land in the same list as failures; the prefix keeps the two apart.
    failures.push_back("status: " + m);
  }
  // Both parts must match: a ready notice from the run before a restart carries an older
  // generation and cannot satisfy a wait for the new one.
  bool started(Direction d, std::uint64_t g) const {
    std::lock_guard l(mutex);
    return std::find(ready.begin(), ready.end(), engine::ReadyNotice{g, d}) != ready.end();
  }
  // Looks only at the generation and direction of a caption, not at its text, so the test does not
  // depend on what the fake answers.
  bool captioned(Direction d, std::uint64_t g) const {
    std::lock_guard l(mutex);
    return std::any_of(captions.begin(), captions.end(),
                       [&](const auto& c) { return c.first == g && c.second.direction == d; });
  }
};

// Sends sessions to the fake server while keeping the real provider code: the resolve step only
// fills in the endpoint override, and the make step passes the engine's arguments on unchanged.
// The url is empty until SetUp sets it, which has to happen before a direction is started.
struct EchoSessions final : engine::SessionSource {
  std::string url;
  std::expected<providers::SessionOptions, engine::EngineError> resolve_session_voice(
      engine::ProviderKind, const providers::ProviderKeys&) override {
    providers::SessionOptions options;
    options.endpoint_override = url;
    return options;
  }
  std::expected<std::unique_ptr<providers::ProviderSession>, engine::EngineError> make_session(
      engine::ProviderKind kind, const providers::ProviderKeys& keys, const providers::SessionOptions& options) override {
    return providers::start_provider_session(kind, keys, options);
  }
};

// Unloads the Speak cable's sink (its remapped source goes with it) and loads both back.
struct SpeakCableOutage {
  // True only between a successful begin() and the following end(). It makes end() harmless to
  // repeat, so the destructor does nothing after an explicit end().
  bool active = false;
  void begin() {
    // The space after the name in the pattern matters: without it, a module whose sink name merely
    // begins with ZorvelVirtualMic would match too. The first tab-separated column of the short
    // listing is the module number that unload-module needs.
    const std::string module = shell_output("pactl list short modules | grep 'sink_name=ZorvelVirtualMic ' | cut -f1");
    // A failed assertion only returns from begin(), with nothing unloaded and active still false.
    // The caller therefore wraps the call in ASSERT_NO_FATAL_FAILURE to end the test as well.
    ASSERT_FALSE(module.empty());
    shell_output("pactl unload-module " + module);
    active = true;
  }
  void end() {
    if (!active) return;
    shell_output("pactl load-module " + zorvel::testing::null_sink_arguments("ZorvelVirtualMic"));
    // The source is loaded by hand only when the listing has no line for it. If it has already
    // come back with the sink, a second load would create a duplicate.
    if (shell_output("pactl list short sources | grep -c ZorvelVirtualMicSource") == "0") {
      shell_output(
          "pactl load-module module-remap-source source_name=ZorvelVirtualMicSource "
          "master=ZorvelVirtualMic.monitor source_properties=device.description=ZorvelVirtualMicSource");
    }
    active = false;
  }
  // Puts the cable back when an assertion leaves the test early, so that later tests on the same
  // sound server still find the virtual microphone.
  ~SpeakCableOutage() { end(); }
};

class AudioDevicesPulse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zorvel::testing::ensure_pulse_environment();
    ensure_gui_application();
  }

  void SetUp() override {
    auto started = audio::audio_controller();
    ASSERT_TRUE(started) << started.error();
    controller = *started;
    ASSERT_TRUE(audio::init_windows_route_registry(
        {"ZorvelVirtualMic", "ZorvelVirtualMicSource", "ZorvelMeetingBus", "ZorvelMeetingBus.monitor"}));
    // The sessions connect over TLS to localhost, a name the test certificates are issued for, so
    // their authority has to be trusted before the engine opens a connection.
    pki.trust();
    server.set_script(fakes::qwen_echo_script());
    sessions->url = server.url("/api-ws/v1/realtime", "localhost");
    keys.dashscope_api_key = "sk-echo-test";
    window = ui::MainWindow::make();
    settings = std::make_shared<SettingsStore>(folder());

    // The microphone worker gets the sending end and the engine loop takes the receiving end
    // further down; this channel is the path of the captured speech into Speak.
    auto [mic_tx, mic_rx] = base::channel<audio::CaptureBlock>(128);
    const auto& commands = channel.commands;
    // The stop action ties a lost device to a Stop of its direction and notes in stops which
    // device it was. The device group is given the same stops object, which is how the supervision
    // can tell a lost device from a user's choice.
    auto virtual_mic = audio::spawn_virtual_mic_follow(controller, commands.producer(Direction::Speak),
                                                       noted_stop_action(stops, commands, LostDevice::VirtualMicrophone));
    ASSERT_TRUE(virtual_mic) << virtual_mic.error();
    // The local result shadows the member of the same name, so the member is reached through this.
    // The local is moved from here and must not be used afterwards.
    this->virtual_mic.emplace(std::move(*virtual_mic));
    auto output = audio::spawn_output_follow(controller, commands.producer(Direction::Listen), "default",
                                             noted_stop_action(stops, commands, LostDevice::Output));
    ASSERT_TRUE(output) << output.error();
    this->output.emplace(std::move(*output));
    // Opens the same device as row 1 of the choices built below, where mic_index is 1. The worker
    // and the page have to start from the same selection.
    auto microphone = audio::spawn_microphone_follow(controller, "uid:ZorvelMicrophone", mic_tx,
                                                     noted_stop_action(stops, commands, LostDevice::Microphone));
    ASSERT_TRUE(microphone) << microphone.error();
    this->microphone.emplace(std::move(*microphone));

    // The capture host is looked up under the build folder, or under the current directory when
    // the variable is not set. With a value of /b the path becomes
    // /b/helpers/audio-host/zorvel_audio_host.
    const char* build = std::getenv("ZORVEL_BUILD_DIR");
    const auto host = std::filesystem::path(build ? build : ".") / "helpers" / "audio-host" / "zorvel_audio_host";
    audio::SourceRuntimeConfig config{host, static_cast<std::int32_t>(::getpid()),
                                      engine::listen_capture_links(listen_capture, commands, {}),
                                      audio::meeting_bus_starter(controller)};
    // The runtime and the source control share one requests generation, so both must be given the
    // same object.
    auto runtime = std::make_unique<audio::SourceRuntime>(std::move(config), requests);
    auto source = audio::spawn_source_control(audio::ListenSourceMeetingBus{}, requests, std::move(runtime));
    ASSERT_TRUE(source) << source.error();
    this->source.emplace(std::move(*source));

    // The live page's rows: the test session's microphones and a second one, bus and system.
    DeviceChoices c;
    // Row 2 names a source that SetUp does not create; only the microphone switching test loads
    // it, before it selects that row.
    c.mic_rows = {audio::MicOff{}, audio::MicDevice{"ZorvelMicrophone", "ZorvelMicrophone"},
                  audio::MicDevice{"ZorvelSecondMic", "ZorvelSecondMic"}};
    c.listen_rows = {audio::ListenSourceOff{}, audio::ListenSourceMeetingBus{}, audio::ListenSourceSystem{}};
    c.output_rows = {{"default", "系统默认 · ZorvelSpeakers"}};
    c.mic_index = 1;
    c.listen_index = 1;
    c.meeting_bus_listed = true;
    c.speak_route_listed = true;
    // The first states of the workers, as start-up takes them before the supervision begins.
    ASSERT_TRUE(eventually(kPatience, [&] {
      // The this prefix is essential: the plain names here are the moved-from local results, not
      // the running workers.
      return this->microphone->state().ready && this->virtual_mic->state().ready && this->output->state().ready &&
             this->source->current_source_selection().ready;
    })) << "the test session's devices did not open";
    // These four flags are written by hand and hold only because the wait above has just seen all
    // four workers ready.
    c.mic_ready = true;
    c.virtual_mic_ready = true;
    c.speaker_ready = true;
    c.source_ready = true;
    *choices.borrow() = c;

    // Holds plain pointers into the fixture's optionals, so the workers must be in place by now
    // and must not be replaced or reset while the group can still reach them.
    AudioWorkers workers{&*this->microphone, &*this->virtual_mic, &*this->output, &*this->source, nullptr, nullptr};
    // The group works on the same choices, runs and stops that the tests read afterwards. It holds
    // the window only weakly; the fixture keeps it alive.
    group = AudioDeviceGroup{window->as_weak(),
                             choices,
                             runs,
                             commands,
                             settings,
                             {make_shared_cell<std::uint32_t>(3), make_shared_cell(languages::LanguagePair::zh_en())},
                             device_ports(workers),
                             stops};
    install_audio_device_callbacks(*window, *group);
    supervisor.emplace(*group);

    // The command receiver and the microphone receiver are moved in, so the loop can be started
    // once per fixture. The last callback reads keys through this, which ties the loop to the
    // fixture's lifetime.
    engine::EngineLoopInputs in{commands,
                                commands.subscribe(),
                                std::move(channel.receiver),
                                std::move(mic_rx),
                                listen_capture,
                                reports,
                                nullptr,
                                nullptr,
                                sessions,
                                [] { return true; },
                                [this] { return keys; }};
    engine_runtime = std::move(*base::RuntimeThread::start("devices-pulse-test"));
    loop = engine_runtime->spawn(engine::run_engine_loop(std::move(in)));
  }

  void TearDown() override {
    // The runtime goes first because its loop reads from the fixture and uses what the workers
    // feed it. The workers follow while the window, settings and stops they may still touch exist.
    // GoogleTest also runs TearDown after a failed SetUp, and resetting an empty member does
    // nothing.
    engine_runtime.reset();
    source.reset();
    microphone.reset();
    output.reset();
    virtual_mic.reset();
    // The overload with an error code does not throw on file system errors, so clean-up cannot
    // fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
  }

  // The process number keeps parallel runs apart, but the tests of one process share the folder.
  // TearDown has to empty it, or the settings saved by one test would be loaded by the next.
  std::string folder() const {
    return ::testing::TempDir() + "zorvel-devices-pulse-" + std::to_string(::getpid());
  }

  // Ticks the supervision as its timer does until `done` (bounded).
  bool supervise_until(const std::function<bool()>& done) {
    // The order within a round matters: the tick publishes, the queued Qt events are delivered,
    // and only then is the condition checked, so it sees the page as the user would.
    return eventually(kPatience, [&] {
      supervisor->tick(window.get());
      QCoreApplication::processEvents();
      return done();
    });
  }

  // Starts a direction as the session start does and waits until it runs.
  void start(Direction direction) {
    (void)channel.commands.send(engine::StartCommand{languages::LanguagePair::zh_en(), direction,
                                                     engine::ProviderKind::QwenLiveTranslate});
    // Read after the send, so that it is the generation of this start; the ready notice must carry
    // the same number. A notice from an earlier run does not count.
    const std::uint64_t g = channel.commands.generation(direction)->current();
    ASSERT_TRUE(eventually(kPatience, [&] { return reports->started(direction, g); })) << "did not start";
  }

  // Declared before the server, whose options point at it. Members are destroyed in reverse order,
  // so the certificates outlive the server.
  fakes::TestPki pki{{"localhost"}, {"127.0.0.1"}};
  fakes::FakeWsServer server{{.tls = true, .pki = &pki}};
  providers::ProviderKeys keys;
  std::shared_ptr<EchoSessions> sessions = std::make_shared<EchoSessions>();
  std::shared_ptr<EngineReports> reports = std::make_shared<EngineReports>();
  std::shared_ptr<audio::AudioController> controller;
  engine::SessionCommandChannel channel = engine::session_command_channel(
      32, audio::PlaybackProducer(audio::playback_queue(audio::kDirectionQueueCapacity)),
      audio::PlaybackProducer(audio::playback_queue(audio::kDirectionQueueCapacity)));
  std::shared_ptr<engine::CaptureSender> listen_capture = std::make_shared<engine::CaptureSender>();
  std::shared_ptr<base::Generation> requests = std::make_shared<base::Generation>();
  std::optional<audio::VirtualMicFollow> virtual_mic;
  std::optional<audio::OutputFollow> output;
  std::optional<audio::MicrophoneMonitor> microphone;
  std::optional<audio::SourceControl> source;
  std::shared_ptr<ui::MainWindow> window;
  std::shared_ptr<SettingsStore> settings;
  UiShared<DeviceChoices> choices;
  DirectionRunStates runs;
  std::shared_ptr<DeviceStops> stops = std::make_shared<DeviceStops>();
  std::optional<AudioDeviceGroup> group;
  std::optional<RouteSupervisor> supervisor;
  std::unique_ptr<base::RuntimeThread> engine_runtime;
  base::TaskHandle<void> loop;
};

TEST_F(AudioDevicesPulse, SwitchingTheMicrophoneRestartsSpeakOnTheNewDevice) {
  // The second microphone is built in two steps: a null sink, then a source remapped from its
  // monitor. Sound played into ZorvelSecondFeed is heard on ZorvelSecondMic. The sink must exist
  // first, as the source names its monitor as master.
  zorvel::testing::TemporaryModule feed(zorvel::testing::null_sink_arguments("ZorvelSecondFeed"));
  ASSERT_FALSE(feed.module.empty());
  zorvel::testing::TemporaryModule second(
      "module-remap-source source_name=ZorvelSecondMic master=ZorvelSecondFeed.monitor "
      "source_properties=device.description=ZorvelSecondMic");
  ASSERT_FALSE(second.module.empty());

  ASSERT_TRUE(supervise_until([&] { return window->get_mic_ready() && choices.copy().virtual_mic_ready; }));
  // start() only sends the engine command, so the session flag is set by hand. Without it the
  // selection would stop Speak but not arm a restart.
  window->set_translating(true);
  ASSERT_NO_FATAL_FAILURE(start(Direction::Speak));

  window->invoke_microphone_selected(2);
  // Copied before the next tick, because the restart clears the armed flag. The stored generation
  // is the one the Stop left; the restart takes the next. If the copy holds 5, the new run reports
  // ready as 6.
  const DirectionRunState armed = *runs.speak;
  ASSERT_TRUE(armed.armed);
  EXPECT_EQ(settings->lock().settings().mic_source, "uid:ZorvelSecondMic");
  // The tick starts Speak again once the new microphone is open.
  ASSERT_TRUE(supervise_until([&] { return reports->started(Direction::Speak, armed.generation + 1); }))
      << "Speak was not restarted; " << text_of(window->get_notice_text());
  // The arm is used up by the restart, so later ticks do not start Speak again.
  EXPECT_FALSE(runs.speak->armed);
  EXPECT_TRUE(window->get_translating());

  // A tone into the new microphone reaches the fake, which answers on this generation.
  const std::string dir = folder();
  std::filesystem::create_directories(dir);
  const std::string wav = dir + "/speech.wav";
  ASSERT_EQ(std::system(("espeak-ng -w '" + wav + "' 'Good morning, the new microphone works.'").c_str()), 0);
  // paplay returns once the file has been played, so the whole sentence has gone into the feed
  // before the wait for a caption begins.
  ASSERT_EQ(std::system(("paplay --device=ZorvelSecondFeed '" + wav + "'").c_str()), 0);
  // Asking for the generation after the armed one rules out captions of the run on the old
  // microphone.
  ASSERT_TRUE(eventually(kPatience, [&] { return reports->captioned(Direction::Speak, armed.generation + 1); }))
      << "the new microphone's speech did not reach the provider";
}

TEST_F(AudioDevicesPulse, ChoosingSystemAudioRestartsListen) {
  ASSERT_TRUE(supervise_until([&] { return window->get_source_ready() && window->get_speaker_ready(); }));
  window->set_translating(true);
  ASSERT_NO_FATAL_FAILURE(start(Direction::Listen));

  window->invoke_remote_source_selected(2);
  const DirectionRunState armed = *runs.listen;
  ASSERT_TRUE(armed.armed);
  // Checked before any tick: the callback itself sets this line, without waiting for the source to
  // connect.
  EXPECT_EQ(text_of(window->get_status_text()), "正在连接对方音频来源");
  ASSERT_TRUE(supervise_until([&] { return reports->started(Direction::Listen, armed.generation + 1); }))
      << "Listen was not restarted; " << text_of(window->get_notice_text());
  EXPECT_TRUE(window->get_source_ready());
  EXPECT_EQ(settings->lock().settings().listen_source, "system");
}

// The 250 ms ticks only read what the workers published: they never ask the audio control
// thread for anything, however often they run.
TEST_F(AudioDevicesPulse, TicksSendNoRequestsToTheAudioControlThread) {
  ASSERT_TRUE(supervise_until([&] { return window->get_mic_ready() && window->get_speaker_ready(); }));
  // Taken after the devices have settled, so the requests made while opening them are not counted.
  const std::uint64_t before = controller->requests_sent();
  // At one tick every 250 ms, 200 rounds stand for 50 seconds of running, here without pauses. The
  // queue text refresh is included because it runs on a timer as well.
  for (int i = 0; i < 200; ++i) {
    supervisor->tick(window.get());
    refresh_virtual_mic_queue_text(*group, *window);
  }
  EXPECT_EQ(controller->requests_sent(), before);
}

// The virtual microphone removed from the sound server while Speak runs: its worker stops Speak,
// the page says the device is gone; once it is back the page is ready again and says so, and
// Speak waits for the user's new start.
TEST_F(AudioDevicesPulse, LosingTheVirtualMicrophoneShowsAndItsReturnReadiesThePage) {
  ASSERT_TRUE(supervise_until([&] { return choices.copy().virtual_mic_ready && window->get_mic_ready(); }));
  EXPECT_FALSE(window->get_virtual_devices_missing());
  window->set_translating(true);
  ASSERT_NO_FATAL_FAILURE(start(Direction::Speak));

  // Lives until the end of the test body, so its destructor restores the cable before TearDown
  // stops the workers.
  SpeakCableOutage outage;
  ASSERT_NO_FATAL_FAILURE(outage.begin());
  // Only the fixed beginning is compared; what follows the colon is the reason, which the test
  // leaves open.
  ASSERT_TRUE(supervise_until([&] { return text_of(window->get_notice_text()).starts_with("虚拟麦克风不可用："); }))
      << text_of(window->get_notice_text());
  EXPECT_TRUE(window->get_virtual_devices_missing());
  EXPECT_FALSE(choices.copy().virtual_mic_ready);

  // Read while the device is still gone. A restart after its return would raise the number, which
  // the last check would notice.
  const std::uint64_t stopped_at = channel.commands.generation(Direction::Speak)->current();
  outage.end();
  ASSERT_TRUE(supervise_until([&] { return choices.copy().virtual_mic_ready; }));
  EXPECT_FALSE(window->get_virtual_devices_missing());
  EXPECT_TRUE(window->get_audio_route_ready());
  EXPECT_EQ(text_of(window->get_notice_text()), "虚拟麦克风已恢复；请重新开始我说");
  // The reason outlives the device's return: it still marks this stop as a loss, not as a switch
  // that is owed a restart.
  EXPECT_EQ(runs.speak->lost, LostDevice::VirtualMicrophone);
  EXPECT_EQ(channel.commands.generation(Direction::Speak)->current(), stopped_at) << "Speak was started again";
}

}  // namespace
}  // namespace zorvel::app
