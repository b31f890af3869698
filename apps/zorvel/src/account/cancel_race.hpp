#pragma once
// Races one step of an account job against the attempt's stop signal. The signal is polled
// first whenever the job wakes, so a cancel ready at the same moment as the step wins. A new
// value and the loss of the sending side both count as a cancel. The losing step is abandoned
// where it stands (aborted at its current wait; its reply is never read).

#include "zorvel/base/select.hpp"
#include "zorvel/base/task.hpp"
#include "zorvel/base/watch.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace zorvel::app {

// A stop receiver as a select source: any change, and the loss of the senders, is an item.
class CancelSource {
 public:
  using item_type = bool;
  explicit CancelSource(base::WatchReceiver<bool>& receiver) : receiver_(receiver) {}
  std::expected<bool, base::ReceiveError> try_receive() {
    auto r = receiver_.try_receive();
    if (r || r.error() == base::ReceiveError::Closed) return true;
    return std::unexpected(r.error());
  }
  auto* wait_source() noexcept { return receiver_.wait_source(); }

 private:
  base::WatchReceiver<bool>& receiver_;
};

// Runs `step` while holding `owner`: a step that loses the race may still resume once before
// its abort takes effect, so whatever it refers to (the client copy it runs on) must stay alive
// with it rather than with the job's frame.
template <typename T>
boost::asio::awaitable<T> holding([[maybe_unused]] std::shared_ptr<const void> owner,
                                  boost::asio::awaitable<T> step) {
  co_return co_await std::move(step);
}

// The step's result, or nothing when the cancel won. A step that threw ends with its text.
template <typename T, typename E>
boost::asio::awaitable<std::optional<std::expected<T, E>>> race_cancel(base::WatchReceiver<bool>& cancel,
                                                                       boost::asio::awaitable<std::expected<T, E>> step) {
  auto executor = co_await boost::asio::this_coro::executor;
  base::ScopedTask<std::expected<T, E>> task = base::spawn(executor, std::move(step));
  CancelSource source(cancel);
  base::Selector selector(base::SelectOrder::FirstSourceFirst);
  auto picked = co_await selector.select(source, task.handle());
  if (picked.index() == 2) {
    auto& ended = std::get<2>(picked);
    if (ended) co_return std::move(*ended);
    co_return std::expected<T, E>(std::unexpect, ended.error().message.empty() ? E("job step aborted") : E(ended.error().message));
  }
  co_return std::nullopt;
}

// One cancellable step of an account job: nothing is started when the attempt's signal is
// already raised; otherwise the step races the signal. A cancel ends with `cancelled_text`.
template <typename T>
boost::asio::awaitable<std::expected<T, std::string>> unless_cancelled(
    base::WatchReceiver<bool>& cancel, std::string cancelled_text,
    boost::asio::awaitable<std::expected<T, std::string>> step) {
  if (cancel.get()) co_return std::unexpected(std::move(cancelled_text));
  auto finished = co_await race_cancel(cancel, std::move(step));
  if (!finished) co_return std::unexpected(std::move(cancelled_text));
  co_return std::move(*finished);
}

}  // namespace zorvel::app
