#pragma once
// The one waiting mechanism under every channel, watch, oneshot, select and task handle.
//
// A `Waiter` is a single-use wake-up that either a plain thread blocks on or a coroutine
// awaits. Sources (channel states, watch cells, task states) keep a list of waiters and wake
// them when they may have become ready; the woken side then takes items itself with a
// try-operation. Because nothing is ever handed to a waiter, a wait that is cancelled or times
// out can never lose an item: readiness stays in the source until someone takes it.
//
// Waiters can be woken from any thread. A coroutine waiter is resumed on its own executor
// (posted there), so a sender on a plain thread, or on another io_context, may wake it; the
// io_context may be destroyed as soon as that coroutine has run on (its end waits for a post
// still under way).
// Waiting coroutines must run on a single-threaded io_context or a strand, as everywhere in
// this program. A coroutine still waiting when its io_context is destroyed is destroyed with
// it, as with asio's own operations.
//
// Most code never touches this header directly; it is public because the waiting templates
// of the other headers are built on it.

#include "zorvel/base/clock.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zorvel::base {

enum class WakeReason : unsigned char { None, Ready, Timeout, Cancelled };

namespace detail {

class WaitService;

class Waiter : public std::enable_shared_from_this<Waiter> {
 public:
  // Wakes the waiter unless something woke it before; returns whether this call did.
  bool wake(WakeReason reason = WakeReason::Ready) noexcept;

  // Blocks the calling thread until woken or until `deadline` passes on `clock`.
  WakeReason wait_blocking(const Clock& clock, std::optional<Clock::time_point> deadline);

  // Suspends the calling coroutine until woken or until `deadline` passes on `clock`.
  // Cancellation (task abort, `||`) throws boost::system::system_error(operation_aborted).
  boost::asio::awaitable<WakeReason> wait_async(const Clock& clock,
                                                std::optional<Clock::time_point> deadline);

  // Initiating function of the raw asynchronous wait (completes with an error_code:
  // success when woken, operation_aborted when cancelled). Used by wait_async.
  template <typename Token>
  auto async_wait(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [](auto handler, std::shared_ptr<Waiter> self) { self->install(std::move(handler)); },
        token, shared_from_this());
  }

 private:
  // A stored completion handler of any type. (asio's any_completion_handler of this asio
  // version recurses on copy, so the handler is erased here.)
  struct Pending {
    virtual ~Pending() = default;
    // Posts the handler to its executor, where `self`'s cancellation slot is cleared first.
    virtual void post(std::shared_ptr<Waiter> self, boost::system::error_code ec) = 0;
  };
  template <typename H>
  struct PendingHandler final : Pending {
    PendingHandler(H h, boost::asio::any_io_executor w) : handler(std::move(h)), work(std::move(w)) {}
    void post(std::shared_ptr<Waiter> self, boost::system::error_code ec) override {
      boost::asio::post(work, [self = std::move(self), h = std::move(handler), ec]() mutable {
        self->clear_slot();
        std::move(h)(ec);
      });
    }
    H handler;
    boost::asio::any_io_executor work;
  };

  struct CancelHandler {
    std::weak_ptr<Waiter> waiter;
    void operator()(boost::asio::cancellation_type) const {
      if (auto self = waiter.lock()) self->cancel();
    }
  };

  template <typename H>
  void install(H handler) {
    namespace asio = boost::asio;
    auto slot = asio::get_associated_cancellation_slot(handler);
    asio::any_io_executor work =
        asio::prefer(asio::get_associated_executor(handler),
                     asio::execution::outstanding_work.tracked);
    std::unique_lock lock(mutex_);
    if (reason_ != WakeReason::None) {
      lock.unlock();
      asio::post(work, [h = std::move(handler)]() mutable {
        std::move(h)(boost::system::error_code());
      });
      return;
    }
    track(work);
    pending_ = std::make_unique<PendingHandler<H>>(std::move(handler), std::move(work));
    if (slot.is_connected()) {
      slot_ = slot;
      slot_.template emplace<CancelHandler>(CancelHandler{weak_from_this()});
    }
  }

