// Venue interpretation end to end on the PulseAudio test session: the page controller on the real
// window, the real device catalogue and streams, real Qwen sessions against the echo fake over
// TLS (directly, or through the fake hosted service's relay), speech made with espeak-ng played
// into the microphone, translated speech measured on the speaker's monitor, and the archive.
//
//   ZorvelMicFeed -> ZorvelMicrophone -> venue session -> ZorvelSpeakers (.monitor measured)

#include "venue/venue_controller.hpp"

#include "account/account_client.hpp"
#include "archive/session_archive.hpp"
#include "venue_test_support.hpp"

#include "pulse_session.hpp"
#include "tone.hpp"

#include "zorvel/fakes/hosted_service.hpp"
#include "zorvel/fakes/qwen_echo.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/fakes/ws_server.hpp"
#include "zorvel/platform/secret_store.hpp"
#include "zorvel/ui/main_window.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <future>

#include <QCoreApplication>
#include <QGuiApplication>

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using zorvel::testing::kPatience;

// Channel 0 of every block a capture stream delivered.
struct Recorder {
  // Guards both fields below: the sink runs on the capture thread while the test thread reads
  // through the two accessors.
  std::mutex mutex;
  std::vector<float> mono;
  std::size_t blocks = 0;
  audio::BlockSink sink() {
    return [this](audio::CaptureBlock b) {
      std::lock_guard lock(mutex);
      // Blocks are interleaved, so stepping by the channel count keeps channel 0: a stereo block
      // of 960 samples adds 480. The minimum step of 1 keeps a channel count of 0 from looping
      // forever.
      for (std::size_t i = 0; i < b.samples.size(); i += std::max<std::uint16_t>(b.channels, 1)) mono.push_back(b.samples[i]);
      ++blocks;
    };
  }
  std::size_t block_count() {
    std::lock_guard lock(mutex);
    return blocks;
  }
  // Sums loud time over the whole recording, so the loud windows need not be adjacent. Each window
  // is 960 mono samples counted as 20 ms, which holds at 48 kHz.
  std::size_t loud_ms(double level) {
    std::lock_guard lock(mutex);
    std::size_t windows = 0;
    // Only full windows count: 2000 samples give windows at 0 and 960, and the last 80 wait for
    // more audio.
    for (std::size_t start = 0; start + 960 <= mono.size(); start += 960) {
      if (zorvel::testing::rms(std::span(mono).subspan(start, 960)) > level) ++windows;
    }
    return windows * 20;
  }
};

