// Background jobs: the job runs on its own thread and runtime; its one result reaches the
// continuation through the interface poster, only while the window handle upgrades.

#include "session/job_runner.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;

struct FakeWindow {
  std::string shown;
};

struct FakeHandle {
  std::weak_ptr<FakeWindow> window;
  std::shared_ptr<FakeWindow> upgrade() const { return window.lock(); }
};

// Closures posted from job threads, run when the test says.
class Inbox {
 public:
  bool post(std::function<void()> f) {
    // Notified under the lock: the test may destroy the inbox as soon as its wait ends.
    std::lock_guard l(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(f));
    cv_.notify_all();
    return true;
  }
  bool run_next(std::chrono::milliseconds limit = 20s) {
    std::unique_lock l(mutex_);
    if (!cv_.wait_for(l, limit, [&] { return !queue_.empty(); })) return false;
    auto f = std::move(queue_.front());
    queue_.pop_front();
    l.unlock();
    f();
    return true;
  }
  void close() {
    std::lock_guard l(mutex_);
    closed_ = true;
  }
  JobPoster poster() {
    return [this](std::function<void()> f) { return post(std::move(f)); };
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
};

boost::asio::awaitable<JobResult<std::string>> named_after_its_thread() {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 10ms);  // the runtime has timers
  co_await timer.async_wait(boost::asio::use_awaitable);
  co_return std::string(base::current_thread_name());
}

TEST(JobRunner, ResultReachesTheContinuationOnThePosterOnly) {
  Inbox inbox;
  auto window = std::make_shared<FakeWindow>();
  const auto caller = std::this_thread::get_id();
  std::thread::id continued_on;
  run_on_worker_runtime<std::string>(
      [] { return named_after_its_thread(); }, FakeHandle{window},
      [&](FakeWindow& w, JobResult<std::string> r) {
        continued_on = std::this_thread::get_id();
        w.shown = r.value_or("error: " + r.error());
      },
      inbox.poster());
  ASSERT_TRUE(inbox.run_next());
  EXPECT_EQ(window->shown, "zorvel-job");
  EXPECT_EQ(continued_on, caller);
}

TEST(JobRunner, ErrorsAndAGoneWindow) {
  Inbox inbox;
  auto window = std::make_shared<FakeWindow>();
  auto failing = []() -> boost::asio::awaitable<JobResult<int>> {
    co_return std::unexpected(std::string("Zorvel 服务端不可达"));
  };
  run_on_worker_runtime<int>(failing, FakeHandle{window},
                             [](FakeWindow& w, JobResult<int> r) { w.shown = r.error(); }, inbox.poster());
  ASSERT_TRUE(inbox.run_next());
  EXPECT_EQ(window->shown, "Zorvel 服务端不可达");

  auto throwing = []() -> boost::asio::awaitable<JobResult<int>> {
    throw std::runtime_error("boom");
    co_return 1;
  };
  run_on_worker_runtime<int>(throwing, FakeHandle{window},
                             [](FakeWindow& w, JobResult<int> r) { w.shown = r.error(); }, inbox.poster());
  ASSERT_TRUE(inbox.run_next());
  EXPECT_EQ(window->shown, "boom");

  // The window is gone when the result arrives: the continuation does not run.
  bool ran = false;
  std::weak_ptr<FakeWindow> gone;
  run_on_worker_runtime<int>([] { return []() -> boost::asio::awaitable<JobResult<int>> { co_return 1; }(); },
                             FakeHandle{gone}, [&](FakeWindow&, JobResult<int>) { ran = true; }, inbox.poster());
  ASSERT_TRUE(inbox.run_next());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zorvel::app
