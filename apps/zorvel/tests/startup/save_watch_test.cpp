// Failed saves told and tried again: the watch's passes on a clock of the test's own, over a real
// settings store whose file cannot be replaced while a folder stands where its temporary goes,
// and a real session archive whose record cannot be replaced while a folder stands in its place.

#include "startup/save_watch.hpp"

#include "kept_changes_fixture.hpp"

#include "archive/archive_window.hpp"
#include "archive/session_archive.hpp"
#include "common/notice_timer.hpp"
#include "settings/settings_store.hpp"
#include "../settings/window_fixture.hpp"

#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;

using testing::block_settings_saves;

TEST(SaveWatch, AFailedSettingsSaveIsToldRetriedEveryTwoSecondsAndItsSuccessTold) {
  testing::ensure_gui_application();
  testing::TemporaryFolder folder;
  auto store = std::make_shared<SettingsStore>(folder.path());
  const auto blocker = block_settings_saves(folder.path());
  auto window = ui::MainWindow::make();
  auto timer = std::make_shared<ManualNoticeTimer>();
  SaveWatch watch({window->as_weak(), testing::kept_changes(store, nullptr, nullptr), timer});
  const auto t0 = std::chrono::steady_clock::now();
  watch.tick(*window, t0);
  EXPECT_TRUE(window->get_toast_text().isEmpty()) << "nothing failed yet";

  {
    auto lock = store->lock();
    lock->dark_mode = true;
    ASSERT_FALSE(lock.save());
  }
  watch.tick(*window, t0 + 250ms);
  EXPECT_EQ(window->get_toast_text().toStdString(), kSettingsSaveFailedText);
  EXPECT_EQ(timer->delay(), kSaveNoticePeriod);
  timer->fire();
  EXPECT_TRUE(window->get_toast_text().isEmpty());

  {  // a later change that cannot be saved either is told too
    auto lock = store->lock();
    lock->ui_language = "en";
    ASSERT_FALSE(lock.save());
  }
  watch.tick(*window, t0 + 500ms);
  EXPECT_EQ(window->get_toast_text().toStdString(), kSettingsSaveFailedText);
  timer->fire();
  watch.tick(*window, t0 + 750ms);
  EXPECT_TRUE(window->get_toast_text().isEmpty()) << "a pass without a new failure says nothing";

  std::filesystem::remove_all(blocker);
  watch.tick(*window, t0 + 2400ms);
  EXPECT_TRUE(store->unsaved()) << "not before two seconds after the last failure";
  watch.tick(*window, t0 + 2500ms);
  EXPECT_FALSE(store->unsaved()) << "retried";
  watch.tick(*window, t0 + 2750ms);
  EXPECT_EQ(window->get_toast_text().toStdString(), kSettingsSavedText);
  EXPECT_TRUE(SettingsStore(folder.path()).lock()->dark_mode) << "the file holds the change";
  EXPECT_EQ(SettingsStore(folder.path()).lock()->ui_language, "en");
  EXPECT_FALSE(std::filesystem::exists(blocker));
}

// A retry that fails again is no new failure: the user, told once, is not told every two
// seconds while the folder stays unwritable.
TEST(SaveWatch, ARetryThatFailsAgainIsNotToldAgain) {
  testing::ensure_gui_application();
  testing::TemporaryFolder folder;
  auto store = std::make_shared<SettingsStore>(folder.path());
  (void)block_settings_saves(folder.path());
  auto window = ui::MainWindow::make();
  auto timer = std::make_shared<ManualNoticeTimer>();
  SaveWatch watch({window->as_weak(), testing::kept_changes(store, nullptr, nullptr), timer});
  ASSERT_FALSE(store->lock().save());
  const auto t0 = std::chrono::steady_clock::now();
  watch.tick(*window, t0);
  EXPECT_EQ(window->get_toast_text().toStdString(), kSettingsSaveFailedText);
  timer->fire();
  for (auto at = t0 + 250ms; at <= t0 + 6500ms; at += 250ms) watch.tick(*window, at);
  EXPECT_TRUE(window->get_toast_text().isEmpty()) << window->get_toast_text().toStdString();
  EXPECT_EQ(store->save_failures(), 1u);
  EXPECT_TRUE(store->unsaved());
}

