#include "zorvel/platform/single_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace zp = zorvel::platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Two runtime environments and user folders under a temporary root: "run" and "run2" stand for
// two values of XDG_RUNTIME_DIR, "tmp" for the shared temporary folder.
class SingleCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zorvel-single-copy-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* name : {"run", "run2", "tmp"}) {
      fs::create_directories(root_ / name);
      fs::permissions(root_ / name, fs::perms::owner_all);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path folder(const char* name) const { return root_ / name / ".config" / "Zorvel"; }
  // The runtime folders of a start whose XDG_RUNTIME_DIR is `runtime` (none: unset).
  std::vector<fs::path> places(std::optional<std::string> runtime) const {
    return zp::channel_folders([runtime](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_RUNTIME_DIR") return runtime;
      return std::nullopt;
    }, root_ / "tmp");
  }
  std::vector<fs::path> usual() const { return places((root_ / "run").string()); }
  fs::path xdg_folder() const { return root_ / "run" / "zorvel"; }
  fs::path shared_folder() const { return root_ / "tmp" / fmt_uid(); }
  static std::string fmt_uid() { return "zorvel-" + std::to_string(::geteuid()); }

  fs::path root_;
};

// A line's "<major>:<minor>:<inode>" of the system's table of locks for `file` (its inode moved
// by `other`).
std::string fmt_device(const struct stat& file, unsigned long other = 0) {
  char text[64];
  std::snprintf(text, sizeof text, "%02x:%02x:%lu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long>(file.st_ino) + other);
  return text;
}

std::string fmt_holder(pid_t pid, uid_t uid) {
  return "process " + std::to_string(pid) + " of user " + std::to_string(uid);
}

bool readable_within(int fd, std::chrono::milliseconds limit) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(limit.count())) == 1;
}

// A later start asking on another thread, and the running copy's interface answering it.
std::expected<void, std::string> ask_and_answer(zp::SingleCopy& running, const fs::path& folder,
                                                const std::vector<fs::path>& runtime) {
  auto asked = std::async(std::launch::async, [&] { return zp::ask_running_copy(folder, runtime, {5s, 5s, {}}); });
  const bool waiting = readable_within(running.listen_fd(), 10s);
  const int taken = running.take_requests();
  auto answered = asked.get();
  if (answered) {
    EXPECT_TRUE(waiting);
    EXPECT_EQ(taken, 1);
  }
  return answered;
}

// A copy in a process of its own that claims `folder` and then waits (or stops itself).
class ChildCopy {
 public:
  ChildCopy(const fs::path& folder, const std::vector<fs::path>& runtime, bool stop_after_claim) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // "y" and the sockets it listens on, a line each; "n" when the claim failed.
      auto claim = zp::claim_single_copy(folder, runtime);
      std::string said = claim ? "y" : "n";
      if (claim) {
        for (const fs::path& path : claim->socket_paths()) said += "\n" + path.string();
      }
      (void)::write(ready[1], said.data(), said.size());
      ::close(ready[1]);
      if (stop_after_claim) ::raise(SIGSTOP);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = ::read(ready[0], buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ready[0]);
    claimed_ = pid_ > 0 && said.starts_with('y');
    std::istringstream lines(said);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) sockets_.emplace_back(line);
    if (claimed_ && stop_after_claim) {
      int status = 0;
      claimed_ = ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
  }
  ~ChildCopy() { kill_now(); }
  bool claimed() const { return claimed_; }
  pid_t pid() const { return pid_; }
  const std::vector<fs::path>& socket_paths() const { return sockets_; }
  void kill_now() {
    if (pid_ <= 0) return;  // never kill(-1): that signals every process
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // What became of a stopped copy since it stopped: "stopped" while it still is, else whether it
  // went on or ended (and how), as first seen.
  std::string since_stop() {
    int status = 0;
    if (pid_ > 0 && change_.empty() && ::waitpid(pid_, &status, WNOHANG | WCONTINUED) == pid_) {
      if (WIFCONTINUED(status)) {
        change_ = "went on";
      } else {
        change_ = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                      : "exited with status " + std::to_string(WEXITSTATUS(status));
        pid_ = -1;  // reaped: its id may name another process by now
      }
    }
    return change_.empty() ? "stopped" : change_;
  }

 private:
  pid_t pid_ = -1;
  bool claimed_ = false;
  std::vector<fs::path> sockets_;
  std::string change_;
};

TEST_F(SingleCopyTest, ASecondClaimOnTheSameFolderFindsItRunningAndAnotherFolderIsFree) {
  auto first = zp::claim_single_copy(folder("a"), usual());
  ASSERT_TRUE(first) << first.error().message;
  // The same folder named another way (a trailing "." component, a link to it) is the same folder.
  fs::create_directory_symlink(folder("a"), root_ / "alias");
  for (const fs::path& same : {folder("a") / ".", root_ / "alias"}) {
    auto again = zp::claim_single_copy(same, usual());
    ASSERT_FALSE(again) << same;
    EXPECT_EQ(again.error().kind, zp::SingleCopyError::Kind::Running) << again.error().message;
  }
  auto other = zp::claim_single_copy(folder("b"), usual());
  EXPECT_TRUE(other) << other.error().message;
  // Released: the next claim takes it.
  first = std::unexpected(zp::SingleCopyError{});
  EXPECT_TRUE(zp::claim_single_copy(folder("a"), usual()));
  // The folder was made, and nothing but the empty claim file was written into it.
  ASSERT_TRUE(fs::is_directory(folder("a")));
  std::vector<fs::path> held;
  for (const auto& entry : fs::directory_iterator(folder("a"))) held.push_back(entry.path().filename());
  EXPECT_EQ(held, std::vector<fs::path>{std::string(zp::kClaimFileName)});
  EXPECT_EQ(fs::file_size(folder("a") / zp::kClaimFileName), 0u);
}

