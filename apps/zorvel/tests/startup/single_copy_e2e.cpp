// The real `zorvel` executable, started more than once: one running copy per settings folder. A
// later start on the same folder brings the running window forward and ends by itself before it
// reads any of the user's files, whatever its runtime environment; another folder runs beside it;
// a copy killed outright leaves nothing that stops the next start. A start against a copy that
// does not answer, or on a folder that cannot be claimed, says so in a window within seconds.

#include "startup/app_harness.hpp"

#include "command_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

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

// The built program in this process's environment with `overrides` (nothing: the variable is
// unset), its output and error in files named after `tag` under `folder`.
class Copy {
 public:
  Copy(const fs::path& folder, const std::string& tag, std::map<std::string, std::optional<std::string>> overrides = {})
      : out_(folder / (tag + ".out")), err_(folder / (tag + ".err")) {
    const char* build = std::getenv("ZORVEL_BUILD_DIR");
    const fs::path built = fs::path(build ? build : ".");
    overrides.emplace("ZORVEL_AUDIO_HOST", (built / "helpers" / "audio-host" / "zorvel_audio_host").string());
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (!overrides.contains(text.substr(0, text.find('=')))) env.push_back(text);
    }
    for (const auto& [name, value] : overrides) {
      if (value) env.push_back(name + "=" + *value);
    }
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
  // Stops the copy (kill -STOP) and returns once it is stopped.
  bool stop() const {
    int status = 0;
    return ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
  bool spawned_ = false;
  bool ended_ = false;
  int status_ = -1;
};

// A later start that found the folder held: status 0, one line on standard output that says so
// and nothing on standard error (it read none of the user's files: the settings' line is missing).
void expect_handed_over(Copy& later) {
  EXPECT_EQ(later.ended_within(zorvel::testing::kPatience), 0) << later.err();
  const std::vector<std::string> out = output_lines(later.out());
  ASSERT_EQ(out.size(), 1u) << later.out();
  EXPECT_NE(out[0].find(kAlreadyRunning), std::string::npos) << out[0];
  EXPECT_NE(out[0].find("its window was brought forward"), std::string::npos) << out[0];
  EXPECT_EQ(later.err(), "");
}

// The running copy's window was brought forward `times` times.
bool brought_forward(const Copy& copy, std::size_t times) {
  return zorvel::testing::eventually(5s, [&] {
    const std::vector<std::string> lines = output_lines(copy.out());
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), std::string(kBroughtForward))) >= times;
  });
}

// The sockets a running copy of `folder` listens on in `runtime` (a runtime folder).
fs::path socket_in(const fs::path& runtime, const fs::path& folder) {
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0) return {};
  return runtime / fmt::format("{:x}-{:x}.socket", static_cast<std::uint64_t>(info.st_dev),
                               static_cast<std::uint64_t>(info.st_ino));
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
  EXPECT_TRUE(brought_forward(first, 1)) << first.out();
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
  EXPECT_TRUE(brought_forward(next, 1)) << next.out();
  EXPECT_FALSE(other.said(kBroughtForward));
  for (Copy* copy : {&next, &other}) {
    copy->signal(SIGTERM);
    EXPECT_EQ(copy->ended_within(10s), 0) << copy->err();
  }
}


// Whatever the runtime environment of the later start (XDG_RUNTIME_DIR unset, another folder,
// one whose zorvel folder others may enter, one too long for a socket), the running copy keeps
// the folder and its window is brought forward.
TEST(SingleCopy, AStartInAnotherRuntimeEnvironmentIsHandedOverToTheRunningCopy) {
  testing::PrivateHome home;
  const std::string too_long(110, 'r');
  for (const std::string& name : {std::string("run"), std::string("run2"), std::string("open"), too_long}) {
    fs::create_directories(home.root() / name);
    fs::permissions(home.root() / name, fs::perms::owner_all);
  }
  fs::create_directories(home.root() / "open" / "zorvel");
  fs::permissions(home.root() / "open" / "zorvel", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                       fs::perms::others_read | fs::perms::others_exec);
  Copy first(home.root(), "first", {{"XDG_RUNTIME_DIR", (home.root() / "run").string()}});
  ASSERT_TRUE(first.running_within(zorvel::testing::kPatience)) << first.out() << first.err();
  const std::vector<std::pair<std::string, std::optional<std::string>>> environments = {
      {"unset", std::nullopt},
      {"another", (home.root() / "run2").string()},
      {"open to others", (home.root() / "open").string()},
      {"too long", (home.root() / too_long).string()},
  };
  std::size_t asked = 0;
  for (const auto& [what, runtime] : environments) {
    SCOPED_TRACE("XDG_RUNTIME_DIR " + what);
    Copy later(home.root(), "later", {{"XDG_RUNTIME_DIR", runtime}});
    expect_handed_over(later);
    EXPECT_TRUE(brought_forward(first, ++asked)) << first.out();
  }
  EXPECT_FALSE(first.ended_now());
  first.signal(SIGTERM);
  EXPECT_EQ(first.ended_within(10s), 0) << first.err();
}