// Blocks until the shell command has exited, and is true only for exit status 0. The command goes
// through a shell, so callers put single quotes around paths.
bool run_command(const std::string& command) { return std::system(command.c_str()) == 0; }

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable string
    // and is copied to path_ only after the call succeeds.
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-venue-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Qt allows one application object per process, so an existing one is reused and the one made here
// is never deleted.
void ensure_gui() {
  if (QCoreApplication::instance() != nullptr) return;
  // Has to happen before the application is constructed, which is when Qt picks its platform
  // plugin. A platform already set in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps referring to argc and argv for its whole life, hence static storage.
  static int argc = 1;
  static char name[] = "zorvel_app_integration_tests";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

// The echo fake, which also closes the session the moment the test asks (the service ending it).
fakes::Script echo_until_closed(std::shared_ptr<std::atomic<bool>> close_now) {
  // The flag is shared with the fixture, so the test thread can set it while the script runs on
  // the server's side.
  return [echo = fakes::qwen_echo_script(), close_now](fakes::FakeWsPeer& peer) -> boost::asio::awaitable<void> {
    using namespace boost::asio::experimental::awaitable_operators;
    // Polls the flag every 20 ms. The closure is a named local because its coroutine reads
    // close_now through it and must not outlive it.
    auto watch = [close_now]() -> boost::asio::awaitable<void> {
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
      while (!close_now->load()) {
        timer.expires_after(20ms);
        co_await timer.async_wait(boost::asio::use_awaitable);
      }
    };
    // Whichever side finishes first cancels the other. The flag is then read again to tell the
    // cases apart: the peer is closed from here only if the test asked, not when the echo ended by
    // itself.
    co_await (echo(peer) || watch());
    if (close_now->load()) co_await peer.close();
  };
}

// Tests call the helpers in order: change settings, install, start_running, then speak. The
// helpers use fatal assertions, which return only from the helper itself, so tests wrap the calls
// in ASSERT_NO_FATAL_FAILURE to stop as well.
class VenuePulse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zorvel::testing::ensure_pulse_environment();
    ensure_gui();
  }

  void SetUp() override {
    pki.trust();
    server.set_script(echo_until_closed(close_now));
    // The event loop is made before the window and, in TearDown, released after it.
    loop = std::make_unique<ui::UiEventLoop>();
    window = ui::MainWindow::make();
    settings = std::make_shared<SettingsStore>(folder.path());
    auto loaded = load_archive(folder.path() / "sessions", ArchiveOptions{});
    ASSERT_TRUE(loaded);
    archive = *loaded;
    auto shared = audio::audio_controller();
    ASSERT_TRUE(shared) << shared.error();
    audio_controller = *shared;
    account->signed_in = testing::funded_profile();
    providers::ProviderKeys keys;
    keys.dashscope_api_key = "sk-echo-test";
    provider_keys->set(keys);
    // Written before a test calls install(), so the controller starts out with these devices and
    // languages. A test that needs another speaker changes it in between.
    store([](Settings& s) {
      s.venue.provider = "qwen";
      s.venue.input = "uid:ZorvelMicrophone";
      s.venue.output = "uid:ZorvelSpeakers";
      s.venue.target_language = "zh";
      s.venue.qwen_realtime_clone = false;  // the echo fake confirms the system voice Tina
    });
    wav = (folder.path() / "speech.wav").string();
    ASSERT_TRUE(run_command("espeak-ng -w '" + wav + "' 'Good morning everyone. Welcome to the venue.'"));
  }

  // Also runs after a fatal failure in SetUp, so every step has to accept members that were never
  // filled. Streams close first because their sink writes into the monitor member; then the
  // controller goes before the window it was installed on, and the loop last.
  void TearDown() override {
    for (auto& stream : streams) stream.close();
    streams.clear();
    controller.reset();
    window.reset();
    loop.reset();
  }

  // The change edits the settings in place while the lock is held; the lock is released on return.
  void store(const std::function<void(Settings&)>& change) {
    auto lock = settings->lock();
    change(lock.settings());
  }

  // Replaces worker.controller with the fixture's audio controller, so a caller sets only the
  // other worker options, such as before_device_open.
  void install(VenueWorkerOptions worker = {}, bool direct_to_fake = true) {
    VenueControllerInputs inputs;
    inputs.settings = settings;
    inputs.provider_keys = provider_keys;
    inputs.personal_key_mode = personal_key_mode;
    inputs.archive = archive;
    inputs.account = account;
    inputs.downloads_folder = folder.path();
    worker.controller = audio_controller;
    inputs.worker = std::move(worker);
    if (direct_to_fake) {
      // The address is taken once, at install. Sessions still go through the real
      // start_provider_session; only the endpoint in their own copy of the options differs.
      inputs.make_session = [url = server.url("/api-ws/v1/realtime", "localhost")](
                                base::ProviderKind kind, const providers::ProviderKeys& keys,
                                providers::SessionOptions options) {
        options.endpoint_override = url;
        return providers::start_provider_session(kind, keys, options);
      };
    }
    // Without the timer, the page is refreshed by step_until on the test thread, so tests that
    // wait for a page change have to go through it.
    inputs.start_page_timer = false;
    auto installed = install_venue_controller(*window, std::move(inputs));
    ASSERT_TRUE(installed) << installed.error();
    controller = *installed;
  }

  // Runs page steps (and queued callbacks) until `condition` holds, at most `limit`.
  bool step_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience) {
    // The condition is checked before the deadline, so even a limit of zero gets one full pass of
    // events, refresh and check. Needs an installed controller.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      QCoreApplication::processEvents();
      controller->refresh_page(*window);
      if (condition()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

  void record_speaker_monitor() {
    // PulseAudio offers what a sink plays as a source named after it with .monitor, so the speaker
    // is recorded as an input device.
    auto in = audio_controller->open_stream(audio::DeviceSelector::by_id("ZorvelSpeakers.monitor"),
                                            audio::DeviceDirection::Input, monitor.sink(), std::nullopt);
    ASSERT_TRUE(in) << in.error();
    streams.push_back(std::move(*in));
    // Waiting for the first block proves that capture is running before any speech is played, so
    // none of it is missed.
    ASSERT_TRUE(zorvel::testing::eventually(kPatience, [&] { return monitor.block_count() > 0; }));
  }

  void start_running() {
    // Starting is only possible once the page reports it, which takes at least one refresh after
    // install().
    ASSERT_TRUE(step_until([&] { return window->get_venue_can_start(); }))
        << window->get_venue_message().toStdString();
    window->invoke_venue_start();
    ASSERT_TRUE(step_until([&] { return window->get_venue_state() == 2; }))
        << "stage " << window->get_venue_state() << ": " << window->get_venue_message().toStdString();
  }

  void speak_and_wait_for_caption() {
    // paplay plays into the feed behind the virtual microphone and returns when the file is done.
    // The page is not refreshed meanwhile; captions show up in the wait that follows.
    ASSERT_TRUE(run_command("paplay --device=ZorvelMicFeed '" + wav + "'"));
    ASSERT_TRUE(step_until([&] {
      // The row model may be null or empty early on, so both are ruled out before back(). Only the
      // newest row is examined.
      auto rows = window->get_venue_rows();
      return rows && !rows->empty() && rows->back().translated_text.contains(QStringLiteral("你好"));
    })) << "no translated caption; message: " << window->get_venue_message().toStdString();
  }

  // The result points into an entry found through the view, so the caller keeps the view alive
  // while using it. Null means no such record.
  const Session* record(SessionArchive::View& view) const {
    const ArchivedSession* found = view.find(controller->record_id().value_or(""));
    return found != nullptr ? &found->session : nullptr;
  }

  // Declared first and so destroyed last: the settings, archive and speech file live in this
  // folder.
  TempDir folder;
  // Declared before the server, which holds a pointer to it.
  fakes::TestPki pki{{"localhost"}, {"127.0.0.1"}};
  std::shared_ptr<std::atomic<bool>> close_now = std::make_shared<std::atomic<bool>>(false);
  fakes::FakeWsServer server{{.tls = true, .pki = &pki}};
  std::unique_ptr<ui::UiEventLoop> loop;
  std::shared_ptr<ui::MainWindow> window;
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<SessionArchive> archive;
  // The test's own handle; the last test counts it when it checks that no worker still holds one.
  std::shared_ptr<audio::AudioController> audio_controller;
  std::shared_ptr<testing::FakeVenueAccount> account = std::make_shared<testing::FakeVenueAccount>();
  SharedCell<providers::ProviderKeys> provider_keys = make_shared_cell(providers::ProviderKeys{});
  SharedCell<bool> personal_key_mode = make_shared_cell(true);
  std::string wav;
  std::vector<audio::AudioStream> streams;
  Recorder monitor;  // written by its capture thread until TearDown closes the stream
  std::shared_ptr<VenueController> controller;
};

TEST_F(VenuePulse, SpeechIsInterpretedPlayedCaptionedAndArchivedAfterADrainedEnd) {
  ASSERT_NO_FATAL_FAILURE(record_speaker_monitor());
  ASSERT_NO_FATAL_FAILURE(install());
  ASSERT_NO_FATAL_FAILURE(start_running());
  ASSERT_NO_FATAL_FAILURE(speak_and_wait_for_caption());
  EXPECT_TRUE(window->get_venue_source_text().contains(QStringLiteral("hello")));
  // 1000 ms means at least 50 windows of 20 ms above the level.
  ASSERT_TRUE(zorvel::testing::eventually(kPatience, [&] { return monitor.loud_ms(0.02) >= 1000; }))
      << "translated speech did not reach ZorvelSpeakers (loud ms " << monitor.loud_ms(0.02) << ")";

  // The service ends the session: what it said plays out, then the session stops on its own.
  close_now->store(true);
  ASSERT_TRUE(step_until([&] { return window->get_venue_state() == 4; }))
      << "stage " << window->get_venue_state() << ": " << window->get_venue_message().toStdString();
  // An empty message separates this ordinary end from an interruption, which leaves a text on the
  // page.
  EXPECT_EQ(window->get_venue_message(), QString());
  EXPECT_FALSE(window->get_venue_active());
  EXPECT_TRUE(controller->worker()->core()->playback.is_empty());

  auto view = archive->view();
  const Session* session = record(view);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->mode, "venue");
  EXPECT_EQ(session->source_code, "AUTO");
  EXPECT_EQ(session->provider, "千问 qwen3.8-livetranslate");
  EXPECT_TRUE(session->ended_at.has_value());
  ASSERT_FALSE(session->captions.empty());
  EXPECT_NE(session->captions.back().translation.find("你好"), std::string::npos);
  EXPECT_FALSE(view.active_id().has_value());
}

