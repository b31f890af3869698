// What a start does about the one running copy of its settings folder: it claims a free folder,
// hands over to a copy that answers, tells a copy that does not answer and a folder that cannot be
// claimed in a notice (in the language and theme of the settings, else of the locale), and says on
// which stream what happened.

#include "startup/copy_claim.hpp"

#include "../app_test_support.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <QLocale>

#include <atomic>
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

// The folder is held by no copy of this user on this computer (here: the table of locks names
// no process of this computer, as for a copy on another computer sharing a network home) and
// nothing answers: not "not responding", but a notice that says so and lets the user start
// anyway (unclaimed) or quit.
TEST_F(CopyClaimTest, AFolderHeldByNoCopyOfThisUserHereIsToldAndTheUserChooses) {
  auto running = hold();
  ASSERT_TRUE(running) << running.error().message;
  fs::create_directories(temp_ / "proc");
  std::ofstream(temp_ / "proc" / "locks") << "";
  CopyClaimInputs in = inputs({300ms, 300ms, {}});
  in.claim_system.proc = temp_ / "proc";
  expect_the_user_chooses(ui::StartNotice::Kind::HeldElsewhere, in,
                          "ZORVEL_STARTUP the settings folder " + folder().string() +
                              " is held, but by no copy of this user on this computer: ");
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
