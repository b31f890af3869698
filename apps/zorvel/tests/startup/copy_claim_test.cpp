// What a start does about the one running copy of its settings folder: it claims a free folder,
// hands over to a copy that answers, tells a copy that does not answer and a folder that cannot be
// claimed in a notice (in the language and theme of the settings, else of the locale), and says on
// which stream what happened.

#include "startup/copy_claim.hpp"

#include "../app_test_support.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QLocale>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <thread>

namespace zorvel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CopyClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_ / "run");
    fs::permissions(temp_ / "run", fs::perms::owner_all);
  }
  fs::path folder() const { return temp_ / "config" / "Zorvel"; }
  // A start on folder(); a held folder's copy is given `limits` to answer.
  CopyClaimInputs inputs(platform::AskLimits limits = {2s, 2s, {}}) {
    CopyClaimInputs in;
    in.env = [config = (temp_ / "config").string()](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_CONFIG_HOME") return config;
      return std::nullopt;
    };
    in.runtime = {temp_ / "run" / "zorvel"};
    in.limits = std::move(limits);
    in.show_notice = [this](const ui::StartNotice& notice) -> std::expected<ui::StartNoticeAnswer, QString> {
      shown_.push_back(notice);
      if (!answer_) return std::unexpected(QStringLiteral("no display"));
      return *answer_;
    };
    return in;
  }
  std::expected<platform::SingleCopy, platform::SingleCopyError> hold() {
    return platform::claim_single_copy(folder(), std::vector<fs::path>{temp_ / "run" / "zorvel"});
  }

  void expect_the_user_chooses(ui::StartNotice::Kind kind, const CopyClaimInputs& in, const std::string& said_first);

  testing::TempFolder temp_;
  std::vector<ui::StartNotice> shown_;
  std::optional<ui::StartNoticeAnswer> answer_ = ui::StartNoticeAnswer::Close;
};

struct Said {
  std::string out;
  std::string err;
};

template <typename Body>
Said said_by(Body&& body) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  body();
  Said said;
  said.out = ::testing::internal::GetCapturedStdout();
  said.err = ::testing::internal::GetCapturedStderr();
  return said;
}

TEST_F(CopyClaimTest, AFreeFolderIsClaimedForTheRun) {
  CopyClaim settled;
  const Said said = said_by([&] { settled = settle_single_copy(inputs()); });
  ASSERT_TRUE(settled.claim.has_value());
  EXPECT_FALSE(settled.end_status);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(said.out + said.err, "");
  EXPECT_EQ(hold().error().kind, platform::SingleCopyError::Kind::Running);
}

// No runtime folder can be used, and the settings folder's path is too long for a socket: the
// claim still holds, says that later starts cannot bring the window forward, and a later start is
// refused and told.
TEST_F(CopyClaimTest, AClaimWithoutAnyChannelStillRefusesALaterStart) {
  std::ofstream(temp_ / "not-a-folder") << "x";
  CopyClaimInputs in = inputs({300ms, 300ms, {}});
  in.runtime = {temp_ / "not-a-folder" / "zorvel"};
  const fs::path long_config = temp_ / std::string(110, 'c');
  in.env = [config = long_config.string()](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_CONFIG_HOME") return config;
    return std::nullopt;
  };
  CopyClaim first;
  const Said first_said = said_by([&] { first = settle_single_copy(in); });
  ASSERT_TRUE(first.claim.has_value());
  EXPECT_TRUE(first.claim->socket_paths().empty());
  EXPECT_EQ(first_said.err.rfind("ZORVEL_STARTUP a later start on this settings folder cannot bring this window forward: ", 0),
            0u)
      << first_said.err;
  CopyClaim later;
  const Said later_said = said_by([&] { later = settle_single_copy(in); });
  EXPECT_FALSE(later.claim.has_value());
  EXPECT_EQ(later.end_status, 0);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].kind, ui::StartNotice::Kind::NotResponding);
  EXPECT_NE(later_said.err.find("it did not answer"), std::string::npos) << later_said.err;
}

TEST_F(CopyClaimTest, AHeldFolderWhoseCopyAnswersIsHandedOverOnStandardOutput) {
  auto running = hold();
  ASSERT_TRUE(running) << running.error().message;
  std::atomic<bool> done{false};
  std::thread interface([&] {
    while (!done) {
      pollfd wait{running->listen_fd(), POLLIN, 0};
      if (::poll(&wait, 1, 50) == 1) running->take_requests();
    }
  });
  CopyClaim settled;
  const Said said = said_by([&] { settled = settle_single_copy(inputs()); });
  done = true;
  interface.join();
  EXPECT_FALSE(settled.claim.has_value());
  EXPECT_EQ(settled.end_status, 0);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(said.out, "ZORVEL_STARTUP Zorvel is already running for " + folder().string() +
                          "; its window was brought forward\n");
  EXPECT_EQ(said.err, "");
}

