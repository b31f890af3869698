// Failed saves told and tried again: the watch's passes on a clock of the test's own, over a real
// settings store whose file cannot be replaced while a folder stands where its temporary goes.

#include "session/save_watch.hpp"

#include "session/notice_timer.hpp"
#include "settings/settings_store.hpp"
#include "../settings/window_fixture.hpp"

#include "zorvel/ui/main_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;

TEST(SaveWatch, AFailedSettingsSaveIsToldRetriedEveryTwoSecondsAndItsSuccessTold) {
  testing::ensure_gui_application();
  testing::TemporaryFolder folder;
  auto store = std::make_shared<SettingsStore>(folder.path());
  const auto blocker = folder.path() / ("settings." + std::to_string(::getpid()) + ".tmp");
  std::filesystem::create_directories(blocker / "in-the-way");
  auto window = ui::MainWindow::make();
  auto timer = std::make_shared<ManualNoticeTimer>();
  SaveWatch watch({window->as_weak(), store, nullptr, timer});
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

  {  // a second failure in the same spell is not told again
    auto lock = store->lock();
    ASSERT_FALSE(lock.save());
  }
  watch.tick(*window, t0 + 500ms);
  EXPECT_TRUE(window->get_toast_text().isEmpty());

  std::filesystem::remove_all(blocker);
  watch.tick(*window, t0 + 2400ms);
  EXPECT_TRUE(store->unsaved()) << "not before two seconds after the last failure";
  watch.tick(*window, t0 + 2500ms);
  EXPECT_FALSE(store->unsaved()) << "retried";
  watch.tick(*window, t0 + 2750ms);
  EXPECT_EQ(window->get_toast_text().toStdString(), kSettingsSavedText);
  EXPECT_TRUE(SettingsStore(folder.path()).lock()->dark_mode) << "the file holds the change";
  EXPECT_FALSE(std::filesystem::exists(blocker));
}

}  // namespace
}  // namespace zorvel::app
