#include "process_list.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace zh = zorvel::audio_host;
namespace zp = zorvel::platform;

namespace {

TEST(ImageLabel, IsTheTextAfterTheLastSeparator) {
  const struct {
    std::string exe, label;
  } cases[] = {
      {"/usr/bin/pacat", "pacat"},
      {"C:\\Program Files\\Meet\\meet.exe", "meet.exe"},
      {"/opt/mixed\\dir/app", "app"},
      {"/opt/a\\b", "b"},
      {"app", "app"},
      {"/usr/bin/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(zh::image_label(c.exe), c.label) << c.exe;
}

TEST(FormatProcessList, IsOneCompactArrayWithoutLineBreak) {
  EXPECT_EQ(zh::format_process_list({}), "[]");
  const zh::ProcessRow rows[] = {
      {7, "app", "/opt/app", 1234, false},
      {4000000000u, "we\"ird", "/tmp/we\"ird\n", 18446744073709551615ull, false},
  };
  EXPECT_EQ(zh::format_process_list(rows),
            R"([{"id":"pid:7","label":"app","exe":"/opt/app","start_time":1234,"active":false},)"
            R"({"id":"pid:4000000000","label":"we\"ird","exe":"/tmp/we\"ird\n","start_time":18446744073709551615,"active":false}])");
}

TEST(FormatProcessList, LeavesOutOnlyARowWhosePathIsNotUtf8) {
  // A program under a Latin-1 folder name (/opt/café/ with é as the single byte 0xE9).
  const zh::ProcessRow rows[] = {
      {7, "app", "/opt/app", 1234, false},
      {8, "player", "/opt/caf\xe9/player", 99, false},
      {9, "caf\xe9", "/opt/caf\xe9", 99, false},
      {10, "中文", "/opt/中文", 5, false},
  };
  EXPECT_EQ(zh::format_process_list(rows),
            R"([{"id":"pid:7","label":"app","exe":"/opt/app","start_time":1234,"active":false},)"
            R"({"id":"pid:10","label":"中文","exe":"/opt/中文","start_time":5,"active":false}])");
}

// A child that waits until it is killed.
struct SleepingChild {
  pid_t pid = -1;
  SleepingChild() {
    pid = ::fork();
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  void end() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~SleepingChild() { end(); }
};

TEST(ProcessRows, AreOrderedByPidAndLeaveOutEndedProcesses) {
  SleepingChild alive, ended;
  ASSERT_GT(alive.pid, 0);
  ASSERT_GT(ended.pid, 0);
  const auto ended_pid = static_cast<zp::ProcessId>(ended.pid);
  ended.end();
  const auto self = zp::current_process_id();
  const auto rows = zh::process_rows({static_cast<zp::ProcessId>(alive.pid), self, ended_pid});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_LT(rows[0].pid, rows[1].pid);
  for (const auto& row : rows) {
    EXPECT_NE(row.pid, ended_pid);
    EXPECT_FALSE(row.active);
    EXPECT_EQ(row.label, zh::image_label(row.exe));
    // The row, passed back unchanged, names the same process.
    const auto identity = zp::process_identity(row.pid);
    ASSERT_TRUE(identity.has_value()) << identity.error();
    EXPECT_TRUE(zp::identity_matches(*identity, row.exe, row.start_time));
  }
}

}  // namespace
