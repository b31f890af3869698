/*
 * Drives Selector over channels, a watch, a oneshot and a task, and checks fairness, closing,
 * timeouts and cancellation. A result's variant index tells which source won: 0 means that all
 * sources are closed, and the sources follow from 1 in argument order, which the index arithmetic
 * in the tests relies on. The first tests call the selector directly, while later ones run it on a
 * second thread or in a RuntimeThread task. Those threads meet through a ManualClock, a promise,
 * atomics and task joins.
 */
#include "zorvel/base/select.hpp"

#include "zorvel/base/oneshot.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/task.hpp"
#include "zorvel/base/watch.hpp"

#include "async_test_support.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace zorvel::base {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using testing::run_coroutine;

TEST(Select, BusySourcesAreServedInTurn) {
  // Five sources that always have items: every source gets exactly its share.
  std::vector<Sender<int>> senders;
  std::vector<Receiver<int>> receivers;
  for (int i = 0; i < 5; ++i) {
    auto [tx, rx] = channel<int>(1000);
    for (int k = 0; k < 1000; ++k) tx.try_send(i);
    senders.push_back(std::move(tx));
    receivers.push_back(std::move(rx));
  }
  auto [stop_tx, stop_rx] = watch(false);
  Selector selector;
  std::array<int, 6> wins{};
  // 2500 turns over five busy sources make 500 each. Each channel starts with 1000 items, so none
  // runs dry and drops out of the rotation. The watch still holds its first value, which does not
  // count as a change, so it wins nothing.
  for (int n = 0; n < 2500; ++n) {
    auto r = selector.try_select(receivers[0], receivers[1], receivers[2], receivers[3],
                                 receivers[4], stop_rx);
    ASSERT_TRUE(r.has_value());
    ++wins[r->index() - 1];
  }
  EXPECT_EQ(wins, (std::array<int, 6>{500, 500, 500, 500, 500, 0}));

  // A raised stop signal is served in its turn, once per change.
  stop_tx.send(true);
  std::array<int, 6> after{};
  // Twelve calls over six sources are two rounds. The stop signal wins in one of them and, once
  // read, has nothing new for the other, so its count is 1 and not 2.
  for (int n = 0; n < 12; ++n) {
    auto r = selector.try_select(receivers[0], receivers[1], receivers[2], receivers[3],
                                 receivers[4], stop_rx);
    ++after[r->index() - 1];
  }
  EXPECT_EQ(after[5], 1);
}

TEST(Select, FirstSourceFirstServesTheStopSignalAheadOfBusySources) {
  auto [stop_tx, stop_rx] = watch(false);
  auto [a_tx, a_rx] = channel<int>(100);
  auto [b_tx, b_rx] = channel<int>(100);
  for (int k = 0; k < 100; ++k) {
    a_tx.try_send(1);
    b_tx.try_send(2);
  }
  Selector selector(SelectOrder::FirstSourceFirst);
  std::array<int, 2> wins{};
  for (int n = 0; n < 10; ++n) {
    auto r = selector.try_select(stop_rx, a_rx, b_rx);
    // Index 1 is the stop receiver, which stays silent here, so a_rx (2) and b_rx (3) land in
    // slots 0 and 1.
    ++wins[r->index() - 2];
  }
  EXPECT_EQ(wins, (std::array<int, 2>{5, 5}));  // the rest still rotate
  stop_tx.send(true);
  auto r = selector.try_select(stop_rx, a_rx, b_rx);
  ASSERT_EQ(r->index(), 1u);
  EXPECT_TRUE(std::get<1>(*r));
}

