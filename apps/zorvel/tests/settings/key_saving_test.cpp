#include "settings/key_saving.hpp"

#include "settings/provider_keys.hpp"
#include "window_fixture.hpp"
#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

namespace zorvel::app {
namespace {

using testing::ErrorCapture;
using testing::TemporaryFolder;
using Key = std::optional<std::string>;

using testing::text;

// The key-saving handlers on a real window, with the credentials file in a temporary folder.
class KeySaving : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensure_gui_application(); }

  void SetUp() override {
    window = ui::MainWindow::make();
    keys = make_shared_cell(providers::ProviderKeys{});
    mode = make_shared_cell(true);
  }

  CredentialsFile file() const { return CredentialsFile{folder.path() / "settings", platform::SecretStore(folder.path() / "key")}; }

  void install(std::shared_ptr<StoredCredentials> stored) {
    credentials = std::move(stored);
    install_key_saving_callbacks(*window, KeySavingInputs{window->as_weak(), credentials, keys, mode,
                                                          [this](ui::MainWindow&, int index) { refreshed.push_back(index); }});
  }
  void install_readable(Credentials start = {}) {
    install(std::make_shared<StoredCredentials>(file(), std::move(start), true));
  }
  Key stored_on_disk(int index) {
    auto loaded = load_credentials(file());
    if (!loaded) return "<unreadable>";
    return *credential_field(*loaded, index);
  }
  std::vector<bool> presence() const {
    auto rows = window->get_provider_options();
    return rows ? *rows : std::vector<bool>{};
  }

  TemporaryFolder folder;
  std::shared_ptr<ui::MainWindow> window;
  SharedCell<providers::ProviderKeys> keys;
  SharedCell<bool> mode;
  std::shared_ptr<StoredCredentials> credentials;
  std::vector<int> refreshed;
};

TEST_F(KeySaving, TrimsUnicodeWhiteSpaceAndSavesToTheFile) {
  install_readable();
  window->set_provider_index(3);
  window->invoke_save_provider_key(3, QString::fromUtf8(" \t\r\n\u3000sk-qwen \u3000\n"));
  EXPECT_EQ(stored_on_disk(3), Key("sk-qwen"));
  EXPECT_EQ(keys->get().dashscope_api_key, Key("sk-qwen"));
  EXPECT_EQ(window->get_api_key_storage(), 1);
  EXPECT_TRUE(window->get_api_key_configured());
  EXPECT_EQ(text(window->get_api_key_status_text()), "已保存到本机文件");
  EXPECT_EQ(presence(), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(refreshed, std::vector<int>{3});
}

TEST_F(KeySaving, OnlyWhiteSpaceRemovesTheKeyEvenOneFromTheEnvironment) {
  Credentials start;
  start.doubao = "stored-doubao";
  install_readable(start);
  keys->set(providers::ProviderKeys{Key("env-doubao"), {}, {}, {}, {}});
  window->set_provider_index(0);
  window->invoke_save_provider_key(0, QString::fromUtf8("  \u3000 "));
  EXPECT_EQ(stored_on_disk(0), Key());
  EXPECT_EQ(keys->get().doubao_api_key, Key());
  EXPECT_EQ(window->get_api_key_storage(), 1);
  EXPECT_FALSE(window->get_api_key_configured());
  EXPECT_EQ(text(window->get_api_key_status_text()), "未配置密钥");
}

TEST_F(KeySaving, AnotherProvidersKeyLeavesTheShownStatusAlone) {
  install_readable();
  window->set_provider_index(3);
  window->set_api_key_configured(false);
  window->set_api_key_status_text(QStringLiteral("unchanged"));
  window->invoke_save_provider_key(1, QStringLiteral("gemini-key"));
  EXPECT_EQ(presence(), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(window->get_api_key_storage(), 1);
  EXPECT_FALSE(window->get_api_key_configured());
  EXPECT_EQ(text(window->get_api_key_status_text()), "unchanged");
}

TEST_F(KeySaving, AFailedSaveKeepsTheKeyForThisRunAndSaysSo) {
  // A file where the settings folder should be: the save cannot create its folder.
  testing::write_file(folder.path() / "settings", "not a folder");
  install_readable();
  window->set_provider_index(2);
  ErrorCapture errors;
  window->invoke_save_provider_key(2, QStringLiteral("sk-openai"));
  const std::string logged = errors.text();
  EXPECT_EQ(keys->get().openai_api_key, Key("sk-openai"));
  EXPECT_EQ(credentials->snapshot().openai, Key("sk-openai"));
  EXPECT_EQ(window->get_api_key_storage(), 2);
  EXPECT_EQ(text(window->get_api_key_status_text()), "仅本次运行可用 · 保存失败");
  EXPECT_EQ(logged.rfind("ZORVEL_CREDENTIALS save failed: ", 0), 0u) << logged;
  EXPECT_EQ(logged.find("sk-openai"), std::string::npos);
}

TEST_F(KeySaving, AnUnreadableFileIsNeverWritten) {
  std::filesystem::create_directories(folder.path() / "settings");
  const std::string garbage = "not a protected file";
  testing::write_file(file().path(), garbage);
  std::shared_ptr<StoredCredentials> stored;
  {
    ErrorCapture errors;
    stored = StoredCredentials::load_at_startup(file());
  }
  ASSERT_FALSE(stored->readable());
  install(stored);
  keys->set(providers::ProviderKeys{{}, {}, {}, Key("env-qwen"), {}});
  window->invoke_venue_save_key(3, QStringLiteral("sk-new"));
  EXPECT_EQ(window->get_api_key_storage(), 3);
  EXPECT_EQ(text(window->get_notice_text()), "凭据文件读取失败，未写入新密钥");
  EXPECT_EQ(text(window->get_venue_key_message()), "密钥保存失败，请检查配置");
  EXPECT_EQ(keys->get().dashscope_api_key, Key("env-qwen"));
  EXPECT_EQ(testing::read_file(file().path()), garbage);
  EXPECT_TRUE(refreshed.empty());
}

// The venue page's message follows the outcome and the interface language.
TEST_F(KeySaving, VenueMessagePerOutcomeAndLanguage) {
  struct Case {
    int storage;
    bool english;
    const char* message;
  };
  const Case cases[] = {
      {1, false, "密钥已保存"},
      {1, true, "Key saved"},
      {2, false, "仅本次运行可用 · 保存失败"},
      {2, true, "Available for this run only; save failed"},
      {3, false, "密钥保存失败，请检查配置"},
      {3, true, "Could not save the key; check configuration"},
      {0, true, "Could not save the key; check configuration"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(venue_key_message(c.storage, c.english), c.message) << c.storage << c.english;
  }
  install_readable();
  window->set_english_ui(true);
  window->invoke_venue_save_key(0, QStringLiteral("doubao-key"));
  EXPECT_EQ(text(window->get_venue_key_message()), "Key saved");
  EXPECT_EQ(stored_on_disk(0), Key("doubao-key"));
}

TEST(KeyTrimming, UnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trimmed_key(""), std::nullopt);
  EXPECT_EQ(trimmed_key(" \t\n\u3000\u00a0"), std::nullopt);
  EXPECT_EQ(trimmed_key("\u2003a b\u2028"), Key("a b"));
  EXPECT_EQ(trimmed_key("key"), Key("key"));
  // A zero-width space is not White_Space: it stays.
  EXPECT_EQ(trimmed_key("\u200bkey"), Key("\u200bkey"));
}

}  // namespace
}  // namespace zorvel::app
