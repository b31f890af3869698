// The ready panel's voice field of the whole program on a new user's settings: the hosted
// service translates (the default access) with Doubao as the stored personal-key provider. The
// field offers the voices the hosted sessions speak with, Qwen's fixed ones, and a voice chosen
// there is the one the next session asks the service for; with a personal key for Doubao it
// offers Doubao's again.

#include "voice_e2e_support.hpp"

#include <fstream>
#include <string>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::click;
using testing::pump_until;
using testing::shown_item;
using testing::steady_item;

class HostedVoiceE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    home.write_settings("onboarding_complete = true\n");
    auto started = Application::start(testing::test_startup_options());
    ASSERT_TRUE(started) << started.error();
    app = std::move(*started);
    w = &app->window();
    quick = w->quick_window();
    quick->show();
    quick->requestActivate();
  }
  void TearDown() override {
    if (app) {
      EXPECT_TRUE(app->exit());
    }
  }

  std::string field_label() {
    QQuickItem* field = steady_item(*quick, "ReadyVoiceField", 10s);
    return field != nullptr ? field->property("label").toString().toStdString() : std::string();
  }
  // The titles of the open voice list's rows.
  std::vector<std::string> open_list() {
    click(*quick, steady_item(*quick, "ReadyVoiceField", 10s));
    std::vector<std::string> titles;
    if (steady_item(*quick, "OptionListRow0", 10s) == nullptr) return titles;
    while (QQuickItem* row = shown_item(*quick, ("OptionListRow" + std::to_string(titles.size())).c_str())) {
      titles.push_back(row->property("title").toString().toStdString());
    }
    return titles;
  }
  std::string settings_file() const {
    std::ifstream in(home.settings_folder() / "settings.toml", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  testing::PrivateHome home;
  std::unique_ptr<Application> app;
  ui::MainWindow* w = nullptr;
  QQuickWindow* quick = nullptr;
};

TEST_F(HostedVoiceE2e, TheFieldOffersTheHostedVoicesAndTheChoiceIsTheSessionsVoice) {
  ASSERT_TRUE(w->get_managed_mode());
  EXPECT_EQ(field_label(), "音色 · 实时克隆输入声音");
  EXPECT_EQ(open_list(), (std::vector<std::string>{"系统音色 · Tina · 甜美温暖", "系统音色 · Serena · 温柔",
                                                   "系统音色 · Cindy · 台湾口音", "系统音色 · Ethan · 阳光",
                                                   "系统音色 · Raymond · 清亮", "系统音色 · Harvey · 低沉温和",
                                                   "实时克隆输入声音"}));
  EXPECT_TRUE(shown_item(*quick, "OptionListRow6")->property("selected").toBool()) << "real-time cloning in force";

  click(*quick, shown_item(*quick, "OptionListRow3"));
  ASSERT_TRUE(pump_until(5s, [&] { return field_label() == "音色 · 系统音色 · Ethan · 阳光"; })) << field_label();
  const std::string saved = settings_file();
  EXPECT_NE(saved.find("qwen_voice = \"Ethan\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("qwen_realtime_clone = false"), std::string::npos) << saved;
  // A hosted session runs on Qwen: what it asks the service for.
  const auto options = app->context().resolve_session_voice(engine::ProviderKind::QwenLiveTranslate,
                                                            app->context().provider_keys->get());
  ASSERT_TRUE(options.has_value()) << options.error().text();
  EXPECT_EQ(options->qwen_voice, "Ethan");
  EXPECT_FALSE(options->qwen_realtime_clone);

  // With a personal key the session runs on the stored provider, Doubao, and speaks its voices.
  w->invoke_service_mode_selected(false);
  ASSERT_TRUE(pump_until(5s, [&] { return !w->get_managed_mode(); }));
  EXPECT_EQ(field_label(), "音色 · 实时克隆输入声音");
  EXPECT_EQ(open_list(),
            (std::vector<std::string>{"实时克隆输入声音", "系统音色 · VV · 女声", "系统音色 · 京腔侃爷 · 男声"}));
}

}  // namespace
}  // namespace zorvel::app
