#include "zorvel/base/task.hpp"

#include "zorvel/base/oneshot.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include "async_test_support.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <future>
#include <numeric>
#include <thread>

namespace zorvel::base {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

class TaskTest : public ::testing::Test {
 protected:
  std::unique_ptr<RuntimeThread> runtime = RuntimeThread::start("test-tasks").value();
  ManualClock clock;
};

TEST_F(TaskTest, EndsWithItsValueItsFailureOrAborted) {
  auto value = runtime->spawn([]() -> asio::awaitable<int> { co_return 7; }());
  auto failing = runtime->spawn([]() -> asio::awaitable<void> {
    throw std::runtime_error("provider session already closed");
    co_return;
  }());
  auto sleeping = runtime->spawn(sleep_for(clock, 1h));
  ASSERT_TRUE(clock.wait_for_pending(1));
  sleeping.abort();
  sleeping.abort();  // repeated aborts are harmless

  EXPECT_EQ(value.join_blocking_for(20s), std::optional<TaskResult<int>>(7));
  EXPECT_EQ(failing.join_blocking_for(20s),
            std::optional<TaskResult<void>>(std::unexpected(
                TaskError{TaskError::Kind::Failed, "provider session already closed"})));
  EXPECT_EQ(sleeping.join_blocking_for(20s),
            std::optional<TaskResult<void>>(std::unexpected(TaskError{TaskError::Kind::Aborted, {}})));
  EXPECT_EQ(clock.pending_calls(), 0u);  // the aborted sleep withdrew its wake-up
  value.abort();                          // after the end: nothing happens
  // The result is taken once.
  EXPECT_EQ(value.join_blocking_for(1s)->error().message, "task result already taken");
}

TEST_F(TaskTest, JoinWithTimeoutFollowsTheClockAndAbortEndsTheTask) {
  auto [gate_tx, gate_rx] = oneshot<int>();
  auto task = runtime->spawn([](OneshotReceiver<int> gate) -> asio::awaitable<int> {
    co_return (co_await gate.receive()).value_or(-1);
  }(std::move(gate_rx)));

  // A plain thread joins with a 3 s timeout on the manual clock.
  std::promise<std::optional<TaskResult<int>>> joined;
  std::thread joiner([&] { joined.set_value(task.join_blocking_for(3s, clock)); });
  auto future = joined.get_future();
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(2999ms);
  EXPECT_EQ(future.wait_for(10ms), std::future_status::timeout);
  clock.advance(1ms);
  EXPECT_FALSE(testing::get_within(future).has_value());  // timed out
  joiner.join();
  EXPECT_FALSE(task.is_finished());

  task.abort();
  auto result = task.join_blocking_for(20s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->error().kind, TaskError::Kind::Aborted);
  EXPECT_TRUE(task.is_finished());
  EXPECT_FALSE(gate_tx.send(1));  // the aborted task released its receiver
}

// The reaper pattern: a coroutine on one runtime gives a task on another runtime a grace
// period, then aborts it and waits for its end.
TEST_F(TaskTest, CoroutineJoinsATaskOfAnotherRuntimeWithAGracePeriod) {
  auto other = RuntimeThread::start("test-reaper").value();
  auto reap = [this](TaskHandle<int> task) -> asio::awaitable<std::pair<bool, TaskResult<int>>> {
    auto ended = co_await task.join_until(clock, clock.now() + 3s);
    if (ended) co_return std::pair{false, std::move(*ended)};
    task.abort();
    co_return std::pair{true, co_await task.join()};
  };

  auto [gate_tx, gate_rx] = oneshot<int>();
  auto quick = runtime->spawn([](OneshotReceiver<int> gate) -> asio::awaitable<int> {
    co_return (co_await gate.receive()).value_or(-1);
  }(std::move(gate_rx)));
  auto reaped_quick = other->spawn(reap(std::move(quick)));
  ASSERT_TRUE(clock.wait_for_pending(1));
  gate_tx.send(5);  // ends within the grace period
  auto r1 = reaped_quick.join_blocking_for(20s);
  ASSERT_TRUE(r1 && r1->has_value());
  EXPECT_FALSE(r1->value().first);
  EXPECT_EQ(r1->value().second, TaskResult<int>(5));

  auto stuck = runtime->spawn([](ManualClock& c) -> asio::awaitable<int> {
    co_await sleep_for(c, 1h);
    co_return 1;
  }(clock));
  auto reaped_stuck = other->spawn(reap(std::move(stuck)));
  ASSERT_TRUE(clock.wait_for_pending(2));  // the task's sleep and the reaper's deadline
  clock.advance(3s);
  auto r2 = reaped_stuck.join_blocking_for(20s);
  ASSERT_TRUE(r2 && r2->has_value());
  EXPECT_TRUE(r2->value().first);
  EXPECT_EQ(r2->value().second.error().kind, TaskError::Kind::Aborted);
}

// A thread that wakes a coroutine of another runtime is still inside the post for a moment after
// the coroutine has run on: that runtime may be ended as soon as the coroutine has, whoever woke it.
TEST(RuntimeEnd, ARuntimeEndsSafelyRightAfterACoroutineWokenFromAnotherThread) {
  auto waker = RuntimeThread::start("test-waker").value();
  for (int round = 0; round < 1000; ++round) {
    ManualClock clock;
    auto runtime = RuntimeThread::start("test-ending").value();
    auto [gate_tx, gate_rx] = oneshot<int>();
    auto task = runtime->spawn([](OneshotReceiver<int> gate, ManualClock& c) -> asio::awaitable<int> {
      co_return (co_await gate.receive_until(c, c.now() + 1h)).value_or(-1);
    }(std::move(gate_rx), clock));
    ASSERT_TRUE(clock.wait_for_pending(1));  // the coroutine waits
    auto wake = waker->spawn([](OneshotSender<int> tx, int value) -> asio::awaitable<void> {
      tx.send(value);
      co_return;
    }(std::move(gate_tx), round));
    auto ended = task.join_blocking_for(20s);
    runtime.reset();
    ASSERT_TRUE(wake.join_blocking_for(20s));
    ASSERT_TRUE(ended && ended->has_value());
    EXPECT_EQ(ended->value(), round);
  }
}

TEST_F(TaskTest, ScopedTaskAbortsOnDropAndAStoppedRuntimeAbortsItsTasks) {
  auto [tx, rx] = channel<int>(1);
  {
    ScopedTask<void> scoped = runtime->spawn([](Receiver<int> rx, ManualClock& c) -> asio::awaitable<void> {
      co_await sleep_for(c, 1h);  // holds the receiver without taking anything
      co_await rx.receive();
    }(std::move(rx), clock));
    ASSERT_EQ(tx.try_send(1), SendStatus::Sent);  // fills the channel
    ASSERT_TRUE(clock.wait_for_pending(1));
  }
  // The dropped ScopedTask aborted the receive, which released the receiver: a send that
  // waits for room ends with Closed.
  EXPECT_EQ(tx.send_blocking(2), SendStatus::Closed);

  auto doomed = runtime->spawn(sleep_for(clock, 1h));
  ASSERT_TRUE(clock.wait_for_pending(1));
  runtime.reset();  // stops and destroys the runtime with the task suspended
  auto r = doomed.join_blocking_for(1s);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->error().kind, TaskError::Kind::Aborted);
}

