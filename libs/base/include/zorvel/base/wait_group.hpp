#pragma once
// Counted work that nobody joins: detached threads and spawned tasks that an exit waits for.
//
// A WaitGroup counts tickets. Whoever starts such work takes a ticket and hands it to the work,
// which lets it go when it has ended and released all it captured; the ticket is a value, so an
// exception or an early return lets it go as well. The exit waits until none is held, within its
// own limit, so that no such work still runs while the process tears down its statics.
//
//   base::WaitGroup workers;                                       // copies share one count
//   auto started = start_counted_thread(workers, "voice-query", [=] { ... });
//   if (!started) diag_err("...: {}", started.error());
//   auto task = spawn_counted(workers, runtime.executor(), fetch());  // ends when aborted too
//   workers.wait_for(2s);                                           // false: some still held
//
// start_counted_thread and spawn_counted take the ticket themselves and let it go only after
// the body, and everything it captured, is gone: a missed release cannot happen.

#include "zorvel/base/clock.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/task.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace zorvel::base {

namespace detail {
struct WaitGroupState;
}

class WaitGroup {
 public:
  // One unit of counted work; held from `WaitGroup::enter` until dropped or released.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { release(); }

    // Counts the work out now; later calls and the destructor do nothing more.
    void release() noexcept;
    explicit operator bool() const noexcept { return state_ != nullptr; }

   private:
    friend class WaitGroup;
    explicit Ticket(std::shared_ptr<detail::WaitGroupState> state) noexcept : state_(std::move(state)) {}
    std::shared_ptr<detail::WaitGroupState> state_;
  };

  WaitGroup();

  // Counts one more unit of work in; it counts until the ticket goes.
  [[nodiscard]] Ticket enter() const;
  // Tickets held now.
  std::size_t running() const;
  // Blocks until no ticket is held.
  void wait() const;
  // As wait, for at most `limit`: false when some ticket was still held then.
  bool wait_for(std::chrono::milliseconds limit) const;
  // As wait, until `deadline` on `clock` (a test's clock wakes it when moved there): false when
  // some ticket was still held then.
  bool wait_until(const Clock& clock, Clock::time_point deadline) const;
  // A handle whose release waits (without limit) until no ticket is held: for an exit that
  // releases its workers' handles on a thread of its own, within its own limit.
  std::shared_ptr<void> wait_on_release() const;

 private:
  std::shared_ptr<detail::WaitGroupState> state_;
};

// A handle that runs `action` when its last copy goes: what a subsystem hands an exit, which
// releases such handles one after another on a thread of its own, within its own limit.
std::shared_ptr<void> run_at_release(std::function<void()> action);

// Starts the detached thread "zorvel-<role>" running `body`, counted in `group` until `body` has
// returned and been destroyed with what it captured. When no thread can be started the error is
// the system's text, `body` is gone and the count is back where it was.
std::expected<void, std::string> start_counted_thread(const WaitGroup& group, std::string_view role,
                                                      std::function<void()> body,
                                                      const ThreadStart& start = start_named_thread);

namespace detail {

template <typename T>
boost::asio::awaitable<T> counted(WaitGroup::Ticket ticket, boost::asio::awaitable<T> body) {
  // The ticket goes with this frame, after the body's own frame: at the body's end, at its
  // abort, or when its runtime is destroyed with the body unfinished.
  const WaitGroup::Ticket held = std::move(ticket);
  co_return co_await std::move(body);
}

}  // namespace detail

// spawn (task.hpp), counted in `group` until the task's frame is gone, however it ends.
template <typename Executor, typename T>
TaskHandle<T> spawn_counted(const WaitGroup& group, const Executor& executor, boost::asio::awaitable<T> body) {
  return spawn(executor, detail::counted<T>(group.enter(), std::move(body)));
}

}  // namespace zorvel::base
