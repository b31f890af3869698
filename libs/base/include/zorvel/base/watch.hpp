#pragma once
// Watch cell: the latest value plus change notification.
//
//   auto [stop_tx, stop_rx] = watch(false);
//   stop_tx.send(true);                      // wakes every receiver
//   co_await stop_rx.changed();              // true: a newer value exists; false: senders gone
//
// Receivers see only the newest value (intermediate values may be skipped). Every stored
// value advances the cell's version number; each receiver remembers the version it last
// marked seen. Senders and receivers are reference-counted handles that may be copied and
// used from any thread; new receivers also come from `WatchSender::subscribe()`. When every
// sender is gone, receivers see the cell closed (after any change they have not seen yet).

#include "zorvel/base/channel.hpp"

#include <cstdint>

namespace zorvel::base {

namespace detail {

template <typename T>
class WatchState {
 public:
  explicit WatchState(T initial) : value_(std::move(initial)) {}

  void add_waiter(WaiterPtr w) {
    std::lock_guard lock(mutex_);
    waiters_.add(std::move(w));
  }
  void remove_waiter(const Waiter* w) noexcept {
    std::lock_guard lock(mutex_);
    waiters_.remove(w);
  }

  // Stores through `modify` and wakes everyone. With `only_if_observed`, stores nothing when
  // no receiver is left and returns false.
  template <typename F>
  bool update(F&& modify, bool only_if_observed) {
    std::vector<WaiterPtr> wake;
    {
      std::lock_guard lock(mutex_);
      if (only_if_observed && receivers_ == 0) return false;
      std::forward<F>(modify)(value_);
      ++version_;
      wake = waiters_.take();
    }
    wake_all(wake);
    return true;
  }

  T value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  std::uint64_t version() const noexcept {
    std::lock_guard lock(mutex_);
    return version_;
  }

  // The value and its version when newer than `seen`; Closed when no sender is left and
  // nothing newer exists; Empty otherwise.
  std::expected<std::pair<T, std::uint64_t>, ReceiveError> take_newer(std::uint64_t seen) const {
    std::lock_guard lock(mutex_);
    if (version_ != seen) return std::pair<T, std::uint64_t>(value_, version_);
    return std::unexpected(senders_ == 0 ? ReceiveError::Closed : ReceiveError::Empty);
  }
  bool closed() const noexcept {
    std::lock_guard lock(mutex_);
    return senders_ == 0;
  }

  void add_sender() noexcept {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void remove_sender() noexcept {
    std::vector<WaiterPtr> wake;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ == 0) wake = waiters_.take();
    }
    wake_all(wake);
  }
  void add_receiver() noexcept {
    std::lock_guard lock(mutex_);
    ++receivers_;
  }
  void remove_receiver() noexcept {
    std::lock_guard lock(mutex_);
    --receivers_;
  }
  std::size_t receivers() const noexcept {
    std::lock_guard lock(mutex_);
    return receivers_;
  }

 private:
  mutable std::mutex mutex_;
  T value_;
  std::uint64_t version_ = 0;
  std::size_t senders_ = 1;
  std::size_t receivers_ = 0;
  WaitList waiters_;
};

}  // namespace detail

template <typename T>
class WatchReceiver;

template <typename T>
class WatchSender {
 public:
  WatchSender() = default;
  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {}
  WatchSender(const WatchSender& other) noexcept : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender other) noexcept {
    reset();
    state_ = std::move(other.state_);
    return *this;
  }
  ~WatchSender() { reset(); }
  void reset() noexcept {
    if (auto state = std::move(state_)) state->remove_sender();
  }
  explicit operator bool() const noexcept { return state_ != nullptr; }

  // Stores `value` and wakes every receiver. When no receiver is left, stores nothing and
  // returns false.
  bool send(T value) {
    return state_ && state_->update([&](T& v) { v = std::move(value); }, true);
  }
  // Stores `value` even without receivers (later subscribers see it).
  void set(T value) {
    if (state_) state_->update([&](T& v) { v = std::move(value); }, false);
  }
  // Changes the value in place (under the cell's lock; keep it short) and wakes every
  // receiver, with or without receivers.
  template <typename F>
  void modify(F&& f) {
    if (state_) state_->update(std::forward<F>(f), false);
  }

  T get() const { return state_->value(); }
  std::uint64_t version() const noexcept { return state_ ? state_->version() : 0; }
  std::size_t receiver_count() const noexcept { return state_ ? state_->receivers() : 0; }

  // A new receiver that has seen the current value.
  WatchReceiver<T> subscribe() const;

 private:
  std::shared_ptr<detail::WatchState<T>> state_;
};

