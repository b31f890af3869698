/*
 * Checks the time sources that code waits on, and the counter that tells current work from
 * outdated work. A sleep registers a wake on its clock, and advancing a ManualClock runs the wakes
 * that have come due. The tests therefore let the sleeper register first and move the clock
 * afterwards. Real time is used only to check the real clocks.
 */
#include "zorvel/base/clock.hpp"
#include "zorvel/base/generation.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zorvel::base {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(ManualClock, RunsDueWakesInDeadlineOrderAndOnlyThose) {
  ManualClock clock;
  const auto t0 = clock.now();
  std::vector<int> order;
  clock.call_at(t0 + 30ms, [&] { order.push_back(30); });
  clock.call_at(t0 + 10ms, [&] { order.push_back(10); });
  const auto cancelled = clock.call_at(t0 + 20ms, [&] { order.push_back(20); });
  clock.cancel_call(cancelled);
  // 15ms reaches the wake at 10ms but not the one at 30ms, although that one was registered first.
  clock.advance(15ms);
  EXPECT_EQ(order, (std::vector<int>{10}));
  clock.advance(-5ms);  // ignored
  clock.set(t0);        // never backwards
  EXPECT_EQ(clock.now(), t0 + 15ms);
  // The jump passes 20ms as well as 30ms, so a cancelled call that was still kept would show up in
  // the order.
  clock.advance(1h);
  EXPECT_EQ(order, (std::vector<int>{10, 30}));
  EXPECT_EQ(clock.pending_calls(), 0u);
  // A deadline already reached runs at once.
  clock.call_at(t0, [&] { order.push_back(0); });
  EXPECT_EQ(order.back(), 0);
}

TEST(ManualClock, CoroutineSleepWakesOnlyWhenAdvancedToItsDeadline) {
  ManualClock clock;
  asio::io_context io;
  bool woke = false;
  // co_spawn receives the lambda itself, not its awaitable, and keeps the closure alive while the
  // coroutine runs. The captured references need clock and woke to outlive it.
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    co_await sleep_for(clock, 5s);
    woke = true;
  }, asio::detached);
  // poll() runs only what is ready, which takes the coroutine as far as registering its sleep.
  io.poll();
  ASSERT_EQ(clock.pending_calls(), 1u);
  clock.advance(4999ms);
  io.poll();
  EXPECT_FALSE(woke);
  clock.advance(1ms);
  io.run();  // returns once the coroutine ended: the sleep held the context's work
  EXPECT_TRUE(woke);
}

TEST(ManualClock, PlainThreadSleepWakesWhenAdvanced) {
  ManualClock clock;
  std::atomic<bool> woke = false;
  std::thread sleeper([&] {
    sleep_for_blocking(clock, 2s);
    woke = true;
  });
  // Advancing before the sleeper has registered would put its deadline 2s after the new time, and
  // join() would hang.
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_FALSE(woke);
  clock.advance(2s);
  sleeper.join();
  EXPECT_TRUE(woke);
}

TEST(RealClock, SleepUsesRealTime) {
  asio::io_context io;
  const auto start = real_clock().now();
  asio::co_spawn(io, sleep_for(real_clock(), 20ms), asio::detached);
  io.run();
  EXPECT_GE(real_clock().now() - start, 20ms);
  sleep_for_blocking(real_clock(), 1ms);
}

TEST(WallClock, RealAndManual) {
  const auto system_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  EXPECT_LE(std::abs(unix_ms_now() - system_ms), 5000);
  ManualWallClock wall(1000);
  wall.advance(250ms);
  EXPECT_EQ(wall.now_unix_ms(), 1250);
}

TEST(Generation, BumpIsAtomicAndOverridesOlderStamps) {
  Generation gen;
  const auto first = gen.bump();
  EXPECT_TRUE(gen.is_current(first));
  // bump_if moves on only from the stamp that is still current, so a holder of an older stamp
  // cannot override a newer one.
  EXPECT_FALSE(gen.bump_if(first - 1));
  EXPECT_TRUE(gen.bump_if(first));
  EXPECT_FALSE(gen.is_current(first));

  Generation shared;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::uint64_t>> seen(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // The outer vector has its final size and a thread appends only to its own element, so no
      // lock is needed.
      for (int i = 0; i < 1000; ++i) seen[t].push_back(shared.bump());
    });
  for (auto& t : threads) t.join();
  std::vector<std::uint64_t> all;
  for (auto& s : seen) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());  // all distinct
  // Four threads with 1000 bumps each, counted from 0. A lost update would leave the count lower
  // or give a stamp twice.
  EXPECT_EQ(shared.current(), 4000u);
}

}  // namespace
}  // namespace zorvel::base
