// The venue page on the real window facade: option lists, readiness, the language switch,
// managed mode, re-entry from change handlers and the start path into the archive.

#include "venue/venue_controller.hpp"

#include "archive/session_archive.hpp"
#include "archive/session_record.hpp"
#include "../settings/window_fixture.hpp"

#include "venue_test_support.hpp"

#include "command_support.hpp"

#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

namespace zorvel::app {
namespace {

using testing::eventually;
using testing::FakeVenueAccount;
using testing::funded_profile;

std::vector<QString> labels(const ui::Rows<QString>& rows) { return rows ? *rows : std::vector<QString>{}; }

class VenueControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensure_gui_application(); }

  void SetUp() override {
    loop = std::make_unique<ui::UiEventLoop>();
    window = ui::MainWindow::make();
    settings = std::make_shared<SettingsStore>(folder.path());
    auto loaded = load_archive(folder.path() / "sessions", ArchiveOptions{});
    ASSERT_TRUE(loaded);
    archive = *loaded;
    account->signed_in = funded_profile();
  }

  void TearDown() override {
    controller.reset();
    window.reset();
    loop.reset();
  }

  void install() {
    VenueControllerInputs inputs;
    inputs.settings = settings;
    inputs.provider_keys = provider_keys;
    inputs.personal_key_mode = personal_key_mode;
    inputs.archive = archive;
    inputs.account = account;
    inputs.downloads_folder = folder.path();
    inputs.worker.controller = audio.controller;
    inputs.catalog = catalog_body ? catalog_body
                                  : [slot = catalog_slot](base::Sender<audio::VenueCatalogMessage> results,
                                                          base::Receiver<audio::VenueCatalogRefresh>,
                                                          std::shared_ptr<std::atomic<bool>>) {
                                      std::lock_guard lock(slot->mutex);
                                      slot->sender = std::move(results);
                                    };
    inputs.make_session = [this](base::ProviderKind kind, const providers::ProviderKeys&,
                                 const providers::SessionOptions& options) {
      made.push_back({kind, options});
      return std::make_unique<testing::ScriptedSession>(script);
    };
    inputs.start_page_timer = false;
    auto installed = install_venue_controller(*window, std::move(inputs));
    ASSERT_TRUE(installed) << installed.error();
    controller = *installed;
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(catalog_slot->mutex);
      return static_cast<bool>(catalog_slot->sender);
    }));
  }

  void send_catalog(audio::VenueCatalogMessage message) {
    std::lock_guard lock(catalog_slot->mutex);
    ASSERT_EQ(catalog_slot->sender.try_send(std::move(message)), base::SendStatus::Sent);
  }
  static audio::VenueDeviceCatalog devices() {
    audio::VenueDeviceCatalog catalog;
    catalog.inputs = {{"mic", "Desk mic", "mic", 48000}};
    catalog.outputs = {{"spk", "Hall speaker", "spk", 48000}};
    catalog.default_input = "mic";
    catalog.default_output = "spk";
    return catalog;
  }

  void step() { controller->refresh_page(*window); }
  void store(const std::function<void(Settings&)>& change) {
    auto lock = settings->lock();
    change(lock.settings());
  }

  struct Made {
    base::ProviderKind kind;
    providers::SessionOptions options;
  };
  struct CatalogSlot {
    std::mutex mutex;
    base::Sender<audio::VenueCatalogMessage> sender;
  };

  testing::TemporaryFolder folder;
  std::unique_ptr<ui::UiEventLoop> loop;
  std::shared_ptr<ui::MainWindow> window;
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<SessionArchive> archive;
  std::shared_ptr<FakeVenueAccount> account = std::make_shared<FakeVenueAccount>();
  SharedCell<providers::ProviderKeys> provider_keys = make_shared_cell(providers::ProviderKeys{});
  SharedCell<bool> personal_key_mode = make_shared_cell(true);
  testing::FakeAudio audio;
  std::shared_ptr<CatalogSlot> catalog_slot = std::make_shared<CatalogSlot>();
  VenueCatalogBody catalog_body;  // empty: one that hands its results sender to catalog_slot and ends
  std::shared_ptr<testing::ScriptedProvider> script = std::make_shared<testing::ScriptedProvider>();
  std::vector<Made> made;
  std::shared_ptr<VenueController> controller;
};

