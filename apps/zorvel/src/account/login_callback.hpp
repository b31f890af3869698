#pragma once
// The loopback side of the browser flows: the listener on 127.0.0.1 that the hosted service
// sends the user's browser back to ("http://127.0.0.1:<port>/zorvel/callback"). It reads one
// request line per connection (no headers, no body), judges it against the flow's state, and
// writes a one-line plain-text page.
//
// A browser may open idle pre-connections or ask for "/favicon.ico" before the real callback,
// and any local process may connect too, so the listener keeps accepting until the request that
// carries this run's state arrives, or the time limit passes. Each connection is read on its own
// (at most 16 at once besides the one just accepted): one that sends nothing for 10 s, or takes
// more than 2 s from its first byte to the end of its request line, is dropped. When every slot
// is busy, what is waiting on the connections being read (the new one's included) is read
// first; then the oldest connection already answered makes room (it is only waiting for its
// peer to close), else the oldest one still waiting for its peer. A request for another path
// gets "HTTP/1.1 404 Not Found"; one on the callback path without this run's state, and any line
// that is too long or no UTF-8, gets "HTTP/1.1 400 Bad Request" with a one-line page, and the
// wait goes on. The request that carries the state ends the wait, whatever else it holds.

#include "zorvel/base/clock.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::app {

inline constexpr std::string_view kCallbackPath = "/zorvel/callback";
inline constexpr std::size_t kCallbackLineLimit = 4096;

// The listener's limits (the tests shorten them).
struct CallbackLimits {
  std::chrono::milliseconds idle{10'000};    // a connection that has sent nothing yet
  std::chrono::milliseconds request{2'000};  // from the first byte to the end of the request line
  std::size_t connections = 16;              // read at once
};

// The body of the page a request that is not this run's callback gets.
inline constexpr std::string_view kWrongCallbackPage = "Zorvel is not waiting for this request. Return to the app.";

enum class CallbackFlow { SignIn, Binding };

struct CallbackOutcome {
  enum class Kind { Code, Bound, IdentityConflict, Cancelled, Failed };
  Kind kind = Kind::Failed;
  std::string code;  // the handoff code (Code only)
  friend bool operator==(const CallbackOutcome&, const CallbackOutcome&) = default;
};

// The request line (the bytes before the first CR LF), or "登录回调无效" (read error, end of
// stream, not UTF-8) or "登录回调过长" (more than 4096 bytes before a CR LF).
boost::asio::awaitable<std::expected<std::string, std::string>> read_login_callback(
    boost::asio::ip::tcp::socket& connection);

// read_login_callback on `clock`: the first byte within `limits.idle` from now, the rest of the
// line within `limits.request` of that byte; "登录回调超时" after either.
boost::asio::awaitable<std::expected<std::string, std::string>> await_login_callback(
    boost::asio::ip::tcp::socket& connection, const base::Clock& clock = base::real_clock(),
    CallbackLimits limits = {});

// Judges a request line against the listener's port and the flow's state. Pure.
std::expected<CallbackOutcome, std::string> parse_login_callback(std::string_view request_line, std::uint16_t port,
                                                                 std::string_view expected_state, CallbackFlow flow);

// True when the line asks for the callback path on this listener (whatever else is wrong with
// it); any other gets a 404.
bool is_callback_request(std::string_view request_line, std::uint16_t port);

// True when the line asks for the callback path with `expected_state` among its `state` values:
// only such a request is judged and ends the wait.
bool carries_callback_state(std::string_view request_line, std::uint16_t port, std::string_view expected_state);

// Writes "HTTP/1.1 200 OK" with a plain-text `body`; never fails (a peer that left is ignored).
boost::asio::awaitable<void> reply_login_callback(boost::asio::ip::tcp::socket& connection, std::string_view body);

// The first judged callback request and its connection, held open for the page.
struct JudgedCallback {
  std::expected<CallbackOutcome, std::string> outcome;
  std::shared_ptr<boost::asio::ip::tcp::socket> connection;
};

// Accepts on `listener` until the request carrying `expected_state` was judged (see the header
// comment) or `deadline` passes on `clock` (nothing). An accept error ends the wait with the
// system's text. The listener and every connection but the judged one are closed when this
// returns.
boost::asio::awaitable<std::expected<std::optional<JudgedCallback>, std::string>> wait_for_login_callback(
    std::shared_ptr<boost::asio::ip::tcp::acceptor> listener, std::uint16_t port, std::string expected_state, CallbackFlow flow,
    const base::Clock& clock, base::Clock::time_point deadline, CallbackLimits limits = {});

}  // namespace zorvel::app
