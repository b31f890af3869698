#pragma once
// Injectable clocks.
//
// Everything that waits for a deadline (channel receives with a timeout, sleeps, task joins)
// takes a `const Clock&`, so tests can pass a `ManualClock` and move time forward with
// `advance` instead of sleeping. Production code passes `real_clock()`.
//
// Instants are always `std::chrono::steady_clock::time_point`, also on a ManualClock, so
// deadlines computed on one clock type compare with the other without conversions.
//
// Wall-clock time (instants stored as milliseconds since the Unix epoch, keys `*_at_ms`) has
// its own small interface, `WallClock`, with `real_wall_clock()` and `ManualWallClock`.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace zorvel::base {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;

  virtual time_point now() const noexcept = 0;

  // True when now() is the system's steady time: waits then use real timers (asio
  // steady_timer on the waiting coroutine's executor, condition variables on plain threads)
  // and call_at is not used.
  virtual bool real_time() const noexcept = 0;

  // For clocks that are not real time: runs `wake` once, on whichever thread moves the
  // clock to or past `deadline` (inline when the deadline has already passed). Returns an id
  // for cancel_call (0 when `wake` already ran). `wake` must be cheap and must not block.
  // A wake may still run once when cancel_call races with the clock being advanced.
  virtual std::uint64_t call_at(time_point deadline, std::function<void()> wake) const = 0;
  virtual void cancel_call(std::uint64_t id) const noexcept = 0;

  time_point deadline_after(duration d) const noexcept { return now() + d; }
};

// The process-wide real steady clock.
const Clock& real_clock() noexcept;

// A clock for tests: time stands still until advanced. Waits registered on it (sleeps,
// receives with deadlines, joins with timeouts, from coroutines or plain threads) wake when
// `advance`/`set` move it to their deadline.
class ManualClock final : public Clock {
 public:
  // Starts at a fixed instant an hour after the steady epoch, so `now() - 1h` is valid.
  ManualClock() noexcept : ManualClock(time_point(std::chrono::hours(1))) {}
  explicit ManualClock(time_point start) noexcept;

  time_point now() const noexcept override;
  bool real_time() const noexcept override { return false; }
  std::uint64_t call_at(time_point deadline, std::function<void()> wake) const override;
  void cancel_call(std::uint64_t id) const noexcept override;

  // Moves time forward by `d` (negative durations are ignored) and runs every wake that
  // became due, earliest deadline first, on the calling thread.
  void advance(duration d);
  // Moves time to `t`; never backwards.
  void set(time_point t);

  // Number of registered wakes not yet run or cancelled.
  std::size_t pending_calls() const;
  // Blocks (in real time, at most `real_timeout`) until at least `count` wakes are
  // registered: lets a test advance only after another thread or coroutine started waiting.
  bool wait_for_pending(std::size_t count,
                        std::chrono::milliseconds real_timeout = std::chrono::seconds(10)) const;

 private:
  struct Call {
    std::uint64_t id;
    std::function<void()> wake;
  };
  std::atomic<time_point::rep> now_;
  mutable std::mutex mutex_;
  mutable std::condition_variable registered_;
  mutable std::uint64_t next_id_ = 1;
  mutable std::multimap<time_point, Call> calls_;
};

// Waits until `deadline` on `clock`. The coroutine form honours asio cancellation (a task
// abort or a losing `||` branch) by throwing operation_aborted, like asio's own timers.
boost::asio::awaitable<void> sleep_until(const Clock& clock, Clock::time_point deadline);
boost::asio::awaitable<void> sleep_for(const Clock& clock, Clock::duration d);
// Plain-thread form: blocks the calling thread.
void sleep_until_blocking(const Clock& clock, Clock::time_point deadline);
void sleep_for_blocking(const Clock& clock, Clock::duration d);

// Wall-clock time in milliseconds since the Unix epoch.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::int64_t now_unix_ms() const noexcept = 0;
};

// The system's wall clock (std::chrono::system_clock).
const WallClock& real_wall_clock() noexcept;

// Shorthand for real_wall_clock().now_unix_ms().
std::int64_t unix_ms_now() noexcept;

class ManualWallClock final : public WallClock {
 public:
  explicit ManualWallClock(std::int64_t start_unix_ms = 1'700'000'000'000) noexcept
      : now_(start_unix_ms) {}
  std::int64_t now_unix_ms() const noexcept override { return now_.load(); }
  void set(std::int64_t unix_ms) noexcept { now_.store(unix_ms); }
  void advance(std::chrono::milliseconds d) noexcept { now_.fetch_add(d.count()); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace zorvel::base
