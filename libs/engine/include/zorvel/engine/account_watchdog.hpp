#pragma once
// The account watchdog of one managed direction: while the direction runs, every 60 seconds it
// checks that the account still works (the access token can be refreshed, the profile fetched,
// the service still accepts this client) through `AccountAccess::fetch_profile`. The engine
// loop starts one, detached, on its own runtime for each managed direction once that
// direction's provider session has started.
//
// It ends silently when the direction's stop signal is raised or its generation counter moves
// on. The first failed check, whatever its error, raises the stop signal (which ends the
// direction) and posts the stop text as the session status; there is no retry and no
// tolerance. A check with a valid access token is one request (GET /v1/me); with an expired
// one the refresh comes first and is shared with every other caller of the client.

#include "zorvel/base/clock.hpp"
#include "zorvel/base/generation.hpp"
#include "zorvel/base/watch.hpp"
#include "zorvel/engine/engine_loop.hpp"
#include "zorvel/engine/session_commands.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string_view>

namespace zorvel::engine {

// The session status of a direction the watchdog stopped.
inline constexpr std::string_view kAccountCheckStoppedText = "账户检查失败，翻译已停止";

inline constexpr std::chrono::seconds kAccountCheckPeriod{60};

struct AccountWatchdogInputs {
  std::shared_ptr<AccountAccess> account;
  StopSignal stop;                           // a raising handle of the direction's stop signal
  base::WatchReceiver<bool> stop_changes;    // subscribed to that signal
  std::shared_ptr<const base::Generation> counter;  // the direction's generation counter
  std::uint64_t start_generation = 0;        // its value when the direction started
  std::shared_ptr<EngineWindow> window;      // where the stop text goes
  Direction direction = Direction::Speak;
  const base::Clock* clock = &base::real_clock();
};

// Runs until one of its end conditions; nobody waits for it.
boost::asio::awaitable<void> account_watchdog(AccountWatchdogInputs inputs);

}  // namespace zorvel::engine
