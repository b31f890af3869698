// The Doubao voice windows of the whole program, with a Doubao key and the fake Doubao voice
// service (its certificate trusted as a system one) on the PulseAudio test session: the audio page offers both manage
// buttons side by side and Tab goes from one to the other; the Doubao voice library opens; a
// clip recorded from speech played into the test microphone is uploaded as a post-paid voice,
// which trains and is ready at the next status query; chosen on the audio page, the voice
// confirm dialog asks for its first-use cost, and once confirmed it is the voice a Doubao
// session starts with. Without a Doubao key none of it is offered, nor during a session.

// Before any Qt header: Qt's `emit` keyword macro would break the async toolkit's headers.
#include "zorvel/base/runtime_thread.hpp"

#include "voice_e2e_support.hpp"

#include "command_support.hpp"
#include "zorvel/fakes/doubao_voice_service.hpp"
#include "zorvel/fakes/test_pki.hpp"

#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::click;
using testing::notice_text;
using testing::PrivateHome;
using testing::pump_until;
using testing::shown_item;
using testing::shown_text;
using testing::steady_item;

class DoubaoVoicesE2e : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    pki = std::make_unique<fakes::TestPki>(std::vector<std::string>{"localhost"}, std::vector<std::string>{"127.0.0.1"});
    pki->trust();
  }
  static void TearDownTestSuite() { pki.reset(); }

 protected:
  void TearDown() override {
    for (auto& player : players) player.join();
    if (app) {
      w->set_reference_audio_open(false);
      EXPECT_TRUE(app->exit());
    }
  }

  // The program over a fresh home, with a Doubao key or without, on the settings window's audio
  // devices tab.
  void start(bool doubao_key) {
    home.write_settings("provider = \"qwen\"\naccess_mode = \"personal_key\"\nonboarding_complete = true\n");
    StartupOptions options = testing::program_with_qwen_key();
    options.keys_from_environment = [doubao_key] {
      providers::ProviderKeys keys;
      keys.dashscope_api_key = "sk-qwen-e2e";
      if (doubao_key) keys.doubao_api_key = "doubao-e2e";
      return keys;
    };
    options.doubao_voice_endpoint = service.endpoint();
    auto started = Application::start(options);
    ASSERT_TRUE(started) << started.error();
    app = std::move(*started);
    w = &app->window();
    quick = w->quick_window();
    quick->show();
    quick->requestActivate();
    w->set_settings_open(true);
    w->set_settings_tab(1);
    ASSERT_NE(steady_item(*quick, "ManageQwenVoicesButton", 10s), nullptr);
  }

  QQuickItem* item(const char* name) {
    QQuickItem* found = shown_item(*quick, name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  bool shown(const char* name) { return shown_item(*quick, name) != nullptr; }
  std::string settings_file() const {
    std::ifstream in(home.settings_folder() / "settings.toml", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::string text_of(const char* name) { return shown_text(*quick, name); }

  // Which of `names` holds the keyboard focus (the item or one of its inner items), or "".
  std::string focus_owner(std::initializer_list<const char*> names) {
    for (QQuickItem* at = quick->activeFocusItem(); at != nullptr; at = at->parentItem()) {
      for (const char* name : names) {
        if (at->objectName() == QLatin1String(name)) return name;
      }
    }
    return {};
  }
  std::string tab_from(const char* name) {
    QQuickItem* button = item(name);
    if (button == nullptr) return {};
    button->forceActiveFocus(Qt::TabFocusReason);
    testing::key(*quick, Qt::Key_Tab, QStringLiteral("\t"));
    return focus_owner({"ManageQwenVoicesButton", "ManageDoubaoVoicesButton", "SettingsCloseButton"});
  }

  void type_into(const char* name, const QString& text) { testing::type_into(*quick, name, text); }
  void record_clip() {
    testing::record_clip(*quick, *w, home.root() / "speech.wav",
                         "Hello everyone. Today we discuss the progress of our project.", "正在录制 · 00:03", players);
  }

  static inline std::unique_ptr<fakes::TestPki> pki;
  fakes::FakeDoubaoVoiceService service{*pki};
  PrivateHome home;
  std::unique_ptr<Application> app;
  ui::MainWindow* w = nullptr;
  QQuickWindow* quick = nullptr;
  std::vector<std::thread> players;
};

TEST_F(DoubaoVoicesE2e, AClonedVoiceIsTrainedConfirmedAndChosenForTheSession) {
  start(true);
  if (HasFatalFailure()) return;

  // Both manage buttons, side by side, of equal width with 12 px between them; Tab goes from the
  // Qwen button to the Doubao button and on to the close button.
  QQuickItem* row = item("VoiceManageRow");
  QQuickItem* qwen = item("ManageQwenVoicesButton");
  QQuickItem* doubao = steady_item(*quick, "ManageDoubaoVoicesButton", 10s);
  ASSERT_TRUE(row && qwen && doubao);
  EXPECT_EQ(qwen->width(), (row->width() - 12) / 2);
  EXPECT_EQ(doubao->width(), qwen->width());
  EXPECT_EQ(testing::scene_rect(doubao).left() - testing::scene_rect(qwen).right(), 12);
  EXPECT_EQ(tab_from("ManageQwenVoicesButton"), "ManageDoubaoVoicesButton");
  EXPECT_EQ(tab_from("ManageDoubaoVoicesButton"), "SettingsCloseButton");

  // The Doubao voice library, then the reference page, a recording, the creation page.
  click(*quick, doubao);
  ASSERT_NE(steady_item(*quick, "VoiceLibraryTitle", 10s), nullptr) << "the voice library";
  EXPECT_TRUE(w->get_voice_tools_doubao());
  EXPECT_EQ(text_of("VoiceLibraryTitle"), "豆包 · 我的音色");
  EXPECT_TRUE(shown("VoiceQueryForm"));
  click(*quick, steady_item(*quick, "VoiceLibraryReferenceButton", 10s));
  ASSERT_NE(steady_item(*quick, "ReferenceAudioContinueButton", 10s), nullptr);
  record_clip();
  if (HasFatalFailure()) return;
  click(*quick, item("ReferenceAudioContinueButton"));
  ASSERT_NE(steady_item(*quick, "VoiceCreateSubmitButton", 10s), nullptr);
  EXPECT_EQ(text_of("VoiceCreateTitle"), "豆包 · 创建音色");
  EXPECT_EQ(w->get_create_voice_id(), QStringLiteral("ZorvelVoice01"));
  EXPECT_TRUE(w->get_create_doubao_prepaid_slot()) << "a post-paid custom name";
  type_into("VoiceCreateDisplayNameField", QStringLiteral("会议声音"));

  // Uploaded: the slot's voice trains.
  click(*quick, steady_item(*quick, "VoiceCreateSubmitButton", 10s));
  ASSERT_TRUE(pump_until(30s, [&] { return !w->get_create_has_reference() && shown("VoiceCreateStatusNotice"); }))
      << "create state " << w->get_create_state() << " " << w->get_create_status_text().toStdString();
  EXPECT_EQ(w->get_create_state(), 0) << w->get_create_status_text().toStdString();
  EXPECT_EQ(notice_text(*quick, "VoiceCreateStatusNotice"), "音色正在训练；可关闭页面，稍后查询状态");
  ASSERT_EQ(service.count("/api/v3/tts/voice_clone"), 1u);
  const auto upload = nlohmann::json::parse(service.requests().back().body);
  EXPECT_EQ(upload["custom_speaker_id"], "ZorvelVoice01");
  EXPECT_GT(upload["audio"]["data"].get<std::string>().size(), 100'000u) << "the recorded clip";

  // The training status query: ready, and saved under the attempt's name.
  click(*quick, steady_item(*quick, "QueryTrainingStatusButton", 10s));
  ASSERT_TRUE(pump_until(30s, [&] { return w->get_create_progress() == 2; }))
      << "progress " << w->get_create_progress() << ", " << w->get_create_status_text().toStdString();
  EXPECT_EQ(notice_text(*quick, "VoiceCreateStatusNotice"), "音色已就绪并保存，请到音色库选择使用");
  click(*quick, steady_item(*quick, "VoiceCreateLibraryButton", 10s));
  ASSERT_TRUE(pump_until(10s, [&] { return !shown("VoiceCreateSubmitButton") && !shown("ReferenceAudioContinueButton"); }));
  ASSERT_NE(steady_item(*quick, "VoiceLibraryRow", 10s), nullptr);
  EXPECT_EQ(w->get_voice_library_rows()->at(0).name, QStringLiteral("会议声音"));
  EXPECT_TRUE(w->get_voice_library_rows()->at(0).needs_fee_confirmation);
  click(*quick, item("VoiceLibraryCloseButton"));
  ASSERT_TRUE(pump_until(5s, [&] { return !shown("VoiceLibraryTitle"); }));

  // Chosen on the audio page: the confirm dialog asks for the first-use cost first.
  QQuickItem* field = steady_item(*quick, "DoubaoVoiceRow", 10s);
  ASSERT_NE(field, nullptr);
  click(*quick, shown_item(*quick, "AnchoredSettingRowBox", field));
  QQuickItem* saved_row = steady_item(*quick, "OptionListRow3", 10s);
  ASSERT_NE(saved_row, nullptr) << "the saved voice in the Doubao list";
  EXPECT_EQ(saved_row->property("title").toString(), QStringLiteral("我的预先音色 · 会议声音"));
  click(*quick, saved_row);
  ASSERT_NE(steady_item(*quick, "VoiceConfirmConfirm", 10s), nullptr) << "the voice confirm dialog";
  EXPECT_EQ(text_of("VoiceConfirmTitle"), "会议声音");
  EXPECT_EQ(settings_file().find("selected_doubao_clone = \"S_fake1\""), std::string::npos);
  click(*quick, item("VoiceConfirmConfirm"));
  ASSERT_TRUE(pump_until(5s, [&] { return !shown("VoiceConfirmDialog"); }));
  EXPECT_EQ(w->get_voice_settings_message(), QString());
  EXPECT_NE(settings_file().find("selected_doubao_clone = \"S_fake1\""), std::string::npos) << settings_file();
  EXPECT_NE(settings_file().find("usage_approved = true"), std::string::npos);
  EXPECT_EQ(w->get_doubao_voice_index(), 3);

  // What a Doubao session starts with.
  const auto options = app->context().resolve_session_voice(engine::ProviderKind::DoubaoAst,
                                                            app->context().provider_keys->get());
  ASSERT_TRUE(options.has_value()) << options.error().text();
  ASSERT_TRUE(options->doubao_clone.has_value());
  EXPECT_EQ(options->doubao_clone->speaker_id, "S_fake1");
  EXPECT_EQ(options->doubao_clone->slot, providers::DoubaoVoiceSlot::postpaid("ZorvelVoice01"));

  // A session takes the Doubao button and the open Doubao library away, the Qwen button alone
  // filling the row, and its end brings them back (checked at once: without an engine session the
  // program's own timers would end the marker).
  click(*quick, steady_item(*quick, "ManageDoubaoVoicesButton", 10s));
  ASSERT_NE(steady_item(*quick, "VoiceLibraryTitle", 10s), nullptr) << "the Doubao voice library";
  w->set_translating(true);
  EXPECT_FALSE(w->get_voice_windows_allowed());
  EXPECT_FALSE(shown("VoiceLibraryTitle")) << "the Doubao library during a session";
  EXPECT_FALSE(shown("ManageDoubaoVoicesButton")) << "the Doubao button during a session";
  EXPECT_EQ(item("ManageQwenVoicesButton")->width(), item("VoiceManageRow")->width());
  w->set_translating(false);
  EXPECT_TRUE(w->get_voice_windows_allowed());
  EXPECT_TRUE(shown("VoiceLibraryTitle")) << "the Doubao library after the session";
  click(*quick, item("VoiceLibraryCloseButton"));
  ASSERT_TRUE(pump_until(5s, [&] { return !shown("VoiceLibraryTitle"); }));
  ASSERT_NE(steady_item(*quick, "ManageDoubaoVoicesButton", 10s), nullptr);

  // Removing the Doubao key takes the button away at once.
  w->invoke_save_provider_key(0, QString());
  ASSERT_TRUE(pump_until(5s, [&] { return !shown("ManageDoubaoVoicesButton"); }));
  EXPECT_EQ(item("ManageQwenVoicesButton")->width(), item("VoiceManageRow")->width());
}

TEST_F(DoubaoVoicesE2e, WithoutADoubaoKeyNoDoubaoWindowIsOffered) {
  start(false);
  if (HasFatalFailure()) return;
  testing::pump(300ms);
  EXPECT_FALSE(shown("ManageDoubaoVoicesButton"));
  EXPECT_EQ(item("ManageQwenVoicesButton")->width(), item("VoiceManageRow")->width());
  EXPECT_EQ(tab_from("ManageQwenVoicesButton"), "SettingsCloseButton");

  // Whatever asks for them, the Doubao windows and the confirm dialog stay absent.
  w->set_voice_tools_doubao(true);
  w->set_voice_library_open(true);
  w->set_voice_confirm_open(true);
  testing::pump(300ms);
  EXPECT_FALSE(shown("VoiceManagerWindow"));
  EXPECT_FALSE(shown("VoiceConfirmDialog"));
  w->invoke_query_voice_status(true, QStringLiteral("ZorvelVoice01"));
  testing::pump(300ms);
  EXPECT_TRUE(service.requests().empty()) << "nothing reaches the Doubao voice service";
}

}  // namespace
}  // namespace zorvel::app
