#pragma once
// Spawned coroutines with an abort handle and a join with timeout.
//
//   TaskHandle<int> task = spawn(runtime.executor(), compute());
//   task.abort();                                           // from any thread
//   auto r = task.join_blocking_for(3s);                    // plain thread
//   auto r = co_await task.join_until(clock, deadline);     // coroutine, any runtime
//
// A task ends with a `TaskResult<T>`: its value, or a `TaskError` (Aborted after abort(), or
// when its runtime was destroyed before it finished; Failed when it threw). Nothing thrown in
// a task escapes it.
//
// abort() is asio cancellation: it takes effect at the task's current or next waiting point
// (every wait of this toolkit and asio's own timers and sockets honour it); a task that is
// busy computing ends when it next waits. Dropping a TaskHandle detaches the task; a
// ScopedTask aborts its task when dropped.
//
// The result can be taken once: by join, join_*, or a Selector (select.hpp) on the handle.

#include "zorvel/base/channel.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <exception>
#include <string>

namespace zorvel::base {

struct TaskError {
  enum class Kind : unsigned char { Aborted, Failed };
  Kind kind;
  std::string message;  // empty for Aborted; the exception's text for Failed
  bool operator==(const TaskError&) const = default;
};

template <typename T>
using TaskResult = std::expected<T, TaskError>;

namespace detail {

template <typename T>
class TaskState {
 public:
  explicit TaskState(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  void add_waiter(WaiterPtr w) {
    std::lock_guard lock(mutex_);
    waiters_.add(std::move(w));
  }
  void remove_waiter(const Waiter* w) noexcept {
    std::lock_guard lock(mutex_);
    waiters_.remove(w);
  }

  // Called once, on the task's executor (or where its runtime destroys it).
  void finish(TaskResult<T> result) {
    std::vector<WaiterPtr> wake;
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      finished_ = true;
      result_.emplace(std::move(result));
      wake = waiters_.take();
    }
    wake_all(wake);
  }

  void abort() {
    abort_requested_.store(true);
    try {
      boost::asio::post(executor_, [self = this_shared()] {
        bool finished;
        {
          std::lock_guard lock(self->mutex_);
          finished = self->finished_;
        }
        if (!finished) self->signal_.emit(boost::asio::cancellation_type::terminal);
      });
    } catch (...) {
    }
  }
  bool abort_requested() const noexcept { return abort_requested_.load(); }

  bool finished() const noexcept {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  // The result once finished (Closed after it was taken), Empty before.
  std::expected<TaskResult<T>, ReceiveError> try_take() {
    std::lock_guard lock(mutex_);
    if (!finished_) return std::unexpected(ReceiveError::Empty);
    if (!result_) return std::unexpected(ReceiveError::Closed);
    auto r = std::move(*result_);
    result_.reset();
    return r;
  }

  boost::asio::cancellation_slot slot() noexcept { return signal_.slot(); }
  const boost::asio::any_io_executor& executor() const noexcept { return executor_; }
  void set_self(std::weak_ptr<TaskState> self) { self_ = std::move(self); }

 private:
  std::shared_ptr<TaskState> this_shared() { return self_.lock(); }

  mutable std::mutex mutex_;
  bool finished_ = false;
  std::optional<TaskResult<T>> result_;
  WaitList waiters_;
  std::atomic<bool> abort_requested_{false};
  boost::asio::any_io_executor executor_;
  boost::asio::cancellation_signal signal_;
  std::weak_ptr<TaskState> self_;
};

// Finishes the task as Aborted when its frame is destroyed unfinished (runtime gone).
template <typename T>
struct TaskEndGuard {
  std::shared_ptr<TaskState<T>> state;
  ~TaskEndGuard() {
    if (state) state->finish(std::unexpected(TaskError{TaskError::Kind::Aborted, {}}));
  }
};

template <typename T>
boost::asio::awaitable<void> run_task(std::shared_ptr<TaskState<T>> state,
                                      boost::asio::awaitable<T> body) {
  TaskEndGuard<T> guard{state};
  std::optional<TaskError> error;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(body);
      state->finish({});
    } else {
      state->finish(co_await std::move(body));
    }
  } catch (const boost::system::system_error& e) {
    if (e.code() == boost::asio::error::operation_aborted && state->abort_requested()) {
      error = TaskError{TaskError::Kind::Aborted, {}};
    } else {
      error = TaskError{TaskError::Kind::Failed, e.what()};
    }
  } catch (const std::exception& e) {
    error = TaskError{TaskError::Kind::Failed, e.what()};
  } catch (...) {
    error = TaskError{TaskError::Kind::Failed, "unknown exception"};
  }
  if (error) state->finish(std::unexpected(std::move(*error)));
}

// The completion handler of the spawned coroutine. asio keeps the coroutine's cancellation
// state inside the signal it was bound to, so the state (which owns that signal) must outlive
// the coroutine: the handler holds it and lets it go one turn later, after the coroutine's
// frame is gone, even when every TaskHandle was dropped long before.
template <typename T>
struct TaskCompletion {
  std::shared_ptr<TaskState<T>> state;
  void operator()(std::exception_ptr) {
    auto executor = state->executor();
    try {
      boost::asio::post(executor, [keep = std::move(state)] {});
    } catch (...) {
    }
  }
};

}  // namespace detail