// The settings folder is this user's alone: made 0700 whatever the umask, and one an earlier
// version made open to others (0755) narrowed to 0700 as it is claimed; the claim file is 0600.
TEST_F(SingleCopyTest, TheSettingsFolderIsMadeAndKeptClosedToOthers) {
  const mode_t umask_before = ::umask(022);
  fs::create_directories(folder("b"));
  fs::permissions(folder("b"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    auto claim = zp::claim_single_copy(folder(name), usual());
    ASSERT_TRUE(claim) << claim.error().message;
    EXPECT_EQ(fs::status(folder(name)).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder(name) / zp::kClaimFileName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  ::umask(umask_before);
}

// How the system's lock behaves where the folder lives.
int lock_needing_a_writable_descriptor(int fd, int operation) {
  // A network file system: flock is a byte-range lock, and an exclusive one needs the file open
  // for writing.
  if ((operation & LOCK_EX) != 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return ::flock(fd, operation);
}

// On a network home the claim holds on its file, and two claims still exclude each other; a
// lock service that does not answer leaves the folder unavailable, saying so.
TEST_F(SingleCopyTest, OnANetworkFileSystemTheClaimHoldsOnItsFileAndAMissingLockServiceIsTold) {
  zp::ClaimSystem network;
  network.lock = lock_needing_a_writable_descriptor;
  {
    auto claim = zp::claim_single_copy(folder("a"), usual(), network);
    ASSERT_TRUE(claim) << claim.error().message;
    auto again = zp::claim_single_copy(folder("a"), usual(), network);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, zp::SingleCopyError::Kind::Running) << again.error().message;
    auto answered = ask_and_answer(*claim, folder("a"), usual());
    EXPECT_TRUE(answered) << answered.error();
  }
  zp::ClaimSystem no_locks;
  no_locks.lock = [](int, int) {
    errno = ENOLCK;
    return -1;
  };
  auto claim = zp::claim_single_copy(folder("a"), usual(), no_locks);
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().kind, zp::SingleCopyError::Kind::Unavailable);
  EXPECT_NE(claim.error().message.find(std::strerror(ENOLCK)), std::string::npos) << claim.error().message;
}

// An earlier version claims the folder itself: a copy of it running and a start of this version
// find each other, whichever started first.
TEST_F(SingleCopyTest, ACopyOfTheEarlierVersionAndThisOneFindEachOther) {
  fs::create_directories(folder("a"));
  auto earlier_claim = [&] {
    const int fd = ::open(folder("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    ::close(fd);
    return -1;
  };
  const int earlier = earlier_claim();
  ASSERT_GE(earlier, 0);
  auto later = zp::claim_single_copy(folder("a"), usual());
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind, zp::SingleCopyError::Kind::Running);
  EXPECT_EQ(later.error().holder.kind, zp::ClaimHolder::Kind::ThisUser) << later.error().message;
  EXPECT_EQ(later.error().holder.pid, ::getpid());
  ::close(earlier);

  auto claim = zp::claim_single_copy(folder("a"), usual());
  ASSERT_TRUE(claim) << claim.error().message;
  EXPECT_LT(earlier_claim(), 0) << "a start of the earlier version took the folder beside this copy";
}

// Whatever the runtime environment of either start, a folder held by one is refused to the
// other: the claim does not live in a runtime folder.
TEST_F(SingleCopyTest, TheClaimHoldsWhateverTheRuntimeEnvironmentOfEitherStart) {
  const std::string long_runtime = (root_ / std::string(100, 'r')).string();
  fs::create_directories(long_runtime);
  fs::permissions(long_runtime, fs::perms::owner_all);
  const std::map<std::string, std::vector<fs::path>> environments = {
      {"XDG_RUNTIME_DIR set", usual()},
      {"XDG_RUNTIME_DIR unset", places(std::nullopt)},
      {"XDG_RUNTIME_DIR another folder", places((root_ / "run2").string())},
      {"XDG_RUNTIME_DIR too long for a socket", places(long_runtime)},
      {"XDG_RUNTIME_DIR missing", places((root_ / "missing").string())},
      {"no runtime folder at all", {}},
  };
  for (const auto& [first_name, first_places] : environments) {
    for (const auto& [later_name, later_places] : environments) {
      SCOPED_TRACE(first_name + " then " + later_name);
      auto first = zp::claim_single_copy(folder("a"), first_places);
      ASSERT_TRUE(first) << first.error().message;
      auto later = zp::claim_single_copy(folder("a"), later_places);
      ASSERT_FALSE(later);
      EXPECT_EQ(later.error().kind, zp::SingleCopyError::Kind::Running) << later.error().message;
    }
  }
}

// A runtime folder that cannot be used leaves the claim standing; the copy listens in the other
// one, where a later start of either environment reaches it.
TEST_F(SingleCopyTest, ARuntimeFolderThatCannotBeUsedLeavesTheClaimAndTheOtherChannel) {
  struct Case {
    const char* what;
    const char* said;
    std::function<void(const fs::path&)> spoil;
  };
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  const std::vector<Case> cases = {
      {"open to others", "not a private folder", [](const fs::path& at) {
         fs::create_directories(at);
         fs::permissions(at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
       }},
      {"another user's", "not a private folder", [](const fs::path& at) {
         fs::create_directories(at);
         fs::permissions(at, fs::perms::owner_all);
         ASSERT_EQ(::chown(at.c_str(), ::geteuid() + 1000, ::getegid()), 0) << std::strerror(errno);
       }},
      {"a link", "cannot open the runtime folder", [&](const fs::path& at) { fs::create_directory_symlink(elsewhere, at); }},
      {"a file", "cannot open the runtime folder", [](const fs::path& at) { std::ofstream(at) << "x"; }},
  };
  for (const Case& spoiled : cases) {
    for (const bool spoil_shared : {false, true}) {
      SCOPED_TRACE(std::string(spoil_shared ? "the shared folder " : "the runtime folder ") + spoiled.what);
      const fs::path at = spoil_shared ? shared_folder() : xdg_folder();
      std::error_code ignored;
      fs::remove_all(xdg_folder(), ignored);
      fs::remove_all(shared_folder(), ignored);
      spoiled.spoil(at);
      if (::testing::Test::HasFatalFailure()) return;

      auto claim = zp::claim_single_copy(folder("a"), usual());
      ASSERT_TRUE(claim) << claim.error().message;
      ASSERT_EQ(claim->channel_problems().size(), 1u);
      EXPECT_NE(claim->channel_problems()[0].find(spoiled.said), std::string::npos) << claim->channel_problems()[0];
      ASSERT_EQ(claim->socket_paths().size(), 2u);
      EXPECT_EQ(claim->socket_paths()[0].parent_path(), spoil_shared ? xdg_folder() : shared_folder());
      EXPECT_EQ(claim->socket_paths()[1].parent_path(), folder("a"));
      EXPECT_EQ(zp::claim_single_copy(folder("a"), usual()).error().kind, zp::SingleCopyError::Kind::Running);
      EXPECT_TRUE(ask_and_answer(*claim, folder("a"), usual()));
      // A later start without XDG_RUNTIME_DIR reaches it too: through the shared folder, or
      // when another user spoiled that one, through the settings folder.
      auto unset = ask_and_answer(*claim, folder("a"), places(std::nullopt));
      EXPECT_TRUE(unset) << unset.error();
      // What stood there is left as it was.
      EXPECT_TRUE(fs::exists(fs::symlink_status(at)));
    }
  }
}

// A later start started with another runtime environment still brings the running copy forward,
// and so does one whose own socket was removed while the copy ran.
TEST_F(SingleCopyTest, ALaterStartOfAnotherEnvironmentOrWithItsSocketRemovedReachesTheRunningCopy) {
  auto claim = zp::claim_single_copy(folder("a"), usual());
  ASSERT_TRUE(claim) << claim.error().message;
  ASSERT_EQ(claim->socket_paths().size(), 3u);
  for (const auto& runtime : {usual(), places(std::nullopt), places((root_ / "run2").string())}) {
    auto answered = ask_and_answer(*claim, folder("a"), runtime);
    EXPECT_TRUE(answered) << answered.error();
  }
  ASSERT_TRUE(fs::remove(claim->socket_paths()[0]));
  auto answered = ask_and_answer(*claim, folder("a"), usual());
  EXPECT_TRUE(answered) << answered.error();
}

TEST_F(SingleCopyTest, ALaterStartIsAnsweredByTheRunningCopyEvenWhenItAsksBeforeTheCopyListens) {
  // The later start asks first; the claim is made only once it has missed a round.
  std::promise<void> missed;
  std::atomic<bool> told{false};
  zp::AskLimits limits{10s, 10s, [&] {
                         if (!told.exchange(true)) missed.set_value();
                       }};
  // The folder exists for the later start (it found it held).
  fs::create_directories(folder("a"));
  auto asked = std::async(std::launch::async, [&] { return zp::ask_running_copy(folder("a"), usual(), limits); });
  ASSERT_EQ(missed.get_future().wait_for(10s), std::future_status::ready) << "the later start never tried again";
  auto claim = zp::claim_single_copy(folder("a"), usual());
  ASSERT_TRUE(claim) << claim.error().message;
  ASSERT_TRUE(readable_within(claim->listen_fd(), 10s));
  EXPECT_EQ(claim->take_requests(), 1);
  auto answered = asked.get();
  EXPECT_TRUE(answered) << answered.error();
  EXPECT_EQ(claim->take_requests(), 0);  // nothing more waits, and taking does not block
}

TEST_F(SingleCopyTest, AskingWhenNoCopyAnswersFailsWithinTheLimit) {
  fs::create_directories(folder("a"));
  const auto begun = std::chrono::steady_clock::now();
  auto asked = zp::ask_running_copy(folder("a"), usual(), {300ms, 300ms, {}});
  EXPECT_FALSE(asked);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
}

// A copy that was stopped (kill -STOP) holds its claim but answers nothing: a later start gives up
// within its limit, also when the copy's backlog of requests is full.
TEST_F(SingleCopyTest, AStoppedCopyIsGivenUpOnWithinTheLimitEvenWithItsBacklogFull) {
  ChildCopy stopped(folder("a"), usual(), true);
  ASSERT_TRUE(stopped.claimed());
  ASSERT_FALSE(stopped.socket_paths().empty());
  EXPECT_EQ(zp::claim_single_copy(folder("a"), usual()).error().kind, zp::SingleCopyError::Kind::Running);
  auto gives_up = [&]() -> ::testing::AssertionResult {
    auto asked = std::async(std::launch::async, [&] { return zp::ask_running_copy(folder("a"), usual(), {300ms, 5s, {}}); });
    if (asked.wait_for(5s) != std::future_status::ready) {
      stopped.kill_now();  // ends the wait, so the test can end
      return ::testing::AssertionFailure() << "the later start still waited after 5 s";
    }
    if (asked.get()) return ::testing::AssertionFailure() << "the stopped copy answered";
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(gives_up()) << "the backlog has room";
  // Fill the backlog of every socket the copy listens on with requests nobody takes.
  std::vector<int> filling;
  for (const fs::path& path : stopped.socket_paths()) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    for (;;) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      filling.push_back(fd);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ASSERT_EQ(error, EAGAIN) << path << ": " << std::strerror(error) << "; the copy " << stopped.since_stop();
        break;
      }
      ASSERT_LT(filling.size(), 1000u);
    }
  }
  EXPECT_TRUE(gives_up()) << "the backlog is full";
  // Given up on because it is stopped: a later start gives up on a copy that ended as well.
  EXPECT_EQ(stopped.since_stop(), "stopped");
  for (int fd : filling) ::close(fd);
}

// A flood of requests, most given up at once and some held open unread, keeps the running copy
// answering: a later start asking meanwhile is answered.
TEST_F(SingleCopyTest, AFloodOfRequestsLeavesTheRunningCopyAnsweringALaterStart) {
  auto claim = zp::claim_single_copy(folder("a"), usual());
  ASSERT_TRUE(claim) << claim.error().message;
  std::atomic<bool> done{false};
  std::thread interface([&] {
    while (!done) {
      if (readable_within(claim->listen_fd(), 20ms)) claim->take_requests();
    }
  });
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, claim->socket_paths()[0].c_str(), sizeof address.sun_path - 1);
  std::vector<int> held;
  for (int i = 0; i < 20000; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (connected && i % 100 == 0) {
      held.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  auto answered = zp::ask_running_copy(folder("a"), usual(), {3s, 3s, {}});
  done = true;
  interface.join();
  for (int fd : held) ::close(fd);
  EXPECT_TRUE(answered) << answered.error();
}

TEST_F(SingleCopyTest, ACopyKilledHoldingTheClaimLeavesNothingThatBlocksTheNextStart) {
  {
    ChildCopy killed(folder("a"), usual(), false);
    ASSERT_TRUE(killed.claimed());
    EXPECT_EQ(zp::claim_single_copy(folder("a"), usual()).error().kind, zp::SingleCopyError::Kind::Running);
    killed.kill_now();
  }
  // Its socket files are still there; the next claim replaces them and is reached.
  auto claim = zp::claim_single_copy(folder("a"), usual());
  ASSERT_TRUE(claim) << claim.error().message;
  auto answered = ask_and_answer(*claim, folder("a"), usual());
  EXPECT_TRUE(answered) << answered.error();
}

// Who holds a claim found taken, read from the system's table of locks (here a table of the
// test's own): a waiter's line and other files' locks are not holders; a holder the table cannot
// name may be a copy of this user.
TEST_F(SingleCopyTest, TheHolderOfAClaimIsReadFromTheTableOfLocks) {
  auto running = zp::claim_single_copy(folder("a"), usual());
  ASSERT_TRUE(running) << running.error().message;
  struct stat file{};
  ASSERT_EQ(::stat((folder("a") / zp::kClaimFileName).c_str(), &file), 0);
  const std::string claim_file = fmt_device(file);
  const std::string other_file = fmt_device(file, 1);
  // The claim file's inode under another device number, as an overlay mount's table names it.
  struct stat elsewhere = file;
  elsewhere.st_dev = makedev(major(file.st_dev), minor(file.st_dev) + 1);
  const std::string on_another_device = fmt_device(elsewhere);
  const std::string me = std::to_string(::geteuid());
  const std::string other = std::to_string(::geteuid() + 4242);
  // File system types (statfs's f_type).
  constexpr std::int64_t kExt4 = 0xEF53;
  constexpr std::int64_t kNfs = 0x6969;
  constexpr std::int64_t kCifsSignExtended = static_cast<std::int32_t>(0xFF534D42);
  constexpr std::int64_t kBtrfs = 0x9123683E;
  constexpr std::int64_t kOverlay = 0x794C7630;
  const std::vector<std::string> not_listed = {"1: POSIX  ADVISORY  WRITE 501 " + other_file + " 0 EOF",
                                               "2: -> FLOCK  ADVISORY  WRITE 501 " + claim_file + " 0 EOF"};
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    zp::ClaimHolder::Kind holder;
    long pid;
    std::optional<std::int64_t> file_system = kExt4;
  };
  const std::vector<Case> cases = {
      {"a process of this user", {"1: FLOCK  ADVISORY  WRITE 501 " + claim_file + " 0 EOF"}, zp::ClaimHolder::Kind::ThisUser, 501},
      {"a process of another user",
       {"1: FLOCK  ADVISORY  WRITE 602 " + claim_file + " 0 EOF", "1: -> FLOCK  ADVISORY  WRITE 501 " + claim_file + " 0 EOF"},
       zp::ClaimHolder::Kind::OtherUser, 602},
      {"a process of another user on NFS", {"1: FLOCK  ADVISORY  WRITE 602 " + claim_file + " 0 EOF"},
       zp::ClaimHolder::Kind::OtherUser, 602, kNfs},
      {"not listed on NFS: another computer on a network home", not_listed, zp::ClaimHolder::Kind::NotHere, 0, kNfs},
      {"not listed on CIFS", not_listed, zp::ClaimHolder::Kind::NotHere, 0, kCifsSignExtended},
      {"not listed on ext4", not_listed, zp::ClaimHolder::Kind::Unknown, 0},
      {"not listed on a btrfs subvolume", not_listed, zp::ClaimHolder::Kind::Unknown, 0, kBtrfs},
      {"not listed on an overlay mount", not_listed, zp::ClaimHolder::Kind::Unknown, 0, kOverlay},
      {"listed under another device on an overlay mount", {"1: FLOCK  ADVISORY  WRITE 602 " + on_another_device + " 0 EOF"},
       zp::ClaimHolder::Kind::Unknown, 0, kOverlay},
      {"not listed, the file system not told", not_listed, zp::ClaimHolder::Kind::Unknown, 0, std::nullopt},
      {"a process the table cannot name", {"1: FLOCK  ADVISORY  WRITE 0 " + claim_file + " 0 EOF"},
       zp::ClaimHolder::Kind::Unknown, 0},
      {"another user's and one that has gone",
       {"1: OFDLCK ADVISORY  WRITE -1 " + claim_file + " 0 EOF", "2: FLOCK  ADVISORY  WRITE 602 " + claim_file + " 0 EOF",
        "3: FLOCK  ADVISORY  WRITE 703 " + claim_file + " 0 EOF"},
       zp::ClaimHolder::Kind::Unknown, 0},
  };
  const fs::path proc = root_ / "proc";
  for (const auto& [pid, uid] : {std::pair{"501", me}, std::pair{"602", other}}) {
    fs::create_directories(proc / pid);
    std::ofstream(proc / pid / "status") << "Name:\tzorvel\nUid:\t" << uid << "\t" << uid << "\t" << uid << "\t" << uid << "\n";
  }
  zp::ClaimSystem system;
  system.proc = proc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    system.file_system_type = [type = c.file_system](int) { return type; };
    {
      std::ofstream table(proc / "locks");
      for (const std::string& line : c.lines) table << line << "\n";
    }
    auto later = zp::claim_single_copy(folder("a"), usual(), system);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().kind, zp::SingleCopyError::Kind::Running);
    EXPECT_EQ(later.error().holder.kind, c.holder) << later.error().message;
    EXPECT_EQ(later.error().holder.pid, c.pid);
  }
  fs::remove(proc / "locks");
  EXPECT_EQ(zp::claim_single_copy(folder("a"), usual(), system).error().holder.kind, zp::ClaimHolder::Kind::Unknown)
      << "no table of locks";
}