TEST_F(VenueControllerTest, BeforeTheFirstCatalogueOnlyTheDefaultRowsShow) {
  install();
  step();
  EXPECT_EQ(labels(window->get_venue_input_options()),
            (std::vector<QString>{QStringLiteral("系统默认（开始时选定） · 未找到设备")}));
  EXPECT_EQ(labels(window->get_venue_speaker_options()),
            (std::vector<QString>{QStringLiteral("系统默认（开始时选定） · 未找到设备")}));
  EXPECT_FALSE(window->get_venue_input_available());
  EXPECT_FALSE(window->get_venue_speaker_available());
  EXPECT_EQ(window->get_venue_message(), QStringLiteral("请选择可用的采集设备"));
  EXPECT_FALSE(window->get_venue_can_start());
  EXPECT_EQ(window->get_venue_state(), 0);
}

TEST_F(VenueControllerTest, AStoredSpeakerThatIsNotConnectedGetsItsOwnRowAndBlocksTheStart) {
  store([](Settings& s) { s.venue.output = "uid:usb-9"; });
  install();
  send_catalog(devices());
  step();
  const auto speakers = labels(window->get_venue_speaker_options());
  ASSERT_EQ(speakers.size(), 3u);
  EXPECT_EQ(speakers[0], QStringLiteral("系统默认（开始时选定） · Hall speaker"));
  EXPECT_EQ(speakers[2], QStringLiteral("设备未连接 · usb-9"));
  EXPECT_EQ(window->get_venue_speaker_index(), 2);
  EXPECT_FALSE(window->get_venue_speaker_available());
  EXPECT_TRUE(window->get_venue_input_available());
  EXPECT_EQ(window->get_venue_input_label(), QStringLiteral("Desk mic"));
  EXPECT_EQ(window->get_venue_message(), QStringLiteral("请选择可用的播报扬声器"));

  // A catalogue listing error is the first reason, until the next good catalogue.
  send_catalog(std::unexpected(std::string("audio server gone")));
  step();
  EXPECT_EQ(window->get_venue_message(), QStringLiteral("audio server gone"));
}

TEST_F(VenueControllerTest, AnEnglishSwitchRelabelsWithinOneStep) {
  install();
  send_catalog(devices());
  step();
  EXPECT_EQ(labels(window->get_venue_source_language_options()).front(), QStringLiteral("中文"));
  window->set_english_ui(true);
  step();
  EXPECT_EQ(labels(window->get_venue_input_options()).front(),
            QStringLiteral("System default (selected at Start) · Desk mic"));
  EXPECT_EQ(labels(window->get_venue_source_language_options()).front(), QStringLiteral("Chinese"));
  EXPECT_EQ(labels(window->get_venue_voice_options()).front(), QStringLiteral("Clone input voice in real time"));
  EXPECT_EQ(window->get_venue_message(), QStringLiteral("Configure an API Key for this service"));
}

TEST_F(VenueControllerTest, ManagedModeShowsTheQwenListsWithoutAnyKey) {
  store([](Settings& s) {
    s.venue.provider = "doubao";
    s.venue.target_language = "ro";
  });
  personal_key_mode->set(false);
  install();
  send_catalog(devices());
  step();
  EXPECT_EQ(window->get_venue_provider_index(), 3);
  EXPECT_EQ(labels(window->get_venue_source_language_options()), (std::vector<QString>{QStringLiteral("自动识别")}));
  const auto targets = labels(window->get_venue_target_language_options());
  ASSERT_EQ(targets.size(), 30u);  // the 29 Qwen targets and the stored one it lacks
  EXPECT_TRUE(targets.back().startsWith(QStringLiteral("当前语种不可用 · ")));
  EXPECT_EQ(window->get_venue_target_language_index(), 29);
  EXPECT_FALSE(window->get_venue_languages_valid());
  EXPECT_FALSE(window->get_venue_voice_valid());
  EXPECT_TRUE(window->get_venue_key_configured());
  EXPECT_EQ(labels(window->get_venue_voice_options()).size(), 7u);
  EXPECT_EQ(window->get_venue_message(), QStringLiteral("请选择当前模型与音色支持的目标语言"));
}

