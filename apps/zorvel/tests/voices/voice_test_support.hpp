#pragma once
// Shared pieces of the voice tests: a real window facade on the offscreen platform with its
// event loop, settings in a temporary folder, the keys store, and saved-voice records.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "../app_test_support.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "settings/settings_store.hpp"
#include "common/shared_cells.hpp"
#include "voices/voice_catalog.hpp"
#include "zorvel/ui/main_window.hpp"

namespace zorvel::app::testing {

inline std::string utf8(const QString& text) { return text.toStdString(); }
inline QString qt(const std::string& text) { return QString::fromStdString(text); }

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline providers::QwenClonedVoice qwen_voice(std::string id, providers::QwenRegion region = providers::QwenRegion::beijing,
                                             std::string workspace = "") {
  return {std::move(id), std::string(providers::kQwenCloneTargetModel), {region, std::move(workspace)}, std::nullopt};
}

// A real facade, settings.toml in a fresh temporary folder, and keys with a Qwen key.
class VoiceWindowTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ensure_gui_application(); }

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-voices-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    folder = root / "Zorvel";
    std::filesystem::create_directories(folder);
    loop = std::make_unique<ui::UiEventLoop>();
    window = ui::MainWindow::make();
    open_store();
    providers::ProviderKeys initial;
    initial.dashscope_api_key = "sk-qwen-test";
    keys = make_shared_cell(initial);
  }
  void TearDown() override {
    window.reset();
    loop.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // (Re)reads settings.toml, as a fresh program start would.
  void open_store() { settings = std::make_shared<SettingsStore>(folder); }

  VoiceShares shares() const { return {settings, keys, refresh_voice_options}; }

  // The file's temporary sibling is a folder: every save fails (tests run as root, so a
  // read-only file would not do).
  std::filesystem::path blocked_temp_file() const {
    return folder / ("settings." + std::to_string(::getpid()) + ".tmp");
  }
  void block_saves() { std::filesystem::create_directories(blocked_temp_file()); }
  void unblock_saves() { std::filesystem::remove_all(blocked_temp_file()); }

  std::filesystem::path root;
  std::filesystem::path folder;
  std::unique_ptr<ui::UiEventLoop> loop;
  std::shared_ptr<ui::MainWindow> window;
  std::shared_ptr<SettingsStore> settings;
  SharedCell<providers::ProviderKeys> keys;
  // Records what the option lists were republished from.
  int options_refreshed = 0;
  Settings last_options_source;
  RefreshVoiceOptions refresh_voice_options = [this](ui::MainWindow&, const Settings& source) {
    ++options_refreshed;
    last_options_source = source;
  };
};

}  // namespace zorvel::app::testing