// A running copy that was stopped (kill -STOP) answers nothing: a later start says so in a window
// within seconds, also when the copy's backlog of requests is full, and ends when that window is
// closed (here by a stop signal).
TEST(SingleCopy, AStartAgainstAStoppedCopySaysSoInAWindowWithinSeconds) {
  testing::PrivateHome home;
  Copy first(home.root(), "first");
  ASSERT_TRUE(first.running_within(zorvel::testing::kPatience)) << first.out() << first.err();
  ASSERT_TRUE(first.stop());
  std::vector<int> filling;
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "its backlog full" : "its backlog free");
    if (full) {
      // The channels a start without XDG_RUNTIME_DIR asks: the shared one and the settings folder's.
      for (const fs::path& runtime : {fs::path(fmt::format("/tmp/zorvel-{}", ::geteuid())), home.settings_folder()}) {
        const fs::path socket = socket_in(runtime, home.settings_folder());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        for (;;) {
          const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
          ASSERT_GE(fd, 0);
          filling.push_back(fd);
          if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN) << socket << ": " << std::strerror(errno);
            break;
          }
          ASSERT_LT(filling.size(), 2000u);
        }
      }
    }
    const auto begun = std::chrono::steady_clock::now();
    Copy later(home.root(), "later", {{"XDG_RUNTIME_DIR", std::nullopt}});
    ASSERT_TRUE(zorvel::testing::eventually(zorvel::testing::kPatience, [&] {
      return later.said("ZORVEL_WINDOW notice=not-responding") || later.ended_now();
    })) << later.out() << later.err();
    const auto shown = std::chrono::steady_clock::now() - begun;
    EXPECT_TRUE(later.said("ZORVEL_WINDOW notice=not-responding")) << later.out() << later.err();
    EXPECT_LT(shown, 8s);
    const std::vector<std::string> err = output_lines(later.err());
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err[0].find("Zorvel is already running for " + home.settings_folder().string() + "; it did not answer"),
              std::string::npos)
        << err[0];
    EXPECT_FALSE(later.said("ZORVEL_WINDOW title=Zorvel"));
    later.signal(SIGTERM);
    EXPECT_EQ(later.ended_within(10s), 0) << later.err();
  }
  for (int fd : filling) ::close(fd);
  // Going on, the copy answers again.
  first.signal(SIGCONT);
  Copy again(home.root(), "again");
  expect_handed_over(again);
  first.signal(SIGTERM);
  EXPECT_EQ(first.ended_within(10s), 0) << first.err();
}

// A settings folder that cannot be made is told in a window; closed (here by a stop signal), the
// start ends without running.
TEST(SingleCopy, AFolderThatCannotBeClaimedIsToldInAWindow) {
  testing::PrivateHome home;
  std::ofstream(home.root() / "not-a-folder") << "x";
  Copy start(home.root(), "start", {{"XDG_CONFIG_HOME", (home.root() / "not-a-folder").string()}});
  ASSERT_TRUE(zorvel::testing::eventually(zorvel::testing::kPatience, [&] {
    return start.said("ZORVEL_WINDOW notice=claim-failed") || start.ended_now();
  })) << start.out() << start.err();
  EXPECT_TRUE(start.said("ZORVEL_WINDOW notice=claim-failed")) << start.out() << start.err();
  EXPECT_NE(start.err().find("whether another copy runs on"), std::string::npos) << start.err();
  start.signal(SIGTERM);
  EXPECT_EQ(start.ended_within(10s), 0) << start.err();
  EXPECT_FALSE(start.said("ZORVEL_WINDOW title=Zorvel"));
}

}  // namespace
}  // namespace zorvel::app
