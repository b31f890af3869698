/*
 * Drives bounded and unbounded channels from plain threads and from coroutines on runtime threads.
 * Sender handles share ownership of the sending side: the channel stays open until the last one
 * goes, and the receiver then drains the queue before it sees the end. When the receiver goes or
 * closes, sends report Closed, including those already waiting for room. Tests of deadlines use a
 * ManualClock and advance it only after the waiter has registered, while the long real-time limits
 * merely keep a failing test from hanging. The last test covers the counter that reports items
 * dropped at a full channel.
 */
#include "zorvel/base/channel.hpp"
#include "zorvel/base/drop_counter.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/task.hpp"

#include "async_test_support.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace zorvel::base {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_coroutine;

TEST(Channel, ClosesOnlyWhenTheLastSenderGoesAndDeliversWhatWasQueuedFirst) {
  auto [tx, rx] = channel<int>(8);
  {
    Sender<int> copy = tx;
    // The move passes the copy's share on. The moved-from handle must not count any more, or the
    // channel could never close, and must not release a share a second time.
    Sender<int> moved = std::move(copy);
    EXPECT_EQ(moved.try_send(1), SendStatus::Sent);
  }
  EXPECT_EQ(rx.try_receive().value(), 1);
  EXPECT_EQ(rx.try_receive().error(), ReceiveError::Empty);  // `tx` still open

  // A default-made Sender belongs to no channel. Assigning tx to it adds a share, so the channel
  // stays open when tx is reset.
  Sender<int> second;
  second = tx;
  tx.reset();
  EXPECT_EQ(second.try_send(2), SendStatus::Sent);
  second = Sender<int>();  // last handle gone
  EXPECT_EQ(rx.try_receive().value(), 2);
  // Empty means that an item may still come, Closed that none will. Closed is reported only once
  // the queued 2 has been taken.
  EXPECT_EQ(rx.try_receive().error(), ReceiveError::Closed);
  EXPECT_EQ(rx.receive_blocking(), std::nullopt);
  EXPECT_EQ(run_coroutine(rx.receive()), std::nullopt);
}

TEST(Channel, PendingReceiversWakeWhenTheLastSenderGoes) {
  // Coroutine receiver on a runtime thread, the senders dropped from this thread.
  auto runtime = RuntimeThread::start("test-rx").value();
  auto [tx, rx] = channel<int>(4);
  // The receiver is passed as a parameter because parameters are moved into the coroutine frame. A
  // capture would live in the lambda object, which is gone at the end of this statement while the
  // coroutine still runs.
  auto task = runtime->spawn([](Receiver<int> rx) -> asio::awaitable<int> {
    int received = 0;
    while (auto item = co_await rx.receive()) received += *item;
    co_return received;
  }(std::move(rx)));
  Sender<int> other = tx;
  EXPECT_EQ(tx.try_send(5), SendStatus::Sent);
  tx.reset();
  // The 5 may already be summed here, but the loop has to wait on. A slow machine cannot make this
  // check fail.
  EXPECT_FALSE(task.join_blocking_for(50ms).has_value());  // `other` keeps it open
  other.reset();
  auto result = task.join_blocking_for(20s);
  ASSERT_TRUE(result.has_value());
  // The outer layer tells whether the join came in time, the inner one how the task ended.
  EXPECT_EQ(result->value(), 5);

  // Plain-thread receiver blocked without a deadline.
  auto [tx2, rx2] = channel<int>(4);
  // The reset below may come before or after this thread blocks, and both orders must end in
  // nullopt.
  std::thread receiver([rx2 = std::move(rx2)]() mutable { EXPECT_EQ(rx2.receive_blocking(), std::nullopt); });
  tx2.reset();
  receiver.join();
}

TEST(Channel, DroppedReceiverGivesClosedToEverySender) {
  auto [tx, rx] = channel<std::shared_ptr<int>>(1);
  auto item = std::make_shared<int>(7);
  EXPECT_EQ(tx.try_send(item), SendStatus::Sent);
  // One count is the local pointer, the other the queued copy. Had the refused send below kept a
  // copy, the count would not fall back to 1 after the receiver goes.
  EXPECT_EQ(item.use_count(), 2);
  EXPECT_EQ(tx.try_send(item), SendStatus::Full);

  // A coroutine and a plain thread wait for room in the full channel.
  auto runtime = RuntimeThread::start("test-tx").value();
  auto waiting = runtime->spawn(tx.send(std::make_shared<int>(8)));
  std::promise<SendStatus> blocked_result;
  // The thread gets a sender of its own but refers to the promise on this stack, so it has to be
  // joined before the test returns.
  std::thread blocked([&, tx = tx]() mutable { blocked_result.set_value(tx.send_blocking(std::make_shared<int>(9))); });
  auto blocked_future = blocked_result.get_future();
  // The only slot is taken, so a timeout here shows that the send waits instead of failing at
  // once.
  EXPECT_EQ(blocked_future.wait_for(30ms), std::future_status::timeout);

  // Nothing makes room for the two waiting sends, so this reset itself has to wake them.
  rx.reset();
  EXPECT_EQ(item.use_count(), 1);  // queued items are released with the receiver
  EXPECT_EQ(testing::get_within(blocked_future), SendStatus::Closed);
  auto sent = waiting.join_blocking_for(20s);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->value(), SendStatus::Closed);
  blocked.join();
  EXPECT_EQ(tx.try_send(item), SendStatus::Closed);
  EXPECT_TRUE(tx.is_closed());
  // A handle without a channel answers like one whose receiver has gone.
  EXPECT_EQ(Sender<int>().try_send(1), SendStatus::Closed);
}

