// The voice library of the whole program over a settings.toml with three saved Qwen voices, one
// made in another region: the settings page's manage button opens it, the foreign voice is
// marked and cannot be used, "使用此音色" writes the choice to settings.toml, and the row and the
// page's status then say so. Also the Qwen voice the settings page shows right after start-up,
// for each way the stored choice can be made.

#include "voice_e2e_support.hpp"

#include "voice_test_support.hpp"

#include <string>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::click;
using testing::PrivateHome;
using testing::pump_until;
using testing::read_text_file;
using testing::shown_item;
using testing::shown_items;
using testing::shown_text;

constexpr std::string_view kSavedVoices = R"(
[[qwen_clones]]
name = "会议主持"

[qwen_clones.voice]
voice_id = "qwen-tts-vc-host-0001"
target_model = "qwen3.8-livetranslate-flash-realtime"

[qwen_clones.voice.scope]
region = "beijing"
workspace_id = ""

[[qwen_clones]]
name = "海外声音"

[qwen_clones.voice]
voice_id = "qwen-tts-vc-abroad-0002"
target_model = "qwen3.8-livetranslate-flash-realtime"

[qwen_clones.voice.scope]
region = "intl"
workspace_id = ""

[[qwen_clones]]
name = "嘉宾"

[qwen_clones.voice]
voice_id = "qwen-tts-vc-guest-0003"
target_model = "qwen3.8-livetranslate-flash-realtime"

[qwen_clones.voice.scope]
region = "beijing"
workspace_id = ""
)";

std::string settings_toml(std::string_view voice_fields) {
  return "provider = \"qwen\"\naccess_mode = \"personal_key\"\nonboarding_complete = true\nqwen_region = \"beijing\"\n" +
         std::string(voice_fields) + std::string(kSavedVoices);
}

// The shown library row whose title is `name`.
QQuickItem* library_row(QQuickWindow& window, const char* name) {
  for (QQuickItem* row : shown_items(window, "VoiceLibraryRow")) {
    if (shown_text(window, "VoiceRowTitle", row) == name) return row;
  }
  return nullptr;
}

TEST(VoiceLibraryE2e, UsingASavedVoiceWritesItToTheSettingsFileAndTheRowSaysSo) {
  PrivateHome home;
  home.write_settings(settings_toml("qwen_voice = \"Tina\"\n"));
  auto app = Application::start(testing::program_with_qwen_key());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  QQuickWindow& quick = *w.quick_window();
  quick.show();

  w.set_settings_open(true);
  w.set_settings_tab(1);
  click(quick, testing::steady_item(quick, "ManageQwenVoicesButton", 10s));
  ASSERT_TRUE(pump_until(10s, [&] { return shown_items(quick, "VoiceLibraryRow").size() == 3; }));
  EXPECT_TRUE(w.get_voice_library_open());
  EXPECT_EQ(shown_text(quick, "VoiceLibraryTitle"), "千问 · 我的音色");

  // The voice of the other region is marked and cannot be used; the two others can.
  QQuickItem* abroad = library_row(quick, "海外声音");
  ASSERT_NE(abroad, nullptr);
  EXPECT_EQ(shown_text(quick, "VoiceRowDetail", abroad), "与当前服务配置不兼容");
  EXPECT_FALSE(shown_item(quick, "VoiceRowButton", abroad)->isEnabled());
  QQuickItem* guest = library_row(quick, "嘉宾");
  ASSERT_NE(guest, nullptr);
  EXPECT_EQ(shown_text(quick, "VoiceRowDetail", guest), "qwen-tts-vc-guest-0003");  // no workspace: no separator
  QQuickItem* button = shown_item(quick, "VoiceRowButton", guest);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(testing::steady_item(quick, "VoiceLibraryList", 10s), nullptr);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->property("text").toString().toStdString(), "使用此音色");
  EXPECT_EQ(shown_item(quick, "VoiceLibraryStatusNotice"), nullptr);

  click(quick, button);
  const auto file = home.settings_folder() / "settings.toml";
  ASSERT_TRUE(pump_until(10s, [&] {
    return read_text_file(file).find("selected_qwen_clone = \"qwen-tts-vc-guest-0003\"") != std::string::npos;
  })) << read_text_file(file);
  ASSERT_TRUE(pump_until(5s, [&] {
    QQuickItem* row = library_row(quick, "嘉宾");
    return row != nullptr && shown_text(quick, "VoiceRowButton", row) == "使用中";
  }));
  EXPECT_FALSE(shown_item(quick, "VoiceRowButton", library_row(quick, "嘉宾"))->isEnabled());
  EXPECT_EQ(shown_text(quick, "VoiceRowButton", library_row(quick, "会议主持")), "使用此音色");
  EXPECT_EQ(testing::notice_text(quick, "VoiceLibraryStatusNotice"), "已保存音色选择");
  // The settings page beneath names the saved voice as the meeting voice.
  EXPECT_EQ(w.get_qwen_voice_labels()->at(static_cast<std::size_t>(w.get_qwen_voice_index())).toStdString(),
            "我的预先音色 · 嘉宾");
  EXPECT_TRUE((*app)->exit());
}

// What the Qwen voice row of the settings page shows right after start-up.
struct StartupVoiceCase {
  const char* name;
  std::string_view voice_fields;
  int index;
  std::string_view shown;
};
void PrintTo(const StartupVoiceCase& c, std::ostream* out) { *out << c.name; }

class StartupQwenVoice : public ::testing::TestWithParam<StartupVoiceCase> {};

TEST_P(StartupQwenVoice, TheSettingsPageShowsTheStoredVoice) {
  PrivateHome home;
  home.write_settings(settings_toml(GetParam().voice_fields));
  auto app = Application::start(testing::program_with_qwen_key());
  ASSERT_TRUE(app) << app.error();
  ui::MainWindow& w = (*app)->window();
  QQuickWindow& quick = *w.quick_window();
  quick.show();
  EXPECT_EQ(w.get_qwen_voice_index(), GetParam().index);

  w.set_settings_open(true);
  w.set_settings_tab(1);
  QQuickItem* row = nullptr;
  ASSERT_TRUE(pump_until(10s, [&] { return (row = shown_item(quick, "QwenVoiceRow")) != nullptr; }));
  EXPECT_EQ(row->property("value_text").toString().toStdString(), GetParam().shown);
  EXPECT_TRUE((*app)->exit());
}

// The saved voices are listed after the seven built-in rows, newest (last stored) first.
INSTANTIATE_TEST_SUITE_P(
    StoredChoices, StartupQwenVoice,
    ::testing::Values(
        StartupVoiceCase{"SystemVoice", "qwen_voice = \"Ethan\"\n", 3, "系统音色 · Ethan · 阳光"},
        StartupVoiceCase{"RealTimeCloning", "qwen_voice = \"Harvey\"\nqwen_realtime_clone = true\n", 6,
                         "实时克隆输入声音"},
        StartupVoiceCase{"SavedVoice", "qwen_voice = \"Ethan\"\nselected_qwen_clone = \"qwen-tts-vc-host-0001\"\n", 9,
                         "我的预先音色 · 会议主持"},
        StartupVoiceCase{"MissingSavedVoice", "selected_qwen_clone = \"qwen-tts-vc-gone\"\n", -1,
                         "已保存的音色不可用，请重新选择"},
        StartupVoiceCase{"UnknownSystemVoice", "qwen_voice = \"Nobody\"\n", 0, "系统音色 · Tina · 甜美温暖"}),
    [](const ::testing::TestParamInfo<StartupVoiceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvel::app
