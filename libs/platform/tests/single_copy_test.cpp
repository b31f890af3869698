#include "zorvel/platform/single_copy.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <map>

namespace zp = zorvel::platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A private runtime folder and two user folders under a temporary root.
class SingleCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zorvel-single-copy-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    env_ = [run = (root_ / "run").string()](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_RUNTIME_DIR") return run;
      return std::nullopt;
    };
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path folder(const char* name) const { return root_ / name / ".config" / "Zorvel"; }

  fs::path root_;
  zp::EnvLookup env_;
};

bool readable_within(int fd, std::chrono::milliseconds limit) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(limit.count())) == 1;
}

TEST_F(SingleCopyTest, ASecondClaimOnTheSameFolderFindsItRunningAndAnotherFolderIsFree) {
  auto first = zp::claim_single_copy(folder("a"), env_);
  ASSERT_TRUE(first) << first.error().message;
  // The same folder named another way (a trailing "." component) is the same folder.
  auto again = zp::claim_single_copy(folder("a") / ".", env_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, zp::SingleCopyError::Kind::Running) << again.error().message;
  auto other = zp::claim_single_copy(folder("b"), env_);
  EXPECT_TRUE(other) << other.error().message;
  // Released: the next claim takes it.
  first = std::unexpected(zp::SingleCopyError{});
  EXPECT_TRUE(zp::claim_single_copy(folder("a"), env_));
  // Nothing was made in the user folder itself.
  EXPECT_FALSE(fs::exists(folder("a")));
}

TEST_F(SingleCopyTest, ALaterStartIsAnsweredByTheRunningCopyEvenWhenItAsksBeforeTheCopyListens) {
  // The later start asks first; the claim and its answer come afterwards.
  auto asked = std::async(std::launch::async, [&] { return zp::ask_running_copy(folder("a"), env_, 5s); });
  std::this_thread::sleep_for(100ms);  // the asker is retrying a channel that does not exist yet
  auto claim = zp::claim_single_copy(folder("a"), env_);
  ASSERT_TRUE(claim) << claim.error().message;
  ASSERT_TRUE(readable_within(claim->listen_fd(), 5s));
  EXPECT_EQ(claim->take_requests(), 1);
  auto answered = asked.get();
  EXPECT_TRUE(answered) << answered.error();
  EXPECT_EQ(claim->take_requests(), 0);  // nothing more waits, and taking does not block
}

TEST_F(SingleCopyTest, AskingWhenNoCopyAnswersFailsWithinTheLimit) {
  const auto begun = std::chrono::steady_clock::now();
  auto asked = zp::ask_running_copy(folder("a"), env_, 300ms);
  EXPECT_FALSE(asked);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
}

TEST_F(SingleCopyTest, ACopyKilledHoldingTheClaimLeavesNothingThatBlocksTheNextStart) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto claim = zp::claim_single_copy(folder("a"), env_);
    const char said = claim ? 'y' : 'n';
    (void)::write(ready[1], &said, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(said, 'y');
  EXPECT_EQ(zp::claim_single_copy(folder("a"), env_).error().kind, zp::SingleCopyError::Kind::Running);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // Its socket file is still there; the next claim replaces it and is reached.
  auto claim = zp::claim_single_copy(folder("a"), env_);
  ASSERT_TRUE(claim) << claim.error().message;
  auto asked = std::async(std::launch::async, [&] { return zp::ask_running_copy(folder("a"), env_, 5s); });
  ASSERT_TRUE(readable_within(claim->listen_fd(), 5s));
  EXPECT_EQ(claim->take_requests(), 1);
  EXPECT_TRUE(asked.get());
}

TEST_F(SingleCopyTest, ARuntimeFolderOthersCanEnterOrALinkIsRefused) {
  const fs::path run = root_ / "run" / "zorvel";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto open_folder = zp::claim_single_copy(folder("a"), env_);
  ASSERT_FALSE(open_folder);
  EXPECT_EQ(open_folder.error().kind, zp::SingleCopyError::Kind::Unavailable);
  EXPECT_NE(open_folder.error().message.find("not a private folder"), std::string::npos) << open_folder.error().message;

  fs::remove(run);
  fs::create_directories(root_ / "elsewhere");
  fs::permissions(root_ / "elsewhere", fs::perms::owner_all);
  fs::create_directory_symlink(root_ / "elsewhere", run);
  auto linked = zp::claim_single_copy(folder("a"), env_);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().kind, zp::SingleCopyError::Kind::Unavailable);
}

}  // namespace