TEST_F(VenuePulse, AnUnpluggedSpeakerInterruptsTheSessionAndNothingMorePlays) {
  // A sink of its own for this test, so it can be removed without touching ZorvelSpeakers.
  zorvel::testing::TemporaryModule hall(zorvel::testing::null_sink_arguments("VenueHallSpeaker"));
  ASSERT_FALSE(hall.module.empty());
  store([](Settings& s) { s.venue.output = "uid:VenueHallSpeaker"; });
  ASSERT_NO_FATAL_FAILURE(install());
  window->invoke_notify_venue_worker();
  ASSERT_NO_FATAL_FAILURE(start_running());
  // Removing the sink's module while the session runs stands for pulling the plug.
  hall.unload();
  ASSERT_TRUE(step_until([&] { return window->get_venue_state() == 5; }))
      << "stage " << window->get_venue_state() << ": " << window->get_venue_message().toStdString();
  EXPECT_EQ(window->get_venue_message(), QStringLiteral("播报扬声器已中断"));
  // Nothing may stay queued for a speaker that is gone. The worker's own stage is then checked
  // against what the page shows.
  EXPECT_TRUE(controller->worker()->core()->playback.is_empty());
  EXPECT_EQ(controller->worker()->status_snapshot().stage, VenueStage::Failed);
}

