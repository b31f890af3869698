// Weak window handles, posting to the interface event loop and interface timers.
#include "zorvel/ui/main_window.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace zorvel::ui {
namespace {

// Runs queued events until `done` holds; bounded, so a fault fails instead of hanging.
template <typename Pred>
bool process_until(Pred done) {
  for (int i = 0; i < 10000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return done();
}

void drain_events() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

TEST(MainWindowHandleTest, UpgradesOnlyOnTheThreadThatMadeItWhileTheWindowLives) {
  auto window = MainWindow::make();
  const MainWindowHandle handle = window->as_weak();
  EXPECT_EQ(upgrade_main_window(handle), window);

  std::shared_ptr<MainWindow> from_other_thread = window;
  std::thread([&] { from_other_thread = upgrade_main_window(handle); }).join();
  EXPECT_EQ(from_other_thread, nullptr) << "refused on another thread while the window exists";

  window.reset();
  EXPECT_EQ(upgrade_main_window(handle), nullptr) << "the handle never keeps the window alive";
}

TEST(MainWindowHandleTest, AClosurePostedFromAWorkerRunsOnTheInterfaceThreadWithTheWindow) {
  UiEventLoop loop;
  auto window = MainWindow::make();
  std::thread([handle = window->as_weak()] {
    post_to_main_window(handle, [](MainWindow& w) { w.set_status_text(QStringLiteral("已停止")); });
  }).join();
  ASSERT_TRUE(process_until([&] { return window->get_status_text() == QStringLiteral("已停止"); }));
}

TEST(MainWindowHandleTest, APostThatRunsAfterTheWindowIsGoneDoesNothing) {
  UiEventLoop loop;
  auto window = MainWindow::make();
  std::atomic<int> ran{0};
  auto data = std::make_shared<int>(7);
  std::weak_ptr<int> data_alive = data;
  ASSERT_TRUE(post_to_main_window(window->as_weak(), [&ran, data = std::move(data)](MainWindow&) { ++ran; }));
  window.reset();
  drain_events();
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(data_alive.expired()) << "the closure and its data are released";
}

TEST(MainWindowHandleTest, APostWithoutAnEventLoopIsDroppedAtOnce) {
  auto window = MainWindow::make();
  auto data = std::make_shared<int>(1);
  std::weak_ptr<int> data_alive = data;
  bool ran = false;
  EXPECT_FALSE(post_to_main_window(window->as_weak(), [&ran, data = std::move(data)](MainWindow&) { ran = true; }));
  EXPECT_TRUE(data_alive.expired());
  drain_events();
  EXPECT_FALSE(ran);
}

TEST(MainWindowHandleTest, ClosuresStillQueuedWhenTheLoopEndsAreDropped) {
  auto window = MainWindow::make();
  bool ran = false;
  auto data = std::make_shared<int>(1);
  std::weak_ptr<int> data_alive = data;
  {
    UiEventLoop loop;
    ASSERT_TRUE(post_to_main_window(window->as_weak(), [&ran, data = std::move(data)](MainWindow&) { ran = true; }));
  }
  EXPECT_TRUE(data_alive.expired());
  drain_events();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(post_to_event_loop([] {}));
}

TEST(UiTimerTest, ASingleShotTimerThatFiresAfterTheWindowIsGoneDoesNothing) {
  auto window = MainWindow::make();
  bool ran = false;
  UiTimer::start_single_shot(window->as_weak(), std::chrono::milliseconds(0),
                             [&](MainWindow&) { ran = true; });
  window.reset();
  drain_events();
  EXPECT_FALSE(ran);
}

TEST(UiTimerTest, ARepeatingTimerReachesTheWindowUntilItIsDropped) {
  auto window = MainWindow::make();
  int ticks = 0;
  {
    UiTimer timer = UiTimer::start_repeating(window->as_weak(), std::chrono::milliseconds(0),
                                             [&](MainWindow& w) { w.set_sms_resend_seconds(++ticks); });
    EXPECT_TRUE(timer.active());
    ASSERT_TRUE(process_until([&] { return ticks >= 3; }));
    EXPECT_EQ(window->get_sms_resend_seconds(), ticks);
  }
  const int after_drop = ticks;
  drain_events();
  EXPECT_EQ(ticks, after_drop);
}

}  // namespace
}  // namespace zorvel::ui