TEST_F(VenueControllerTest, AChoiceFiredByAChangeHandlerMidStepIsAppliedAfterIt) {
  install();
  send_catalog(devices());
  int fired = 0;
  // As a QML handler would: the first time the target list changes, pick its third row.
  QObject::connect(window.get(), &ui::MainWindow::venue_target_language_options_changed, window.get(), [&] {
    if (fired++ == 0) window->invoke_venue_option_selected(4, 2);
  });
  step();
  ASSERT_EQ(fired, 1);
  EXPECT_EQ(settings->lock()->venue.target_language, "en");  // not yet: deferred past the step
  ASSERT_TRUE(eventually([&] {
    QCoreApplication::processEvents();
    return settings->lock()->venue.target_language == "es";
  }));
  step();
  EXPECT_EQ(window->get_venue_target_language_index(), 2);
  EXPECT_NE(testing::read_file(folder.path() / "settings.toml").find("target_language = \"es\""), std::string::npos);
}

// Every swap is answered once, after the page's language fields show the pair the program holds:
// the traded pair, or, refused, the pair kept; also a swap asked for by a change handler in the
// middle of a step, which runs after the step.
TEST_F(VenueControllerTest, ASwapIsAnsweredOnceTheFieldsShowThePairHeld) {
  install();
  send_catalog(devices());
  step();
  ASSERT_TRUE(window->get_venue_voice_valid());
  struct Answer {
    QString source;
    QString target;
    bool refused;
    bool operator==(const Answer&) const = default;
  };
  std::vector<Answer> answers;
  const auto shown = [&](const ui::Rows<QString>& rows, int index) {
    const auto all = labels(rows);
    return index >= 0 && static_cast<std::size_t>(index) < all.size() ? all[static_cast<std::size_t>(index)]
                                                                       : QString();
  };
  QObject::connect(window.get(), &ui::MainWindow::language_swap_answers_changed, window.get(), [&] {
    answers.push_back({shown(window->get_venue_source_language_options(), window->get_venue_source_language_index()),
                       shown(window->get_venue_target_language_options(), window->get_venue_target_language_index()),
                       window->get_language_swap_refused()});
  });

  window->invoke_venue_settings_changed();
  EXPECT_EQ(answers, (std::vector<Answer>{{QStringLiteral("英语"), QStringLiteral("中文"), false}}));
  EXPECT_EQ(settings->lock()->venue.source_language, "en");

  // The stored pair no longer trades (the page has not caught up with it): refused, kept.
  store([](Settings& s) {
    s.venue.source_language = "fr";
    s.venue.target_language = "ja";
  });
  answers.clear();
  window->invoke_venue_settings_changed();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].refused);
  EXPECT_EQ(settings->lock()->venue.source_language, "fr");
  EXPECT_EQ(settings->lock()->venue.target_language, "ja");
  EXPECT_FALSE(window->get_venue_voice_valid());

  // Asked for mid-step: answered once, after the step.
  store([](Settings& s) {
    s.venue.source_language = "zh";
    s.venue.target_language = "en";
  });
  answers.clear();
  int fired = 0;
  QObject::connect(window.get(), &ui::MainWindow::venue_source_language_options_changed, window.get(), [&] {
    if (fired++ == 0) window->invoke_venue_settings_changed();
  });
  window->set_english_ui(true);  // the step relabels the lists
  step();
  ASSERT_EQ(fired, 1);
  EXPECT_TRUE(answers.empty()) << "answered before the swap ran";
  ASSERT_TRUE(eventually([&] {
    QCoreApplication::processEvents();
    return !answers.empty();
  }));
  EXPECT_EQ(answers, (std::vector<Answer>{{QStringLiteral("English"), QStringLiteral("Chinese"), false}}));
}