template <typename T>
class WatchReceiver {
 public:
  using item_type = T;

  WatchReceiver() = default;
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen)
      : state_(std::move(state)), seen_(seen) {
    if (state_) state_->add_receiver();
  }
  WatchReceiver(const WatchReceiver& other) : WatchReceiver(other.state_, other.seen_) {}
  WatchReceiver(WatchReceiver&& other) noexcept
      : state_(std::move(other.state_)), seen_(other.seen_) {}
  WatchReceiver& operator=(WatchReceiver other) noexcept {
    reset();
    state_ = std::move(other.state_);
    seen_ = other.seen_;
    return *this;
  }
  ~WatchReceiver() { reset(); }
  void reset() noexcept {
    if (auto state = std::move(state_)) state->remove_receiver();
  }

  // The current value; does not mark it seen.
  T get() const { return state_->value(); }
  std::uint64_t version() const noexcept { return state_ ? state_->version() : 0; }

  bool has_changed() const noexcept { return state_ && state_->version() != seen_; }
  // True once every sender is gone.
  bool is_closed() const noexcept { return !state_ || state_->closed(); }

  // The current value, whether it changed since last marked seen; marks it seen.
  struct Observation {
    T value;
    bool changed;
  };
  Observation observe() {
    auto r = state_->take_newer(seen_);
    if (r) {
      seen_ = r->second;
      return {std::move(r->first), true};
    }
    return {state_->value(), false};
  }

  // The newest value if it changed since last seen (marking it seen); Empty when not,
  // Closed when not and every sender is gone.
  std::expected<T, ReceiveError> try_receive() {
    if (!state_) return std::unexpected(ReceiveError::Closed);
    auto r = state_->take_newer(seen_);
    if (!r) return std::unexpected(r.error());
    seen_ = r->second;
    return std::move(r->first);
  }

  // Waits for a value newer than the last seen and returns it (marked seen), or
  // std::nullopt once every sender is gone.
  boost::asio::awaitable<std::optional<T>> receive() {
    auto r = co_await receive_until(real_clock(), std::nullopt);
    if (r) co_return std::move(*r);
    co_return std::nullopt;
  }
  // As receive(), reporting only whether a change arrived.
  boost::asio::awaitable<bool> changed() {
    auto value = co_await receive();
    co_return value.has_value();
  }

  boost::asio::awaitable<std::expected<T, ReceiveError>> receive_until(
      const Clock& clock, std::optional<Clock::time_point> deadline) {
    if (!state_) co_return std::unexpected(ReceiveError::Closed);
    auto r = co_await detail::poll_async(clock, deadline, poll(), *state_);
    co_return r ? std::move(*r) : std::unexpected(ReceiveError::Timeout);
  }

  // Plain-thread form of receive_until.
  std::expected<T, ReceiveError> receive_blocking_until(const Clock& clock,
                                                        std::optional<Clock::time_point> deadline) {
    if (!state_) return std::unexpected(ReceiveError::Closed);
    auto r = detail::poll_blocking(clock, deadline, poll(), *state_);
    return r ? std::move(*r) : std::unexpected(ReceiveError::Timeout);
  }
  std::expected<T, ReceiveError> receive_blocking_for(Clock::duration timeout,
                                                      const Clock& clock = real_clock()) {
    return receive_blocking_until(clock, clock.now() + timeout);
  }

  // For Selector (select.hpp).
  detail::WatchState<T>* wait_source() noexcept { return state_.get(); }

 private:
  auto poll() {
    return [this]() -> std::optional<std::expected<T, ReceiveError>> {
      auto r = try_receive();
      if (!r && r.error() == ReceiveError::Empty) return std::nullopt;
      return r;
    };
  }

  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

template <typename T>
WatchReceiver<T> WatchSender<T>::subscribe() const {
  if (!state_) return {};
  return WatchReceiver<T>(state_, state_->version());
}

// A new cell holding `initial` (version 0) with one sender and one receiver.
template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial) {
  auto state = std::make_shared<detail::WatchState<T>>(std::move(initial));
  return {WatchSender<T>(state), WatchReceiver<T>(state, 0)};
}

}  // namespace zorvel::base