// A handler that saves a changed copy and adopts it only once written drops the change when the
// write fails, and says so itself. The watch then says nothing: not that the change is kept,
// nor, once the folder can be written again, that it was saved.
TEST(SaveWatch, ADroppedChangeIsNeverToldAsKeptOrSaved) {
  testing::ensure_gui_application();
  testing::TemporaryFolder folder;
  auto store = std::make_shared<SettingsStore>(folder.path());
  const auto blocker = block_settings_saves(folder.path());
  auto window = ui::MainWindow::make();
  auto timer = std::make_shared<ManualNoticeTimer>();
  SaveWatch watch({window->as_weak(), testing::kept_changes(store, nullptr, nullptr), timer});
  {
    auto lock = store->lock();
    Settings copy = lock.settings();
    copy.selected_qwen_clone = "voice-1";
    ASSERT_FALSE(lock.save(copy));  // not adopted
  }
  EXPECT_FALSE(store->unsaved());
  const auto t0 = std::chrono::steady_clock::now();
  watch.tick(*window, t0);
  EXPECT_TRUE(window->get_toast_text().isEmpty()) << window->get_toast_text().toStdString();
  std::filesystem::remove_all(blocker);
  for (auto at = t0 + 250ms; at <= t0 + 5000ms; at += 250ms) watch.tick(*window, at);
  EXPECT_TRUE(window->get_toast_text().isEmpty()) << window->get_toast_text().toStdString();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "settings.toml")) << "nothing was written for it";
}

// A session archive in `folder`/sessions whose one session's final write fails: a folder stands
// where its record goes until `record` is removed.
struct FailingArchive {
  explicit FailingArchive(const std::filesystem::path& folder) {
    ArchiveOptions options;
    options.steady = &clock;
    auto loaded = load_archive(folder / "sessions", std::move(options));
    if (!loaded) throw std::runtime_error("archive");
    archive = *loaded;
    const std::string id = archive->begin_meeting("p", "d", "zh", "en");
    const std::vector<CaptionListRow> caption = {{"a", "t-a", true}};
    archive->sync_captions(id, caption);  // a session without captions leaves no file
    if (archive->flush(20s)) throw std::runtime_error("begin");
    record = folder / "sessions" / (id + ".json");
    std::filesystem::remove(record);
    std::filesystem::create_directories(record / "in-the-way");
  }
  void fail() {
    archive->finish_active();
    if (!archive->flush(20s)) throw std::runtime_error("the final write did not fail");
  }
  base::ManualClock clock;
  std::shared_ptr<SessionArchive> archive;
  std::filesystem::path record;
};

// What another file says while the toast still shows a failure is added to it, one line each;
// once the toast has gone, a new failure is told alone.
TEST(SaveWatch, NewsWhileTheToastShowsIsAddedAndAGoneToastStartsOver) {
  testing::ensure_gui_application();
  testing::TemporaryFolder folder;
  auto store = std::make_shared<SettingsStore>(folder.path());
  (void)block_settings_saves(folder.path());
  FailingArchive failing(folder.path());
  auto window = ui::MainWindow::make();
  auto timer = std::make_shared<ManualNoticeTimer>();
  SaveWatch watch({window->as_weak(), testing::kept_changes(store, failing.archive, nullptr), timer});
  ASSERT_FALSE(store->lock().save());
  const auto t0 = std::chrono::steady_clock::now();
  watch.tick(*window, t0);
  EXPECT_EQ(window->get_toast_text().toStdString(), kSettingsSaveFailedText);
  failing.fail();
  watch.tick(*window, t0 + 250ms);
  EXPECT_EQ(window->get_toast_text().toStdString(),
            std::string(kSettingsSaveFailedText) + "\n" + std::string(kSessionSaveFailedText));

  timer->fire();
  ASSERT_FALSE(store->lock().save());
  watch.tick(*window, t0 + 500ms);
  EXPECT_EQ(window->get_toast_text().toStdString(), kSettingsSaveFailedText);
}