// Tasks whose handles are dropped at once (spawn and forget) still run to their end.
TEST_F(TaskTest, TasksOutliveTheirDroppedHandles) {
  constexpr int kTasks = 500;
  auto [tx, rx] = channel<int>(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    runtime->spawn([](Sender<int> tx, int i) -> asio::awaitable<void> {
      if (i % 2 == 0) {
        auto executor = co_await asio::this_coro::executor;
        co_await asio::post(executor, asio::use_awaitable);
      }
      tx.try_send(i);
    }(tx, i));
  }
  tx.reset();
  long sum = 0;
  while (auto v = rx.receive_blocking()) sum += *v;
  EXPECT_EQ(sum, long{kTasks} * (kTasks - 1) / 2);
}

TEST(RuntimeThread, KeepsTheFullNameAndGivesTheKernelFifteenCharacters) {
  auto runtime = RuntimeThread::start("audio-control").value();
  EXPECT_EQ(runtime->name(), "zorvel-audio-control");
  std::promise<std::pair<std::string, std::string>> names;
  runtime->post([&] {
    std::array<char, 16> kernel{};
    pthread_getname_np(pthread_self(), kernel.data(), kernel.size());
    names.set_value({std::string(current_thread_name()), kernel.data()});
  });
  auto future = names.get_future();
  auto [full, kernel] = testing::get_within(future);
  EXPECT_EQ(full, "zorvel-audio-control");
  EXPECT_EQ(kernel, "zorvel-audio-co");
  EXPECT_EQ(kernel_thread_name("zorvel-engine"), "zorvel-engine");

  auto plain = start_named_thread("capture", [] { EXPECT_EQ(current_thread_name(), "zorvel-capture"); });
  ASSERT_TRUE(plain.has_value());
  plain->join();
  EXPECT_FALSE(current_thread_name().empty());  // an unnamed thread reports the kernel name
}

TEST(RuntimeThread, RunsPostedWorkInOrderOnItsOwnThreadUntilStopped) {
  auto runtime = RuntimeThread::start("test-order").value();
  std::vector<int> order;
  std::promise<std::thread::id> where;
  for (int i = 0; i < 100; ++i) runtime->post([&order, i] { order.push_back(i); });
  runtime->post([&] { where.set_value(std::this_thread::get_id()); });
  auto future = where.get_future();
  EXPECT_NE(testing::get_within(future), std::this_thread::get_id());
  std::vector<int> expected(100);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  runtime->stop();
  runtime->join();
  runtime->stop();  // idempotent
}

}  // namespace
}  // namespace zorvel::base
