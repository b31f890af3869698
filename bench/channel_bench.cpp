// Channel throughput: our bounded channel against references in the same run.
//
// 1. Plain threads: producers use send_blocking, one consumer receive_blocking; the reference is
//    a bounded queue built from a mutex, a std::deque and two condition variables.
// 2. Coroutines on two runtimes (sender on one io_context thread, receiver on another): our
//    channel's co_await send/receive against asio's experimental concurrent_channel.
// Capacity 128 (the size of the capture block channels), 64-bit items.

#include "zorvel/base/channel.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace zorvel::base;

constexpr std::size_t kCapacity = 128;
constexpr std::int64_t kItems = 100'000;

// Blocking bounded FIFO with one mutex guarding the deque: push waits while it is full, pop while
// it is empty. There is no closed state, so the consumer has to know how many items to expect.
class MutexQueue {
 public:
  explicit MutexQueue(std::size_t capacity) : capacity_(capacity) {}
  void push(std::uint64_t v) {
    std::unique_lock lock(mutex_);
    // The predicate is rechecked under the lock after each wake-up, so a spurious wake or a slot
    // taken by another producer sends the waiter back to sleep. With capacity 128, the 129th
    // unread item blocks here until a pop.
    not_full_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(v);
    // Unlocking before the notify keeps the woken thread from running straight into a mutex that
    // is still held. One item makes room for one waiter, so notify_one is enough.
    lock.unlock();
    not_empty_.notify_one();
  }
  std::uint64_t pop() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !items_.empty(); });
    // Copied out first, because pop_front destroys the element that front() refers to.
    const std::uint64_t v = items_.front();
    items_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return v;
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_empty_, not_full_;
  std::deque<std::uint64_t> items_;
  std::size_t capacity_;
};

void BM_Threads_OurChannel(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto [tx, rx] = channel<std::uint64_t>(kCapacity);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      // Each thread owns its own copy of the sender. With 4 producers n is 25,000, which divides
      // exactly, so the total matches the kItems reported below.
      threads.emplace_back([tx = tx, n = kItems / producers]() mutable {
        for (std::int64_t i = 0; i < n; ++i) tx.send_blocking(static_cast<std::uint64_t>(i));
      });
    }
    // Must come after the threads have taken their copies and before the drain: the loop ends only
    // on an empty result, and this handle would otherwise remain as a live sender after the
    // producers finish.
    tx.reset();
    std::uint64_t sum = 0;
    while (auto v = rx.receive_blocking()) sum += *v;
    // Joining comes after the drain, since producers blocked on a full channel finish only while
    // someone receives.
    for (auto& t : threads) t.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_Threads_MutexDequeReference(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // The threads hold this queue by reference; the join at the end of the iteration keeps it
    // alive long enough.
    MutexQueue queue(kCapacity);
    std::vector<std::thread> threads;
    const std::int64_t per = kItems / producers;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&queue, per] {
        for (std::int64_t i = 0; i < per; ++i) queue.push(static_cast<std::uint64_t>(i));
      });
    }
    std::uint64_t sum = 0;
    // Pops exactly what was pushed, per * producers rather than kItems, so a remainder lost in the
    // division could not leave the consumer waiting forever.
    for (std::int64_t i = 0; i < per * producers; ++i) sum += queue.pop();
    for (auto& t : threads) t.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_Coroutines_OurChannel(benchmark::State& state) {
  // Both runtimes start outside the loop, so thread start-up is not timed.
  auto producer_rt = RuntimeThread::start("bench-tx").value();
  auto consumer_rt = RuntimeThread::start("bench-rx").value();
  for (auto _ : state) {
    auto [tx, rx] = channel<std::uint64_t>(kCapacity);
    // The receiver is a parameter, not a capture: parameters live in the coroutine frame, while
    // captures would die with the temporary lambda object at the end of this statement.
    auto consumer = consumer_rt->spawn([](Receiver<std::uint64_t> rx) -> asio::awaitable<std::uint64_t> {
      std::uint64_t sum = 0;
      while (auto v = co_await rx.receive()) sum += *v;
      co_return sum;
    }(std::move(rx)));
    // The frame owns the only sender, so the consumer's loop can end once this coroutine has
    // finished and released it.
    auto producer = producer_rt->spawn([](Sender<std::uint64_t> tx) -> asio::awaitable<void> {
      for (std::int64_t i = 0; i < kItems; ++i) co_await tx.send(static_cast<std::uint64_t>(i));
    }(std::move(tx)));
    producer.join_blocking();
    benchmark::DoNotOptimize(consumer.join_blocking());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_Coroutines_AsioConcurrentChannelReference(benchmark::State& state) {
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::uint64_t)>;
  auto producer_rt = RuntimeThread::start("bench-tx").value();
  auto consumer_rt = RuntimeThread::start("bench-rx").value();
  for (auto _ : state) {
    // Shared ownership keeps the channel alive until both coroutines have dropped their copies.
    auto ch = std::make_shared<Channel>(consumer_rt->executor(), kCapacity);
    auto consumer = consumer_rt->spawn([](std::shared_ptr<Channel> ch) -> asio::awaitable<std::uint64_t> {
      std::uint64_t sum = 0;
      // The channel is not closed here, so the receiver counts to kItems. use_awaitable turns an
      // error code into an exception and leaves only the value as the result.
      for (std::int64_t i = 0; i < kItems; ++i) sum += co_await ch->async_receive(asio::use_awaitable);
      co_return sum;
    }(ch));
    auto producer = producer_rt->spawn([](std::shared_ptr<Channel> ch) -> asio::awaitable<void> {
      for (std::int64_t i = 0; i < kItems; ++i) {
        co_await ch->async_send(boost::system::error_code(), static_cast<std::uint64_t>(i),
                                asio::use_awaitable);
      }
    }(ch));
    producer.join_blocking();
    benchmark::DoNotOptimize(consumer.join_blocking());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// The argument is the number of producers. Real time is used because much of the work runs on
// threads other than the benchmark's own, whose CPU time would miss it.
BENCHMARK(BM_Threads_OurChannel)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Threads_MutexDequeReference)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Coroutines_OurChannel)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Coroutines_AsioConcurrentChannelReference)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
