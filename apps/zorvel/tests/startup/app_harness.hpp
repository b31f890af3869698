#pragma once
// The whole program in-process for end-to-end tests: a private home (settings, keys, data)
// in a temporary folder, the real start-up against it, the real window (offscreen), and the exit.

#include "account/account_panel.hpp"
#include "startup/startup.hpp"
#include "zorvel/ui/main_window.hpp"

#include "../app_test_support.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QQuickItem>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace zorvel::app::testing {

namespace fs = std::filesystem;

// A temporary home: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_STATE_HOME point into it for this process,
// APPDATA and USERPROFILE are unset, and no provider key comes from the environment.
class PrivateHome {
 public:
  PrivateHome() {
    std::string pattern = (fs::temp_directory_path() / "zorvel-home-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    ::unsetenv("APPDATA");
    ::unsetenv("USERPROFILE");
    for (const char* name : {"ZORVEL_DOUBAO_API_KEY", "DOUBAO_TRANSLATE_API_KEY", "ZORVEL_GEMINI_API_KEY",
                             "GEMINI_TRANSLATE_API_KEY", "ZORVEL_OPENAI_API_KEY", "ZORVEL_DASHSCOPE_API_KEY",
                             "QIANWEN_TRANSLATE_API_KEY", "ZORVEL_QWEN_WORKSPACE_ID"}) {
      ::unsetenv(name);
    }
  }
  ~PrivateHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }
  fs::path settings_folder() const { return root_ / "config" / "Zorvel"; }

  void write_settings(std::string_view toml) const {
    fs::create_directories(settings_folder());
    std::ofstream(settings_folder() / "settings.toml", std::ios::binary) << toml;
  }

 private:
  fs::path root_;
};

// Start-up options of a test: the capture host built beside the tests (ZORVEL_BUILD_DIR).
// The item called `name` among the visual descendants of `under` (items a Loader makes are
// visual children of the Loader, not object children).
inline QQuickItem* find_item(QQuickItem* under, const QString& name) {
  for (QQuickItem* child : under->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = find_item(child, name)) return found;
  }
  return nullptr;
}

inline StartupOptions test_startup_options() {
  StartupOptions options;
  if (const char* build = std::getenv("ZORVEL_BUILD_DIR")) {
    options.capture_host = fs::path(build) / "helpers" / "audio-host" / "zorvel_audio_host";
  }
  return options;
}

// ZORVEL_SERVER_URL (the hosted service's address) for the life of the object.
class ServerUrl {
 public:
  explicit ServerUrl(const std::string& value) { ::setenv("ZORVEL_SERVER_URL", value.c_str(), 1); }
  ~ServerUrl() { ::unsetenv("ZORVEL_SERVER_URL"); }
  ServerUrl(const ServerUrl&) = delete;
  ServerUrl& operator=(const ServerUrl&) = delete;
};

// The window knows the signed-in account: its profile is shown, not only a stored sign-in whose
// check has not reached the service yet (a start asks for a sign-in until then).
inline bool account_known(ui::MainWindow& w) {
  return w.get_signed_in() && w.get_account_name().toStdString() != kAccountNotSyncedText;
}

// Runs the interface event loop for `period` (closures, timers, QML).
inline void pump(std::chrono::milliseconds period) {
  const auto until = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Pumps the event loop until `pred` holds (true) or `limit` passes (false).
template <typename Pred>
bool pump_until(std::chrono::milliseconds limit, Pred pred) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zorvel::app::testing