// A process of the test's own process table: its user and name, its executable (none: the link
// cannot be read) and what its one descriptor leads to.
struct FakeProcess {
  enum class Open : std::uint8_t { Nothing, ClaimLocked, ClaimUnlocked, AnotherFile, Unseen };
  long pid;
  uid_t uid;
  std::string name = "zorvel";
  std::optional<std::string> exe = std::nullopt;
  Open open = Open::Unseen;
};

// Writes `processes` and the table of locks `lines` as a process table at `proc` (made anew),
// the descriptors leading to `claim_file` or to `another_file`.
void write_process_table(const fs::path& proc, const std::vector<std::string>& lines,
                         const std::vector<FakeProcess>& processes, const fs::path& claim_file,
                         const fs::path& another_file) {
  std::error_code ignored;
  fs::remove_all(proc, ignored);
  fs::create_directories(proc);
  fs::create_directory_symlink("/proc/self", proc / "self");
  {
    std::ofstream table(proc / "locks");
    for (const std::string& line : lines) table << line << "\n";
  }
  for (const FakeProcess& process : processes) {
    const fs::path at = proc / std::to_string(process.pid);
    fs::create_directories(at);
    std::ofstream(at / "status") << "Name:\t" << process.name << "\nUmask:\t0022\nUid:\t" << process.uid << "\t"
                                 << process.uid << "\t" << process.uid << "\t" << process.uid << "\n";
    if (process.exe) fs::create_symlink(*process.exe, at / "exe");
    if (process.open == FakeProcess::Open::Unseen) continue;
    fs::create_directories(at / "fd");
    fs::create_directories(at / "fdinfo");
    if (process.open == FakeProcess::Open::Nothing) continue;
    fs::create_symlink(process.open == FakeProcess::Open::AnotherFile ? another_file : claim_file, at / "fd" / "7");
    std::ofstream info(at / "fdinfo" / "7");
    info << "pos:\t0\nflags:\t02100002\nmnt_id:\t30\nino:\t257\n";
    if (process.open != FakeProcess::Open::ClaimUnlocked) {
      info << "lock:\t1: FLOCK  ADVISORY  WRITE " << process.pid << " 00:2c:257 0 EOF\n";
    }
  }
}

