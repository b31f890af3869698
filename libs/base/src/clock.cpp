/*
 * Implements the real clocks and a manually driven one, plus sleeps for coroutines and plain
 * threads that accept either kind. The manual clock holds its time in an atomic and its pending
 * wakes sorted by deadline under a mutex. call_at files a wake, cancel_call removes it, and moving
 * the time forward runs those that are due. Each sleep waits on a fresh Waiter with a deadline.
 */
#include "zorvel/base/clock.hpp"

#include "zorvel/base/wait.hpp"

#include <vector>

namespace zorvel::base {

namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() const noexcept override { return std::chrono::steady_clock::now(); }
  bool real_time() const noexcept override { return true; }
  // Nothing is registered and the callback is dropped; the id 0 means that there is nothing to
  // cancel.
  std::uint64_t call_at(time_point, std::function<void()>) const override { return 0; }
  void cancel_call(std::uint64_t) const noexcept override {}
};

class SystemWallClock final : public WallClock {
 public:
  std::int64_t now_unix_ms() const noexcept override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

// Never destroyed: threads that outlive main (the audio control thread) keep reading them while
// the process exits.
const Clock& real_clock() noexcept {
  static const auto* clock = new SteadyClock;
  return *clock;
}

const WallClock& real_wall_clock() noexcept {
  static const auto* clock = new SystemWallClock;
  return *clock;
}

std::int64_t unix_ms_now() noexcept { return real_wall_clock().now_unix_ms(); }

ManualClock::ManualClock(time_point start) noexcept : now_(start.time_since_epoch().count()) {}

Clock::time_point ManualClock::now() const noexcept {
  return time_point(duration(now_.load(std::memory_order_acquire)));
}

// The test and the insert share the lock under which the time is moved, so the time cannot pass
// the deadline in between and leave the wake stranded. A deadline equal to now counts as due: the
// wake then runs on the caller's thread, after the lock is released, and 0 is returned.
std::uint64_t ManualClock::call_at(time_point deadline, std::function<void()> wake) const {
  {
    std::lock_guard lock(mutex_);
    if (deadline > now()) {
      const std::uint64_t id = next_id_++;
      calls_.emplace(deadline, Call{id, std::move(wake)});
      registered_.notify_all();
      return id;
    }
  }
  wake();
  return 0;
}

void ManualClock::cancel_call(std::uint64_t id) const noexcept {
  if (id == 0) return;
  std::function<void()> dropped;  // destroyed outside the lock
  // Locals are destroyed in reverse order, so the lock must be declared after `dropped` to be
  // released before the callback is destroyed.
  std::lock_guard lock(mutex_);
  for (auto it = calls_.begin(); it != calls_.end(); ++it) {
    if (it->second.id == id) {
      dropped = std::move(it->second.wake);
      calls_.erase(it);
      break;
    }
  }
}

// Adding under the lock makes concurrent advances add up. The set() at the end no longer moves the
// time; it runs the wakes that became due.
void ManualClock::advance(duration d) {
  if (d <= duration::zero()) return;
  {
    std::lock_guard lock(mutex_);
    now_.store((now() + d).time_since_epoch().count(), std::memory_order_release);
  }
  set(now());
}

// Time never goes backwards: an earlier `t` leaves it unchanged, though wakes already due still
// run.
void ManualClock::set(time_point t) {
  {
    std::lock_guard lock(mutex_);
    if (t > now()) now_.store(t.time_since_epoch().count(), std::memory_order_release);
  }
  // Run due wakes one at a time, outside the lock: a wake may register or cancel calls.
  for (;;) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      auto it = calls_.begin();
      // The earliest deadline comes first, so if it is not due, none is. Looking again each round
      // also catches calls that a wake has just registered.
      if (it == calls_.end() || it->first > now()) break;
      wake = std::move(it->second.wake);
      calls_.erase(it);
    }
    wake();
  }
}

std::size_t ManualClock::pending_calls() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

// The timeout counts real time, because the manual time may be standing still. Returns false if
// fewer than `count` calls are pending when it runs out.
bool ManualClock::wait_for_pending(std::size_t count, std::chrono::milliseconds real_timeout) const {
  std::unique_lock lock(mutex_);
  return registered_.wait_for(lock, real_timeout, [&] { return calls_.size() >= count; });
}

boost::asio::awaitable<void> sleep_until(const Clock& clock, Clock::time_point deadline) {
  auto waiter = std::make_shared<detail::Waiter>();
  co_await waiter->wait_async(clock, deadline);
}

boost::asio::awaitable<void> sleep_for(const Clock& clock, Clock::duration d) {
  co_await sleep_until(clock, clock.now() + d);
}

void sleep_until_blocking(const Clock& clock, Clock::time_point deadline) {
  auto waiter = std::make_shared<detail::Waiter>();
  waiter->wait_blocking(clock, deadline);
}

void sleep_for_blocking(const Clock& clock, Clock::duration d) {
  sleep_until_blocking(clock, clock.now() + d);
}

}  // namespace zorvel::base