TEST(Select, ClosedSourcesSitOutAndAllClosedEndsTheSelect) {
  auto [a_tx, a_rx] = channel<int>(4);
  auto [b_tx, b_rx] = channel<std::string>(4);
  auto [once_tx, once_rx] = oneshot<double>();
  // This channel closes empty and never wins. The next one closes with an item still queued, which
  // must be delivered before the source sits out.
  a_tx.reset();
  b_tx.try_send("last");
  b_tx.reset();
  once_tx.send(1.5);
  Selector selector;
  auto first = run_coroutine(selector.select(a_rx, b_rx, once_rx));
  auto second = run_coroutine(selector.select(a_rx, b_rx, once_rx));
  std::vector<std::size_t> got{first.index(), second.index()};
  // Sorted because the test does not fix which of the two ready sources is served first.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(run_coroutine(selector.select(a_rx, b_rx, once_rx)).index(), 0u);  // SelectClosed
}

TEST(Select, WaitsForAnySourceIncludingATaskAndTimesOutOnTheClock) {
  ManualClock clock;
  auto runtime = RuntimeThread::start("test-select").value();
  auto [tx, rx] = channel<int>(4);
  auto [gate_tx, gate_rx] = oneshot<int>();
  // The gate is a parameter and not a capture: parameters live in the coroutine's frame, while the
  // closure is a temporary that is gone after this statement.
  auto task = runtime->spawn([](OneshotReceiver<int> gate) -> asio::awaitable<int> {
    co_return (co_await gate.receive()).value_or(-1) * 2;
  }(std::move(gate_rx)));

  Selector selector;
  std::promise<std::optional<SelectResult<Receiver<int>, TaskHandle<int>>>> waited;
  std::thread selecting([&] {
    waited.set_value(selector.select_blocking_until(clock, clock.now() + 1s, rx, task));
  });
  auto future = waited.get_future();
  // The selecting thread computes its deadline from clock.now(). Advancing before its wake-up is
  // registered could place that deadline one second after the new time, and nothing would ever
  // reach it.
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(1s);
  EXPECT_EQ(testing::get_within(future), std::nullopt);  // timed out
  // The selector, rx and task are used again below on this thread, so the other thread must be
  // done with them first.
  selecting.join();

  gate_tx.send(21);
  // The select that timed out must not have used up the task's result: the same handle now wins as
  // source 2 and yields 21 * 2 = 42.
  auto r = selector.select_blocking_until(clock, std::nullopt, rx, task);
  ASSERT_TRUE(r && r->index() == 2);
  EXPECT_EQ(std::get<2>(*r).value(), 42);
}

