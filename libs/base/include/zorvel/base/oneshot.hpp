#pragma once
// One-shot channel: exactly one value from one sender to one receiver, typically a reply.
//
//   auto [reply_tx, reply_rx] = oneshot<Result>();
//   requests.try_send(Request{..., std::move(reply_tx)});
//   auto reply = reply_rx.receive_blocking_for(5s);   // or co_await reply_rx.receive()
//
// When the sender is dropped without sending (the serving side ended or threw the request
// away), the receiver gets ReceiveError::Closed. When the receiver is gone, send() returns
// false and the value is released.

#include "zorvel/base/channel.hpp"

namespace zorvel::base {

template <typename T>
class OneshotSender {
 public:
  OneshotSender() = default;
  explicit OneshotSender(Sender<T> sender) : sender_(std::move(sender)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&&) noexcept = default;

  // Delivers the value and spends the sender. False when the receiver is gone or the value
  // was already sent.
  bool send(T value) {
    const bool sent = sender_.try_send(std::move(value)) == SendStatus::Sent;
    sender_.reset();
    return sent;
  }
  bool is_closed() const noexcept { return sender_.is_closed(); }

 private:
  Sender<T> sender_;
};

template <typename T>
class OneshotReceiver {
 public:
  using item_type = T;

  OneshotReceiver() = default;
  explicit OneshotReceiver(Receiver<T> receiver) : receiver_(std::move(receiver)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&&) noexcept = default;

  // The value, Empty while none was sent, Closed when the sender is gone without one (or
  // the value was already taken).
  std::expected<T, ReceiveError> try_receive() { return receiver_.try_receive(); }

  // The value, or Closed when the sender was dropped without sending.
  boost::asio::awaitable<std::expected<T, ReceiveError>> receive() {
    co_return co_await receiver_.receive_until(real_clock(), std::nullopt);
  }
  boost::asio::awaitable<std::expected<T, ReceiveError>> receive_until(
      const Clock& clock, std::optional<Clock::time_point> deadline) {
    co_return co_await receiver_.receive_until(clock, deadline);
  }

  std::expected<T, ReceiveError> receive_blocking() {
    return receiver_.receive_blocking_until(real_clock(), std::nullopt);
  }
  std::expected<T, ReceiveError> receive_blocking_for(Clock::duration timeout,
                                                      const Clock& clock = real_clock()) {
    return receiver_.receive_blocking_for(timeout, clock);
  }
  std::expected<T, ReceiveError> receive_blocking_until(const Clock& clock,
                                                        std::optional<Clock::time_point> deadline) {
    return receiver_.receive_blocking_until(clock, deadline);
  }

  // For Selector (select.hpp).
  auto* wait_source() noexcept { return receiver_.wait_source(); }

 private:
  Receiver<T> receiver_;
};

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto [tx, rx] = channel<T>(1);
  return {OneshotSender<T>(std::move(tx)), OneshotReceiver<T>(std::move(rx))};
}

}  // namespace zorvel::base
