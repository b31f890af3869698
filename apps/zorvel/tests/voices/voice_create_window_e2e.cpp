// The voice creation window with the real reference-audio and creation handlers on the real
// window, the PulseAudio test session and a fake Qwen enrollment service over verified TLS:
// record a clip from the test microphone, continue, type a name prefix, create; the busy row
// shows, then the outcome. A prefix with a space is refused under the voice-ID field.

// Before any Qt header: Qt's `emit` keyword macro would break the async toolkit's headers.
#include "zorvel/base/runtime_thread.hpp"

#include "voices/reference_audio.hpp"
#include "voices/voice_creation.hpp"

#include "command_support.hpp"
#include "reference_test_support.hpp"
#include "voice_e2e_support.hpp"
#include "voice_test_support.hpp"
#include "zorvel/fakes/https_server.hpp"
#include "zorvel/fakes/test_pki.hpp"

#include <thread>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::click;
using testing::notice_text;
using testing::pump_until;
using testing::shown_item;
using testing::shown_text;
using testing::utf8;

const std::string kCreatedReply =
    R"({"output":{"voice":"qwen-tts-vc-myprefix-7f3a","target_model":"qwen3.8-livetranslate-flash-realtime",)"
    R"("gmt_create":"2026-12-17 10:00:00"},"request_id":"req-1","usage":{"count":1}})";