TEST_F(VenuePulse, AManagedSessionThroughTheRelayIsArchivedAsTheHostedService) {
  // The echo provider runs without TLS here and is reached through the hosted service, which is
  // given its port. It is declared first because that port is needed to build the service.
  fakes::FakeWsServer plain{{}};
  plain.set_script(fakes::qwen_echo_script());
  fakes::FakeHostedService service({.pki = &pki, .provider_port = plain.port()});
  AccountClientConfig config;
  config.server_url = service.base_url();
  config.token_file = folder.path() / "auth.dpapi";
  config.protection = platform::SecretStore(folder.path() / "keys");
  // Answers every lookup with no value, so proxy variables on the machine cannot redirect the
  // client.
  config.proxy_env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto client = AccountClient::create(config);
  ASSERT_TRUE(client) << client.error();
  const fakes::HostedTokens tokens = service.sign_in();
  ASSERT_TRUE(client->store_tokens({tokens.access_token, tokens.refresh_token, 3600}));
  {
    // run() returns once the spawned fetch has finished, so get() does not wait; it also rethrows
    // whatever the coroutine threw.
    boost::asio::io_context io(1);
    auto profile = boost::asio::co_spawn(io, client->fetch_profile(), boost::asio::use_future);
    io.run();
    ASSERT_TRUE(profile.get());
  }
  // Switches off personal keys and drops the key SetUp stored, so the session cannot fall back on
  // it.
  personal_key_mode->set(false);
  provider_keys->set({});
  {
    // Built by hand rather than with install(), because the account is the real client's and
    // make_session is left alone, with no endpoint override.
    VenueControllerInputs inputs;
    inputs.settings = settings;
    inputs.provider_keys = provider_keys;
    inputs.personal_key_mode = personal_key_mode;
    inputs.archive = archive;
    inputs.account = make_venue_account(*client);
    inputs.downloads_folder = folder.path();
    inputs.worker.controller = audio_controller;
    inputs.start_page_timer = false;
    auto installed = install_venue_controller(*window, std::move(inputs));
    ASSERT_TRUE(installed) << installed.error();
    controller = *installed;
  }
  ASSERT_NO_FATAL_FAILURE(start_running());
  ASSERT_NO_FATAL_FAILURE(speak_and_wait_for_caption());
  ASSERT_TRUE(service.wait_for("GET", "/v1/proxy/qwen/realtime", 1));
  const auto upgrades = service.requests();
  // The iterator points into the local copy of the requests, which therefore has to stay in scope
  // for the header check.
  const auto relay = std::find_if(upgrades.begin(), upgrades.end(),
                                  [](const auto& r) { return r.target == "/v1/proxy/qwen/realtime"; });
  ASSERT_NE(relay, upgrades.end());
  EXPECT_EQ(relay->header("X-Zorvel-Mode"), "venue");

  window->invoke_venue_stop();
  // Read without stepping the page: a stop has to show as ended by the time the call returns.
  EXPECT_EQ(window->get_venue_state(), 4);
  auto view = archive->view();
  const Session* session = record(view);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->provider, "Zorvel 服务");
  EXPECT_EQ(session->source_code, "AUTO");
  EXPECT_TRUE(session->ended_at.has_value());
  EXPECT_FALSE(session->captions.empty());
}