// Where the table of locks names the claim file by another device than stat's (btrfs at its top
// level and in a subvolume, an overlay mount whose layers lie on other file systems), one inode
// number may stand for files of several: the holder is the process that holds the file open, as
// its descriptors show; one of this user whose descriptors cannot be seen is taken for a copy of
// this user. A holder the table does not name is sought among this user's processes.
TEST_F(SingleCopyTest, AClaimListedUnderAnotherDeviceIsHeldByTheProcessThatHoldsTheFileOpen) {
  auto running = zp::claim_single_copy(folder("a"), usual());
  ASSERT_TRUE(running) << running.error().message;
  const fs::path claim_file = folder("a") / zp::kClaimFileName;
  const fs::path another_file = root_ / "another-file";
  std::ofstream(another_file) << "x";
  struct stat file{};
  ASSERT_EQ(::stat(claim_file.c_str(), &file), 0);
  struct stat elsewhere = file;
  elsewhere.st_dev = makedev(0, minor(file.st_dev) + 7);
  const std::string on_another_device = fmt_device(elsewhere);
  const uid_t me = ::geteuid();
  const uid_t other = me + 4242;
  constexpr std::int64_t kNfs = 0x6969;
  constexpr std::int64_t kBtrfs = 0x9123683E;
  constexpr std::int64_t kOverlay = 0x794C7630;
  const auto line = [](long pid, const std::string& device) {
    return "1: FLOCK  ADVISORY  WRITE " + std::to_string(pid) + " " + device + " 0 EOF";
  };
  using Open = FakeProcess::Open;
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<FakeProcess> processes;
    std::int64_t file_system;
    zp::ClaimHolder::Kind holder;
    long pid;
  };
  const std::vector<Case> cases = {
      {"this user's process holding the file, on btrfs", {line(501, on_another_device)},
       {{501, me, "zorvel", std::nullopt, Open::ClaimLocked}}, kBtrfs, zp::ClaimHolder::Kind::ThisUser, 501},
      {"this user's process holding the same inode of another subvolume, and nobody the file",
       {line(502, on_another_device)}, {{502, me, "zorvel", std::nullopt, Open::AnotherFile}}, kBtrfs,
       zp::ClaimHolder::Kind::Unknown, 0},
      {"the same inode of another subvolume before the holder's line", {line(502, on_another_device), line(501, on_another_device)},
       {{502, me, "zorvel", std::nullopt, Open::AnotherFile}, {501, me, "zorvel", std::nullopt, Open::ClaimLocked}}, kBtrfs,
       zp::ClaimHolder::Kind::ThisUser, 501},
      {"this user's process whose descriptors cannot be seen, on an overlay mount", {line(501, on_another_device)},
       {{501, me, "zorvel", std::nullopt, Open::Unseen}}, kOverlay, zp::ClaimHolder::Kind::ThisUser, 501},
      {"another user's process holding the file, on an overlay mount", {line(602, on_another_device)},
       {{602, other, "python3", std::nullopt, Open::ClaimLocked}}, kOverlay, zp::ClaimHolder::Kind::OtherUser, 602},
      {"another user's process whose descriptors cannot be seen", {line(602, on_another_device)},
       {{602, other, "python3", std::nullopt, Open::Unseen}}, kOverlay, zp::ClaimHolder::Kind::Unknown, 0},
      {"not listed, this user's process holding a lock through a descriptor of the file",
       {line(502, fmt_device(file, 1))},
       {{502, me, "zorvel", std::nullopt, Open::Nothing}, {503, me, "flock", std::nullopt, Open::ClaimLocked}}, kOverlay,
       zp::ClaimHolder::Kind::ThisUser, 503},
      {"not listed, this user's process with the file open but no lock (another start trying)", {},
       {{503, me, "zorvel", std::nullopt, Open::ClaimUnlocked}}, kBtrfs, zp::ClaimHolder::Kind::Unknown, 0},
      {"not listed on NFS, another user's process holding it here", {},
       {{602, other, "zorvel", std::nullopt, Open::ClaimLocked}}, kNfs, zp::ClaimHolder::Kind::NotHere, 0},
      {"not listed on NFS, this user's process holding it here", {},
       {{503, me, "zorvel", std::nullopt, Open::ClaimLocked}}, kNfs, zp::ClaimHolder::Kind::ThisUser, 503},
      {"a holder in another PID namespace (no process number), nobody here", {line(0, on_another_device)},
       {{502, me, "zorvel", std::nullopt, Open::Nothing}}, kOverlay, zp::ClaimHolder::Kind::Unknown, 0},
  };
  const fs::path proc = root_ / "proc";
  zp::ClaimSystem system;
  system.proc = proc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_process_table(proc, c.lines, c.processes, claim_file, another_file);
    system.file_system_type = [type = c.file_system](int) { return std::optional<std::int64_t>(type); };
    auto later = zp::claim_single_copy(folder("a"), usual(), system);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().kind, zp::SingleCopyError::Kind::Running);
    EXPECT_EQ(later.error().holder.kind, c.holder) << later.error().message;
    EXPECT_EQ(later.error().holder.pid, c.pid) << later.error().message;
  }
}

