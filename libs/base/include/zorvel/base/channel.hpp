#pragma once
// Multi-producer, single-consumer channels, bounded or unbounded.
//
//   auto [tx, rx] = channel<Block>(128);     // bounded
//   auto [tx, rx] = unbounded_channel<Req>();
//
// `Sender` is a reference-counted handle: copies share the channel, and when the last copy is
// gone the channel is closed for the receiver, which still gets every queued item first and
// then sees the end (`receive()` returns std::nullopt, `try_receive()` ReceiveError::Closed).
// Dropping (or closing) the `Receiver` closes the channel for the senders: every send then
// reports SendStatus::Closed and queued items are released.
//
// Every operation works from any thread. Waiting comes in two forms: coroutine forms
// (`co_await rx.receive()`) resume on the waiting coroutine's own executor, whichever thread
// or io_context the other side runs on; `*_blocking` forms block a plain thread (never call
// them on a runtime thread). Deadlines take an injectable `Clock` (clock.hpp).
//
// Waits never take items on the waiter's behalf: a coroutine wait that is cancelled (task
// abort, the losing branch of asio's `||`) takes nothing, also when an item arrived in the
// same instant, so cancellation never loses an item. To wait on several channels at once use
// `Selector` (select.hpp), which is fair; `||` over receives would favour its left side.

#include "zorvel/base/clock.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/wait.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdlib>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zorvel::base {

// Outcome of a send that does not wait.
enum class SendStatus : unsigned char { Sent, Full, Closed };

// Why a receive gave no item: nothing queued yet (`try_receive` only), the other side is gone
// and nothing is left, or the deadline passed.
enum class ReceiveError : unsigned char { Empty, Closed, Timeout };

namespace detail {

template <typename T>
class ChannelState {
 public:
  explicit ChannelState(std::size_t capacity) : capacity_(capacity) {}

  // Receive-side wait source (items arriving, channel closing).
  void add_waiter(WaiterPtr w) {
    std::lock_guard lock(mutex_);
    receive_waiters_.add(std::move(w));
  }
  void remove_waiter(const Waiter* w) noexcept {
    std::lock_guard lock(mutex_);
    receive_waiters_.remove(w);
  }

  // Send-side wait source (room appearing, receiver going away).
  struct SendSide {
    ChannelState* state;
    void add_waiter(WaiterPtr w) {
      std::lock_guard lock(state->mutex_);
      state->send_waiters_.add(std::move(w));
    }
    void remove_waiter(const Waiter* w) noexcept {
      std::lock_guard lock(state->mutex_);
      state->send_waiters_.remove(w);
    }
  };

  void add_sender() noexcept {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void remove_sender() noexcept {
    std::vector<WaiterPtr> wake;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ == 0) wake = receive_waiters_.take();
    }
    wake_all(wake);
  }

  // `value` is moved from only when the result is Sent.
  template <typename U>
  SendStatus try_send(U&& value) {
    std::vector<WaiterPtr> wake;
    {
      std::lock_guard lock(mutex_);
      if (receiver_closed_) return SendStatus::Closed;
      if (items_.size() >= capacity_) return SendStatus::Full;
      items_.push_back(std::forward<U>(value));
      if (!receive_waiters_.empty()) wake = receive_waiters_.take();
    }
    wake_all(wake);
    return SendStatus::Sent;
  }

  std::expected<T, ReceiveError> try_receive() {
    std::vector<WaiterPtr> wake;
    std::optional<T> item;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) {
        return std::unexpected(senders_ == 0 || receiver_closed_ ? ReceiveError::Closed
                                                                  : ReceiveError::Empty);
      }
      item.emplace(std::move(items_.front()));
      items_.pop_front();
      if (!send_waiters_.empty()) wake = send_waiters_.take();
    }
    wake_all(wake);
    return std::move(*item);
  }

  // Stops accepting items. With `discard`, queued items are released too (receiver dropped).
  void close_receiver(bool discard) noexcept {
    std::vector<WaiterPtr> wake;
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      receiver_closed_ = true;
      if (discard) dropped.swap(items_);
      wake = send_waiters_.take();
    }
    wake_all(wake);
  }

  bool sender_side_closed() const noexcept {
    std::lock_guard lock(mutex_);
    return receiver_closed_;
  }
  std::size_t size() const noexcept {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  std::size_t capacity() const noexcept { return capacity_; }

 private:
  mutable std::mutex mutex_;
  std::deque<T> items_;
  const std::size_t capacity_;
  std::size_t senders_ = 1;
  bool receiver_closed_ = false;
  WaitList receive_waiters_;
  WaitList send_waiters_;
};

}  // namespace detail

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity);

