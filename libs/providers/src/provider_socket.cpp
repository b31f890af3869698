// The WebSocket of a provider session: connect (proxy tunnel, TLS, upgrade) and the
// handshake's reads and writes, each bounded by the start's deadline.

#include "zorvel/providers/session_runtime.hpp"

#include "zorvel/providers/https_client.hpp"
#include "zorvel/providers/proxy.hpp"
#include "text_helpers.hpp"
#include "zorvel/base/text_case.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>

namespace zorvel::providers {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;

namespace {

using detail::strip_brackets;

// Each layer reports the end in its own way: TCP with eof, Beast's HTTP parser with end_of_stream,
// and TLS with stream_truncated when the peer drops the connection without a TLS shutdown.
bool is_end_of_stream(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == beast::http::error::end_of_stream || ec == ssl::error::stream_truncated;
}

// One implementation for plain and TLS streams; the constructor passes everything after `tls` on
// to the stream. Reads share one buffer and Beast allows one pending read and one pending write
// per stream, so callers must not overlap two calls of the same direction.
template <typename Stream>
class WebSocketImpl final : public ProviderSocket {
 public:
  template <typename... Args>
  explicit WebSocketImpl(std::shared_ptr<ssl::context> tls, Args&&... args)
      : tls_(std::move(tls)), ws_(std::forward<Args>(args)...) {
    // A message above the limit fails the read, which then reports Kind::Failed.
    ws_.read_message_max(kProviderMessageLimit);
  }

  websocket::stream<Stream>& ws() noexcept { return ws_; }

  asio::awaitable<std::expected<SocketMessage, SocketReadError>> read() override {
    // async_read appends to the buffer, so without this the previous message would come back in
    // front of the new one.
    buffer_.clear();
    boost::system::error_code ec;
    co_await ws_.async_read(buffer_, asio::redirect_error(asio::use_awaitable, ec));
    // The particular errors are sorted out first, because the general `if (ec)` below would turn
    // each of them into Failed. Silent comes from the idle limit that upgrade() sets on the
    // stream.
    if (ec == websocket::error::closed) co_return std::unexpected(SocketReadError{SocketReadError::Kind::CloseFrame, {}});
    if (is_end_of_stream(ec)) co_return std::unexpected(SocketReadError{SocketReadError::Kind::EndOfStream, {}});
    if (ec == beast::error::timeout) co_return std::unexpected(SocketReadError{SocketReadError::Kind::Silent, ec.message()});
    if (ec) co_return std::unexpected(SocketReadError{SocketReadError::Kind::Failed, ec.message()});
    co_return SocketMessage{!ws_.got_text(), beast::buffers_to_string(buffer_.data())};
  }

  // The text is not copied: the caller keeps it alive until the awaited write has finished. The
  // text or binary mode stays set on the stream, so both write functions set it anew before each
  // message.
  asio::awaitable<std::expected<void, std::string>> write_text(std::string_view text) override {
    ws_.text(true);
    co_return co_await write(asio::buffer(text.data(), text.size()));
  }

  asio::awaitable<std::expected<void, std::string>> write_binary(std::span<const std::uint8_t> bytes) override {
    ws_.binary(true);
    co_return co_await write(asio::buffer(bytes.data(), bytes.size()));
  }