// What program holds the claim, and whether it is a Zorvel: by its executable (the same as this
// process's, or one named "zorvel", also once replaced on disk), else by its name.
TEST_F(SingleCopyTest, TheHoldersProgramIsToldAndAZorvelToldFromAnotherProgram) {
  auto running = zp::claim_single_copy(folder("a"), usual());
  ASSERT_TRUE(running) << running.error().message;
  const fs::path claim_file = folder("a") / zp::kClaimFileName;
  struct stat file{};
  ASSERT_EQ(::stat(claim_file.c_str(), &file), 0);
  const std::string ours = fs::read_symlink("/proc/self/exe").string();
  struct Case {
    const char* what;
    std::string name;
    std::optional<std::string> exe;
    std::string program;
    bool zorvel;
  };
  const std::vector<Case> cases = {
      {"an executable named zorvel", "zorvel", "/opt/zorvel/bin/zorvel", "zorvel", true},
      {"an executable named zorvel, replaced since it started", "zorvel", "/usr/bin/zorvel (deleted)", "zorvel", true},
      {"this process's own executable", "whatever", ours, fs::path(ours).filename().string(), true},
      {"another program, whatever its name", "zorvel", "/usr/bin/python3.11", "python3.11", false},
      {"a program whose executable cannot be read, named zorvel", "zorvel", std::nullopt, "zorvel", true},
      {"a program whose executable cannot be read, named otherwise", "flock", std::nullopt, "flock", false},
  };
  const fs::path proc = root_ / "proc";
  zp::ClaimSystem system;
  system.proc = proc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_process_table(proc, {"1: FLOCK  ADVISORY  WRITE 501 " + fmt_device(file) + " 0 EOF"},
                        {{501, ::geteuid(), c.name, c.exe, FakeProcess::Open::ClaimLocked}}, claim_file, claim_file);
    auto later = zp::claim_single_copy(folder("a"), usual(), system);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().holder.kind, zp::ClaimHolder::Kind::ThisUser) << later.error().message;
    EXPECT_EQ(later.error().holder.program, c.program);
    EXPECT_EQ(later.error().holder.zorvel, c.zorvel);
    const std::string said = "; its program is " + c.program + (c.zorvel ? ", a Zorvel" : ", not a Zorvel");
    EXPECT_TRUE(later.error().message.ends_with(said)) << later.error().message;
  }
}

