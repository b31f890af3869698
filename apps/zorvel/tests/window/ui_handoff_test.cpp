#include "window/ui_handoff.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvel::app {

// A window stand-in and the effect post_session_status has on it.
struct FakeWindow {
  std::vector<std::string> effects;
};
void apply_session_status(FakeWindow& window, const std::string& text) {
  window.effects.push_back("stop_translation");
  window.effects.push_back("translating=false");
  window.effects.push_back("status=" + std::string(kAccessCheckFailedStatus));
  window.effects.push_back("notice=" + text);
}

namespace {

using namespace std::chrono_literals;

struct FakeHandle {
  std::weak_ptr<FakeWindow> window;
  std::thread::id owner;
  std::shared_ptr<FakeWindow> upgrade() const {
    if (std::this_thread::get_id() != owner) return nullptr;
    return window.lock();
  }
};

// An interface thread with an event loop of closures.
class UiThread {
 public:
  UiThread() : thread_([this] { run(); }) {}
  ~UiThread() {
    {
      std::lock_guard l(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool post(std::function<void()> f) {
    {
      std::lock_guard l(mutex_);
      queue_.push_back(std::move(f));
    }
    cv_.notify_all();
    return true;
  }
  // Runs `f` on the interface thread and waits for it (after everything posted before).
  template <typename F>
  auto call(F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }
  UiPoster poster() {
    return [this](std::function<void()> f) { return post(std::move(f)); };
  }

 private:
  void run() {
    std::unique_lock l(mutex_);
    for (;;) {
      cv_.wait(l, [&] { return done_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto f = std::move(queue_.front());
      queue_.pop_front();
      l.unlock();
      f();
      l.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool done_ = false;
  std::thread thread_;
};

struct HandOff : ::testing::Test {
  UiThread ui;
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  FakeHandle handle = ui.call([this] { return FakeHandle{window, std::this_thread::get_id()}; });
  std::shared_ptr<base::Generation> counter = std::make_shared<base::Generation>(3);

  std::vector<std::string> effects() {
    return ui.call([this] { return window->effects; });
  }
};

TEST_F(HandOff, AStatusPostedFromAWorkerRunsOnTheInterfaceThread) {
  std::thread worker([&] {
    EXPECT_EQ(handle.upgrade(), nullptr);  // the handle is useless on the worker itself
    post_session_status(ui.poster(), handle, counter, 3, "余额不足");
  });
  worker.join();
  EXPECT_EQ(effects(), (std::vector<std::string>{"stop_translation", "translating=false", "status=访问校验失败",
                                                 "notice=余额不足"}));
}

TEST_F(HandOff, StaleGenerationsClosedWindowsAndMissingEventLoopsShowNothing) {
  counter->bump();
  post_session_status(ui.poster(), handle, counter, 3, "stale");
  post_session_status(UiPoster{}, handle, counter, 4, "no event loop");
  EXPECT_TRUE(effects().empty());

  // The generation is checked when the closure runs, not when it is posted.
  ui.post([this] { counter->bump(); });
  post_session_status(ui.poster(), handle, counter, 4, "overtaken before it ran");
  EXPECT_TRUE(effects().empty());

  ui.call([this] {
    window.reset();
    return 0;
  });
  post_session_status(ui.poster(), handle, counter, 5, "window gone");
  EXPECT_EQ(ui.call([this] { return handle.upgrade() == nullptr; }), true);
}

TEST(UnixMs, WholeSecondsAndTruncatedMillisecondsNeverBeforeTheEpoch) {
  using std::chrono::system_clock;
  EXPECT_EQ(unix_ms(system_clock::time_point(1500ms)), 1500u);
  EXPECT_EQ(unix_ms(system_clock::time_point(std::chrono::microseconds(2'000'999))), 2000u);
  EXPECT_EQ(unix_ms(system_clock::time_point(-1s)), 0u);
  EXPECT_EQ(unix_ms(system_clock::time_point()), 0u);
}

}  // namespace
}  // namespace zorvel::app
