#pragma once
// A mutex for coroutines on any thread and any runtime: one holder at a time; a coroutine that
// waits for it is suspended, not blocked, and resumes on its own executor. Waiting honours
// cancellation (a cancelled wait takes nothing). The holder releases it by dropping the guard.
//
//   AsyncMutex::Guard held = co_await mutex.lock();

#include "zorvel/base/wait.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>

namespace zorvel::app {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() noexcept {
      if (auto* m = std::exchange(mutex_, nullptr)) m->unlock();
    }
    bool owns_lock() const noexcept { return mutex_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_ = nullptr;
  };

  boost::asio::awaitable<Guard> lock() {
    auto taken = co_await base::detail::poll_async(
        base::real_clock(), std::nullopt, [this]() -> std::optional<bool> { return try_take() ? std::optional(true) : std::nullopt; },
        *this);
    (void)taken;
    co_return Guard(this);
  }

  // Without waiting: a guard that owns the lock, or an empty one.
  Guard try_lock() { return try_take() ? Guard(this) : Guard(); }

  // Wait source (wait.hpp).
  void add_waiter(base::detail::WaiterPtr w) {
    std::lock_guard lock(mutex_);
    waiters_.add(std::move(w));
  }
  void remove_waiter(const base::detail::Waiter* w) noexcept {
    std::lock_guard lock(mutex_);
    waiters_.remove(w);
  }

 private:
  bool try_take() {
    std::lock_guard lock(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  void unlock() noexcept {
    std::vector<base::detail::WaiterPtr> wake;
    {
      std::lock_guard lock(mutex_);
      held_ = false;
      wake = waiters_.take();
    }
    base::detail::wake_all(wake);
  }

  std::mutex mutex_;
  bool held_ = false;
  base::detail::WaitList waiters_;
};

}  // namespace zorvel::app