// The file systems a lock of another computer may be held on, by their statfs type.
TEST(SingleCopyFileSystems, OnlyNetworkFileSystemsAreShared) {
  for (const std::int64_t type : {0x6969L, 0x517BL, 0xFF534D42L, 0xFE534D42L, 0xC36400L, 0x01021997L}) {
    EXPECT_TRUE(zp::network_file_system(type)) << std::hex << type;
  }
  for (const std::int64_t type : {0xEF53L, 0x01021994L, 0x9123683EL, 0x794C7630L, 0x58465342L, 0x65735546L, 0L}) {
    EXPECT_FALSE(zp::network_file_system(type)) << std::hex << type;
  }
}

// A process of another user that holds a lock on `path`, opened before it became that user.
class OtherUsersLock {
 public:
  OtherUsersLock(const fs::path& path, uid_t uid) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const bool held = fd >= 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0 &&
                        ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      const char said = held ? 'y' : 'n';
      (void)::write(ready[1], &said, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char said = 0;
    held_ = pid_ > 0 && ::read(ready[0], &said, 1) == 1 && said == 'y';
    ::close(ready[0]);
  }
  ~OtherUsersLock() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Another user's process that locked the folder (as one an earlier version left open to others
// allowed) does not keep this user's copy from running: the claim holds on its file and says
// what it passed over. One that holds the claim file is told as another user's, not as a copy of
// this user that does not answer.
TEST_F(SingleCopyTest, AnotherUsersLockIsToldApartFromACopyOfThisUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "a process of another user needs root to be made";
  constexpr uid_t kOther = 4242;
  fs::create_directories(folder("a"));
  {
    OtherUsersLock folder_lock(folder("a"), kOther);
    ASSERT_TRUE(folder_lock.held());
    auto claim = zp::claim_single_copy(folder("a"), usual());
    ASSERT_TRUE(claim) << claim.error().message;
    EXPECT_NE(claim->passed_over().find(fmt_holder(folder_lock.pid(), kOther)), std::string::npos) << claim->passed_over();
    auto later = zp::claim_single_copy(folder("a"), usual());
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().holder.kind, zp::ClaimHolder::Kind::ThisUser) << later.error().message;
    EXPECT_EQ(later.error().holder.pid, ::getpid());
  }
  {
    std::ofstream(folder("a") / zp::kClaimFileName).flush();
    OtherUsersLock file_lock(folder("a") / zp::kClaimFileName, kOther);
    ASSERT_TRUE(file_lock.held());
    auto later = zp::claim_single_copy(folder("a"), usual());
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().kind, zp::SingleCopyError::Kind::Running);
    EXPECT_EQ(later.error().holder.kind, zp::ClaimHolder::Kind::OtherUser) << later.error().message;
    EXPECT_EQ(later.error().holder.pid, file_lock.pid());
    EXPECT_EQ(later.error().holder.uid, kOther);
  }
  ChildCopy copy(folder("a"), usual(), false);
  ASSERT_TRUE(copy.claimed());
  auto later = zp::claim_single_copy(folder("a"), usual());
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().holder.kind, zp::ClaimHolder::Kind::ThisUser) << later.error().message;
}