TEST_F(VenueControllerTest, AManagedStartGoesThroughTheRelayAndIsArchivedAsTheHostedService) {
  personal_key_mode->set(false);
  script->hold_start = true;
  install();
  send_catalog(devices());
  step();
  ASSERT_TRUE(window->get_venue_can_start()) << window->get_venue_message().toStdString();
  window->invoke_venue_start();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].kind, base::ProviderKind::QwenLiveTranslate);
  ASSERT_TRUE(made[0].options.hosted_relay.has_value());
  EXPECT_EQ(made[0].options.hosted_relay->mode, "venue");
  EXPECT_EQ(made[0].options.hosted_relay->access_token, "access-token-77");
  EXPECT_FALSE(made[0].options.hosted_relay->listen);
  EXPECT_TRUE(window->get_venue_active());
  EXPECT_TRUE(window->get_venue_session_visible());
  EXPECT_EQ(window->get_venue_session_source_code(), QStringLiteral("AUTO"));
  {
    auto view = archive->view();
    const ArchivedSession* session = view.find(controller->record_id().value());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->session.provider, "Zorvel 服务");
    EXPECT_EQ(session->session.source_code, "AUTO");
    EXPECT_EQ(session->session.mode, "venue");
  }
  EXPECT_EQ(controller->watchdog_generation(), 1u);

  // A second press while it connects does nothing; the stop ends it at once.
  window->invoke_venue_start();
  EXPECT_EQ(made.size(), 1u);
  window->invoke_venue_stop();
  EXPECT_FALSE(window->get_venue_active());
  EXPECT_EQ(window->get_venue_state(), 4);
  EXPECT_FALSE(window->get_venue_session_visible());
  EXPECT_EQ(controller->watchdog_generation(), 2u);
  EXPECT_FALSE(archive->active_id().has_value());
}

// The exit's wait (released after the controller, as the exit does) returns only once the
// catalogue thread and the account watch of a managed session have ended, and ends them at once:
// neither is left to its period (the watch's next check is a minute away).
TEST_F(VenueControllerTest, TheExitWaitsForTheCatalogueThreadAndTheAccountWatchAndEndsThem) {
  personal_key_mode->set(false);
  script->hold_start = true;
  std::atomic<bool> catalog_ended = false;
  catalog_body = [&catalog_ended, slot = catalog_slot](base::Sender<audio::VenueCatalogMessage> results,
                                                      base::Receiver<audio::VenueCatalogRefresh> requests,
                                                      std::shared_ptr<std::atomic<bool>>) {
    {
      std::lock_guard lock(slot->mutex);
      slot->sender = std::move(results);
    }
    while (requests.receive_blocking()) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a listing under way
    catalog_ended = true;
  };
  install();
  send_catalog(devices());
  step();
  ASSERT_TRUE(window->get_venue_can_start()) << window->get_venue_message().toStdString();
  window->invoke_venue_start();
  ASSERT_TRUE(window->get_venue_active());
  ASSERT_TRUE(eventually([&] { return account.use_count() > 2; })) << "the watch holds the account";

  std::shared_ptr<void> threads = controller->wait_at_exit();
  ASSERT_TRUE(controller->finish_on_exit());
  controller.reset();
  {
    std::lock_guard lock(catalog_slot->mutex);
    catalog_slot->sender.reset();
  }
  auto released = std::async(std::launch::async, [&] { threads.reset(); });
  ASSERT_EQ(released.wait_for(zorvel::testing::kPatience), std::future_status::ready) << "a thread was not ended";
  EXPECT_TRUE(catalog_ended) << "the exit went on while the catalogue thread ran";
  EXPECT_EQ(account.use_count(), 1) << "the exit went on while the account watch ran";
}

TEST_F(VenueControllerTest, StartRefusalsShowTheirReasonAndFollowUp) {
  install();
  send_catalog(devices());
  providers::ProviderKeys keys;
  keys.doubao_api_key = "  ";
  provider_keys->set(keys);
  step();
  window->invoke_venue_start();
  EXPECT_EQ(window->get_venue_message(), QStringLiteral("请配置当前服务的 API Key"));
  EXPECT_TRUE(made.empty());

  keys.doubao_api_key = "dk-1";
  provider_keys->set(keys);
  account->signed_in.reset();
  window->invoke_venue_start();
  EXPECT_EQ(window->get_venue_message(), QStringLiteral("需要登录"));
  EXPECT_TRUE(window->get_login_dialog_open());
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(archive->active_id().has_value());
}

