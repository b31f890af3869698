#include "zorvel/base/wait.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

#include <unordered_map>
#include <boost/system/system_error.hpp>

namespace zorvel::base::detail {

namespace asio = boost::asio;

// Keeps the coroutine waits pending on one execution context. On the context's shutdown the
// waits' handlers (and with them the suspended coroutine frames) are destroyed.
class WaitService final : public asio::execution_context::service {
 public:
  using key_type = WaitService;
  static inline asio::execution_context::id id;

  explicit WaitService(asio::execution_context& context) : service(context) {}

  void add(Waiter* waiter) {
    std::lock_guard lock(mutex_);
    waiters_.emplace(waiter, waiter->weak_from_this());
  }
  void remove(Waiter* waiter) noexcept {
    std::lock_guard lock(mutex_);
    waiters_.erase(waiter);
  }

  // A waiter's completion is about to be posted to the context from whatever thread woke it: it
  // is no longer kept here, and until end_completion the context is not shut down (posting
  // touches the context's scheduler after its queue has taken the handler, and so does the end
  // of the work the handler held). False once the context is shutting down: the completion is
  // then not posted, and the shutdown destroys the pending wait as it does the others.
  bool begin_completion(Waiter* waiter) noexcept {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    waiters_.erase(waiter);
    ++in_flight_;
    return true;
  }
  void end_completion() noexcept {
    std::lock_guard lock(mutex_);
    if (--in_flight_ == 0) idle_.notify_all();
  }

 private:
  void shutdown() override {
    std::unordered_map<Waiter*, std::weak_ptr<Waiter>> waiters;
    {
      std::unique_lock lock(mutex_);
      closed_ = true;
      idle_.wait(lock, [this] { return in_flight_ == 0; });
      waiters.swap(waiters_);
    }
    for (auto& [raw, weak] : waiters) {
      auto waiter = weak.lock();
      if (!waiter) continue;
      std::unique_ptr<Waiter::Pending> pending;
      {
        std::lock_guard lock(waiter->mutex_);
        if (waiter->reason_ == WakeReason::None) waiter->reason_ = WakeReason::Cancelled;
        pending = std::move(waiter->pending_);
        waiter->service_ = nullptr;
        waiter->slot_ = {};
      }
      pending.reset();  // destroys the coroutine frame, outside every lock
    }
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::unordered_map<Waiter*, std::weak_ptr<Waiter>> waiters_;
  bool closed_ = false;
  std::size_t in_flight_ = 0;  // completions being posted from other threads
};

void Waiter::track(const asio::any_io_executor& work) {
  service_ = &asio::use_service<WaitService>(asio::query(work, asio::execution::context));
  service_->add(this);
}

bool Waiter::wake(WakeReason reason) noexcept {
  std::unique_lock lock(mutex_);
  if (reason_ != WakeReason::None) return false;
  reason_ = reason;
  if (pending_) {
    complete_locked(lock, boost::system::error_code());
  } else {
    lock.unlock();
    cv_.notify_all();
  }
  return true;
}

void Waiter::cancel() noexcept {
  std::unique_lock lock(mutex_);
  if (reason_ != WakeReason::None || !pending_) return;
  reason_ = WakeReason::Cancelled;
  complete_locked(lock, asio::error::operation_aborted);
}

void Waiter::complete_locked(std::unique_lock<std::mutex>& lock,
                             boost::system::error_code ec) noexcept {
  // A context shutting down keeps the pending wait, and destroys it with the others.
  WaitService* const service = std::exchange(service_, nullptr);
  if (service != nullptr && !service->begin_completion(this)) {
    service_ = service;
    return;
  }
  std::unique_ptr<Pending> pending = std::move(pending_);
  lock.unlock();
  try {
    pending->post(shared_from_this(), ec);
  } catch (...) {
    // Posting only fails when memory runs out; the coroutine then never resumes and is
    // destroyed with its executor.
  }
  pending.reset();  // ends the work it held on the context
  if (service != nullptr) service->end_completion();
}

void Waiter::clear_slot() noexcept {
  // The slot belongs to the waiting coroutine; it is cleared on that coroutine's executor,
  // after the cancel handler (which may have posted the completion) has returned.
  std::lock_guard lock(mutex_);
  if (slot_.is_connected()) slot_.clear();
  slot_ = {};
}

WakeReason Waiter::wait_blocking(const Clock& clock, std::optional<Clock::time_point> deadline) {
  std::uint64_t call = 0;
  if (deadline && !clock.real_time()) {
    call = clock.call_at(*deadline, [self = shared_from_this()] { self->wake(WakeReason::Timeout); });
  }
  WakeReason result;
  {
    std::unique_lock lock(mutex_);
    const auto woken = [this] { return reason_ != WakeReason::None; };
    if (deadline && clock.real_time()) {
      if (!cv_.wait_until(lock, *deadline, woken)) reason_ = WakeReason::Timeout;
    } else {
      cv_.wait(lock, woken);
    }
    result = reason_;
  }
  if (call != 0) clock.cancel_call(call);
  return result;
}

asio::awaitable<WakeReason> Waiter::wait_async(const Clock& clock,
                                               std::optional<Clock::time_point> deadline) {
  auto self = shared_from_this();
  std::optional<asio::steady_timer> timer;
  std::uint64_t call = 0;
  if (deadline) {
    if (clock.real_time()) {
      timer.emplace(co_await asio::this_coro::executor, *deadline);
      timer->async_wait([self](boost::system::error_code ec) {
        if (!ec) self->wake(WakeReason::Timeout);
      });
    } else {
      call = clock.call_at(*deadline, [self] { self->wake(WakeReason::Timeout); });
    }
  }
  struct Cleanup {
    std::optional<asio::steady_timer>& timer;
    const Clock& clock;
    std::uint64_t call;
    ~Cleanup() {
      if (timer) timer->cancel();
      if (call != 0) clock.cancel_call(call);
    }
  } cleanup{timer, clock, call};
  co_await async_wait(asio::use_awaitable);
  // Woken, but the waiting coroutine was cancelled meanwhile (its resumption was already
  // queued when the cancellation came): end as cancelled, so that the caller takes nothing
  // that its canceller would then throw away (asio's `||` discards a late result).
  const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  std::lock_guard lock(mutex_);
  co_return reason_;
}

}  // namespace zorvel::base::detail
