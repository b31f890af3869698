/*
 * Exercises write_file_atomically on real files: the content and mode of the result, what remains
 * in the folder, which step a failure reports, and what a reader sees while a writer is killed.
 * Each test works in a fresh temporary folder, made before it and removed after it. Many tests fix
 * the temporary name through options(), so that they can put something under that name before the
 * write or look for it afterwards.
 */
#include "zorvel/base/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace zorvel::base {
namespace {

namespace fs = std::filesystem;

AtomicWriteOptions options(std::string temp_name, bool exclusive = false,
                           std::optional<mode_t> mode = std::nullopt) {
  AtomicWriteOptions result;
  result.temp_name = std::move(temp_name);
  result.exclusive = exclusive;
  result.mode = mode;
  return result;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zorvel-atomic-XXXXXX").string();
    // mkdtemp writes the unique name over the X characters in `pattern`, so the folder's path is
    // known only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed cleanup does not fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write_plain(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // Drops the file type bits, so that the result compares directly with a value such as 0600.
    return info.st_mode & 07777;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(dir_)) result.push_back(entry.path().filename());
    // Directory iteration has no fixed order; sorting makes the list comparable.
    std::sort(result.begin(), result.end());
    return result;
  }

  fs::path dir_;
};

TEST_F(AtomicFileTest, CreatesAndReplacesLeavingNoTemporaryFile) {
  const fs::path target = dir_ / "settings.toml";
  ASSERT_TRUE(write_file_atomically(target, "first\n"));
  EXPECT_EQ(read(target), "first\n");
  // The explicit length keeps the zero byte and what follows it; a plain C string would end after
  // "sec".
  ASSERT_TRUE(write_file_atomically(target, std::string("sec\0ond", 7)));
  EXPECT_EQ(read(target), std::string("sec\0ond", 7));
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(read(target), "");
  // After three writes the target is the only name left in the folder.
  EXPECT_EQ(names(), std::vector<std::string>{"settings.toml"});
}

TEST_F(AtomicFileTest, DefaultTemporaryNameReplacesTheExtensionWithTheProcessId) {
  // For process 4242 the expected name is "settings.4242.tmp".
  EXPECT_EQ(default_temp_name("/x/settings.toml"), "settings." + std::to_string(::getpid()) + ".tmp");
}

TEST_F(AtomicFileTest, LeftoverTemporaryFileIsReplacedUnlessExclusive) {
  const fs::path target = dir_ / "settings.toml";
  const fs::path temp = dir_ / default_temp_name(target);
  // Longer than the new content, so that reusing this file without truncating it would leave a
  // visible tail.
  write_plain(temp, "a much longer leftover from an earlier failed save");
  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(read(target), "new");
  EXPECT_FALSE(fs::exists(temp));

  write_plain(dir_ / "credentials.1.2.tmp", "leftover");
  // An exclusive write must fail on the existing name, leaving the leftover as it was and creating
  // no target.
  const auto failed = write_file_atomically(dir_ / "credentials.dpapi", "secret",
                                            options("credentials.1.2.tmp", true));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().step, AtomicWriteStep::Open);
  EXPECT_EQ(failed.error().error_number, EEXIST);
  EXPECT_EQ(read(dir_ / "credentials.1.2.tmp"), "leftover");
  EXPECT_FALSE(fs::exists(dir_ / "credentials.dpapi"));
}

TEST_F(AtomicFileTest, ModeIsSetExactlyEvenWhereALeftoverStood) {
  const fs::path target = dir_ / "credentials.dpapi";
  // The leftover is made readable and writable for everyone, so its mode would show in the target
  // if the write kept that file.
  write_plain(dir_ / "c.tmp", "x");
  ::chmod((dir_ / "c.tmp").c_str(), 0666);
  ASSERT_TRUE(write_file_atomically(target, "secret", options("c.tmp", false, 0600)));
  EXPECT_EQ(mode_of(target), 0600u);
  // Nothing stands at the temporary name here: the requested mode must also hold for a newly
  // created file in an exclusive write.
  ASSERT_TRUE(write_file_atomically(dir_ / "e", "secret",
                                    options("e.tmp", true, 0640)));
  EXPECT_EQ(mode_of(dir_ / "e"), 0640u);
}

