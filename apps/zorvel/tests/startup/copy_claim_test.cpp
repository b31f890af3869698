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

// The folder is held and nothing answers; the table of locks (the test's own) says by whom. Only
// a process of this user is a copy that does not answer, and no second copy starts. By no copy of
// this user on this computer (another user's process; no process listed on a network file system,
// as for a copy on another computer sharing a network home), or by a holder the table does not
// name (a lock it lists under another device than the file's, as on an overlay mount or a btrfs
// subvolume; a process it gives no number): not "not responding", but a notice that says the
// folder is held elsewhere and lets the user start anyway (unclaimed) or quit.
TEST_F(CopyClaimTest, AHeldFolderIsToldByItsHolderAndOnlyACopyOfThisUserKeepsTheUserFromStartingAnyway) {
  auto running = hold();
  ASSERT_TRUE(running) << running.error().message;
  struct stat claim_file {};
  ASSERT_EQ(::stat((folder() / platform::kClaimFileName).c_str(), &claim_file), 0);
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(claim_file.st_dev), minor(claim_file.st_dev),
                static_cast<unsigned long>(claim_file.st_ino));
  // The same inode under another device number, as an overlay mount's table names its files.
  char other_device[64];
  std::snprintf(other_device, sizeof other_device, "%02x:%02x:%lu", major(claim_file.st_dev),
                minor(claim_file.st_dev) + 1, static_cast<unsigned long>(claim_file.st_ino));
  const fs::path proc = temp_ / "proc";
  for (const auto& [pid, uid] : {std::pair{"501", ::geteuid()}, std::pair{"602", ::geteuid() + 4242}}) {
    fs::create_directories(proc / pid);
    std::ofstream(proc / pid / "status") << "Name:\tzorvel\nUid:\t" << uid << "\t" << uid << "\t" << uid << "\t" << uid << "\n";
  }
  constexpr std::int64_t kExt4 = 0xEF53;
  constexpr std::int64_t kBtrfs = 0x9123683E;
  constexpr std::int64_t kNfs = 0x6969;
  constexpr std::int64_t kOverlay = 0x794C7630;
  const std::string held = "ZORVEL_STARTUP the settings folder " + folder().string() + " is held, but by ";
  const std::string no_copy_here = held + "no copy of this user on this computer: ";
  const std::string no_copy_answers = held + "no copy of this user that answers: ";
  const std::string not_named = "a process this computer does not name holds ";
  struct Case {
    const char* what;
    std::string lock;  // the claim file's line in the table (the holder's pid and the device); empty: none
    std::int64_t file_system;
    std::string said;  // how standard error begins; empty: a copy of this user that does not answer
  };
  const std::string lock = "1: FLOCK  ADVISORY  WRITE ";
  const Case cases[] = {
      {"another user's process", lock + "602 " + device, kExt4,
       no_copy_here + "process 602 of user " + std::to_string(::geteuid() + 4242)},
      {"not listed on NFS", "", kNfs, no_copy_here + "no process of this computer"},
      {"a process of this user", lock + "501 " + device, kExt4, ""},
      {"this user's, on NFS", lock + "501 " + device, kNfs, ""},
      {"another user's, listed under another device on an overlay mount", lock + "602 " + other_device, kOverlay,
       no_copy_answers + not_named},
      {"this user's, listed under another device on an overlay mount", lock + "501 " + other_device, kOverlay,
       no_copy_answers + not_named},
      {"a holder the table gives no process", lock + "0 " + device, kExt4, no_copy_answers + not_named},
      {"not listed on ext4", "", kExt4, no_copy_answers + not_named},
      {"not listed on a btrfs subvolume", "", kBtrfs, no_copy_answers + not_named},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream table(proc / "locks");
      if (!c.lock.empty()) table << c.lock << " 0 EOF\n";
    }
    CopyClaimInputs in = inputs({300ms, 300ms, {}});
    in.claim_system.proc = proc;
    in.claim_system.file_system_type = [type = c.file_system](int) { return std::optional<std::int64_t>(type); };
    if (!c.said.empty()) {
      expect_the_user_chooses(ui::StartNotice::Kind::HeldElsewhere, in, c.said);
      continue;
    }
    shown_.clear();
    answer_ = ui::StartNoticeAnswer::StartAnyway;  // not offered: the notice has Close only
    CopyClaim settled;
    const Said said = said_by([&] { settled = settle_single_copy(in); });
    EXPECT_FALSE(settled.claim.has_value());
    EXPECT_EQ(settled.end_status, 0) << "no second copy on the folder";
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, ui::StartNotice::Kind::NotResponding);
    EXPECT_NE(said.err.find("; it did not answer: "), std::string::npos) << said.err;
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