template <typename T>
class Sender {
 public:
  // An empty handle: every send reports Closed.
  Sender() = default;
  Sender(const Sender& other) noexcept : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) noexcept {
    if (this != &other) {
      reset();
      state_ = other.state_;
      if (state_) state_->add_sender();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { reset(); }

  // Releases this handle; the last release closes the channel for the receiver.
  void reset() noexcept {
    if (auto state = std::move(state_)) state->remove_sender();
  }
  explicit operator bool() const noexcept { return state_ != nullptr; }

  // Never waits. The item is moved from only on Sent, so on Full or Closed the caller still
  // holds it (to count a drop or give it back).
  SendStatus try_send(T&& value) { return state_ ? state_->try_send(std::move(value)) : SendStatus::Closed; }
  SendStatus try_send(const T& value) { return state_ ? state_->try_send(value) : SendStatus::Closed; }

  // Waits while the channel is full. Returns Sent, or Closed when the receiver is gone (the
  // item is then dropped, as it is when the waiting coroutine is cancelled).
  boost::asio::awaitable<SendStatus> send(T value) {
    if (!state_) co_return SendStatus::Closed;
    typename detail::ChannelState<T>::SendSide side{state_.get()};
    auto r = co_await detail::poll_async(
        real_clock(), std::nullopt,
        [&]() -> std::optional<SendStatus> {
          const SendStatus s = state_->try_send(std::move(value));
          if (s == SendStatus::Full) return std::nullopt;
          return s;
        },
        side);
    co_return *r;
  }

  // Plain-thread form of send(). With a deadline, gives Full when it passes first.
  SendStatus send_blocking(T value, const Clock& clock = real_clock(),
                           std::optional<Clock::time_point> deadline = std::nullopt) {
    if (!state_) return SendStatus::Closed;
    typename detail::ChannelState<T>::SendSide side{state_.get()};
    auto r = detail::poll_blocking(
        clock, deadline,
        [&]() -> std::optional<SendStatus> {
          const SendStatus s = state_->try_send(std::move(value));
          if (s == SendStatus::Full) return std::nullopt;
          return s;
        },
        side);
    return r.value_or(SendStatus::Full);
  }

  // True once the receiver is gone or closed.
  bool is_closed() const noexcept { return !state_ || state_->sender_side_closed(); }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  using item_type = T;

  // An empty handle: receives report Closed.
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { reset(); }

  // Drops the receiving end: senders get Closed, queued items are released.
  void reset() noexcept {
    if (auto state = std::move(state_)) state->close_receiver(true);
  }
  // Refuses further sends but keeps what is queued for try_receive/receive.
  void close() noexcept {
    if (state_) state_->close_receiver(false);
  }
  explicit operator bool() const noexcept { return state_ != nullptr; }

  std::expected<T, ReceiveError> try_receive() {
    if (!state_) return std::unexpected(ReceiveError::Closed);
    return state_->try_receive();
  }

  // The next item, or std::nullopt once every sender is gone and the queue is empty.
  boost::asio::awaitable<std::optional<T>> receive() {
    auto r = co_await receive_until(real_clock(), std::nullopt);
    if (r) co_return std::move(*r);
    co_return std::nullopt;
  }

  // The next item; Closed as receive(), Timeout when `deadline` passes on `clock` first.
  boost::asio::awaitable<std::expected<T, ReceiveError>> receive_until(
      const Clock& clock, std::optional<Clock::time_point> deadline) {
    if (!state_) co_return std::unexpected(ReceiveError::Closed);
    auto r = co_await detail::poll_async(clock, deadline, poll(), *state_);
    // Two returns, not one conditional: moving the conditional's temporary into the frame makes
    // g++ 12 at -O2 warn, falsely, that its error may be uninitialized.
    if (!r) co_return std::unexpected(ReceiveError::Timeout);
    co_return std::move(*r);
  }

  // Plain-thread forms.
  std::optional<T> receive_blocking() {
    auto r = receive_blocking_until(real_clock(), std::nullopt);
    if (r) return std::move(*r);
    return std::nullopt;
  }
  std::expected<T, ReceiveError> receive_blocking_for(Clock::duration timeout,
                                                      const Clock& clock = real_clock()) {
    return receive_blocking_until(clock, clock.now() + timeout);
  }
  std::expected<T, ReceiveError> receive_blocking_until(const Clock& clock,
                                                        std::optional<Clock::time_point> deadline) {
    if (!state_) return std::unexpected(ReceiveError::Closed);
    auto r = detail::poll_blocking(clock, deadline, poll(), *state_);
    return r ? std::move(*r) : std::unexpected(ReceiveError::Timeout);
  }

  std::size_t size() const noexcept { return state_ ? state_->size() : 0; }
  std::size_t capacity() const noexcept { return state_ ? state_->capacity() : 0; }

  // For Selector (select.hpp).
  detail::ChannelState<T>* wait_source() noexcept { return state_.get(); }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // Yields the item or Closed; nothing while empty.
  auto poll() {
    return [this]() -> std::optional<std::expected<T, ReceiveError>> {
      auto r = state_->try_receive();
      if (!r && r.error() == ReceiveError::Empty) return std::nullopt;
      return r;
    };
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

// A channel holding at most `capacity` items. A capacity of 0 is a programming error and ends
// the program.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  if (capacity == 0) {
    diag_err("ZORVEL_BASE channel capacity must be positive");
    std::abort();
  }
  return make_channel<T>(capacity);
}

// A channel without a bound: try_send never reports Full.
template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  return make_channel<T>(std::numeric_limits<std::size_t>::max());
}

}  // namespace zorvel::base
