// The real `zorvel` executable, started more than once: one running copy per settings folder. A
// later start on the same folder brings the running window forward and ends by itself before it
// reads any of the user's files; another folder runs beside it; a copy killed outright leaves
// nothing that stops the next start.

#include "startup/app_harness.hpp"

#include "command_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

extern char** environ;

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kAlreadyRunning = "Zorvel is already running for ";
constexpr std::string_view kBroughtForward = "ZORVEL_WINDOW brought forward for another start";

std::string whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> output_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The built program in this process's environment with `overrides`, its output and error in
// files named after `tag` under `folder`.
class Copy {
 public:
  Copy(const fs::path& folder, const std::string& tag, std::map<std::string, std::string> overrides = {})
      : out_(folder / (tag + ".out")), err_(folder / (tag + ".err")) {
    const char* build = std::getenv("ZORVEL_BUILD_DIR");
    const fs::path built = fs::path(build ? build : ".");
    overrides.emplace("ZORVEL_AUDIO_HOST", (built / "helpers" / "audio-host" / "zorvel_audio_host").string());
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (!overrides.contains(text.substr(0, text.find('=')))) env.push_back(text);
    }
    for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = (built / "apps" / "zorvel" / "zorvel").string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    spawned_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Copy() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool spawned() const { return spawned_; }
  std::string out() const { return whole_file(out_); }
  std::string err() const { return whole_file(err_); }
  bool said(std::string_view line) const {
    for (const std::string& l : output_lines(out())) {
      if (l == line) return true;
    }
    return false;
  }
  // The window is open and the engine runs.
  bool running_within(std::chrono::milliseconds limit) const {
    return zorvel::testing::eventually(limit, [&] { return said("ZORVEL_ENGINE loop=running") && said("ZORVEL_WINDOW title=Zorvel"); });
  }
  // The exit status once it ended within `limit`, else -1.
  int ended_within(std::chrono::milliseconds limit) {
    if (ended_) return status_;
    int status = 0;
    if (!zorvel::testing::eventually(limit, [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  bool ended_now() { return ended_within(0ms) >= 0; }
  void signal(int number) const { ::kill(pid_, number); }

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
  bool spawned_ = false;
  bool ended_ = false;
  int status_ = -1;
};

// A later start that found the folder held: status 0, one line on standard error that says so,
// nothing on standard output (it read none of the user's files: the settings' line is missing).
void expect_handed_over(Copy& later) {
  EXPECT_EQ(later.ended_within(zorvel::testing::kPatience), 0) << later.err();
  const std::vector<std::string> err = output_lines(later.err());
  ASSERT_EQ(err.size(), 1u) << later.err();
  EXPECT_NE(err[0].find(kAlreadyRunning), std::string::npos) << err[0];
  EXPECT_NE(err[0].find("its window was brought forward"), std::string::npos) << err[0];
  EXPECT_EQ(later.out(), "");
}

// Two starts a few milliseconds apart on one folder (a double-click on a launcher): one runs and
// brings its window forward for the other, which ends by itself.
TEST(SingleCopy, TwoStartsOnOneFolderWithinMillisecondsLeaveOneRunning) {
  testing::PrivateHome home;
  Copy a(home.root(), "a");
  Copy b(home.root(), "b");
  ASSERT_TRUE(a.spawned() && b.spawned());
  ASSERT_TRUE(zorvel::testing::eventually(zorvel::testing::kPatience, [&] { return a.ended_now() || b.ended_now(); }))
      << "neither start ended by itself\n" << a.err() << b.err();
  Copy& later = a.ended_now() ? a : b;
  Copy& first = a.ended_now() ? b : a;
  expect_handed_over(later);
  ASSERT_TRUE(first.running_within(zorvel::testing::kPatience)) << first.out() << first.err();
  EXPECT_TRUE(zorvel::testing::eventually(5s, [&] { return first.said(kBroughtForward); })) << first.out();
  EXPECT_FALSE(first.ended_now());
  first.signal(SIGTERM);
  EXPECT_EQ(first.ended_within(10s), 0) << first.err();
}

// A copy killed outright holds nothing: the next start on its folder runs. A copy on another
// settings folder (another XDG_CONFIG_HOME) runs beside it, and a start on the first folder is
// still handed over to the copy running there.
TEST(SingleCopy, AKilledCopyBlocksNothingAndAnotherFolderRunsBesideIt) {
  testing::PrivateHome home;
  {
    Copy killed(home.root(), "killed");
    ASSERT_TRUE(killed.running_within(zorvel::testing::kPatience)) << killed.err();
    killed.signal(SIGKILL);
    ASSERT_EQ(killed.ended_within(10s), 128 + SIGKILL);
  }
  Copy next(home.root(), "next");
  ASSERT_TRUE(next.running_within(zorvel::testing::kPatience)) << next.out() << next.err();
  Copy other(home.root(), "other", {{"XDG_CONFIG_HOME", (home.root() / "other-config").string()}});
  ASSERT_TRUE(other.running_within(zorvel::testing::kPatience)) << other.out() << other.err();
  EXPECT_FALSE(next.ended_now());

  Copy again(home.root(), "again");
  expect_handed_over(again);
  EXPECT_TRUE(zorvel::testing::eventually(5s, [&] { return next.said(kBroughtForward); })) << next.out();
  EXPECT_FALSE(other.said(kBroughtForward));
  for (Copy* copy : {&next, &other}) {
    copy->signal(SIGTERM);
    EXPECT_EQ(copy->ended_within(10s), 0) << copy->err();
  }
}

}  // namespace
}  // namespace zorvel::app
