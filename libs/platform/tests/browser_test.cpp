// Opening the default browser through xdg-open: a fake launcher first on PATH records its
// argument and ends by the mode the test gives it.

#include "zorvel/platform/browser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zorvel::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FakeLauncher : public ::testing::Test {
 protected:
  FakeLauncher() {
    // mkdtemp writes the unique name over the XXXXXX in place, so the pattern must be a mutable
    // string.
    std::string pattern = (fs::temp_directory_path() / "zorvel-launcher-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    // Records the argument count and the first argument as "count|argument", then execs a shell on
    // the behaviour text, so that text decides the exit code and the running time.
    std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/argument\"\n"
                                        "exec sh -c \"$(cat \"$(dirname \"$0\")/behaviour\")\"\n";
    fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    // Kept so the destructor can put PATH back, also after a test that replaces it.
    saved_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (dir_.string() + ":" + saved_).c_str(), 1);
  }
  ~FakeLauncher() override {
    ::setenv("PATH", saved_.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  void behave(const std::string& shell) { std::ofstream(dir_ / "behaviour") << shell; }
  // Gives an empty string when the launcher has not run, as the file is then missing.
  std::string argument() const {
    std::ifstream in(dir_ / "argument");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::string saved_;
};

TEST_F(FakeLauncher, TheAddressIsTheOneArgumentAndExitZeroIsSuccess) {
  behave("exit 0");
  // The space, & and $(id) would be split or expanded if a shell read the address; "1|" plus the
  // unchanged text shows that none did.
  const std::string address = "https://example.com/a b?x=1&y=$(id)";
  EXPECT_TRUE(open_in_browser(address));
  EXPECT_EQ(argument(), "1|" + address);
}

TEST_F(FakeLauncher, AnotherExitCodeOrNoLauncherFails) {
  behave("exit 4");
  EXPECT_FALSE(open_in_browser("https://example.com/"));
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(open_in_browser("https://example.com/"));
}

TEST_F(FakeLauncher, ALauncherStillRunningAtTheLimitCountsAsOpened) {
  behave("sleep 30");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(open_in_browser("https://example.com/", 300ms));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 300ms);
  // Far below the launcher's 30 seconds, so the call cannot have waited for it to end.
  EXPECT_LT(took, 10s);
}

TEST_F(FakeLauncher, OnlyHttpAddressesAreHandedOn) {
  behave("exit 0");
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "-h", "ftp://example.com/"}) {
    EXPECT_FALSE(open_in_browser(address)) << address;
  }
  // No record exists, so the launcher was not even started for the refused addresses. This must
  // come before the accepted one below, which writes the record.
  EXPECT_EQ(argument(), "");
  EXPECT_TRUE(open_in_browser("HTTP://127.0.0.1:8080/account/recharge"));
}

}  // namespace
}  // namespace zorvel::platform