// The settings folder must be this user's, wherever a link at its name leads: another user's is
// not claimed (its settings would be taken, this user's sessions written into it); a link to a
// folder of this user is followed as before.
TEST_F(SingleCopyTest, ASettingsFolderOfAnotherUserIsNotClaimedWhereverItIsReached) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to be made";
  constexpr uid_t kOther = 4242;
  const fs::path theirs = root_ / "b" / "Zorvel";
  fs::create_directories(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
  fs::create_directories(folder("a").parent_path());
  fs::create_directory_symlink(theirs, folder("a"));
  for (const fs::path& reached : {theirs, folder("a")}) {
    SCOPED_TRACE(reached.string());
    auto claim = zp::claim_single_copy(reached, usual());
    ASSERT_FALSE(claim);
    EXPECT_EQ(claim.error().kind, zp::SingleCopyError::Kind::Unavailable);
    EXPECT_EQ(claim.error().message,
              "the settings folder " + reached.string() + " belongs to user 4242, not to this user");
    EXPECT_EQ(claim.error().folder_owner, kOther);
  }
  EXPECT_FALSE(fs::exists(theirs / zp::kClaimFileName)) << "nothing is made in it";
  ASSERT_EQ(::chown(theirs.c_str(), ::geteuid(), ::getegid()), 0);
  auto claim = zp::claim_single_copy(folder("a"), usual());
  EXPECT_TRUE(claim) << claim.error().message;
}

// A settings folder that cannot be made or opened cannot be claimed, and says why.
TEST_F(SingleCopyTest, AFolderThatCannotBeMadeOrOpenedIsUnavailable) {
  std::ofstream(root_ / "a-file") << "x";
  for (const fs::path& folder : {root_ / "a-file", root_ / "a-file" / "Zorvel"}) {
    auto claim = zp::claim_single_copy(folder, usual());
    ASSERT_FALSE(claim) << folder;
    EXPECT_EQ(claim.error().kind, zp::SingleCopyError::Kind::Unavailable);
    EXPECT_NE(claim.error().message.find(folder.string()), std::string::npos) << claim.error().message;
  }
}

// Releasing the claim removes its sockets, but not something else put under their names.
TEST_F(SingleCopyTest, ReleasingRemovesOnlyItsOwnSockets) {
  std::vector<fs::path> sockets;
  {
    auto claim = zp::claim_single_copy(folder("a"), usual());
    ASSERT_TRUE(claim) << claim.error().message;
    sockets = claim->socket_paths();
    ASSERT_EQ(sockets.size(), 3u);
    fs::remove(sockets[1]);
    std::ofstream(sockets[1]) << "not a socket";
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(sockets[0])));
  EXPECT_TRUE(fs::is_regular_file(sockets[1]));
}

// Runs `body` in a child process with a mount namespace of its own, so the file systems it mounts
// end with it: the text it returns, or why it could not run ("!" first).
std::string in_own_mount_namespace(const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "!no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::string said;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      said = std::string("!cannot have a mount namespace: ") + std::strerror(errno);
    } else {
      said = body();
    }
    for (std::size_t sent = 0; sent < said.size();) {
      const ssize_t wrote = ::write(out[1], said.data() + sent, said.size() - sent);
      if (wrote <= 0) break;
      sent += static_cast<std::size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return child > 0 ? said : "!cannot fork";
}

