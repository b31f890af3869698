#include "account/login_callback.hpp"

#include "account/form_decode.hpp"
#include "account/text_error.hpp"

#include "zorvel/base/channel.hpp"
#include "zorvel/base/select.hpp"
#include "zorvel/base/task.hpp"
#include "zorvel/base/text_case.hpp"
#include "zorvel/base/utf8.hpp"
#include "zorvel/base/white_space.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <vector>

namespace zorvel::app {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kInvalid = "登录回调无效";
constexpr std::string_view kTooLong = "登录回调过长";
constexpr std::string_view kTimedOut = "登录回调超时";
constexpr std::string_view kStateMismatch = "登录状态不匹配";
constexpr std::string_view kBindingInvalid = "绑定回调无效";
constexpr std::string_view kCodeMissing = "登录票据缺失";
constexpr std::string_view kCodeInvalid = "登录票据无效";

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < line.size()) {
    const std::size_t at = i;
    const base::Utf8Sequence sequence = base::utf8_sequence(line.substr(at));
    i += sequence.length;
    if (base::is_white_space(sequence.value)) {
      if (start != std::string_view::npos) words.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(line.substr(start));
  return words;
}

bool single_dot(std::string_view s) { return s == "." || base::ascii_iequal(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || base::ascii_iequal(s, ".%2e") || base::ascii_iequal(s, "%2e.") || base::ascii_iequal(s, "%2e%2e");
}

// The path with its dot segments resolved, as URL parsing does (percent escapes kept).
std::string resolve_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 1;  // the path starts with "/"
  while (true) {
    const std::size_t slash = path.find('/', i);
    const std::string_view segment = path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    const bool last = slash == std::string_view::npos;
    if (double_dot(segment)) {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (single_dot(segment)) {
      if (last) out.emplace_back();
    } else {
      out.push_back(segment);
    }
    if (last) break;
    i = slash + 1;
  }
  std::string result;
  for (const auto& s : out) result += "/" + std::string(s);
  return result.empty() ? "/" : result;
}

// The parsed target: its resolved path, whether it has a fragment, and its query if any.
struct Target {
  std::string path;
  bool fragment = false;
  std::optional<std::string> query;
};

std::optional<Target> parse_target(std::string_view request_line, std::uint16_t port, bool require_form) {
  const auto words = split_words(request_line);
  if (require_form) {
    if (words.size() != 3 || words[0] != "GET" || words[2] != "HTTP/1.1") return std::nullopt;
  } else if (words.size() < 2) {
    return std::nullopt;
  }
  const std::string_view target = words[1];
  if (target.empty() || target.front() != '/' || target.starts_with("//")) return std::nullopt;
  const std::string text = fmt::format("http://127.0.0.1:{}{}", port, target);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  if (parsed->host_type() != boost::urls::host_type::ipv4 || parsed->encoded_host() != "127.0.0.1" ||
      !parsed->has_port() || parsed->port_number() != port) {
    return std::nullopt;
  }
  Target out;
  out.path = resolve_dot_segments(parsed->encoded_path());
  out.fragment = parsed->has_fragment();
  if (parsed->has_query()) out.query = std::string(parsed->encoded_query());
  return out;
}

bool handoff_code_valid(std::string_view code) {
  if (code.size() != 43) return false;
  for (char c : code) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

namespace {

// The request line once `buffer` holds it; nothing while it may still come; the error when it
// is too long (the line and its CR LF past 4096 bytes) or no UTF-8.
std::optional<std::expected<std::string, std::string>> line_in(const std::string& buffer) {
  const auto end = buffer.find("\r\n");
  if (end == std::string::npos || end + 2 > kCallbackLineLimit) {
    if (buffer.size() > kCallbackLineLimit || end != std::string::npos) return fail(kTooLong);
    return std::nullopt;
  }
  std::string line = buffer.substr(0, end);
  if (!base::is_valid_utf8(line)) return fail(kInvalid);
  return line;
}

// Reads more into `buffer`; false when the peer closed or the read failed. It waits until the
// peer sent something and only then takes what is there, so what a peer sent stays in the
// socket (available()) until its reader takes it. `*waiting`, when given, is true only while it
// waits: a reader that has taken bytes is never seen waiting until it has looked at them.
asio::awaitable<bool> read_more(tcp::socket& connection, std::string& buffer, bool* waiting = nullptr) {
  std::array<char, 512> chunk{};
  for (;;) {
    boost::system::error_code ec;
    if (waiting != nullptr) *waiting = true;
    co_await connection.async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
    if (waiting != nullptr) *waiting = false;
    if (ec) co_return false;
    const ssize_t n = ::recv(connection.native_handle(), chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n > 0) {
      buffer.append(chunk.data(), static_cast<std::size_t>(n));
      co_return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) co_return false;
  }
}

// Reads until `buffer` holds the request line (or shows it never will).
asio::awaitable<std::expected<std::string, std::string>> read_rest(tcp::socket& connection, std::string buffer,
                                                                   bool* waiting = nullptr) {
  for (;;) {
    if (auto line = line_in(buffer)) co_return std::move(*line);
    if (!co_await read_more(connection, buffer, waiting)) co_return fail(kInvalid);
  }
}

// await_login_callback, telling through `waiting` when it waits for the peer.
asio::awaitable<std::expected<std::string, std::string>> await_request_line(tcp::socket& connection,
                                                                            const base::Clock& clock,
                                                                            CallbackLimits limits, bool* waiting) {
  using namespace asio::experimental::awaitable_operators;
  std::string buffer;
  buffer.reserve(512);
  // Bytes already waiting count as the first one arriving now.
  boost::system::error_code ec;
  if (connection.available(ec) == 0 || ec) {
    auto first =
        co_await (read_more(connection, buffer, waiting) || base::sleep_until(clock, clock.now() + limits.idle));
    if (first.index() == 1) co_return fail(kTimedOut);
    if (!std::get<0>(first)) co_return fail(kInvalid);
  }
  auto rest = co_await (read_rest(connection, std::move(buffer), waiting) ||
                        base::sleep_until(clock, clock.now() + limits.request));
  if (rest.index() == 1) co_return fail(kTimedOut);
  co_return std::move(std::get<0>(rest));
}

}  // namespace

asio::awaitable<std::expected<std::string, std::string>> read_login_callback(tcp::socket& connection) {
  co_return co_await read_rest(connection, std::string());
}

asio::awaitable<std::expected<std::string, std::string>> await_login_callback(tcp::socket& connection,
                                                                                const base::Clock& clock,
                                                                                CallbackLimits limits) {
  co_return co_await await_request_line(connection, clock, limits, nullptr);
}

std::expected<CallbackOutcome, std::string> parse_login_callback(std::string_view request_line, std::uint16_t port,
                                                                 std::string_view expected_state, CallbackFlow flow) {
  const auto target = parse_target(request_line, port, true);
  if (!target || target->path != kCallbackPath || target->fragment) return fail(kInvalid);

  std::map<std::string, std::string> pairs;
  if (target->query) {
    for (auto& [key, value] : form_pairs(*target->query)) {
      const bool known = key == "state" || key == "error" ||
                         (flow == CallbackFlow::SignIn ? key == "handoff_code" : key == "bound");
      if (!known) return fail(kInvalid);
      if (!pairs.emplace(std::move(key), std::move(value)).second) return fail(kInvalid);
    }
  }
  auto get = [&](const char* key) -> const std::string* {
    auto it = pairs.find(key);
    return it == pairs.end() ? nullptr : &it->second;
  };
  const std::string* state = get("state");
  if (state == nullptr || *state != expected_state) return fail(kStateMismatch);
  const std::string* error = get("error");
  if (flow == CallbackFlow::Binding) {
    const std::string* bound = get("bound");
    if (bound == nullptr) {
      if (error == nullptr) return fail(kBindingInvalid);
      if (*error == "cancelled") return CallbackOutcome{CallbackOutcome::Kind::Cancelled, {}};
      if (*error == "identity_conflict") return CallbackOutcome{CallbackOutcome::Kind::IdentityConflict, {}};
      return CallbackOutcome{CallbackOutcome::Kind::Failed, {}};
    }
    if (error == nullptr && *bound == "google") return CallbackOutcome{CallbackOutcome::Kind::Bound, {}};
    return fail(kBindingInvalid);
  }
  const std::string* code = get("handoff_code");
  if (error != nullptr) {
    if (code != nullptr) return fail(kInvalid);
    if (*error == "cancelled") return CallbackOutcome{CallbackOutcome::Kind::Cancelled, {}};
    return CallbackOutcome{CallbackOutcome::Kind::Failed, {}};
  }
  if (code == nullptr) return fail(kCodeMissing);
  if (!handoff_code_valid(*code)) return fail(kCodeInvalid);
  return CallbackOutcome{CallbackOutcome::Kind::Code, *code};
}

bool is_callback_request(std::string_view request_line, std::uint16_t port) {
  const auto target = parse_target(request_line, port, false);
  return target && target->path == kCallbackPath;
}

bool carries_callback_state(std::string_view request_line, std::uint16_t port, std::string_view expected_state) {
  const auto target = parse_target(request_line, port, false);
  if (!target || target->path != kCallbackPath || !target->query) return false;
  for (const auto& [key, value] : form_pairs(*target->query)) {
    if (key == "state" && value == expected_state) return true;
  }
  return false;
}

asio::awaitable<void> reply_login_callback(tcp::socket& connection, std::string_view body) {
  const std::string page = fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      body.size(), body);
  boost::system::error_code ec;
  co_await asio::async_write(connection, asio::buffer(page), asio::redirect_error(asio::use_awaitable, ec));
}

namespace {

// What the accept loop and the connection readers share; the waiting coroutine owns it.
struct CallbackWait {
  std::uint16_t port = 0;
  std::string state;
  CallbackFlow flow = CallbackFlow::SignIn;
  const base::Clock* clock = nullptr;
  CallbackLimits limits;
  base::Sender<JudgedCallback> judged;
};

// Where the reading of one connection is.
struct ReadState {
  // Its request line is still awaited: false once the line was read whole (the judged
  // connection included) or the peer was told it never will be.
  bool reading = true;
  // Its reader waits for the peer, holding nothing it has not looked at.
  bool waiting_for_peer = false;
};

// One accepted connection while it is read or answered. All of it lives on the listener's
// executor.
struct OpenConnection {
  std::shared_ptr<tcp::socket> socket;
  std::shared_ptr<ReadState> state;
  base::ScopedTask<void> reader;
};

// At most this much of what a peer still sends after its answer is read and thrown away.
constexpr std::size_t kDiscardLimit = 64 * 1024;

// Throws away what the peer sent that is waiting unread, without waiting for more. A socket
// closed with unread bytes resets the connection, and a reset can cost the peer the answer it
// was sent (some systems drop what they received but the program has not read yet).
void discard_waiting(tcp::socket& connection) {
  std::array<char, 4096> chunk{};
  std::size_t discarded = 0;
  while (discarded < kDiscardLimit) {
    const ssize_t n = ::recv(connection.native_handle(), chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n <= 0) break;
    discarded += static_cast<std::size_t>(n);
  }
}

// How every accepted connection ends when its last holder lets go: what it sent and nobody
// read is thrown away first, so a browser that sent more than its request line (its headers)
// gets the page and an orderly end.
struct CloseQuietly {
  void operator()(tcp::socket* connection) const noexcept {
    if (connection->is_open()) {
      discard_waiting(*connection);
      boost::system::error_code ignored;
      connection->shutdown(tcp::socket::shutdown_send, ignored);
    }
    delete connection;
  }
};

// Writes `page`, ends the sending side, and reads what the peer still sends (the rest of its
// request) until it closes, the request limit passes, or too much came; then closes.
asio::awaitable<void> write_and_close(tcp::socket& connection, std::string_view page, const CallbackWait& wait) {
  using namespace asio::experimental::awaitable_operators;
  boost::system::error_code ec;
  co_await asio::async_write(connection, asio::buffer(page), asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) {
    connection.shutdown(tcp::socket::shutdown_send, ec);
    auto drain = [&connection]() -> asio::awaitable<void> {
      std::string discarded;
      while (discarded.size() < kDiscardLimit && co_await read_more(connection, discarded)) {
      }
    };
    (void)co_await (drain() || base::sleep_until(*wait.clock, wait.clock->now() + wait.limits.request));
  }
  connection.close(ec);
}

std::string wrong_request_page() {
  return fmt::format(
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      kWrongCallbackPage.size(), kWrongCallbackPage);
}

asio::awaitable<void> serve_connection(std::shared_ptr<tcp::socket> connection, std::shared_ptr<ReadState> state,
                                       std::shared_ptr<CallbackWait> wait) {
  auto line = co_await await_request_line(*connection, *wait->clock, wait->limits, &state->waiting_for_peer);
  if (!line) {
    // Idle or slow: dropped. Too long or no UTF-8: told so (a peer that left reads nothing).
    if (line.error() == kTimedOut) {
      boost::system::error_code ec;
      connection->close(ec);
    } else {
      state->reading = false;
      co_await write_and_close(*connection, wrong_request_page(), *wait);
    }
    co_return;
  }
  state->reading = false;
  if (!is_callback_request(*line, wait->port)) {
    static constexpr std::string_view kNotFound =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    co_await write_and_close(*connection, kNotFound, *wait);
    co_return;
  }
  if (!carries_callback_state(*line, wait->port, wait->state)) {
    co_await write_and_close(*connection, wrong_request_page(), *wait);
    co_return;
  }
  (void)wait->judged.try_send(
      JudgedCallback{parse_login_callback(*line, wait->port, wait->state, wait->flow), std::move(connection)});
}

// Being read, and not (only) waiting for its peer: its reader has bytes to take or to look at.
bool busy_reading(const OpenConnection& c) {
  if (!c.state->reading) return false;
  boost::system::error_code ec;
  return !c.state->waiting_for_peer || (c.socket->available(ec) > 0 && !ec);
}

struct ConnectionList {
  std::vector<OpenConnection> open;  // in the order accepted

  // Forgets the connections whose reading ended, then, while more than `limit` are open, closes
  // the oldest one already answered (it has nothing more to give), else the oldest one still
  // waiting for its peer. False (nothing closed) while a reader has bytes to take or to look at:
  // they are read first, as they may be the callback itself.
  bool make_room(std::size_t limit) {
    std::erase_if(open, [](OpenConnection& c) { return c.reader->is_finished(); });
    if (open.size() <= limit) return true;
    auto victim = std::find_if(open.begin(), open.end(), [](const OpenConnection& c) { return !c.state->reading; });
    if (victim == open.end()) {
      if (std::any_of(open.begin(), open.end(), busy_reading)) return false;
      victim = open.begin();
    } else {
      discard_waiting(*victim->socket);  // what it still sent does not turn its end into a reset
    }
    boost::system::error_code ignored;
    victim->socket->close(ignored);
    open.erase(victim);  // its reader is aborted
    return open.size() <= limit;
  }
};

asio::awaitable<std::string> accept_loop(std::shared_ptr<tcp::acceptor> listener, std::shared_ptr<CallbackWait> wait,
                                         std::shared_ptr<ConnectionList> connections) {
  auto executor = co_await asio::this_coro::executor;
  const std::size_t limit = std::max<std::size_t>(1, wait->limits.connections);
  for (;;) {
    auto connection = std::shared_ptr<tcp::socket>(new tcp::socket(executor), CloseQuietly{});
    boost::system::error_code ec;
    co_await listener->async_accept(*connection, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec.message();
    // Closed on exec: a process started meanwhile (the browser) must not hold the peer's connection.
    (void)::fcntl(connection->native_handle(), F_SETFD, FD_CLOEXEC);
    auto state = std::make_shared<ReadState>();
    base::ScopedTask<void> reader = base::spawn(executor, serve_connection(connection, state, wait));
    connections->open.push_back(OpenConnection{std::move(connection), std::move(state), std::move(reader)});
    // The new connection is read before room is made for it: until the readers have taken what
    // waits for them, the next accept waits (the readers run in between).
    while (!connections->make_room(limit)) co_await asio::post(executor, asio::use_awaitable);
  }
}

}  // namespace

asio::awaitable<std::expected<std::optional<JudgedCallback>, std::string>> wait_for_login_callback(
    std::shared_ptr<tcp::acceptor> listener, std::uint16_t port, std::string expected_state, CallbackFlow flow,
    const base::Clock& clock, base::Clock::time_point deadline, CallbackLimits limits) {
  auto executor = co_await asio::this_coro::executor;
  auto [judged_tx, judged_rx] = base::channel<JudgedCallback>(1);
  auto wait = std::make_shared<CallbackWait>(
      CallbackWait{port, std::move(expected_state), flow, &clock, limits, std::move(judged_tx)});
  auto connections = std::make_shared<ConnectionList>();
  // Whatever ends the wait closes the listener and every connection but the judged one.
  struct Closer {
    std::shared_ptr<tcp::acceptor> listener;
    std::shared_ptr<ConnectionList> connections;
    ~Closer() {
      boost::system::error_code ignored;
      listener->close(ignored);
      for (OpenConnection& c : connections->open) {
        if (c.state->reading) c.socket->close(ignored);  // the judged one was read whole
      }
      connections->open.clear();
    }
  } closer{listener, connections};
  base::ScopedTask<std::string> accepting = base::spawn(executor, accept_loop(listener, wait, connections));
  base::Selector selector(base::SelectOrder::FirstSourceFirst);
  auto picked = co_await selector.select_until(clock, deadline, judged_rx, accepting.handle());
  if (!picked) co_return std::optional<JudgedCallback>{};
  if (picked->index() == 1) co_return std::optional<JudgedCallback>(std::move(std::get<1>(*picked)));
  if (picked->index() == 2) {
    auto& ended = std::get<2>(*picked);
    co_return std::unexpected(ended ? *ended : std::string("listener failed"));
  }
  co_return std::unexpected(std::string("listener failed"));
}

}  // namespace zorvel::app