TEST(Channel, ClosedReceiverKeepsWhatIsQueued) {
  auto [tx, rx] = channel<int>(4);
  tx.try_send(1);
  // Unlike reset(), close() keeps the receiver and its queue: item 1 can still be taken, and only
  // then does Closed appear.
  rx.close();
  EXPECT_EQ(tx.try_send(2), SendStatus::Closed);
  EXPECT_EQ(rx.try_receive().value(), 1);
  EXPECT_EQ(rx.try_receive().error(), ReceiveError::Closed);
}

TEST(Channel, FullAtCapacityLeavesTheItemWithTheCaller) {
  auto [tx, rx] = channel<std::unique_ptr<int>>(2);
  EXPECT_EQ(tx.try_send(std::make_unique<int>(1)), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(std::make_unique<int>(2)), SendStatus::Sent);
  auto third = std::make_unique<int>(3);
  // std::move is only a cast, so whether the pointer is emptied is up to try_send. It may take the
  // item only when it queues it; callers rely on this to offer the same item again after Full.
  EXPECT_EQ(tx.try_send(std::move(third)), SendStatus::Full);
  ASSERT_NE(third, nullptr);  // not moved from
  EXPECT_EQ(*rx.try_receive().value(), 1);
  EXPECT_EQ(tx.try_send(std::move(third)), SendStatus::Sent);
  EXPECT_EQ(third, nullptr);
  EXPECT_EQ(rx.size(), 2u);

  auto [utx, urx] = unbounded_channel<int>();
  // Nothing is received meanwhile, so a hidden limit below 100000 would show up as Full.
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(utx.try_send(i), SendStatus::Sent);
  EXPECT_EQ(urx.size(), 100000u);
}

TEST(Channel, WaitingSendResumesWhenRoomAppears) {
  auto [tx, rx] = channel<int>(1);
  tx.try_send(1);
  // Item 1 is queued before the thread starts. The order 1, 2 therefore holds whether the send has
  // to wait or finds the room already free.
  std::thread sender([tx = tx]() mutable { EXPECT_EQ(tx.send_blocking(2), SendStatus::Sent); });
  EXPECT_EQ(rx.receive_blocking_for(20s).value(), 1);
  EXPECT_EQ(rx.receive_blocking_for(20s).value(), 2);
  sender.join();

  // With a deadline on a manual clock a full channel gives Full.
  ManualClock clock;
  tx.try_send(3);
  std::thread timed([&, tx = tx]() mutable {
    EXPECT_EQ(tx.send_blocking(4, clock, clock.now() + 1s), SendStatus::Full);
  });
  // The thread computes its deadline from clock.now(). If the clock were advanced first, the
  // deadline would lie a second past the new time, nothing would reach it and the join would hang.
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(1s);
  timed.join();
}

TEST(Channel, TimedReceivesFollowTheInjectedClock) {
  ManualClock clock;
  auto [tx, rx] = channel<int>(4);

  // Plain thread: times out only when the clock reaches the deadline.
  std::thread waiter([&] {
    auto r = rx.receive_blocking_for(5s, clock);
    EXPECT_EQ(r.error(), ReceiveError::Timeout);
    r = rx.receive_blocking_for(5s, clock);  // the next wait gets the item
    EXPECT_EQ(r.value(), 42);
  });
  ASSERT_TRUE(clock.wait_for_pending(1));
  // The deadline is 5s after the start: at 4s the call must still be pending, and the next second
  // makes it due.
  clock.advance(4s);
  EXPECT_EQ(clock.pending_calls(), 1u);
  clock.advance(1s);
  // The first deadline has been used up by now, so a pending call can only belong to the second
  // wait, which ends at 10s.
  ASSERT_TRUE(clock.wait_for_pending(1));
  tx.try_send(42);
  waiter.join();
  EXPECT_EQ(clock.pending_calls(), 0u);  // the item's wake cancelled the deadline

  // Coroutine: same on an io_context driven by this thread.
  asio::io_context io;
  auto future = asio::co_spawn(io, rx.receive_until(clock, clock.now() + 2s), asio::use_future);
  // poll() runs the coroutine up to its wait and returns. The advance then makes the deadline due,
  // and run() carries the coroutine to its end.
  io.poll();
  clock.advance(2s);
  io.run();
  EXPECT_EQ(future.get().error(), ReceiveError::Timeout);
}

