/*
 * Checks how processes are read on Linux: parsing a stat line, walking parent links, mapping pids
 * to parents, and tying a pid to its image path and start time. The parser and the ancestry walk
 * run on literal data, the FakeProc tests on a folder tree written for one test, and the identity
 * and last snapshot tests on the live /proc. The layers meet in the live tests, where the start
 * time in an identity must equal what the parser reads from /proc/self/stat.
 */
#include "zorvel/platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

namespace zp = zorvel::platform;

namespace {

// An empty `expected` means the parser must refuse the text.
struct StatCase {
  const char* name;
  std::string text;
  std::optional<zp::ProcessStat> expected;
};

// A command may itself hold blanks and parentheses, so only the last ")" marks where the fields
// begin. In the "looks like fields" case, cutting at the first ")" would give parent 1 instead of
// 41.
TEST(ProcessStat, FieldsAreReadAfterTheLastParenthesis) {
  // Fields after the command: state ppid pgrp session tty tpgid flags minflt cminflt majflt
  // cmajflt utime stime cutime cstime priority nice threads itrealvalue starttime ...
  const std::string tail = " S 41 42 42 0 -1 4194304 1 0 0 0 0 0 0 0 20 0 1 0 98765 3133440 383\n";
  // Counted after the command, the parent is field 2 (41) and the start time field 20 (98765).
  const StatCase cases[] = {
      {"plain", "1234 (bash)" + tail, zp::ProcessStat{41, 98765}},
      {"command with blanks and parentheses", "1234 (a) b (c) 9 9)" + tail, zp::ProcessStat{41, 98765}},
      {"command that looks like fields", "7 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5)" + tail,
       zp::ProcessStat{41, 98765}},
      {"no parenthesis", "1234 bash S 41 42", std::nullopt},
      {"too few fields", "1234 (bash) S 41 42 42 0", std::nullopt},
      {"parent not a number", "1234 (bash) S x1 42 42 0 -1 4194304 1 0 0 0 0 0 0 0 20 0 1 0 98765 1",
       std::nullopt},
      {"start time not a number",
       "1234 (bash) S 41 42 42 0 -1 4194304 1 0 0 0 0 0 0 0 20 0 1 0 -5 1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stat = zp::parse_process_stat(c.text);
    // Fatal on purpose: past this line both sides hold a value or neither does, so `c.expected`
    // can be dereferenced below.
    ASSERT_EQ(stat.has_value(), c.expected.has_value());
    if (stat) {
      EXPECT_EQ(stat->parent, c.expected->parent);
      EXPECT_EQ(stat->start_ticks, c.expected->start_ticks);
    }
  }
}

TEST(ProcessAncestry, WalksParentLinksAndStopsOnCycles) {
  // 1 <- 10 <- 20 <- 30, 40 has no entry for its parent 99, 50 <-> 60 form a cycle.
  const zp::ParentMap parents{{1, 0}, {10, 1}, {20, 10}, {30, 20}, {40, 99}, {50, 60}, {60, 50}};
  struct Case {
    zp::ProcessId ancestor, pid;
    bool expected;
  };
  // The pid is compared before its entry is looked up, so 7 is its own ancestor without being in
  // the map. For 40 the walk reaches 99, which counts as an ancestor, and ends there because 99
  // has no entry; 98 is therefore not found.
  const Case cases[] = {
      {30, 30, true},  {20, 30, true},  {1, 30, true},   {30, 20, false},
      {99, 40, true},  {98, 40, false}, {7, 7, true},    {10, 0, false},
      {5, 77, false},  // unknown pid: the walk ends at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ancestor << " of " << c.pid);
    const auto result = zp::is_ancestor_or_self(c.ancestor, c.pid, parents);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, c.expected);
  }
  // From 50 the walk goes to 60 and back to 50 without meeting 1. That is an error, not a plain
  // "false".
  const auto cyclic = zp::is_ancestor_or_self(1, 50, parents);
  ASSERT_FALSE(cyclic.has_value());
  EXPECT_EQ(cyclic.error(), "cyclic process ancestry");
  // A cycle that passes the ancestor still finds it.
  EXPECT_EQ(zp::is_ancestor_or_self(60, 50, parents), true);
}

class FakeProc : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("zorvel-fake-proc-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a folder under the same pid and test name; its
    // entries would show up in the snapshot.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Without `stat` the process folder exists but has no stat file.
  void add(const std::string& name, const std::optional<std::string>& stat) {
    std::filesystem::create_directories(root_ / name);
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // snapshot reads it.
    if (stat) std::ofstream(root_ / name / "stat") << *stat;
  }
  std::filesystem::path root_;
};

TEST_F(FakeProc, SnapshotMapsEveryReadableProcessToItsParent) {
  // Starts at the tty field; each call below supplies state, parent, group and session before it.
  const std::string tail = " 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 500 1 1\n";
  add("1", "1 (init) S 0 1 1" + tail);
  add("200", "200 (sh) S 1 200 200" + tail);
  add("300", "300 (we)ird) name) R 200 300 300" + tail);
  add("self", "999 (self) R 1 1 1" + tail);  // not a process id
  add("400", std::nullopt);                   // ended while the folder was read
  add("500", "garbage");
  const auto map = zp::snapshot_parent_map(root_);
  ASSERT_TRUE(map.has_value()) << map.error();
  // Entries that yield no parent are left out without failing the whole snapshot, and the parent 0
  // of process 1 is kept as it is.
  EXPECT_EQ(*map, (zp::ParentMap{{1, 0}, {200, 1}, {300, 200}}));
}

TEST_F(FakeProc, SnapshotOfAMissingFolderFailsWithTheSystemText) {
  const auto map = zp::snapshot_parent_map(root_ / "missing");
  ASSERT_FALSE(map.has_value());
  // The whole text is compared, so this relies on the C library's English wording of the error.
  EXPECT_EQ(map.error(), "process snapshot: No such file or directory (ENOENT)");
}

TEST(ContextError, JoinsContextDescriptionAndName) {
  EXPECT_EQ(zp::context_error("open process", EACCES), "open process: Permission denied (EACCES)");
  // No system error has this number, so only the prefix is checked; rfind from position 0 returns
  // 0 just when the text starts with it.
  EXPECT_EQ(zp::context_error("x", 100000).rfind("x: ", 0), 0u);
}

// Gives an empty string when the link cannot be read, instead of throwing.
std::string read_link(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

TEST(ProcessIdentity, OwnProcessMatchesItsOwnListing) {
  const auto identity = zp::process_identity(zp::current_process_id());
  ASSERT_TRUE(identity.has_value()) << identity.error();
  EXPECT_EQ(identity->image_path, read_link("/proc/self/exe"));
  std::ifstream stat_file("/proc/self/stat");
  const std::string stat_text((std::istreambuf_iterator<char>(stat_file)), {});
  // The start time stays fixed for the life of a process, so two separate reads must agree.
  EXPECT_EQ(identity->creation_time, zp::parse_process_stat(stat_text)->start_ticks);
  EXPECT_FALSE(identity->handle.has_exited());

  EXPECT_TRUE(zp::identity_matches(*identity, identity->image_path, identity->creation_time));
  // One tick apart is already another process: this is what tells a reused pid from the original.
  EXPECT_FALSE(zp::identity_matches(*identity, identity->image_path, identity->creation_time + 1));
  std::string other_case = identity->image_path;
  for (char& c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Without a lowercase letter in the path, the next check would compare equal strings.
  ASSERT_NE(other_case, identity->image_path);
  EXPECT_FALSE(zp::identity_matches(*identity, other_case, identity->creation_time));
  EXPECT_FALSE(zp::identity_matches(*identity, identity->image_path + "/", identity->creation_time));
}

TEST(ProcessIdentity, HandleNoticesTheEndAndAnEndedProcessHasNoIdentity) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child only waits for the signal and must never return into the test runner.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  auto identity = zp::process_identity(static_cast<zp::ProcessId>(child));
  ASSERT_TRUE(identity.has_value()) << identity.error();
  EXPECT_FALSE(identity->handle.wait_exited(std::chrono::milliseconds(20)));

  ::kill(child, SIGKILL);
  // The handle becomes ready when the child ends, before and after it is reaped.
  EXPECT_TRUE(identity->handle.wait_exited(std::chrono::seconds(5)));
  // A process that ended but was not reaped yet (a zombie) has no identity either.
  EXPECT_FALSE(zp::process_identity(static_cast<zp::ProcessId>(child)).has_value());
  int status = 0;
  // Until this call the child is a zombie and keeps its pid, so the checks above cannot meet
  // another process under that number.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(identity->handle.has_exited());

  const auto gone = zp::process_identity(static_cast<zp::ProcessId>(child));
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "open process: No such process (ESRCH)");
  EXPECT_FALSE(zp::process_identity(0).has_value());
}

TEST(ProcessIdentity, InvalidHandleCountsAsEnded) {
  zp::ProcessHandle none;
  EXPECT_TRUE(none.has_exited());
}

TEST(ParentMapSnapshot, HoldsThisProcessUnderItsParent) {
  const auto map = zp::snapshot_parent_map();
  ASSERT_TRUE(map.has_value()) << map.error();
  const auto self = map->find(zp::current_process_id());
  ASSERT_NE(self, map->end());
  EXPECT_EQ(self->second, static_cast<zp::ProcessId>(::getppid()));
}

}  // namespace
