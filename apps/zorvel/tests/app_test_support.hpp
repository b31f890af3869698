#pragma once
// Shared by the application's tests: one QGuiApplication on the offscreen platform for the whole
// test program, window texts as UTF-8, and a temporary folder removed at the end.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zorvel::app::testing {

inline void ensure_gui_application() {
  if (QCoreApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "zorvel_app_tests";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);  // lives for the whole test program
}

inline std::string text(const QString& value) { return value.toStdString(); }

// Makes the settings' next saves fail: a folder stands where their temporary file goes (tests
// run as root, so a read-only file would not do). Removing the returned folder lets them through.
inline std::filesystem::path block_settings_saves(const std::filesystem::path& folder) {
  auto blocker = folder / ("settings." + std::to_string(::getpid()) + ".tmp");
  std::filesystem::create_directories(blocker / "in-the-way");
  return blocker;
}

// A file's whole content; empty when it cannot be read.
inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace zorvel::app::testing