TEST(Channel, PlainThreadSendersWakeACoroutineReceiverOnAnotherThread) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 5000;
  auto runtime = RuntimeThread::start("test-consumer").value();
  auto [tx, rx] = channel<std::pair<int, int>>(16);
  auto consumer = runtime->spawn([](Receiver<std::pair<int, int>> rx) -> asio::awaitable<std::vector<int>> {
    // next[p] is the sequence number expected from producer p. This checks the order within one
    // producer only, as the producers may interleave freely.
    std::vector<int> next(kProducers, 0);
    while (auto item = co_await rx.receive()) {
      auto [producer, seq] = *item;
      // An exception ends the task with an error, and its message appears in the final assertion.
      if (seq != next[producer]) throw std::runtime_error("out of order or lost");
      ++next[producer];
    }
    co_return next;
  }(std::move(rx)));

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, tx = tx]() mutable {
      for (int i = 0; i < kPerProducer; ++i) {
        // Mix non-waiting and waiting sends.
        if (tx.try_send(std::pair{p, i}) == SendStatus::Full) {
          // The refused pair is offered again before the loop moves on, so this producer's numbers
          // stay in order even if others get in between.
          ASSERT_EQ(tx.send_blocking(std::pair{p, i}), SendStatus::Sent);
        }
      }
    });
  }
  // The test's own handle would keep the channel open after the producers finish, and the
  // consumer's loop would never end.
  tx.reset();
  for (auto& t : producers) t.join();
  auto result = consumer.join_blocking_for(60s);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value()) << result->error().message;
  EXPECT_EQ(result->value(), std::vector<int>(kProducers, kPerProducer));
}

TEST(Channel, CoroutineSenderOnOneRuntimeAndReceiverOnAnother) {
  auto producer_rt = RuntimeThread::start("test-producer").value();
  auto consumer_rt = RuntimeThread::start("test-consumer").value();
  auto [tx, rx] = channel<int>(2);  // small: the producer waits for room most of the time
  // The sender lives in the coroutine's frame and goes with it. That closes the channel and lets
  // the consumer's loop finish.
  auto producer = producer_rt->spawn([](Sender<int> tx) -> asio::awaitable<void> {
    for (int i = 0; i < 20000; ++i) {
      if (co_await tx.send(i) != SendStatus::Sent) throw std::runtime_error("closed");
    }
  }(std::move(tx)));
  auto consumer = consumer_rt->spawn([](Receiver<int> rx) -> asio::awaitable<long> {
    long sum = 0;
    int expected = 0;
    while (auto item = co_await rx.receive()) {
      if (*item != expected++) throw std::runtime_error("out of order");
      sum += *item;
    }
    co_return sum;
  }(std::move(rx)));
  auto produced = producer.join_blocking_for(60s);
  ASSERT_TRUE(produced && produced->has_value());
  auto sum = consumer.join_blocking_for(60s);
  ASSERT_TRUE(sum && sum->has_value()) << (sum ? sum->error().message : "timeout");
  // The numbers 0 to 19999 add up to 199990000.
  EXPECT_EQ(sum->value(), 20000L * 19999 / 2);
}

TEST(Channel, AbortedReceiveLeavesTheItemInTheChannel) {
  auto runtime = RuntimeThread::start("test-abort").value();
  auto [tx, rx] = channel<int>(4);
  // The coroutine and the test share the receiver, so that it outlives the aborted task and can be
  // read afterwards.
  auto shared_rx = std::make_shared<Receiver<int>>(std::move(rx));
  auto task = runtime->spawn([](std::shared_ptr<Receiver<int>> rx) -> asio::awaitable<int> {
    co_return (co_await rx->receive()).value_or(-1);
  }(shared_rx));
  // The abort is not timed against the receive: it may arrive before the wait begins or during it.
  task.abort();
  auto result = task.join_blocking_for(20s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->error().kind, TaskError::Kind::Aborted);
  // Sent after the abort on purpose: a waiter left registered by the ended task could otherwise
  // take the 9.
  tx.try_send(9);
  EXPECT_EQ(shared_rx->try_receive().value(), 9);
}

TEST(DropCounter, LogsTheCountAtPowersOfTwoOnly) {
  auto [tx, rx] = channel<int>(1);
  DropCounter drops("ZORVEL_TEST dropped=");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(send_or_drop(tx, 0, drops), SendStatus::Sent);
  // The first send filled the only slot, so these nine count 1 to 9. Lines appear at 1, 2, 4 and
  // 8, and the ninth drop is counted without one.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(send_or_drop(tx, 1, drops), SendStatus::Full);
  rx.reset();
  EXPECT_EQ(send_or_drop(tx, 2, drops), SendStatus::Closed);  // not counted
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(drops.count(), 9u);
  EXPECT_EQ(err, "ZORVEL_TEST dropped=1\nZORVEL_TEST dropped=2\nZORVEL_TEST dropped=4\n"
                 "ZORVEL_TEST dropped=8\n");
}

}  // namespace
}  // namespace zorvel::base