TEST_F(VenuePulse, ExitDuringASessionEndsPromptlyWithTheRecordFinished) {
  ASSERT_NO_FATAL_FAILURE(install());
  ASSERT_NO_FATAL_FAILURE(start_running());
  ASSERT_NO_FATAL_FAILURE(speak_and_wait_for_caption());
  // Saved now because the controller, which knows the id, is gone before the archive is examined.
  const std::string id = controller->record_id().value();
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(controller->finish_on_exit());
  controller.reset();
  // The limit covers both finish_on_exit() and the controller's destruction.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  auto view = archive->view();
  const ArchivedSession* found = view.find(id);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->session.ended_at.has_value());
  EXPECT_FALSE(view.active_id().has_value());
}

TEST_F(VenuePulse, ExitWhileTheDeviceOpeningIsHeldEndsWithinItsLimit) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
  };
  // Shared with the hook, which may still be waiting on it after the controller is gone.
  auto gate = std::make_shared<Gate>();
  VenueWorkerOptions worker;
  // Reports that the opening has begun, then blocks it until the test opens the gate. Waiting
  // releases the mutex, which lets the test take it.
  worker.before_device_open = [gate] {
    std::unique_lock lock(gate->mutex);
    gate->entered = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->open; });
  };
  ASSERT_NO_FATAL_FAILURE(install(std::move(worker)));
  ASSERT_TRUE(step_until([&] { return window->get_venue_can_start(); }));
  window->invoke_venue_start();
  {
    std::unique_lock lock(gate->mutex);
    // The predicate covers an opening that began before this wait, whose notification would
    // otherwise be missed.
    ASSERT_TRUE(gate->changed.wait_for(lock, kPatience, [&] { return gate->entered; }));
  }
  EXPECT_EQ(window->get_venue_state(), 1);
  // The archive record is already active before any device is open, so an exit at this point has
  // something to finish.
  ASSERT_TRUE(archive->active_id().has_value());

  const auto begun = std::chrono::steady_clock::now();
  // Keeps the core alive past the controller's reset, so its running threads can still be counted.
  const std::shared_ptr<VenueWorkerCore> core = controller->worker()->core();
  // Taken before the exit begins. Releasing this handle is what waits for the threads, so the
  // timed part below must not drop it.
  std::shared_ptr<void> threads = controller->wait_at_exit();
  ASSERT_TRUE(controller->finish_on_exit());
  controller.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  EXPECT_FALSE(archive->active_id().has_value());
  EXPECT_EQ(core->threads.running(), 1u) << "the held opening is counted for the exit's wait";

  // The opening comes back: the exit's wait for the threads ends once it has, and nothing of the
  // session is left.
  {
    std::lock_guard lock(gate->mutex);
    // Set under the mutex, so the waiting hook cannot check the flag and then miss the
    // notification.
    gate->open = true;
  }
  gate->changed.notify_all();
  // The release blocks until the threads are done, so it runs on another thread where the wait can
  // have a limit.
  auto released = std::async(std::launch::async, [&] { threads.reset(); });
  ASSERT_EQ(released.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(core->threads.running(), 0u);
  EXPECT_TRUE(zorvel::testing::eventually(kPatience, [&] {
    // Polled because the last worker reference may go slightly later. A worker still holding its
    // copy of the handle would make the count 3.
    return audio_controller.use_count() <= 2;  // the test's and the process-wide handle
  })) << "the left-over worker ends without a trace";
}

}  // namespace
}  // namespace zorvel::app