// The running copy's interface never takes the request: a notice in the language and theme of
// the settings says it does not respond, and the start ends whatever the notice did.
TEST_F(CopyClaimTest, AHeldFolderWhoseCopyDoesNotAnswerIsToldInANotice) {
  auto running = hold();
  ASSERT_TRUE(running) << running.error().message;
  std::ofstream(folder() / "settings.toml") << "ui_language = \"en\"\ndark_mode = true\n";
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "the notice shown" : "the notice cannot be shown");
    if (!shown) answer_.reset();
    shown_.clear();
    CopyClaim settled;
    const Said said = said_by([&] { settled = settle_single_copy(inputs({300ms, 300ms, {}})); });
    EXPECT_FALSE(settled.claim.has_value());
    EXPECT_EQ(settled.end_status, 0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, ui::StartNotice::Kind::NotResponding);
    EXPECT_EQ(shown_[0].folder.toStdString(), folder().string());
    EXPECT_TRUE(shown_[0].english);
    EXPECT_TRUE(shown_[0].dark);
    EXPECT_EQ(said.out, "");
    EXPECT_EQ(said.err.rfind("ZORVEL_STARTUP Zorvel is already running for " + folder().string() + "; it did not answer: ", 0),
              0u)
        << said.err;
    EXPECT_EQ(said.err.find("the notice cannot be shown") != std::string::npos, !shown) << said.err;
  }
}

// A notice with Start anyway and Quit: each answer, and a notice that cannot be shown (the start
// goes on unclaimed, as a start did before the notice existed), with `said` first on standard
// error.
void CopyClaimTest::expect_the_user_chooses(ui::StartNotice::Kind kind, const CopyClaimInputs& in,
                                            const std::string& said_first) {
  struct Case {
    const char* what;
    std::optional<ui::StartNoticeAnswer> answer;
    bool ends;
  };
  for (const Case& c : {Case{"start anyway", ui::StartNoticeAnswer::StartAnyway, false},
                        Case{"quit", ui::StartNoticeAnswer::Close, true}, Case{"no notice", std::nullopt, false}}) {
    SCOPED_TRACE(c.what);
    answer_ = c.answer;
    shown_.clear();
    CopyClaim settled;
    const Said said = said_by([&] { settled = settle_single_copy(in); });
    EXPECT_FALSE(settled.claim.has_value());
    EXPECT_EQ(settled.end_status.has_value(), c.ends);
    if (c.ends) {
      EXPECT_EQ(settled.end_status, 0);
    }
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, kind);
    EXPECT_EQ(shown_[0].folder.toStdString(), folder().string());
    EXPECT_EQ(said.out, "");
    EXPECT_EQ(said.err.rfind(said_first, 0), 0u) << said.err;
  }
}