// The record's file cannot be written (a folder stands where it goes): the page says so on
// every step and the write is tried again until it succeeds, then the message goes away.
TEST_F(VenueControllerTest, AFailedRecordWriteIsShownAndRetriedUntilItSucceeds) {
  personal_key_mode->set(false);
  install();
  send_catalog(devices());
  step();
  window->invoke_venue_start();
  ASSERT_TRUE(eventually([&] { return script->started(); }));
  ASSERT_EQ(script->send_event(providers::ProviderTranscript{"hello hall", false, providers::TranscriptStage::Final}),
            base::SendStatus::Sent);
  ASSERT_TRUE(eventually([&] {
    step();
    return window->get_venue_rows() && !window->get_venue_rows()->empty();
  }));
  const std::string id = controller->record_id().value();
  ASSERT_FALSE(archive->flush(std::chrono::seconds(10)).has_value());
  const auto file = folder.path() / "sessions" / (id + ".json");
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "blocker");

  window->invoke_venue_stop();
  ASSERT_TRUE(archive->flush(std::chrono::seconds(10)).has_value()) << "the record's end could not be written";
  step();
  const QString message = window->get_venue_message();
  EXPECT_TRUE(message.startsWith(QStringLiteral("会场记录保存失败："))) << message.toStdString();
  EXPECT_GT(message.size(), QStringLiteral("会场记录保存失败：").size()) << "the error follows the words";
  step();
  EXPECT_EQ(window->get_venue_message(), message) << "still failing, still shown";

  std::filesystem::remove_all(file);
  // A retry asked for while the folder still stood may end after it has gone, failed; a later
  // step asks again, and that write succeeds.
  ASSERT_TRUE(eventually([&] {
    step();  // asks for the write again
    return !archive->flush(std::chrono::seconds(10)).has_value();
  }));
  step();
  EXPECT_FALSE(window->get_venue_message().startsWith(QStringLiteral("会场记录保存失败："))) << window->get_venue_message().toStdString();
  auto written = parse_session(testing::read_file(file));
  ASSERT_TRUE(written) << written.error();
  ASSERT_EQ(written->captions.size(), 1u);
  EXPECT_EQ(written->captions[0].original, "hello hall");
  EXPECT_TRUE(written->ended_at.has_value()) << "the end reached the file";
}

// ---- Why the page says a session cannot start or has stopped, in both languages ----------------

class VenueReasonTest;
struct VenueReason {
  const char* name;
  // Brings the page to show the reason (the catalogue with both devices is already there).
  std::function<void(VenueReasonTest&)> cause;
  std::string english;  // what the English interface shows
  std::string kept = "";  // a name of the user's system that stays as it is in the Chinese text
  int lost_device = 0;    // the device a failed session's banner names (1 capture device, 2 speaker)
};

// Test names print the case's name, not its bytes.
void PrintTo(const VenueReason& reason, std::ostream* out) { *out << reason.name; }

class VenueReasonTest : public VenueControllerTest, public ::testing::WithParamInterface<VenueReason> {
 public:
  using VenueControllerTest::audio;
  using VenueControllerTest::controller;
  using VenueControllerTest::script;
  using VenueControllerTest::send_catalog;
  using VenueControllerTest::step;
  using VenueControllerTest::store;
  using VenueControllerTest::window;

  void use_own_qwen_key() {
    providers::ProviderKeys keys;
    keys.dashscope_api_key = "sk-venue-qwen";
    provider_keys->set(keys);
    store([](Settings& s) {
      s.venue.provider = "qwen";
      s.venue.qwen_realtime_clone = false;
    });
  }
  // Starts, and waits until the session has ended with its reason.
  void start_until_failed() {
    step();
    ASSERT_TRUE(window->get_venue_can_start()) << window->get_venue_message().toStdString();
    window->invoke_venue_start();
    ASSERT_TRUE(eventually([&] {
      step();
      return window->get_venue_state() == static_cast<int>(VenueStage::Failed);
    })) << window->get_venue_message().toStdString();
  }
  // Starts, waits until the service runs, then ends the stream of `device` as its device would.
  void interrupt_running_stream(const std::string& device) {
    step();
    window->invoke_venue_start();
    ASSERT_TRUE(eventually([&] {
      step();
      return window->get_venue_state() == static_cast<int>(VenueStage::Running);
    }));
    std::optional<std::size_t> stream;
    for (std::size_t i = 0; i < audio.system->stream_count(); ++i) {
      const audio::FakeStreamRecord record = audio.system->stream(i);
      if (record.device_id == device && !record.destroyed) stream = i;
    }
    ASSERT_TRUE(stream);
    ASSERT_TRUE(audio.system->report_state(*stream, audio::BackendStreamState::Error));
    ASSERT_TRUE(eventually([&] {
      step();
      return window->get_venue_state() == static_cast<int>(VenueStage::Failed);
    }));
  }
  // The page's message as the window shows it in either interface language.
  std::string shown(bool english) {
    window->set_english_ui(english);
    step();
    const std::string written = window->get_venue_message().toStdString();
    return english ? testing::in_english(written) : written;
  }
};

