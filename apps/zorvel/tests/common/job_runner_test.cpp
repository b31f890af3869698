// Background jobs: every job runs as an abortable task on its own thread and runtime; its one
// result reaches the continuation through the interface poster, only while the window handle
// upgrades.

#include "common/job_runner.hpp"

#include "../account/account_test_support.hpp"
#include "zorvel/base/clock.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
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

// When the system refuses the job its thread or its runtime, the continuation still runs once,
// on the interface thread, with the system's text; a refused thread never builds the job.
TEST(JobRunner, ARefusedThreadOrRuntimeReachesTheContinuationAsItsText) {
  struct Case {
    const char* name;
    JobSystem system;
    std::string text;
    bool job_built;
  };
  JobSystem no_thread;
  no_thread.start_thread = [](std::string_view role, std::function<void()>) -> std::expected<std::thread, std::string> {
    return std::unexpected("zorvel-" + std::string(role) + ": Resource temporarily unavailable");
  };
  JobSystem no_runtime;
  no_runtime.make_runtime = []() -> std::unique_ptr<boost::asio::io_context> {
    throw std::system_error(EMFILE, std::system_category(), "epoll_create1");
  };
  const Case cases[] = {
      {"thread refused", no_thread, "zorvel-job: Resource temporarily unavailable", false},
      {"runtime refused", no_runtime, std::system_error(EMFILE, std::system_category(), "epoll_create1").what(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inbox inbox;
    auto window = std::make_shared<FakeWindow>();
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> built = false;
    int continued = 0;
    std::thread::id continued_on;
    JobRunner jobs(c.system);
    run_on_worker_runtime<int>(
        [&built] {
          built = true;
          return []() -> boost::asio::awaitable<JobResult<int>> { co_return 1; }();
        },
        FakeHandle{window},
        [&](FakeWindow& w, JobResult<int> r) {
          ++continued;
          continued_on = std::this_thread::get_id();
          w.shown = r ? "value" : r.error();
        },
        inbox.poster(), jobs);
    ASSERT_TRUE(inbox.run_next());
    EXPECT_EQ(window->shown, c.text);
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(continued_on, caller);
    EXPECT_EQ(built.load(), c.job_built);
    EXPECT_FALSE(inbox.run_next(std::chrono::milliseconds(200)));  // nothing else is delivered
  }
}

// A gate one thread waits at until another opens it.
class Gate {
 public:
  void open() {
    std::lock_guard l(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock l(mutex_);
    cv_.wait(l, [&] { return open_; });
  }
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock l(mutex_);
    return cv_.wait_for(l, limit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The exit's wait for the jobs ends only once the last job has ended and let go of what it
// captured: what a job holds (a client, its connections' TLS context) must be gone before the
// process tears down its statics.
TEST(JobRunner, TheExitWaitsForARunningJobUntilItHasLetGoOfWhatItHeld) {
  ASSERT_TRUE(running_jobs().wait_for(20s)) << "a job of an earlier test still runs";
  Gate answer, releasing, released;
  // Captured by the job; its release waits until the test has looked at the count.
  struct Held {
    Gate* releasing;
    Gate* released;
    ~Held() {
      releasing->open();
      released->wait();
    }
  };
  auto held = std::shared_ptr<Held>(new Held{&releasing, &released});
  Inbox inbox;
  auto window = std::make_shared<FakeWindow>();
  run_on_worker_runtime<int>(
      [held = std::exchange(held, nullptr), &answer] {
        return [](Gate& gate) -> boost::asio::awaitable<JobResult<int>> {
          gate.wait();
          co_return 7;
        }(answer);
      },
      FakeHandle{window}, [](FakeWindow& w, JobResult<int> r) { w.shown = std::to_string(r.value_or(0)); },
      inbox.poster());
  EXPECT_EQ(running_jobs().running(), 1u);
  // The exit's wait, on a thread of its own, says whether the job had let go when it ended.
  Gate waiting;
  std::atomic<bool> let_go{false};
  auto exit_wait = std::async(std::launch::async, [&waiting, &let_go] {
    auto wait = wait_for_jobs_at_exit();
    waiting.open();
    wait.reset();
    return let_go.load();
  });
  waiting.wait();
  EXPECT_EQ(exit_wait.wait_for(0ms), std::future_status::timeout);

  answer.open();
  ASSERT_TRUE(inbox.run_next());  // the result is delivered before the job lets go
  EXPECT_EQ(window->shown, "7");
  ASSERT_TRUE(releasing.wait_for(20s));
  EXPECT_EQ(running_jobs().running(), 1u) << "the job counted itself out before releasing what it held";
  EXPECT_EQ(exit_wait.wait_for(0ms), std::future_status::timeout);
  let_go.store(true);
  released.open();
  ASSERT_EQ(exit_wait.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(exit_wait.get()) << "the exit's wait ended while the job still held what it captured";
  EXPECT_EQ(running_jobs().running(), 0u);
}

// The exit's end of the jobs: a job that ends within the patience ends with its own result; one
// still waiting after it is aborted, and so is one whose thread had not begun it when the abort
// came; the end returns once the job has ended. The patience is kept on the runner's clock.
TEST(JobRunner, TheEndAbortsAJobStillRunningAfterThePatience) {
  struct Case {
    const char* name;
    std::chrono::milliseconds patience;
    bool aborted_before_begun;  // abort_all while the job's thread has not begun it
    std::optional<std::chrono::milliseconds> time_passes;  // once the job and the end wait
    std::string shown;
  };
  const Case cases[] = {
      {"ends by itself within the patience", 2h, false, 1h, "value"},
      {"still waiting after the patience", 1s, false, 1s, "error"},
      {"aborted before its thread began it", 2h, true, std::nullopt, "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::ManualClock clock;
    Gate begin;
    JobSystem system;
    system.clock = &clock;
    system.start_thread = [&begin](std::string_view role, std::function<void()> body) {
      return base::start_named_thread(role, [&begin, body = std::move(body)] {
        begin.wait();
        body();
      });
    };
    JobRunner jobs(system);
    Inbox inbox;
    auto window = std::make_shared<FakeWindow>();
    run_on_worker_runtime<int>(
        [&clock] {
          return [](const base::Clock& clock) -> boost::asio::awaitable<JobResult<int>> {
            co_await base::sleep_for(clock, 1h);
            co_return 1;
          }(clock);
        },
        FakeHandle{window}, [](FakeWindow& w, JobResult<int> r) { w.shown = r ? "value" : "error"; }, inbox.poster(),
        jobs);
    if (c.aborted_before_begun) jobs.abort_all();
    begin.open();
    if (!c.aborted_before_begun) {
      ASSERT_TRUE(clock.wait_for_pending(1)) << "the job does not wait";
      EXPECT_FALSE(jobs.running().wait_for(0ms));
    }

    auto ended = std::async(std::launch::async, [&jobs, &c] { jobs.end(c.patience); });
    // Whatever failed, time runs out for the job and the end before the test lets them go, so a
    // failing case ends.
    const auto let_go = base::run_at_release([&clock] { clock.advance(3h); });
    if (c.time_passes) {
      ASSERT_TRUE(clock.wait_for_pending(2)) << "the end does not wait for its patience";
      clock.advance(*c.time_passes);
    }
    ASSERT_EQ(ended.wait_for(20s), std::future_status::ready) << "the end did not end the job";
    EXPECT_EQ(jobs.running().running(), 0u);
    ASSERT_TRUE(inbox.run_next());
    EXPECT_EQ(window->shown, c.shown);
  }
}

class JobRunnerService : public testing::HostedServiceTest {};

// A job whose request the service never answers leaves the interface thread free: another job
// is started and its result handled meanwhile; the stalled one ends with an error once the
// service goes away.
TEST_F(JobRunnerService, TheInterfaceThreadRunsOnWhileAJobWaitsOnAStalledService) {
  std::optional<fakes::FakeHostedService> stalled(std::in_place, fakes::FakeHostedService::Options{.pki = &pki});
  stalled->script("GET", "/v1/auth/capabilities", {.action = fakes::HostedReply::Action::Stall}, 100);
  auto account = std::make_shared<AccountClient>(client(stalled->base_url()));
  Inbox inbox;
  auto window = std::make_shared<FakeWindow>();
  std::optional<std::string> stalled_outcome;

  const auto started = std::chrono::steady_clock::now();
  run_on_worker_runtime<AuthCapabilities>(
      [account] { return account->fetch_capabilities(); }, FakeHandle{window},
      [&](FakeWindow&, JobResult<AuthCapabilities> r) { stalled_outcome = r ? "answered" : r.error(); },
      inbox.poster());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);  // the caller never waits for the job
  ASSERT_TRUE(stalled->wait_for("GET", "/v1/auth/capabilities", 1));

  run_on_worker_runtime<std::string>([] { return named_after_its_thread(); }, FakeHandle{window},
                                     [](FakeWindow& w, JobResult<std::string> r) { w.shown = r.value_or(r.error()); },
                                     inbox.poster());
  ASSERT_TRUE(inbox.run_next());
  EXPECT_EQ(window->shown, "zorvel-job");
  EXPECT_FALSE(stalled_outcome.has_value());  // still waiting on the service

  stalled.reset();
  ASSERT_TRUE(inbox.run_next(60s));
  ASSERT_TRUE(stalled_outcome.has_value());
  EXPECT_EQ(*stalled_outcome, account_text::kUnreachable);
}

}  // namespace
}  // namespace zorvel::app
