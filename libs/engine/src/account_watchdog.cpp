#include "zorvel/engine/account_watchdog.hpp"

namespace zorvel::engine {

boost::asio::awaitable<void> account_watchdog(AccountWatchdogInputs in) {
  for (;;) {
    // A fresh wait each round: checks are at least a period apart plus the time a check takes.
    auto changed = co_await in.stop_changes.receive_until(*in.clock, in.clock->now() + kAccountCheckPeriod);
    if (changed) {
      if (*changed) co_return;  // the direction is being stopped
    } else if (changed.error() == base::ReceiveError::Closed) {
      co_return;  // the signal is gone with its direction
    }
    if (!in.counter->is_current(in.start_generation)) co_return;  // stopped or restarted
    auto checked = co_await in.account->fetch_profile();
    if (checked) continue;
    (void)in.stop.raise();
    in.window->post_session_status(in.direction, in.start_generation, std::string(kAccountCheckStoppedText));
    co_return;
  }
}

}  // namespace zorvel::engine