// The settings and a session record fail, and later recover, in the same passes: each pass says
// what both did, one line each.
TEST(SaveWatch, SettingsAndSessionRecordInOnePassAreBothTold) {
  testing::ensure_gui_application();
  testing::TemporaryFolder folder;
  auto store = std::make_shared<SettingsStore>(folder.path());
  const auto settings_blocker = block_settings_saves(folder.path());
  FailingArchive failing(folder.path());
  auto archive = failing.archive;
  const auto record = failing.record;
  auto window = ui::MainWindow::make();
  auto timer = std::make_shared<ManualNoticeTimer>();
  SaveWatch watch({window->as_weak(), testing::kept_changes(store, archive, nullptr), timer});

  ASSERT_FALSE(store->lock().save());
  failing.fail();
  const auto t0 = std::chrono::steady_clock::now();
  watch.tick(*window, t0);
  EXPECT_EQ(window->get_toast_text().toStdString(),
            std::string(kSettingsSaveFailedText) + "\n" + std::string(kSessionSaveFailedText));

  timer->fire();  // the failures' toast has gone
  std::filesystem::remove_all(settings_blocker);
  std::filesystem::remove_all(record);
  watch.tick(*window, t0 + 2000ms);  // both retried
  ASSERT_EQ(archive->flush(20s), std::nullopt);
  watch.tick(*window, t0 + 2250ms);
  EXPECT_EQ(window->get_toast_text().toStdString(),
            std::string(kSettingsSavedText) + "\n" + std::string(kSessionSavedText));
  EXPECT_TRUE(std::filesystem::is_regular_file(record));
}


// Closing the window writes a kept settings change once more, at once, whatever the retry period:
// a folder writable again lets the close through with the change on disk. While it still cannot
// be written the first close is refused with a word of what closing loses, and a second close
// while that word shows goes ahead; once the word has gone, a close asks again.
TEST(SaveWatch, AClosingWindowSavesAKeptChangeOrSaysFirstThatItWillBeLost) {
  testing::ensure_gui_application();
  testing::TemporaryFolder folder;
  auto store = std::make_shared<SettingsStore>(folder.path());
  const auto blocker = block_settings_saves(folder.path());
  auto window = ui::MainWindow::make();
  auto timer = std::make_shared<ManualNoticeTimer>();
  SaveWatch watch({window->as_weak(), testing::kept_changes(store, nullptr, nullptr), timer});
  EXPECT_TRUE(watch.closing(*window)) << "nothing is kept unsaved";
  {
    auto lock = store->lock();
    lock->dark_mode = true;
    ASSERT_FALSE(lock.save());
  }
  const auto t0 = std::chrono::steady_clock::now();
  watch.tick(*window, t0);
  ASSERT_EQ(window->get_toast_text().toStdString(), kSettingsSaveFailedText);

  EXPECT_FALSE(watch.closing(*window));
  EXPECT_EQ(window->get_toast_text().toStdString(), kSettingsLostOnCloseText);
  EXPECT_TRUE(watch.closing(*window)) << "the second close, while the toast says what it loses";
  timer->fire();
  EXPECT_FALSE(watch.closing(*window)) << "the word has gone: asked again";
  EXPECT_EQ(window->get_toast_text().toStdString(), kSettingsLostOnCloseText);

  std::filesystem::remove_all(blocker);
  timer->fire();
  watch.tick(*window, t0 + 250ms);  // long before the next retry is due
  EXPECT_TRUE(watch.closing(*window));
  EXPECT_FALSE(store->unsaved());
  EXPECT_TRUE(SettingsStore(folder.path()).lock()->dark_mode) << "the close wrote the change";
}

