// Choosing the session voice on the settings page, through the real window facade: ignored rows,
// a Qwen voice change that stops the session, refusals while translating, failed saves, the
// fixed Doubao voices and saved Qwen voices from the settings page.

#include "voice_test_support.hpp"

#include "voices/voice_choice.hpp"
#include "zorvel/audio/playback.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/ui/session_status.hpp"

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace zorvel::app::testing {
namespace {

using engine::Direction;

class VoiceChoiceTest : public VoiceWindowTest {
 protected:
  VoiceChoiceTest()
      : channel(engine::session_command_channel(32, audio::PlaybackProducer(audio::playback_queue(1024)),
                                                audio::PlaybackProducer(audio::playback_queue(1024)))) {}

  void SetUp() override {
    VoiceWindowTest::SetUp();
    install();
  }

  void install() {
    install_voice_settings_callbacks(*window, VoiceChoiceInputs{shares(), channel.commands, speak, listen});
  }

  // The stop commands sent since the last call, by direction.
  std::vector<Direction> stops() {
    std::vector<Direction> out;
    while (auto item = channel.receiver.try_receive()) {
      if (const auto* stop = std::get_if<engine::StopCommand>(&item->command)) out.push_back(stop->direction);
    }
    return out;
  }

  Settings current() { return settings->lock().settings(); }
  bool file_exists() const { return std::filesystem::exists(folder / "settings.toml"); }
  std::string file_text() const { return file_exists() ? read_text_file(folder / "settings.toml") : std::string(); }

  // Saves `change` applied to the current settings as the starting point of a case.
  void start_from(const std::function<void(Settings&)>& change) {
    auto lock = settings->lock();
    change(lock.settings());
    ASSERT_TRUE(lock.save());
  }

  engine::SessionCommandChannel channel;
  std::shared_ptr<DirectionRunState> speak = std::make_shared<DirectionRunState>();
  std::shared_ptr<DirectionRunState> listen = std::make_shared<DirectionRunState>();
};

TEST_F(VoiceChoiceTest, RowsOutsideTheTablesChangeNothingAndWriteNoMessage) {
  window->set_voice_settings_message(QStringLiteral("earlier"));
  struct Case {
    const char* name;
    std::function<void()> invoke;
  };
  const std::vector<Case> cases = {
      {"doubao -1", [&] { window->invoke_voice_option_selected(-1); }},
      {"doubao 3", [&] { window->invoke_voice_option_selected(3); }},
      {"qwen 7", [&] { window->invoke_voice_changed(7); }},
      {"qwen -1", [&] { window->invoke_voice_changed(-1); }},
  };
  for (const auto& c : cases) {
    c.invoke();
    EXPECT_EQ(window->get_voice_settings_message(), QStringLiteral("earlier")) << c.name;
    EXPECT_EQ(options_refreshed, 0) << c.name;
    EXPECT_FALSE(file_exists()) << c.name;
    EXPECT_TRUE(stops().empty()) << c.name;
  }
}

TEST_F(VoiceChoiceTest, NewQwenSystemVoiceIsSavedAndStopsSpeakThenListen) {
  start_from([](Settings& s) { s.selected_qwen_clone = "myvoice"; });
  speak->arm(4);
  listen->arm(5);
  window->set_translating(false);
  window->set_session_status_code(static_cast<int>(ui::SessionStatusCode::ConnectionFailed));
  window->set_notice_text(QStringLiteral("a notice"));

  window->invoke_voice_changed(3);

  const Settings now = current();
  EXPECT_EQ(now.qwen_voice, "Ethan");
  EXPECT_FALSE(now.qwen_realtime_clone);
  EXPECT_EQ(now.selected_qwen_clone, "");
  open_store();
  EXPECT_EQ(current().qwen_voice, "Ethan") << "the change is in the file";
  EXPECT_EQ(stops(), (std::vector<Direction>{Direction::Speak, Direction::Listen}));
  EXPECT_FALSE(speak->armed);
  EXPECT_FALSE(listen->armed);
  EXPECT_EQ(utf8(window->get_status_text()), "音色已更改，请重新开始翻译");
  EXPECT_EQ(window->get_session_status_code(), static_cast<int>(ui::SessionStatusCode::Other));
  EXPECT_EQ(window->get_notice_text(), QString());
  EXPECT_EQ(window->get_voice_settings_message(), QString());
  EXPECT_GE(options_refreshed, 1);
  EXPECT_EQ(last_options_source.qwen_voice, "Ethan");
}

TEST_F(VoiceChoiceTest, RealTimeCloningAlreadyOnIsNoChange) {
  ASSERT_TRUE(current().qwen_realtime_clone);
  window->set_status_text(QStringLiteral("空闲"));
  window->invoke_voice_changed(6);
  EXPECT_FALSE(file_exists()) << "nothing was saved";
  EXPECT_TRUE(stops().empty());
  EXPECT_EQ(utf8(window->get_status_text()), "空闲");
  EXPECT_EQ(options_refreshed, 0) << "the lists already show the choice";
}

TEST_F(VoiceChoiceTest, RealTimeCloningKeepsTheSystemVoice) {
  start_from([](Settings& s) {
    s.qwen_voice = "Harvey";
    s.qwen_realtime_clone = false;
  });
  window->invoke_voice_changed(6);
  EXPECT_EQ(current().qwen_voice, "Harvey");
  EXPECT_TRUE(current().qwen_realtime_clone);
  EXPECT_EQ(stops().size(), 2u);
}

TEST_F(VoiceChoiceTest, WhileTranslatingEveryChoiceIsRefusedAndTheListsRepublished) {
  window->set_translating(true);
  struct Case {
    const char* name;
    std::function<void()> invoke;
  };
  const std::vector<Case> cases = {
      {"qwen", [&] { window->invoke_voice_changed(2); }},
      {"doubao", [&] { window->invoke_voice_option_selected(1); }},
      {"saved qwen", [&] { window->invoke_apply_voice_choice(ui::VoiceChoice{false, QStringLiteral("myvoice")}); }},
  };
  for (const auto& c : cases) {
    const int before = options_refreshed;
    window->set_voice_settings_message(QString());
    c.invoke();
    EXPECT_EQ(utf8(window->get_voice_settings_message()), "翻译中不能更改音色，请先停止翻译") << c.name;
    EXPECT_EQ(options_refreshed, before + 1) << c.name;
    EXPECT_FALSE(file_exists()) << c.name;
    EXPECT_TRUE(stops().empty()) << c.name;
  }
  EXPECT_EQ(current().qwen_voice, "Tina");
  EXPECT_EQ(current().doubao_voice, "");
}

TEST_F(VoiceChoiceTest, FailedSaveKeepsFileAndMemory) {
  start_from([](Settings& s) { s.qwen_voice = "Serena"; });
  const std::string before = file_text();
  block_saves();
  struct Case {
    const char* name;
    std::function<void()> invoke;
  };
  const std::vector<Case> cases = {
      {"qwen", [&] { window->invoke_voice_changed(1 + 2); }},
      {"doubao", [&] { window->invoke_voice_option_selected(2); }},
  };
  for (const auto& c : cases) {
    const int refreshed = options_refreshed;
    c.invoke();
    EXPECT_EQ(utf8(window->get_voice_settings_message()), "音色设置保存失败，请重试") << c.name;
    EXPECT_EQ(options_refreshed, refreshed + 1) << c.name << ": the lists show the choice in force";
    EXPECT_EQ(last_options_source.qwen_voice, "Serena") << c.name;
    EXPECT_EQ(last_options_source.doubao_voice, "") << c.name;
    EXPECT_EQ(file_text(), before) << c.name;
    EXPECT_TRUE(stops().empty()) << c.name;
  }
  EXPECT_EQ(current().qwen_voice, "Serena");
  EXPECT_EQ(current().doubao_voice, "");
}

TEST_F(VoiceChoiceTest, FixedDoubaoVoices) {
  window->invoke_voice_option_selected(1);
  EXPECT_EQ(current().doubao_voice, "zh_female_vv_uranus_bigtts");
  open_store();
  EXPECT_EQ(current().doubao_voice, "zh_female_vv_uranus_bigtts") << "the change is in the file";
  EXPECT_EQ(window->get_voice_settings_message(), QString());
  install();  // the handlers on the store read back

  // The voice already set, no saved voice selected: nothing to save (a save would fail here).
  block_saves();
  window->set_voice_settings_message(QStringLiteral("earlier"));
  window->invoke_voice_option_selected(1);
  EXPECT_EQ(window->get_voice_settings_message(), QString());
  unblock_saves();

  // A saved Doubao voice selected: row 0 clears both.
  start_from([](Settings& s) { s.selected_doubao_clone = "S_abc"; });
  window->invoke_voice_option_selected(0);
  EXPECT_EQ(window->get_voice_settings_message(), QString());
  EXPECT_EQ(current().doubao_voice, "");
  EXPECT_EQ(current().selected_doubao_clone, "");
  EXPECT_EQ(window->get_doubao_voice_warning(), QString()) << "the label follows";
  EXPECT_TRUE(stops().empty()) << "a Doubao choice does not stop the session";
}

TEST_F(VoiceChoiceTest, SavedQwenVoiceFromTheSettingsPage) {
  start_from([](Settings& s) {
    s.qwen_clones = {{"Mine", qwen_voice("myvoice")}, {"Abroad", qwen_voice("abroad", providers::QwenRegion::intl)}};
  });
  struct Case {
    const char* name;
    ui::VoiceChoice choice;
    std::string message;
    std::string selected;
  };
  const std::vector<Case> cases = {
      {"a Doubao record names a saved Doubao voice", {true, QStringLiteral("myvoice")}, "已保存的音色不可用，请重新选择",
       ""},
      {"not saved", {false, QStringLiteral("unknown")}, "已保存的音色不可用，请重新选择", ""},
      {"another region", {false, QStringLiteral("abroad")}, "音色的模型、地域或业务空间与当前配置不一致", ""},
      {"fits", {false, QStringLiteral("myvoice")}, "", "myvoice"},
  };
  for (const auto& c : cases) {
    window->set_voice_settings_message(QStringLiteral("(untouched)"));
    window->invoke_apply_voice_choice(c.choice);
    EXPECT_EQ(utf8(window->get_voice_settings_message()), c.message) << c.name;
    EXPECT_EQ(current().selected_qwen_clone, c.selected) << c.name;
  }
  EXPECT_FALSE(current().qwen_realtime_clone);
  EXPECT_EQ(current().qwen_voice, "Tina") << "the system voice stays";
  EXPECT_EQ(utf8(window->get_qwen_voice_warning()), "Mine");
  EXPECT_EQ(window->get_voice_library_rows()->size(), 2u) << "the rows follow";
  EXPECT_TRUE(stops().empty());
  EXPECT_FALSE(window->get_voice_confirm_open());
}

// A saved Doubao voice chosen in the settings page's list: a post-paid one asks for its first-use
// cost in the voice confirm dialog first, and the dialog's confirmation adopts it.
TEST_F(VoiceChoiceTest, SavedDoubaoVoiceFromTheSettingsPage) {
  using providers::DoubaoVoiceSlot;
  using providers::DoubaoVoiceState;
  const auto saved = [](std::string name, DoubaoVoiceSlot slot, std::string speaker, DoubaoVoiceState state) {
    return SavedDoubaoVoice{std::move(name), {std::move(slot), std::move(speaker), state, 5, std::nullopt}, false};
  };
  start_from([&](Settings& s) {
    s.doubao_voice = "zh_female_vv_uranus_bigtts";
    s.doubao_clones = {saved("Prepaid", DoubaoVoiceSlot::prepaid("S_one"), "S_one", DoubaoVoiceState::Ready),
                       saved("会议声音", DoubaoVoiceSlot::postpaid("ZorvelVoice01"), "S_fake1", DoubaoVoiceState::Ready),
                       saved("Training", DoubaoVoiceSlot::prepaid("S_two"), "S_two", DoubaoVoiceState::Training)};
  });
  window->set_voice_windows_allowed(true);
  const auto choose = [&](const char* id, bool confirmed = false) {
    window->invoke_apply_voice_choice(ui::VoiceChoice{true, QString::fromUtf8(id), confirmed});
  };

  choose("S_two");
  EXPECT_EQ(utf8(window->get_voice_settings_message()), "音色尚未就绪，请查询创建状态");
  window->set_translating(true);
  choose("S_one");
  EXPECT_EQ(utf8(window->get_voice_settings_message()), "翻译中不能更改音色，请先停止翻译");
  window->set_translating(false);
  EXPECT_EQ(current().selected_doubao_clone, "");

  // Asked first, in the interface language; nothing is saved until the answer.
  window->set_english_ui(true);
  choose("S_fake1");
  EXPECT_TRUE(window->get_voice_confirm_open());
  EXPECT_EQ(utf8(window->get_voice_confirm_name()), "S_fake1");
  EXPECT_EQ(utf8(window->get_voice_confirm_text()), "会议声音");
  EXPECT_EQ(window->get_voice_settings_message(), QString());
  EXPECT_EQ(current().selected_doubao_clone, "");
  EXPECT_FALSE(current().doubao_clones[1].usage_approved);

  choose("S_fake1", true);
  EXPECT_FALSE(window->get_voice_confirm_open()) << "answered";
  EXPECT_EQ(window->get_voice_settings_message(), QString());
  open_store();
  EXPECT_EQ(current().selected_doubao_clone, "S_fake1") << "saved";
  EXPECT_TRUE(current().doubao_clones[1].usage_approved);
  install();  // on the store read back
  EXPECT_EQ(current().doubao_voice, "zh_female_vv_uranus_bigtts") << "the fixed voice stays";
  EXPECT_EQ(utf8(window->get_doubao_voice_warning()), "会议声音");
  EXPECT_TRUE(stops().empty());

  // Once accepted, choosing it again asks nothing; a prepaid voice never asks.
  choose("S_one");
  EXPECT_EQ(current().selected_doubao_clone, "S_one");
  choose("S_fake1");
  EXPECT_FALSE(window->get_voice_confirm_open());
  EXPECT_EQ(current().selected_doubao_clone, "S_fake1");

  // Without the Doubao voice windows the dialog cannot show: the page says what is missing.
  start_from([](Settings& s) {
    s.selected_doubao_clone.clear();
    s.doubao_clones[1].usage_approved = false;
  });
  window->set_english_ui(false);
  window->set_voice_windows_allowed(false);
  choose("S_fake1");
  EXPECT_FALSE(window->get_voice_confirm_open());
  EXPECT_EQ(utf8(window->get_voice_settings_message()), "请确认后付费音色的首次使用费用");
}

}  // namespace
}  // namespace zorvel::app::testing