  // Closes the TCP socket directly, with no WebSocket close frame and no TLS shutdown. A pending
  // read or write then completes with an error, which is how the timeouts below release a waiting
  // coroutine.
  void close_now() noexcept override {
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  asio::awaitable<std::expected<void, std::string>> write(asio::const_buffer buffer) {
    boost::system::error_code ec;
    co_await ws_.async_write(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(ec.message());
    co_return std::expected<void, std::string>{};
  }

  // Must stay declared before ws_, as members are destroyed in reverse order.
  std::shared_ptr<ssl::context> tls_;  // outlives the stream that uses it
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
};

using PlainSocket = WebSocketImpl<beast::tcp_stream>;
using TlsSocket = WebSocketImpl<ssl::stream<beast::tcp_stream>>;

// Runs `body` as its own coroutine and waits for it until the bound's deadline. When time runs
// out (or the waiting coroutine is cancelled), `on_timeout` closes whatever socket the body
// waits on and the body is cancelled; the result is then Network `timeout_text()`.
template <typename T>
asio::awaitable<std::expected<T, EngineError>> run_bounded(const StartBound& bound,
                                                           asio::awaitable<std::expected<T, EngineError>> body,
                                                           std::function<void()> on_timeout,
                                                           std::function<std::string()> timeout_text) {
  using R = std::expected<T, EngineError>;
  auto executor = co_await asio::this_coro::executor;
  // The body produces exactly one result, so a capacity of one lets it leave that result without
  // waiting for the receiver.
  auto [tx, rx] = base::channel<R>(1);
  // The signal lives as long as the spawned coroutine may use it (its completion holds it).
  auto signal = std::make_shared<asio::cancellation_signal>();
  // Captures nothing and takes its inputs as parameters: parameters are moved into the coroutine
  // frame, while captures would stay in the lambda object, which is gone before the coroutine
  // ends.
  auto wrapper = [](asio::awaitable<R> b, base::Sender<R> out) -> asio::awaitable<void> {
    R r = std::unexpected(EngineError::network("operation failed"));
    try {
      r = co_await std::move(b);
    } catch (const std::exception& e) {
      r = std::unexpected(EngineError::network(e.what()));
    }
    out.try_send(std::move(r));
  };
  asio::co_spawn(executor, wrapper(std::move(body), std::move(tx)),
                 asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
  std::expected<R, base::ReceiveError> got = std::unexpected(base::ReceiveError::Timeout);
  try {
    // The wait follows the clock in the bound, the same one the deadline was computed from.
    got = co_await rx.receive_until(*bound.clock, bound.deadline);
  } catch (...) {
    // The body was spawned on its own, so cancelling the waiting coroutine does not reach it. It
    // has to be stopped here before the exception goes on.
    if (on_timeout) on_timeout();
    signal->emit(asio::cancellation_type::terminal);
    throw;
  }
  // The body finished in time. Its own error is passed on unchanged; only a missing result becomes
  // the timeout error.
  if (got) co_return std::move(*got);
  // Taken before the socket is closed: the text can depend on the step the body is waiting in, and
  // closing lets the body move on.
  const std::string text = timeout_text();
  if (on_timeout) on_timeout();
  signal->emit(asio::cancellation_type::terminal);
  co_return std::unexpected(EngineError::network(text));
}

// The characters HTTP allows in a header name. The parameter is unsigned because std::isalnum is
// undefined for negative values.
bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Returns the first problem, or nothing when all headers can be sent. A CR or LF inside a value
// would end its line and start another header, so control characters are refused, except the tab.
std::optional<EngineError> check_headers(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
      return EngineError::protocol("invalid HTTP header name");
    }
    for (const char ch : value) {
      // Where char is signed, a byte such as 0xE9 would be negative and count as below 0x20; as
      // unsigned it is 233 and passes.
      const auto c = static_cast<unsigned char>(ch);
      if ((c < 0x20 && c != '\t') || c == 0x7F) return EngineError::protocol("invalid HTTP header value");
    }
  }
  return std::nullopt;
}

// Looks at names only, so an empty "token=" counts too. Header names and query keys are compared
// in lower case, and params() decodes percent escapes first: "k%65y" is found as "key".
bool carries_credentials(boost::urls::url_view url, const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    const std::string n = base::ascii_lowercase(name);
    if (n == "authorization" || n == "x-api-key" || n == "proxy-authorization") return true;
  }
  for (const auto& param : url.params()) {
    const std::string k = base::ascii_lowercase(param.key);
    if (k == "key" || k == "api_key" || k == "apikey" || k == "token" || k == "access_token") return true;
  }
  return url.has_userinfo();
}

// Shared by the connecting coroutine, which updates it at each stage, and the timeout callbacks,
// which read it to close the right socket and choose the right text.
struct ConnectState {
  std::function<void()> close;  // closes the socket the connect currently waits on
  bool in_tunnel = false;
};

struct ConnectPlan {
  bool tls = false;
  std::string host;        // without brackets
  std::string port;        // decimal
  std::string host_header; // as the upgrade request's Host
  std::string target;      // path and query
  HeaderList headers;
  // Zero or less means no idle limit.
  std::chrono::steady_clock::duration idle_limit{};
};

template <typename Socket>
asio::awaitable<std::expected<void, EngineError>> upgrade(Socket& socket, const ConnectPlan& plan) {
  auto& ws = socket.ws();
  // The decorator stays in the stream, which outlives `plan`, so it holds its own copy of the
  // headers. Since set() replaces a field, the last of two headers with the same name wins.
  ws.set_option(websocket::stream_base::decorator([headers = plan.headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  boost::system::error_code ec;
  co_await ws.async_handshake(plan.host_header, plan.target, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(EngineError::network(ec.message()));
  // From now on a ping after half the idle limit without a received frame, and the connection
  // closed when nothing at all arrived within the limit (see RuntimeSettings). The closing
  // handshake keeps no limit of its own, as before.
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = websocket::stream_base::none();
  // With a limit of 20 s, a quiet connection is pinged after 10 s and closed after 20 s. With
  // none, Beast sends no pings either, whatever keep_alive_pings says.
  limits.idle_timeout = plan.idle_limit > std::chrono::steady_clock::duration::zero() ? plan.idle_limit
                                                                                      : websocket::stream_base::none();
  limits.keep_alive_pings = true;
  ws.set_option(limits);
  co_return std::expected<void, EngineError>{};
}

// Goes from the bottom layer up: TCP, directly or through a proxy tunnel, then TLS for wss, then
// the WebSocket upgrade. Each stage needs the one before it, and the first failure ends the
// attempt.
asio::awaitable<std::expected<SocketPtr, EngineError>> connect_steps(std::shared_ptr<ConnectState> state, ConnectPlan plan,
                                                                     std::optional<ProxyIntercept> proxy,
                                                                     std::string authority) {
  auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<ssl::context> tls_ctx;
  if (plan.tls) {
    auto made = make_client_tls_context();
    if (!made) co_return std::unexpected(EngineError::network(made.error()));
    tls_ctx = std::move(*made);
  }
  std::shared_ptr<PlainSocket> plain;
  std::shared_ptr<TlsSocket> secure;
  // Points at the TCP socket inside whichever object is created, so the code below can connect
  // plain and TLS sockets alike. It is valid as long as `plain` or `secure` holds that object.
  tcp::socket* lowest = nullptr;
  if (plan.tls) {
    // The context goes in twice: the shared pointer keeps it alive in the wrapper, the reference
    // constructs the TLS stream.
    secure = std::make_shared<TlsSocket>(tls_ctx, executor, *tls_ctx);
    lowest = &beast::get_lowest_layer(secure->ws()).socket();
  } else {
    plain = std::make_shared<PlainSocket>(nullptr, executor);
    lowest = &beast::get_lowest_layer(plain->ws()).socket();
  }
  // Set before the first network wait, so that a timeout at any later point finds something to
  // close.
  state->close = [lowest] {
    boost::system::error_code ignored;
    lowest->close(ignored);
  };

  if (proxy) {
    tcp::socket* tunnel_socket = nullptr;
    state->in_tunnel = true;
    // While the tunnel is being built, the wait is on the proxy code's own socket, not on
    // `lowest`. The pointer is null until on_socket reports that socket; until then the closer
    // does nothing and only the cancellation stops the attempt.
    state->close = [&tunnel_socket] {
      boost::system::error_code ignored;
      if (tunnel_socket) tunnel_socket->close(ignored);
    };
    std::function<void(tcp::socket&)> on_socket = [&tunnel_socket](tcp::socket& s) { tunnel_socket = &s; };
    auto tunnel_op = connect_via_http_proxy(*proxy, authority, std::move(on_socket));
    auto tunnel = co_await std::move(tunnel_op);
    tunnel_socket = nullptr;
    state->in_tunnel = false;
    // The later handshakes wait on `lowest` again. The tunnel's socket is moved into that same
    // object below, so the address held by the closer stays right.
    state->close = [lowest] {
      boost::system::error_code ignored;
      lowest->close(ignored);
    };
    if (!tunnel) co_return std::unexpected(EngineError::network(tunnel.error()));
    *lowest = std::move(*tunnel);
  } else {
    // The host name is resolved locally only without a proxy; a proxy is given the authority
    // instead.
    tcp::resolver resolver(executor);
    boost::system::error_code ec;
    auto endpoints = co_await resolver.async_resolve(plan.host, plan.port, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(EngineError::network(ec.message()));
    if (endpoints.empty()) co_return std::unexpected(EngineError::network("could not resolve to any address"));
    // Tries the resolved endpoints in turn until one connects; `ec` is set only when none did.
    co_await asio::async_connect(*lowest, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(EngineError::network(ec.message()));
  }

  if (plan.tls) {
    auto& stream = secure->ws().next_layer();
    // Has to come before the handshake, which works with the settings on this handle. The host is
    // the provider's own, also behind a proxy, because TLS runs inside the tunnel.
    if (!configure_tls_peer(stream.native_handle(), plan.host)) {
      co_return std::unexpected(EngineError::network("could not set up TLS peer verification"));
    }
    boost::system::error_code ec;
    co_await stream.async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(EngineError::network(ec.message()));
    if (auto r = co_await upgrade(*secure, plan); !r) co_return std::unexpected(r.error());
    co_return SocketPtr(secure);
  }
  if (auto r = co_await upgrade(*plain, plan); !r) co_return std::unexpected(r.error());
  co_return SocketPtr(plain);
}

// The closer refers to the sockets of connect_steps' frame: it is dropped when that frame ends.
asio::awaitable<std::expected<SocketPtr, EngineError>> connect_body(std::shared_ptr<ConnectState> state, ConnectPlan plan,
                                                                    std::optional<ProxyIntercept> proxy,
                                                                    std::string authority) {
  auto steps = connect_steps(state, std::move(plan), std::move(proxy), std::move(authority));
  std::expected<SocketPtr, EngineError> result = std::unexpected(EngineError::network("connect failed"));
  std::exception_ptr failure;
  try {
    result = co_await std::move(steps);
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached after success, error and exception alike, which is why the exception is stored first
  // and rethrown afterwards. A later on_timeout finds an empty function and does nothing.
  state->close = nullptr;
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

}  // namespace

// The deadline is a point in time, not a duration per step: with a start limit of 10 s and the
// clock at 100 s, all steps together must be done by 110 s. `settings.clock` must not be null.
StartBound make_start_bound(const RuntimeSettings& settings) {
  return StartBound{settings.clock, settings.clock->now() + settings.start_limit, settings.idle_limit};
}

// Everything that can be refused from the URL, the headers and the proxy settings is refused
// before a socket exists. Only the connecting itself runs under the bound.
asio::awaitable<std::expected<SocketPtr, EngineError>> connect_provider_socket(std::string url, HeaderList headers,
                                                                               StartBound bound) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) co_return std::unexpected(EngineError::protocol("invalid WebSocket URL"));
  // A view into `url`, which the coroutine frame owns; the parts needed later are copied into the
  // plan.
  const boost::urls::url_view u = *parsed;
  auto target = websocket_target(u);
  if (!target) co_return std::unexpected(target.error());
  if (auto bad = check_headers(headers)) co_return std::unexpected(*bad);

  ConnectPlan plan;
  // websocket_target let only ws and wss through, so anything else here is ws.
  plan.tls = base::ascii_lowercase(u.scheme()) == "wss";
  plan.host = strip_brackets(u.encoded_host());
  plan.port = u.has_port() ? std::string(u.port()) : (plan.tls ? "443" : "80");
  // Keeps the IPv6 brackets that plan.host loses, and names a port only if the URL does:
  // "[::1]:8080" here goes with the host "::1".
  plan.host_header = std::string(u.encoded_host());
  if (u.has_port()) plan.host_header += ":" + plan.port;
  plan.target = std::string(u.encoded_target());
  // The request target must start with a slash: an empty one becomes "/", and "?a=1" becomes
  // "/?a=1".
  if (plan.target.empty() || plan.target.front() != '/') plan.target.insert(0, "/");
  plan.headers = std::move(headers);
  plan.idle_limit = bound.idle_limit;

  const bool loopback = is_loopback_host(plan.host);
  // Plain ws would send the credentials unencrypted, so it is accepted with them for loopback
  // hosts only. The Authorization header of a hosted relay counts as well.
  if (!plan.tls && !loopback && carries_credentials(u, plan.headers)) {
    co_return std::unexpected(EngineError::protocol("credentials are only sent over wss:// to a remote host"));
  }

  std::optional<ProxyIntercept> proxy;
  // Loopback hosts are reached directly, whatever the system proxy says. For other hosts no proxy
  // also means a direct connection, while a proxy of another scheme is an error, not bypassed.
  if (!loopback) {
    auto lookup = boost::urls::parse_uri(target->proxy_lookup_url);
    if (lookup) proxy = system_proxy_for(*lookup);
    if (proxy && proxy->scheme != "http") {
      co_return std::unexpected(
          EngineError::network("WebSocket requires an HTTP CONNECT proxy; configure the VPN HTTP/HTTPS proxy"));
    }
  }

  auto state = std::make_shared<ConnectState>();
  // `close` is empty before connect_steps has set it and after connect_body has dropped it.
  std::function<void()> on_timeout = [state] {
    if (state->close) state->close();
  };
  std::function<std::string()> timeout_text = [state] {
    return std::string(state->in_tunnel ? kProxyTimeoutText : kStartTimeoutText);
  };
  auto body = connect_body(state, std::move(plan), std::move(proxy), target->authority);
  auto bounded = run_bounded<SocketPtr>(bound, std::move(body), std::move(on_timeout), std::move(timeout_text));
  auto result = co_await std::move(bounded);
  co_return result;
}

// Reads one message as text. A binary message is accepted too, with its bytes passed through
// utf8_lossy. A close frame and an ended stream get fixed texts; Failed and Silent keep the
// socket's own text.
asio::awaitable<std::expected<std::string, EngineError>> read_handshake_text(SocketPtr socket, StartBound bound) {
  auto body = [](SocketPtr s) -> asio::awaitable<std::expected<std::string, EngineError>> {
    auto message = co_await s->read();
    if (!message) {
      switch (message.error().kind) {
        case SocketReadError::Kind::CloseFrame:
          co_return std::unexpected(EngineError::network("closed before handshake"));
        case SocketReadError::Kind::EndOfStream:
          co_return std::unexpected(EngineError::network("socket closed"));
        case SocketReadError::Kind::Failed:
        case SocketReadError::Kind::Silent:
          break;
      }
      co_return std::unexpected(EngineError::network(message.error().text));
    }
    co_return message->binary ? utf8_lossy(message->data) : std::move(message->data);
  };
  // Holds its own reference, so the socket still exists when the timeout closes it.
  std::function<void()> on_timeout = [socket] { socket->close_now(); };
  std::function<std::string()> timeout_text = [] { return std::string(kStartTimeoutText); };
  auto bounded = run_bounded<std::string>(bound, body(socket), std::move(on_timeout), std::move(timeout_text));
  auto result = co_await std::move(bounded);
  co_return result;
}

// Unlike read_handshake_text, this keeps the message with its binary flag, and it reports a close
// frame and an ended stream alike with the caller's `closed_text`.
asio::awaitable<std::expected<SocketMessage, EngineError>> read_handshake_message(SocketPtr socket, StartBound bound,
                                                                                 std::string closed_text) {
  auto body = [](SocketPtr s, std::string closed) -> asio::awaitable<std::expected<SocketMessage, EngineError>> {
    auto message = co_await s->read();
    if (message) co_return std::move(*message);
    if (message.error().kind == SocketReadError::Kind::Failed || message.error().kind == SocketReadError::Kind::Silent) {
      co_return std::unexpected(EngineError::network(message.error().text));
    }
    co_return std::unexpected(EngineError::network(std::move(closed)));
  };
  std::function<void()> on_timeout = [socket] { socket->close_now(); };
  std::function<std::string()> timeout_text = [] { return std::string(kStartTimeoutText); };
  auto bounded = run_bounded<SocketMessage>(bound, body(socket, std::move(closed_text)), std::move(on_timeout),
                                            std::move(timeout_text));
  auto result = co_await std::move(bounded);
  co_return result;
}

// The text is moved into the body's own frame: write_text does not copy it, and after a timeout
// the body may still be unwinding when this coroutine has returned.
asio::awaitable<std::expected<void, EngineError>> send_handshake_text(SocketPtr socket, std::string text,
                                                                      StartBound bound) {
  auto body = [](SocketPtr s, std::string t) -> asio::awaitable<std::expected<bool, EngineError>> {
    auto r = co_await s->write_text(t);
    if (!r) co_return std::unexpected(EngineError::network(r.error()));
    // The value only marks success for run_bounded; it is turned back into void below.
    co_return true;
  };
  std::function<void()> on_timeout = [socket] { socket->close_now(); };
  std::function<std::string()> timeout_text = [] { return std::string(kStartTimeoutText); };
  auto bounded = run_bounded<bool>(bound, body(socket, std::move(text)), std::move(on_timeout), std::move(timeout_text));
  auto r = co_await std::move(bounded);
  if (!r) co_return std::unexpected(r.error());
  co_return std::expected<void, EngineError>{};
}

}  // namespace zorvel::providers