// Every reason the venue page gives, from the device listing to a session that ended on its
// own, reads in Chinese in the Chinese interface and in English in the English one.
TEST_P(VenueReasonTest, ReadsInTheInterfaceLanguage) {
  providers::ProviderKeys keys;
  keys.doubao_api_key = "dk-venue";
  provider_keys->set(keys);
  install();
  send_catalog(devices());
  GetParam().cause(*this);
  ASSERT_FALSE(HasFatalFailure());

  // Names, and a device's own id or name, stay as they are in a Chinese text.
  const std::regex kept(GetParam().kept.empty() ? std::string("API|Key|Zorvel") : "API|Key|Zorvel|" + GetParam().kept);
  const std::regex latin("[A-Za-z]");
  const std::regex cjk("[\xE4-\xE9][\x80-\xBF][\x80-\xBF]");  // U+4000..U+9FFF
  const std::string chinese = shown(false);
  EXPECT_FALSE(chinese.empty());
  EXPECT_FALSE(std::regex_search(std::regex_replace(chinese, kept, ""), latin)) << chinese;
  const std::string english = shown(true);
  EXPECT_EQ(english, GetParam().english);
  EXPECT_FALSE(std::regex_search(english, cjk)) << english;
  EXPECT_EQ(window->get_venue_lost_device(), GetParam().lost_device);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, VenueReasonTest,
    ::testing::Values(
        VenueReason{"SoundServerGone",
                    [](VenueReasonTest& t) {
                      t.send_catalog(std::unexpected(std::string(audio::kSoundServerUnreachable)));
                      t.step();
                    },
                    "sound server not reachable"},
        VenueReason{"SavedVoiceGone",
                    [](VenueReasonTest& t) {
                      t.use_own_qwen_key();
                      t.store([](Settings& s) { s.venue.selected_qwen_clone = "qwen-tts-vc-gone"; });
                      t.step();
                    },
                    "saved qwen clone is missing; choose a voice in audio settings"},
        VenueReason{"SpeakerGoneSinceTheList",
                    [](VenueReasonTest& t) {
                      t.audio.system->remove_device(audio::DeviceDirection::Output, "spk");
                      t.start_until_failed();
                    },
                    "selected venue speaker is unavailable", "", 2},
        VenueReason{"CaptureDeviceGoneSinceTheList",
                    [](VenueReasonTest& t) {
                      t.audio.system->remove_device(audio::DeviceDirection::Input, "mic");
                      t.start_until_failed();
                    },
                    "speak input unavailable: mic", "mic"},
        VenueReason{"ServiceRefusesTheConnection",
                    [](VenueReasonTest& t) {
                      t.script->start_error = base::EngineError::network("Connection refused");
                      t.start_until_failed();
                    },
                    "Connection refused"},
        VenueReason{"SpeakerUnplugged", [](VenueReasonTest& t) { t.interrupt_running_stream("spk"); },
                    "venue speaker interrupted", "", 2},
        VenueReason{"CaptureDeviceUnplugged", [](VenueReasonTest& t) { t.interrupt_running_stream("mic"); },
                    "venue capture device interrupted", "", 1},
        VenueReason{"WorkerGone",
                    [](VenueReasonTest& t) {
                      ASSERT_TRUE(t.controller->worker()->send(VenueCommand{VenueShutdownCommand{}}));
                      ASSERT_TRUE(eventually([&] { return t.controller->worker()->ended(); }));
                      t.step();
                      t.window->invoke_venue_start();
                    },
                    "venue worker unavailable"}),
    [](const ::testing::TestParamInfo<VenueReason>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvel::app