// Six producer threads keep their channels busy while the consumer's select keeps losing a
// race against a very short timer, so the select is cancelled again and again while items
// arrive. Every item must arrive exactly once, in order per source.
TEST(Select, CancelledSelectsLoseNothingFromBusySources) {
  constexpr int kSources = 6;
  constexpr int kPerSource = 2000;
  auto runtime = RuntimeThread::start("test-select").value();
  std::vector<Sender<int>> senders;
  auto receivers = std::make_shared<std::vector<Receiver<int>>>();
  for (int i = 0; i < kSources; ++i) {
    // A channel of 8 is far smaller than the 2000 items, so a producer blocks whenever the
    // consumer falls behind.
    auto [tx, rx] = channel<int>(8);
    senders.push_back(std::move(tx));
    receivers->push_back(std::move(rx));
  }
  struct Outcome {
    std::array<int, kSources> next{};
    int cancelled = 0;
  };
  // How many items of each source the consumer has accepted; the producers read it from their own
  // threads to pace their bursts.
  auto consumed = std::make_shared<std::array<std::atomic<int>, kSources>>();
  auto consumer = runtime->spawn([](std::shared_ptr<std::vector<Receiver<int>>> rxs,
                                    std::shared_ptr<std::array<std::atomic<int>, kSources>> consumed)
                                     -> asio::awaitable<Outcome> {
    auto& r = *rxs;
    Outcome out;
    Selector selector;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (unsigned pass = 0;; ++pass) {
      // The timeout cycles through 0, 10, 20 and 30 microseconds, so the timer sometimes fires at
      // once and sometimes close to an arriving item.
      timer.expires_after(std::chrono::microseconds(pass % 4 * 10));
      auto raced = co_await (selector.select(r[0], r[1], r[2], r[3], r[4], r[5]) ||
                             timer.async_wait(asio::use_awaitable));
      // `||` flattens the select's variant: 0 all closed, 1..6 a source, 7 the timer.
      if (raced.index() == kSources + 1) {
        ++out.cancelled;
        continue;
      }
      if (raced.index() == 0) break;  // every producer finished
      const std::size_t source = raced.index() - 1;
      int value = -1;
      // The variant also has alternatives that carry no int. For those value stays -1, which never
      // equals an expected item and so counts as a failure.
      std::visit([&](const auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, int>) value = v;
      }, raced);
      // Each source sends 0, 1, 2 and so on, so one comparison finds loss, repetition and
      // reordering: if item 5 vanished, 6 would arrive while 5 is expected. The exception ends the
      // task and shows up as its error after the join.
      if (value != out.next[source]) throw std::runtime_error("lost or repeated item");
      ++out.next[source];
      (*consumed)[source].store(out.next[source]);
    }
    co_return out;
  }(std::move(receivers), consumed));  // the consumer alone holds the receivers

  std::vector<std::thread> producers;
  for (int i = 0; i < kSources; ++i) {
    // Each thread owns its sender, so the channel closes when the thread's closure is destroyed.
    // That is how the consumer learns that a producer has finished.
    producers.emplace_back([i, consumed, tx = std::move(senders[i])]() mutable {
      for (int k = 0; k < kPerSource; ++k) {
        ASSERT_EQ(tx.send_blocking(k), SendStatus::Sent);
        // Bursts, then a pause once the consumer has caught up, so that it waits often and
        // its timer races arriving items.
        if (k % 16 == 15) {
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          // The counter is a count and k an index: after sending item 15 the producer waits until
          // 16 items are accepted.
          while ((*consumed)[i].load() <= k) {
            if (std::chrono::steady_clock::now() > give_up) return;  // the consumer failed
            std::this_thread::yield();
          }
          // Two milliseconds outlast the longest timer of 30 microseconds many times over, so idle
          // selects do get cancelled.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }
    });
  }
  for (auto& t : producers) t.join();
  // Two layers: the outer optional is empty if the join times out, the inner result holds the
  // consumer's outcome or its error.
  auto result = consumer.join_blocking_for(120s);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value()) << result->error().message;
  std::array<int, kSources> all;
  all.fill(kPerSource);
  EXPECT_EQ(result->value().next, all);
  // Without a cancelled select the test would pass without having tried what it is for.
  EXPECT_GT(result->value().cancelled, 0);
}

TEST(Select, AbortedSelectLeavesItemsWhereTheyAre) {
  auto runtime = RuntimeThread::start("test-select").value();
  auto [tx, rx] = channel<int>(4);
  auto [stop_tx, stop_rx] = watch(false);
  // Shared ownership keeps both receivers alive after the aborted task's frame is gone, so the
  // test can read from them.
  auto sources = std::make_shared<std::pair<Receiver<int>, WatchReceiver<bool>>>(std::move(rx), stop_rx);
  auto task = runtime->spawn([](auto s) -> asio::awaitable<std::size_t> {
    Selector selector;
    auto r = co_await selector.select(s->first, s->second);
    co_return r.index();
  }(sources));
  task.abort();
  auto r = task.join_blocking_for(20s);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->error().kind, TaskError::Kind::Aborted);
  // Sent after the task has ended, so a select that was still registered with either source would
  // show by swallowing the value.
  tx.try_send(3);
  stop_tx.send(true);
  EXPECT_EQ(sources->first.try_receive().value(), 3);
  EXPECT_EQ(sources->second.try_receive().value(), true);
}

}  // namespace
}  // namespace zorvel::base
