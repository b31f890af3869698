#pragma once
// The loopback side of the browser flows: the listener on 127.0.0.1 that the hosted service
// sends the user's browser back to ("http://127.0.0.1:<port>/zorvel/callback"). It reads one
// request line per connection (no headers, no body), judges it against the flow's state, and
// writes a one-line plain-text page.
//
// A browser may open idle pre-connections or ask for "/favicon.ico" before the real callback,
// so the listener keeps accepting until a request on the callback path has been judged: each
// connection is read on its own under a 10 s limit (at most 16 open at once); one that stays
// idle, closes or sends too much is dropped, and a request for another path gets
// "HTTP/1.1 404 Not Found". A request on the callback path ends the wait, valid or not.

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
inline constexpr std::chrono::seconds kCallbackReadLimit{10};
inline constexpr std::size_t kCallbackLineLimit = 4096;
inline constexpr std::size_t kCallbackConnectionLimit = 16;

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

// read_login_callback within 10 s on `clock` from now; "登录回调超时" after.
boost::asio::awaitable<std::expected<std::string, std::string>> await_login_callback(
    boost::asio::ip::tcp::socket& connection, const base::Clock& clock = base::real_clock());

// Judges a request line against the listener's port and the flow's state. Pure.
std::expected<CallbackOutcome, std::string> parse_login_callback(std::string_view request_line, std::uint16_t port,
                                                                 std::string_view expected_state, CallbackFlow flow);

// True when the line asks for the callback path on this listener (whatever else is wrong with
// it): such a request is judged; any other gets a 404.
bool is_callback_request(std::string_view request_line, std::uint16_t port);

// Writes "HTTP/1.1 200 OK" with a plain-text `body`; never fails (a peer that left is ignored).
boost::asio::awaitable<void> reply_login_callback(boost::asio::ip::tcp::socket& connection, std::string_view body);

// The first judged callback request and its connection, held open for the page.
struct JudgedCallback {
  std::expected<CallbackOutcome, std::string> outcome;
  std::shared_ptr<boost::asio::ip::tcp::socket> connection;
};

// Accepts on `listener` until a callback request was judged (see the header comment) or
// `deadline` passes on `clock` (nothing). An accept error ends the wait with the system's
// text. The listener and every connection but the judged one are closed when this returns.
boost::asio::awaitable<std::expected<std::optional<JudgedCallback>, std::string>> wait_for_login_callback(
    std::shared_ptr<boost::asio::ip::tcp::acceptor> listener, std::uint16_t port, std::string expected_state, CallbackFlow flow,
    const base::Clock& clock, base::Clock::time_point deadline);

}  // namespace zorvel::app