// The folder is held and nothing answers; the table of locks and of processes (the test's own)
// says by whom. Only a Zorvel of this user is a copy that does not answer, and no second copy
// starts: one the table names, also under another device than the file's (as btrfs and overlay
// mounts list their files) when that process holds the file open or its descriptors cannot be
// seen. Another program of this user is named, and the user may start anyway (unclaimed) or quit.
// By no copy of this user on this computer (another user's process; no process listed on a
// network file system, as for a copy on another computer sharing a network home), or by a holder
// nobody here is found for (a process it gives no number, as one in another PID namespace; the
// same inode of another file system's file): a notice that says the folder is held elsewhere,
// with the same choice.
TEST_F(CopyClaimTest, AHeldFolderIsToldByItsHolderAndOnlyACopyOfThisUserKeepsTheUserFromStartingAnyway) {
  auto running = hold();
  ASSERT_TRUE(running) << running.error().message;
  const fs::path claim_path = folder() / platform::kClaimFileName;
  struct stat claim_file {};
  ASSERT_EQ(::stat(claim_path.c_str(), &claim_file), 0);
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(claim_file.st_dev), minor(claim_file.st_dev),
                static_cast<unsigned long>(claim_file.st_ino));
  // The same inode under another device number, as btrfs and overlay mounts' tables name their files.
  char other_device[64];
  std::snprintf(other_device, sizeof other_device, "%02x:%02x:%lu", major(claim_file.st_dev),
                minor(claim_file.st_dev) + 1, static_cast<unsigned long>(claim_file.st_ino));
  const fs::path another_file = temp_ / "another-file";
  std::ofstream(another_file) << "x";
  // A process of the table: its user, name and executable (empty: cannot be read), and the file
  // its one descriptor leads to (empty: its descriptors cannot be seen).
  struct Process {
    std::string pid;
    uid_t uid;
    std::string name;
    std::string exe;
    fs::path open;
  };
  const uid_t me = ::geteuid();
  const uid_t other = ::geteuid() + 4242;
  const Process zorvel{"501", me, "zorvel", "", {}};
  const Process theirs{"602", other, "zorvel", "", {}};
  const fs::path proc = temp_ / "proc";
  const auto write_table = [&](const std::string& lock, const std::vector<Process>& processes) {
    std::error_code ignored;
    fs::remove_all(proc, ignored);
    fs::create_directories(proc);
    {
      std::ofstream table(proc / "locks");
      if (!lock.empty()) table << lock << " 0 EOF\n";
    }
    for (const Process& process : processes) {
      const fs::path at = proc / process.pid;
      fs::create_directories(at);
      std::ofstream(at / "status") << "Name:\t" << process.name << "\nUid:\t" << process.uid << "\t" << process.uid << "\t"
                                   << process.uid << "\t" << process.uid << "\n";
      if (!process.exe.empty()) fs::create_symlink(process.exe, at / "exe");
      if (process.open.empty()) continue;
      fs::create_directories(at / "fd");
      fs::create_directories(at / "fdinfo");
      fs::create_symlink(process.open, at / "fd" / "5");
      std::ofstream(at / "fdinfo" / "5") << "pos:\t0\nflags:\t02100002\nlock:\t1: FLOCK  ADVISORY  WRITE " << process.pid
                                         << " 00:2c:257 0 EOF\n";
    }
  };
  constexpr std::int64_t kExt4 = 0xEF53;
  constexpr std::int64_t kBtrfs = 0x9123683E;
  constexpr std::int64_t kNfs = 0x6969;
  constexpr std::int64_t kOverlay = 0x794C7630;
  const std::string held = "ZORVEL_STARTUP the settings folder " + folder().string() + " is held, but by ";
  const std::string no_copy_here = held + "no copy of this user on this computer: ";
  const std::string no_copy_answers = held + "no copy of this user that answers: ";
  const std::string not_named = "a process this computer does not name holds ";
  const std::string another_program =
      "ZORVEL_STARTUP the settings folder " + folder().string() + " is held by another program of this user, not a Zorvel: ";
  using Kind = ui::StartNotice::Kind;
  struct Case {
    const char* what;
    std::string lock;  // the claim file's line in the table (the holder's pid and the device); empty: none
    std::vector<Process> processes;
    std::int64_t file_system;
    Kind notice;
    std::string said;  // how standard error begins
    qint64 holder_pid;  // named in the notice (0: none)
    QString holder_program;
  };
  const std::string lock = "1: FLOCK  ADVISORY  WRITE ";
  const std::string not_answering = "ZORVEL_STARTUP Zorvel is already running for " + folder().string() + "; it did not answer: ";
  const Case cases[] = {
      {"another user's process", lock + "602 " + device, {zorvel, theirs}, kExt4, Kind::HeldElsewhere,
       no_copy_here + "process 602 of user " + std::to_string(other), 602, "zorvel"},
      {"not listed on NFS", "", {zorvel, theirs}, kNfs, Kind::HeldElsewhere, no_copy_here + "no process of this computer", 0, ""},
      {"a Zorvel of this user", lock + "501 " + device, {zorvel, theirs}, kExt4, Kind::NotResponding, not_answering, 501, "zorvel"},
      {"a Zorvel of this user, on NFS", lock + "501 " + device, {zorvel, theirs}, kNfs, Kind::NotResponding, not_answering, 501,
       "zorvel"},
      {"another user's process, listed under another device on an overlay mount", lock + "602 " + other_device,
       {zorvel, theirs}, kOverlay, Kind::HeldElsewhere, no_copy_answers + not_named, 0, ""},
      {"a Zorvel of this user listed under another device, its descriptors unseen, on an overlay mount",
       lock + "501 " + other_device, {zorvel, theirs}, kOverlay, Kind::NotResponding, not_answering, 501, "zorvel"},
      {"a Zorvel of this user listed under another device, holding the file, on btrfs", lock + "501 " + other_device,
       {{"501", me, "zorvel", "/usr/bin/zorvel", claim_path}}, kBtrfs, Kind::NotResponding, not_answering, 501, "zorvel"},
      {"this user's process under another device holding another file with that inode, on btrfs",
       lock + "501 " + other_device, {{"501", me, "zorvel", "/usr/bin/zorvel", another_file}}, kBtrfs, Kind::HeldElsewhere,
       no_copy_answers + not_named, 0, ""},
      {"a holder the table gives no process (another PID namespace)", lock + "0 " + device, {zorvel, theirs}, kExt4,
       Kind::HeldElsewhere, no_copy_answers + not_named, 0, ""},
      {"not listed on ext4", "", {zorvel, theirs}, kExt4, Kind::HeldElsewhere, no_copy_answers + not_named, 0, ""},
      {"not listed on a btrfs subvolume", "", {zorvel, theirs}, kBtrfs, Kind::HeldElsewhere, no_copy_answers + not_named, 0, ""},
      {"another program of this user", lock + "501 " + device, {{"501", me, "python3", "/usr/bin/python3.11", {}}}, kExt4,
       Kind::HeldByProgram, another_program + "process 501 of this user holds", 501, "python3.11"},
      {"another program of this user, its executable unseen, under another device on btrfs", lock + "501 " + other_device,
       {{"501", me, "flock", "", claim_path}}, kBtrfs, Kind::HeldByProgram, another_program + "process 501 of this user holds",
       501, "flock"},
      {"another program of this user that the table does not list, holding the file", "",
       {zorvel, {"777", me, "sleep", "/usr/bin/sleep", claim_path}}, kOverlay, Kind::HeldByProgram,
       another_program + "process 777 of this user holds", 777, "sleep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_table(c.lock, c.processes);
    CopyClaimInputs in = inputs({300ms, 300ms, {}});
    in.claim_system.proc = proc;
    in.claim_system.file_system_type = [type = c.file_system](int) { return std::optional<std::int64_t>(type); };
    if (c.notice != Kind::NotResponding) {
      expect_the_user_chooses(c.notice, in, c.said);
    } else {
      shown_.clear();
      answer_ = ui::StartNoticeAnswer::StartAnyway;  // not offered: the notice has Close only
      CopyClaim settled;
      const Said said = said_by([&] { settled = settle_single_copy(in); });
      EXPECT_FALSE(settled.claim.has_value());
      EXPECT_EQ(settled.end_status, 0) << "no second copy on the folder";
      ASSERT_EQ(shown_.size(), 1u);
      EXPECT_EQ(shown_[0].kind, Kind::NotResponding);
      EXPECT_EQ(said.err.rfind(c.said, 0), 0u) << said.err;
    }
    ASSERT_FALSE(shown_.empty());
    EXPECT_EQ(shown_.back().holder_pid, c.holder_pid);
    EXPECT_EQ(shown_.back().holder_program, c.holder_program);
  }
}