// The process's interface event loop is e2e_main's; this fixture makes the window with the two
// handler groups, the settings in a temporary folder, the keys and the fake service.
class VoiceCreateWindowE2e : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    pki = std::make_unique<fakes::TestPki>(std::vector<std::string>{"localhost"}, std::vector<std::string>{"127.0.0.1"});
    pki->trust();
  }
  static void TearDownTestSuite() { pki.reset(); }

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-voice-create-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    std::filesystem::create_directories(root / "Zorvel");
    settings = std::make_shared<SettingsStore>(root / "Zorvel");
    providers::ProviderKeys initial;
    initial.dashscope_api_key = "sk-qwen-test";
    keys = make_shared_cell(initial);
    server = std::make_unique<fakes::FakeHttpsServer>(*pki);
    server->set_reply({.status = 200, .body = kCreatedReply});

    // The test microphone and speakers of the PulseAudio session, as the device code lists them.
    DeviceChoices choices;
    choices.mic_rows = {audio::MicOff{}, audio::MicDevice{"ZorvelMicrophone", "Microphone"}};
    choices.mic_index = 1;
    choices.mic_ready = true;
    choices.output_rows = {{"default", "默认"}, {"uid:ZorvelSpeakers", "Speakers"}};
    choices.output_index = 1;
    *devices.borrow() = choices;

    window = ui::MainWindow::make();
    reference = install_reference_callbacks(*window, devices);
    VoiceCreationOptions options;
    options.enrollment.endpoint_override = server->url(std::string(providers::kQwenEnrollmentPath));
    creation = setup_voice_creation(*window, VoiceShares{settings, keys, {}}, reference.page, std::move(options));
    ASSERT_TRUE(window->load_interface().has_value());
    quick = window->quick_window();
    quick->show();
    window->set_mic_ready(true);
    window->set_reference_audio_open(true);
    ASSERT_NE(testing::steady_item(*quick, "ReferenceAudioContinueButton", 10s), nullptr);
  }
  void TearDown() override {
    for (auto& player : players) player.join();
    if (window) {
      pump_until(30s, [&] { return !window->get_create_has_reference(); });
      window->set_reference_audio_open(false);
    }
    if (reference.page) reference.page->threads.wait();
    if (creation.context) creation.context->threads.wait();
    creation = {};
    reference = {};
    server.reset();
    window.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  QQuickItem* item(const char* name) {
    QQuickItem* found = shown_item(*quick, name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  bool shown(const char* name) { return shown_item(*quick, name) != nullptr; }

  void type_into(const char* name, const QString& text) { testing::type_into(*quick, name, text); }
  void record_clip() {
    testing::record_clip(*quick, *window, root / "speech.wav",
                         "Hello everyone. Today we are discussing the progress of our project.", "正在录制 · 00:04", players);
  }

  // A four-second 24 kHz clip chosen as a file (the dialog's answer given directly).
  void choose_clip() {
    const auto file = root / "clip.wav";
    testing::write_tone_wav(file, 24'000, 4.0);
    window->invoke_export_reference_audio();
    window->set_reference_file_dialog_open(false);
    window->invoke_reference_file_chosen(QString::fromStdString(file.string()));
    ASSERT_TRUE(pump_until(15s, [&] { return window->get_reference_has_file() && !window->get_reference_has_audio(); }));
  }

  void continue_to_creation() {
    ASSERT_TRUE(pump_until(5s, [&] { return item("ReferenceAudioContinueButton")->isEnabled(); }));
    click(*quick, item("ReferenceAudioContinueButton"));
    ASSERT_TRUE(window->get_voice_create_open());
    ASSERT_NE(testing::steady_item(*quick, "VoiceCreateSubmitButton", 10s), nullptr);
  }

  static inline std::unique_ptr<fakes::TestPki> pki;
  std::filesystem::path root;
  std::shared_ptr<SettingsStore> settings;
  SharedCell<providers::ProviderKeys> keys;
  std::unique_ptr<fakes::FakeHttpsServer> server;
  UiShared<DeviceChoices> devices;
  std::shared_ptr<ui::MainWindow> window;
  ReferenceAudioInstall reference;
  VoiceCreation creation;
  QQuickWindow* quick = nullptr;
  std::vector<std::thread> players;
};

TEST_F(VoiceCreateWindowE2e, RecordContinueTypeAPrefixAndCreate) {
  record_clip();
  if (HasFatalFailure()) return;
  continue_to_creation();
  if (HasFatalFailure()) return;
  // The form was loaded by the handler: the reading script is the reference text.
  EXPECT_EQ(utf8(window->get_create_reference_text()), std::string(kReferenceScriptZh));

  type_into("VoiceCreateDisplayNameField", QStringLiteral("会议声音"));
  type_into("VoiceCreateVoiceIdField", QStringLiteral("MyPrefix"));
  EXPECT_EQ(utf8(window->get_create_display_name()), "会议声音");
  EXPECT_EQ(utf8(window->get_create_voice_id()), "MyPrefix");

  // The busy row shows at once: the outcome is taken by a later tick of the interface loop.
  click(*quick, item("VoiceCreateSubmitButton"));
  EXPECT_TRUE(shown("VoiceCreateBusyIndicator"));
  // The button takes no second press while its creation runs; it reads busy and keeps the focus.
  EXPECT_FALSE(item("VoiceCreateSubmitButton")->property("available").toBool());
  EXPECT_TRUE(item("VoiceCreateSubmitButton")->property("busy").toBool());
  EXPECT_FALSE(shown("VoiceCreateStatusNotice"));

  ASSERT_TRUE(pump_until(30s, [&] { return !window->get_create_has_reference(); }));
  ASSERT_TRUE(pump_until(5s, [&] { return !shown("VoiceCreateBusyIndicator"); }));
  EXPECT_EQ(window->get_create_state(), 0);
  EXPECT_FALSE(shown("VoiceCreateErrorNotice"));
  EXPECT_EQ(notice_text(*quick, "VoiceCreateStatusNotice"), "音色已就绪并保存，请到音色库选择使用");
  ASSERT_EQ(server->requests().size(), 1u);
  const std::string& body = server->requests().front().body;
  EXPECT_NE(body.find(R"("preferred_name":"MyPrefix")"), std::string::npos);
  EXPECT_NE(body.find("data:audio/wav;base64,"), std::string::npos) << "the recorded clip is uploaded";
  // The new voice is saved under its display name.
  const Settings saved = settings->lock().settings();
  ASSERT_EQ(saved.qwen_clones.size(), 1u);
  EXPECT_EQ(saved.qwen_clones.front().name, "会议声音");
  EXPECT_EQ(saved.qwen_clones.front().voice.voice_id, "qwen-tts-vc-myprefix-7f3a");
}

TEST_F(VoiceCreateWindowE2e, APrefixWithASpaceIsRefusedUnderTheVoiceIdField) {
  choose_clip();
  if (HasFatalFailure()) return;
  continue_to_creation();
  if (HasFatalFailure()) return;
  type_into("VoiceCreateDisplayNameField", QStringLiteral("会议声音"));
  type_into("VoiceCreateVoiceIdField", QStringLiteral("my prefix"));
  click(*quick, item("VoiceCreateSubmitButton"));

  ASSERT_TRUE(pump_until(5s, [&] { return window->get_create_state() == 14; }));
  const QString message = QStringLiteral("千问名称前缀须为 1–16 位英文字母、数字或下划线");
  EXPECT_EQ(item("VoiceCreateVoiceIdField")->property("error_text").toString(), message);
  EXPECT_EQ(item("VoiceCreateDisplayNameField")->property("error_text").toString(), QString());
  EXPECT_EQ(item("VoiceCreateReferenceTextField")->property("error_text").toString(), QString());
  EXPECT_TRUE(QString::fromStdString(notice_text(*quick, "VoiceCreateErrorNotice")).startsWith(message));
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace zorvel::app