// Something planted under the temporary name: a hard link or a symbolic link to a file
// elsewhere, or a FIFO. It is never opened, so the file it leads to keeps its content (and a
// FIFO without a reader cannot block the write); a write that may replace what stands there
// removes the name and creates its own file, an exclusive one fails.
TEST_F(AtomicFileTest, WhatStandsAtTheTemporaryNameIsNeverWrittenThrough) {
  struct Planted {
    const char* name;
    std::function<void(const fs::path& victim, const fs::path& at)> plant;
  };
  const Planted cases[] = {
      {"hard link", [](const fs::path& victim, const fs::path& at) { fs::create_hard_link(victim, at); }},
      {"symbolic link", [](const fs::path& victim, const fs::path& at) { fs::create_symlink(victim, at); }},
      {"fifo", [](const fs::path&, const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const Planted& planted : cases) {
    for (bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(planted.name) + (exclusive ? ", exclusive" : ""));
      const fs::path victim = dir_ / "victim";
      const fs::path target = dir_ / "settings.toml";
      write_plain(victim, "untouched");
      planted.plant(victim, dir_ / "planted.tmp");
      const auto result = write_file_atomically(target, "payload", options("planted.tmp", exclusive));
      // Must hold in both modes, whether the write succeeded or failed.
      EXPECT_EQ(read(victim), "untouched");
      if (exclusive) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().step, AtomicWriteStep::Open);
        EXPECT_EQ(result.error().error_number, EEXIST);
        EXPECT_FALSE(fs::exists(target));
      } else {
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(read(target), "payload");
        // symlink_status does not follow links, so a planted link renamed into the target's place
        // would be noticed.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        // A count of 2 would mean that the target is still the victim's file under a second name.
        EXPECT_EQ(fs::hard_link_count(target), 1u);
      }
      // Empties the folder, so that the next case can plant under the same name and starts without
      // a target.
      for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    }
  }
}

TEST_F(AtomicFileTest, AFolderAtTheTemporaryNameFailsTheWriteAndStays) {
  // The inner folder makes the one at the temporary name non-empty, and its survival shows that
  // nothing was removed recursively.
  fs::create_directories(dir_ / "s.tmp" / "inside");
  const auto result = write_file_atomically(dir_ / "settings.toml", "x", options("s.tmp"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, AtomicWriteStep::Open);
  EXPECT_TRUE(fs::is_directory(dir_ / "s.tmp" / "inside"));
  EXPECT_FALSE(fs::exists(dir_ / "settings.toml"));
}

TEST_F(AtomicFileTest, FailedRenameKeepsTheTargetAndLeavesTheTemporaryUnlessAsked) {
  // Tests run as root, so permissions cannot make the rename fail: a non-empty folder in the
  // target's place does.
  const fs::path target = dir_ / "settings.toml";
  fs::create_directories(target / "inside");
  const auto kept = write_file_atomically(target, "new", options("s.tmp"));
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().step, AtomicWriteStep::Rename);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  // With the default options the temporary file outlives the failed rename and holds the complete
  // new content.
  EXPECT_EQ(read(dir_ / "s.tmp"), "new");
  EXPECT_NE(kept.error().message().find("cannot rename"), std::string::npos);

  // The temporary file of the first attempt still stands here. This write is not exclusive, so it
  // replaces that file, fails at the rename again and must then remove its own.
  AtomicWriteOptions remove = options("s.tmp");
  remove.remove_temp_on_failure = true;
  const auto removed = write_file_atomically(target, "new", remove);
  ASSERT_FALSE(removed);
  EXPECT_FALSE(fs::exists(dir_ / "s.tmp"));
}

TEST_F(AtomicFileTest, MissingFolderFailsAtOpen) {
  // The write does not create missing parent folders.
  const auto result = write_file_atomically(dir_ / "missing" / "settings.toml", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, AtomicWriteStep::Open);
  EXPECT_EQ(result.error().error_number, ENOENT);
}

// A child process rewrites the file in a loop with two different large contents while the
// parent reads it, and is killed at varying moments: every read sees one whole content.
TEST_F(AtomicFileTest, ReaderSeesOldOrNewContentWhileWriterIsKilled) {
  const fs::path target = dir_ / "settings.toml";
  // The two contents differ in length, 300,000 against 350,000 bytes, and the second changes
  // letter at 200,000, so a cut or mixed file equals neither.
  const std::string first(300'000, 'a');
  const std::string second = std::string(200'000, 'b') + std::string(150'000, 'c');
  ASSERT_TRUE(write_file_atomically(target, first));

  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AtomicWriteOptions fast;
      fast.sync_directory = false;
      for (unsigned i = 0;; ++i) {
        // The first pass writes `second`, which differs from what stands there. On failure the
        // child leaves through _exit, which skips the exit handlers and the fixture cleanup it
        // inherited from the parent.
        if (!write_file_atomically(target, i % 2 ? first : second, fast)) {
          ::_exit(3);
        }
      }
    }
    // The rounds last at least 20, 35, 50, 65, 80 and 95 ms, so that the kill lands at different
    // points of a write.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + 15 * round);
    int reads = 0;
    // Reads at least 20 times, even when a slow machine uses up the time sooner.
    while (std::chrono::steady_clock::now() < until || reads < 20) {
      const std::string seen = read(target);
      ASSERT_TRUE(seen == first || seen == second) << "mixed content of size " << seen.size();
      ++reads;
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if the child ended with status 3 after a failed write; the round would then not have
    // tested a killed writer.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped on its own with status " << status;
    // The child has been waited for, so nothing writes any more and this is the state the kill
    // left behind.
    const std::string after = read(target);
    EXPECT_TRUE(after == first || after == second) << "size " << after.size();
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // The default temporary name contains the process id, so each round's child could leave
      // another file; the target stays as the next round's starting content.
      if (entry.path() != target) fs::remove(entry.path());  // the killed writer's temporary
    }
  }
}

}  // namespace
}  // namespace zorvel::base