// What the last exit could not write is told at the first pass, with what this start failed to
// save, and only once.
TEST(SaveWatch, TheLastExitsLossIsToldAtTheFirstPass) {
  testing::ensure_gui_application();
  testing::TemporaryFolder folder;
  auto store = std::make_shared<SettingsStore>(folder.path());
  (void)block_settings_saves(folder.path());
  ASSERT_FALSE(store->lock().save());
  auto window = ui::MainWindow::make();
  auto timer = std::make_shared<ManualNoticeTimer>();
  SaveWatch watch({window->as_weak(), testing::kept_changes(store, nullptr, nullptr), timer,
                   {kSettingsLostAtExitText, kSignInLostAtExitText}});
  const auto t0 = std::chrono::steady_clock::now();
  watch.tick(*window, t0);
  EXPECT_EQ(window->get_toast_text().toStdString(), std::string(kSettingsLostAtExitText) + "\n" +
                                                        std::string(kSignInLostAtExitText) + "\n" +
                                                        std::string(kSettingsSaveFailedText));
  timer->fire();
  watch.tick(*window, t0 + 250ms);
  EXPECT_TRUE(window->get_toast_text().isEmpty()) << window->get_toast_text().toStdString();
}

// A kept change's owner as a kind of the test's making: it counts a write before its state stops
// failing, as the account does for a kept token and a refresh that waited. Each step is one
// move of the owner; a step may run inside a pass, between the pass's two reads of the owner.
struct SteppedOwner {
  std::uint64_t failures = 0;
  std::uint64_t written = 0;
  bool failing = false;
  int reads = 0;                     // reads of the state and count in this pass
  std::function<void()> between;     // run once, between this pass's two reads

  void read() {
    if (++reads == 2 && between) std::exchange(between, {})();
  }
  KeptKind kind() {
    return KeptKind{
        .failures = [this] { return failures; },
        .failing = [this] { read(); return failing; },
        .retry = [] {},
        .written = [this] { read(); return written; },
        .failed_text = "写入失败",
        .saved_text = "已写入",
        .tell_each_failure = false,
    };
  }
};

// Whether the end of a spell of failures is told as saved, however the watch's passes fall
// between the owner's count of the write and its state that stops failing.
TEST(SaveWatch, AWriteIsToldSavedWhereverThePassesFallAroundIt) {
  struct Case {
    const char* name;
    // After the failure was told: the owner's moves and the passes, in order ("pass", "write",
    // "settle" = the state stops failing, "fail" = another failure, "write+pass+settle" = the
    // write and the settling between one pass's two reads).
    std::vector<std::string> steps;
    bool told_saved;
  };
  const std::vector<Case> cases = {
      {"written and settled between two passes", {"write", "settle", "pass"}, true},
      {"a pass between the count and the state", {"write", "pass", "settle", "pass"}, true},
      {"written and settled between one pass's two reads", {"write+pass+settle", "pass"}, true},
      {"the spell ends unwritten (a sign-out drops the change)", {"settle", "pass"}, false},
      {"written, then a failure anew, then it ends unwritten", {"write", "pass", "fail", "pass", "settle", "pass"},
       false},
  };
  testing::ensure_gui_application();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteppedOwner owner;
    auto kept = std::make_shared<KeptChanges>();
    kept->keep(owner.kind());
    auto window = ui::MainWindow::make();
    auto timer = std::make_shared<ManualNoticeTimer>();
    SaveWatch watch({window->as_weak(), kept, timer});
    auto at = std::chrono::steady_clock::now();
    std::vector<std::string> toasts;
    const auto pass = [&] {
      owner.reads = 0;
      at += 250ms;
      watch.tick(*window, at);
      owner.between = {};
      if (!window->get_toast_text().isEmpty()) toasts.push_back(window->get_toast_text().toStdString());
      timer->fire();
    };
    pass();
    owner.failures = 1;
    owner.failing = true;
    pass();
    for (const std::string& step : c.steps) {
      if (step == "pass") {
        pass();
      } else if (step == "write") {
        ++owner.written;
      } else if (step == "settle") {
        owner.failing = false;
      } else if (step == "fail") {
        ++owner.failures;
      } else {
        owner.between = [&owner] {
          ++owner.written;
          owner.failing = false;
        };
        pass();
      }
    }
    const std::vector<std::string> expected =
        c.told_saved ? std::vector<std::string>{"写入失败", "已写入"} : std::vector<std::string>{"写入失败"};
    EXPECT_EQ(toasts, expected);
  }
}

}  // namespace
}  // namespace zorvel::app