template <typename T>
class TaskHandle {
 public:
  using item_type = TaskResult<T>;

  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&&) noexcept = default;

  explicit operator bool() const noexcept { return state_ != nullptr; }

  // Asks the task to stop; any thread, any number of times, also after it finished.
  void abort() {
    if (state_) state_->abort();
  }
  bool is_finished() const noexcept { return state_ && state_->finished(); }

  // Waits for the end without limit.
  boost::asio::awaitable<TaskResult<T>> join() {
    auto r = co_await join_until(real_clock(), std::nullopt);
    co_return std::move(*r);
  }
  // The result, or std::nullopt when `deadline` passes on `clock` first; the end takes
  // precedence when both are there at a wake-up.
  boost::asio::awaitable<std::optional<TaskResult<T>>> join_until(
      const Clock& clock, std::optional<Clock::time_point> deadline) {
    if (!state_) co_return taken();
    co_return co_await detail::poll_async(clock, deadline, poll(), *state_);
  }

  // Plain-thread forms. Never join a task from its own runtime thread with these.
  TaskResult<T> join_blocking() { return *join_blocking_until(real_clock(), std::nullopt); }
  std::optional<TaskResult<T>> join_blocking_for(Clock::duration timeout,
                                                 const Clock& clock = real_clock()) {
    return join_blocking_until(clock, clock.now() + timeout);
  }
  std::optional<TaskResult<T>> join_blocking_until(const Clock& clock,
                                                   std::optional<Clock::time_point> deadline) {
    if (!state_) return taken();
    return detail::poll_blocking(clock, deadline, poll(), *state_);
  }

  // For Selector: the result once the task ended; Closed when already taken.
  std::expected<TaskResult<T>, ReceiveError> try_receive() {
    if (!state_) return std::unexpected(ReceiveError::Closed);
    return state_->try_take();
  }
  detail::TaskState<T>* wait_source() noexcept { return state_.get(); }

 private:
  static TaskResult<T> taken_error() {
    return std::unexpected(TaskError{TaskError::Kind::Failed, "task result already taken"});
  }
  static std::optional<TaskResult<T>> taken() { return taken_error(); }
  auto poll() {
    return [this]() -> std::optional<TaskResult<T>> {
      auto r = state_->try_take();
      if (r) return std::move(*r);
      if (r.error() == ReceiveError::Closed) return taken_error();
      return std::nullopt;
    };
  }

  std::shared_ptr<detail::TaskState<T>> state_;
};

// Aborts its task when dropped (it does not wait for the task to end).
template <typename T>
class ScopedTask {
 public:
  ScopedTask() = default;
  ScopedTask(TaskHandle<T> handle) : handle_(std::move(handle)) {}  // NOLINT: implicit on purpose
  ScopedTask(ScopedTask&&) noexcept = default;
  ScopedTask& operator=(ScopedTask&& other) noexcept {
    if (this != &other) {
      handle_.abort();
      handle_ = std::move(other.handle_);
    }
    return *this;
  }
  ~ScopedTask() { handle_.abort(); }

  TaskHandle<T>& handle() noexcept { return handle_; }
  TaskHandle<T>* operator->() noexcept { return &handle_; }
  // Gives up the abort-on-drop duty.
  TaskHandle<T> release() noexcept { return std::move(handle_); }

 private:
  TaskHandle<T> handle_;
};

// Starts `body` on `executor` (a single-threaded io_context's executor or a strand).
template <typename Executor, typename T>
TaskHandle<T> spawn(const Executor& executor, boost::asio::awaitable<T> body) {
  auto state = std::make_shared<detail::TaskState<T>>(boost::asio::any_io_executor(executor));
  state->set_self(state);
  boost::asio::co_spawn(executor, detail::run_task<T>(state, std::move(body)),
                        boost::asio::bind_cancellation_slot(state->slot(),
                                                            detail::TaskCompletion<T>{state}));
  return TaskHandle<T>(std::move(state));
}

}  // namespace zorvel::base