// Who a later start finds holding `folder`, as a line of the report.
std::string found_holder(const fs::path& folder, const std::vector<fs::path>& runtime, pid_t expected) {
  auto later = zp::claim_single_copy(folder, runtime);
  if (later) return "claimed beside it";
  const zp::ClaimHolder& holder = later.error().holder;
  const char* kinds[] = {"not known", "this user's", "another user's", "not here"};
  std::string line = kinds[static_cast<int>(holder.kind)];
  line += holder.pid == expected ? ", its process" : ", process " + std::to_string(holder.pid);
  if (holder.kind == zp::ClaimHolder::Kind::ThisUser && holder.zorvel) line += ", a Zorvel";
  return line + " (" + later.error().message + ")";
}

// On the file systems a home lies on (tmpfs, an overlay mount whose layers lie on two file
// systems, btrfs at its top level and in a subvolume), a stopped copy of this user is found as
// this user's Zorvel by a later start, whatever device the table of locks names the file by; and
// on btrfs, where files of two subvolumes share an inode number and the table's device, another
// user's lock on the one is not taken for this user's copy holding the other.
TEST_F(SingleCopyTest, AStoppedCopyIsFoundOnTheFileSystemsAHomeLiesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting file systems needs root";
  const bool with_btrfs = std::system("command -v mkfs.btrfs >/dev/null 2>&1 && command -v btrfs >/dev/null 2>&1") == 0;
  const fs::path base = root_ / "mounts";
  const std::vector<fs::path> runtime = usual();
  const std::string report = in_own_mount_namespace([&]() -> std::string {
    for (const char* name : {"t", "upper", "work", "ov", "bt"}) fs::create_directories(base / name);
    if (::mount("tmpfs", (base / "t").c_str(), "tmpfs", 0, "mode=0700") != 0) {
      return std::string("!cannot mount tmpfs: ") + std::strerror(errno);
    }
    fs::create_directories(base / "t" / "lower");
    fs::create_directories(base / "t" / "home");
    const std::string layers = "lowerdir=" + (base / "t" / "lower").string() + ",upperdir=" + (base / "upper").string() +
                               ",workdir=" + (base / "work").string();
    if (::mount("overlay", (base / "ov").c_str(), "overlay", 0, layers.c_str()) != 0) {
      return std::string("!cannot mount an overlay: ") + std::strerror(errno);
    }
    std::vector<std::pair<std::string, fs::path>> homes = {{"tmpfs", base / "t" / "home"}, {"overlay", base / "ov"}};
    if (with_btrfs) {
      const fs::path image = base / "btrfs.img";
      const std::string made = "truncate -s 300M " + image.string() + " && mkfs.btrfs -q " + image.string() +
                               " >/dev/null 2>&1 && mount -o loop " + image.string() + " " + (base / "bt").string() +
                               " && btrfs subvolume create " + (base / "bt" / "sub").string() + " >/dev/null";
      if (std::system(made.c_str()) != 0) return "!cannot make a btrfs file system: " + made;
      homes.emplace_back("btrfs", base / "bt");
      homes.emplace_back("btrfs subvolume", base / "bt" / "sub");
    }
    // Each home's folder made the same way, so the two btrfs ones get the same inode numbers.
    for (const auto& [name, home] : homes) {
      fs::create_directories(home / ".config" / "Zorvel");
      std::ofstream(home / ".config" / "Zorvel" / zp::kClaimFileName).flush();
    }
    std::string said;
    for (const auto& [name, home] : homes) {
      ChildCopy stopped(home / ".config" / "Zorvel", runtime, true);
      said += name + ": " + (stopped.claimed() ? found_holder(home / ".config" / "Zorvel", runtime, stopped.pid()) : "no copy") + "\n";
    }
    if (with_btrfs) {
      const fs::path top = base / "bt" / ".config" / "Zorvel";
      const fs::path sub = base / "bt" / "sub" / ".config" / "Zorvel";
      struct stat top_file{};
      struct stat sub_file{};
      ::stat((top / zp::kClaimFileName).c_str(), &top_file);
      ::stat((sub / zp::kClaimFileName).c_str(), &sub_file);
      said += "btrfs, one inode number in two subvolumes: ";
      if (top_file.st_ino != sub_file.st_ino) {
        said += "inodes " + std::to_string(top_file.st_ino) + " and " + std::to_string(sub_file.st_ino) + "\n";
      } else {
        ChildCopy copy(top, runtime, false);
        OtherUsersLock theirs(sub / zp::kClaimFileName, 4242);
        said += copy.claimed() && theirs.held() ? found_holder(sub, runtime, theirs.pid()) : "no locks";
        said += "\n";
      }
    }
    return said;
  });
  ASSERT_FALSE(report.starts_with("!")) << report;
  std::vector<std::string> expected = {"tmpfs: this user's, its process, a Zorvel", "overlay: this user's, its process, a Zorvel"};
  if (with_btrfs) {
    expected.push_back("btrfs: this user's, its process, a Zorvel");
    expected.push_back("btrfs subvolume: this user's, its process, a Zorvel");
    expected.push_back("btrfs, one inode number in two subvolumes: another user's, its process");
  }
  std::istringstream lines(report);
  std::vector<std::string> found;
  for (std::string line; std::getline(lines, line);) found.push_back(line.substr(0, line.find(" (")));
  EXPECT_EQ(found, expected) << report;
  if (!with_btrfs) std::cout << "mkfs.btrfs is not installed: tried on tmpfs and an overlay mount only\n";
}

}  // namespace