  void cancel() noexcept;
  void clear_slot() noexcept;
  // Registers the pending wait with its execution context, so that destroying the context
  // (a stopped runtime) destroys the suspended coroutine as it does with asio's own waits.
  void track(const boost::asio::any_io_executor& work);
  friend class WaitService;
  // Posts the stored handler with `ec`; the caller holds `lock` on mutex_.
  void complete_locked(std::unique_lock<std::mutex>& lock, boost::system::error_code ec) noexcept;

  std::mutex mutex_;
  std::condition_variable cv_;
  WakeReason reason_ = WakeReason::None;
  std::unique_ptr<Pending> pending_;
  class WaitService* service_ = nullptr;
  boost::asio::cancellation_slot slot_;
};

using WaiterPtr = std::shared_ptr<Waiter>;

// The waiters of one source. Not locked itself: the owning source's mutex guards it.
class WaitList {
 public:
  void add(WaiterPtr w) { waiters_.push_back(std::move(w)); }
  void remove(const Waiter* w) noexcept {
    auto it = std::find_if(waiters_.begin(), waiters_.end(),
                           [w](const WaiterPtr& p) { return p.get() == w; });
    if (it != waiters_.end()) {
      *it = std::move(waiters_.back());
      waiters_.pop_back();
    }
  }
  bool empty() const noexcept { return waiters_.empty(); }
  // Takes every waiter out, to be woken after the source's mutex is released.
  std::vector<WaiterPtr> take() noexcept { return std::exchange(waiters_, {}); }

 private:
  std::vector<WaiterPtr> waiters_;
};

inline void wake_all(std::vector<WaiterPtr>& waiters) noexcept {
  for (auto& w : waiters) w->wake(WakeReason::Ready);
  waiters.clear();
}

// A source a waiter can be registered with: add_waiter/remove_waiter under its own lock.
template <typename S>
concept WaitSource = requires(S& s, WaiterPtr w) {
  s.add_waiter(w);
  s.remove_waiter(w.get());
};

// Registers one waiter with several sources for the lifetime of the guard.
template <WaitSource... Sources>
class Registration {
 public:
  Registration(const WaiterPtr& waiter, Sources&... sources)
      : waiter_(waiter), sources_(&sources...) {
    std::apply([&](auto*... s) { (s->add_waiter(waiter_), ...); }, sources_);
  }
  ~Registration() {
    std::apply([&](auto*... s) { (s->remove_waiter(waiter_.get()), ...); }, sources_);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  WaiterPtr waiter_;
  std::tuple<Sources*...> sources_;
};

// Calls `poll` (returning std::optional<R>) until it yields, waiting on `sources` in between.
// Returns std::nullopt when `deadline` passes first (after one last poll).
// Registration comes before the poll, so a wake between the poll and the wait is not lost.
template <typename Poll, WaitSource... Sources>
auto poll_blocking(const Clock& clock, std::optional<Clock::time_point> deadline, Poll poll,
                   Sources&... sources) -> decltype(poll()) {
  if (auto r = poll()) return r;  // fast path: no waiter when something is ready
  for (;;) {
    auto waiter = std::make_shared<Waiter>();
    Registration<Sources...> reg(waiter, sources...);
    if (auto r = poll()) return r;
    if (waiter->wait_blocking(clock, deadline) == WakeReason::Timeout) return poll();
  }
}

template <typename Poll, WaitSource... Sources>
auto poll_async(const Clock& clock, std::optional<Clock::time_point> deadline, Poll poll,
                Sources&... sources) -> boost::asio::awaitable<decltype(poll())> {
  if (auto r = poll()) co_return r;  // fast path: no waiter when something is ready
  for (;;) {
    auto waiter = std::make_shared<Waiter>();
    Registration<Sources...> reg(waiter, sources...);
    if (auto r = poll()) co_return r;
    if (co_await waiter->wait_async(clock, deadline) == WakeReason::Timeout) co_return poll();
  }
}

}  // namespace detail
}  // namespace zorvel::base