// A settings folder of another user (here reached through a link at the folder's name) is not
// used without a word: the start does not claim it, its notice says whose it is, and the user
// chooses.
TEST_F(CopyClaimTest, ASettingsFolderOfAnotherUserIsToldAndTheUserChooses) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to be made";
  const fs::path theirs = temp_ / "theirs";
  fs::create_directories(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
  fs::create_directories(folder().parent_path());
  fs::create_directory_symlink(theirs, folder());
  expect_the_user_chooses(ui::StartNotice::Kind::OthersFolder, inputs(),
                          "ZORVEL_STARTUP whether another copy runs on " + folder().string() +
                              " cannot be told: the settings folder " + folder().string() +
                              " belongs to user 4242, not to this user");
}

// A folder that cannot be claimed: the notice offers to start anyway (unclaimed) or to quit.
TEST_F(CopyClaimTest, AFolderThatCannotBeClaimedIsToldAndTheUserChooses) {
  std::ofstream(temp_ / "config") << "a file where the folder's parent goes";
  expect_the_user_chooses(ui::StartNotice::Kind::ClaimFailed, inputs(),
                          "ZORVEL_STARTUP whether another copy runs on " + folder().string() + " cannot be told: ");
}

// The notice's language and theme: the settings' when settings.toml reads, else the locale's
// language (Chinese for a Chinese locale, English otherwise) and the light theme.
TEST_F(CopyClaimTest, TheNoticeSpeaksTheSettingsLanguageElseTheLocales) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // settings.toml
    QLocale::Language locale;
    NoticeLook look;
  };
  const auto write = [](std::string text) {
    return [text](const fs::path& file) { std::ofstream(file) << text; };
  };
  const std::vector<Case> cases = {
      {"English and dark in the settings", write("ui_language = \"en\"\ndark_mode = true\n"), QLocale::Chinese, {true, true}},
      {"Chinese in the settings", write("ui_language = \"zh\"\n"), QLocale::English, {false, false}},
      {"no settings file, Chinese locale", [](const fs::path&) {}, QLocale::Chinese, {false, false}},
      {"no settings file, another locale", [](const fs::path&) {}, QLocale::German, {true, false}},
      {"a settings file that does not parse", write("ui_language = \n"), QLocale::Chinese, {false, false}},
      {"a FIFO under the name", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       QLocale::English, {true, false}},
  };
  const QLocale before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
    fs::create_directories(folder());
    c.make(folder() / "settings.toml");
    QLocale::setDefault(QLocale(c.locale));
    const NoticeLook look = notice_look(folder());
    EXPECT_EQ(look.english, c.look.english);
    EXPECT_EQ(look.dark, c.look.dark);
  }
  QLocale::setDefault(before);
}

}  // namespace
}  // namespace zorvel::app
