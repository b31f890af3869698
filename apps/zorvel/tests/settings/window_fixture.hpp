#pragma once
// For handler tests on the real window facade: a QGuiApplication on the offscreen platform for
// the whole test program, a temporary folder, and a capture of standard error.

#include <gtest/gtest.h>
#include <unistd.h>

#include "../app_test_support.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace zorvel::app::testing {

namespace fs = std::filesystem;

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "zorvel-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Everything written to standard error while it lives.
class ErrorCapture {
 public:
  ErrorCapture() : file_(folder_.path() / "stderr.txt") {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    std::FILE* out = std::fopen(file_.c_str(), "w");
    ::dup2(::fileno(out), STDERR_FILENO);
    std::fclose(out);
  }
  ~ErrorCapture() { (void)text(); }
  std::string text() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    return read_file(file_);
  }

 private:
  TemporaryFolder folder_;
  fs::path file_;
  int saved_ = -1;
};

}  // namespace zorvel::app::testing
