#include "zorvel/providers/session_runtime.hpp"

#include "zorvel/base/redaction.hpp"
#include "zorvel/base/utf8.hpp"
#include "zorvel/providers/https_client.hpp"
#include "zorvel/providers/proxy.hpp"
#include "text_helpers.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address.hpp>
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

// ---- Audio slot -----------------------------------------------------------------------------

std::expected<void, EngineError> push_session_audio(SessionAudioSlot& slot, AudioChunk chunk) {
  if (slot.close_requested()) return std::unexpected(EngineError::protocol("provider session already closed"));
  std::lock_guard lock(slot.pcm_lock_);
  if (!slot.sender_) return std::unexpected(EngineError::protocol("provider audio writer not started"));
  switch (slot.sender_.try_send(std::move(chunk))) {
    case base::SendStatus::Sent:
      return {};
    case base::SendStatus::Closed:
      return std::unexpected(EngineError::network("provider audio writer closed"));
    case base::SendStatus::Full:
      break;
  }
  return std::unexpected(EngineError::network("provider audio input backlog exceeded"));
}

void install_audio_writer(SessionAudioSlot& slot, AudioSender sender) {
  AudioSender previous;
  {
    std::lock_guard lock(slot.pcm_lock_);
    previous = std::exchange(slot.sender_, std::move(sender));
  }
  // `previous` is released here, outside the lock: its writer sees the channel end.
}

// ---- Small helpers --------------------------------------------------------------------------

bool uses_session_close(std::string_view text) noexcept { return text.find("session.close") != std::string_view::npos; }

Pacing pacing_for(std::string_view closing_message) noexcept {
  if (uses_session_close(closing_message)) return {9600, std::chrono::milliseconds(200)};
  return {3200, std::chrono::milliseconds(100)};
}

std::string utf8_lossy(std::string_view bytes) { return base::utf8_lossy(bytes); }

bool is_loopback_host(std::string_view host) noexcept {
  if (host.size() == 9) {
    bool same = true;
    for (std::size_t i = 0; i < 9; ++i) {
      if (std::tolower(static_cast<unsigned char>(host[i])) != "localhost"[i]) same = false;
    }
    if (same) return true;
  }
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(std::string(host), ec);
  if (ec) return false;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

namespace {

using detail::ascii_lower;
using detail::strip_brackets;
constexpr std::string_view kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kB64[(v >> 18) & 63]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(kB64[(v >> 6) & 63]);
    out.push_back(kB64[v & 63]);
  }
  if (const std::size_t rest = bytes.size() - i; rest == 1) {
    const std::uint32_t v = bytes[i] << 16;
    out.push_back(kB64[(v >> 18) & 63]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(kB64[(v >> 18) & 63]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(kB64[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    const auto pos = kB64.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
  };
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int a = value(text[i]), b = value(text[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    const char c3 = text[i + 2], c4 = text[i + 3];
    if (last && c3 == '=' && c4 == '=') {
      if ((b & 0x0F) != 0) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
      break;
    }
    const int c = value(c3);
    if (c < 0) return std::nullopt;
    if (last && c4 == '=') {
      if ((c & 0x03) != 0) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
      out.push_back(static_cast<std::uint8_t>(((b & 0x0F) << 4) | (c >> 2)));
      break;
    }
    const int d = value(c4);
    if (d < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
    out.push_back(static_cast<std::uint8_t>(((b & 0x0F) << 4) | (c >> 2)));
    out.push_back(static_cast<std::uint8_t>(((c & 0x03) << 6) | d));
  }
  return out;
}

// ---- The WebSocket --------------------------------------------------------------------------

namespace {

bool is_end_of_stream(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == beast::http::error::end_of_stream || ec == ssl::error::stream_truncated;
}

template <typename Stream>
class WebSocketImpl final : public ProviderSocket {
 public:
  template <typename... Args>
  explicit WebSocketImpl(std::shared_ptr<ssl::context> tls, Args&&... args)
      : tls_(std::move(tls)), ws_(std::forward<Args>(args)...) {
    ws_.read_message_max(kProviderMessageLimit);
  }

  websocket::stream<Stream>& ws() noexcept { return ws_; }

  asio::awaitable<std::expected<SocketMessage, SocketReadError>> read() override {
    buffer_.clear();
    boost::system::error_code ec;
    co_await ws_.async_read(buffer_, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == websocket::error::closed) co_return std::unexpected(SocketReadError{SocketReadError::Kind::CloseFrame, {}});
    if (is_end_of_stream(ec)) co_return std::unexpected(SocketReadError{SocketReadError::Kind::EndOfStream, {}});
    if (ec == beast::error::timeout) co_return std::unexpected(SocketReadError{SocketReadError::Kind::Silent, ec.message()});
    if (ec) co_return std::unexpected(SocketReadError{SocketReadError::Kind::Failed, ec.message()});
    co_return SocketMessage{!ws_.got_text(), beast::buffers_to_string(buffer_.data())};
  }

  asio::awaitable<std::expected<void, std::string>> write_text(std::string_view text) override {
    ws_.text(true);
    co_return co_await write(asio::buffer(text.data(), text.size()));
  }

  asio::awaitable<std::expected<void, std::string>> write_binary(std::span<const std::uint8_t> bytes) override {
    ws_.binary(true);
    co_return co_await write(asio::buffer(bytes.data(), bytes.size()));
  }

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
  auto [tx, rx] = base::channel<R>(1);
  // The signal lives as long as the spawned coroutine may use it (its completion holds it).
  auto signal = std::make_shared<asio::cancellation_signal>();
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
    got = co_await rx.receive_until(*bound.clock, bound.deadline);
  } catch (...) {
    if (on_timeout) on_timeout();
    signal->emit(asio::cancellation_type::terminal);
    throw;
  }
  if (got) co_return std::move(*got);
  const std::string text = timeout_text();
  if (on_timeout) on_timeout();
  signal->emit(asio::cancellation_type::terminal);
  co_return std::unexpected(EngineError::network(text));
}

bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<EngineError> check_headers(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
      return EngineError::protocol("invalid HTTP header name");
    }
    for (const char ch : value) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c < 0x20 && c != '\t') || c == 0x7F) return EngineError::protocol("invalid HTTP header value");
    }
  }
  return std::nullopt;
}

bool carries_credentials(boost::urls::url_view url, const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    const std::string n = ascii_lower(name);
    if (n == "authorization" || n == "x-api-key" || n == "proxy-authorization") return true;
  }
  for (const auto& param : url.params()) {
    const std::string k = ascii_lower(param.key);
    if (k == "key" || k == "api_key" || k == "apikey" || k == "token" || k == "access_token") return true;
  }
  return url.has_userinfo();
}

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
  std::chrono::steady_clock::duration idle_limit{};
};

template <typename Socket>
asio::awaitable<std::expected<void, EngineError>> upgrade(Socket& socket, const ConnectPlan& plan) {
  auto& ws = socket.ws();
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
  limits.idle_timeout = plan.idle_limit > std::chrono::steady_clock::duration::zero() ? plan.idle_limit
                                                                                      : websocket::stream_base::none();
  limits.keep_alive_pings = true;
  ws.set_option(limits);
  co_return std::expected<void, EngineError>{};
}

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
  tcp::socket* lowest = nullptr;
  if (plan.tls) {
    secure = std::make_shared<TlsSocket>(tls_ctx, executor, *tls_ctx);
    lowest = &beast::get_lowest_layer(secure->ws()).socket();
  } else {
    plain = std::make_shared<PlainSocket>(nullptr, executor);
    lowest = &beast::get_lowest_layer(plain->ws()).socket();
  }
  state->close = [lowest] {
    boost::system::error_code ignored;
    lowest->close(ignored);
  };

  if (proxy) {
    tcp::socket* tunnel_socket = nullptr;
    state->in_tunnel = true;
    state->close = [&tunnel_socket] {
      boost::system::error_code ignored;
      if (tunnel_socket) tunnel_socket->close(ignored);
    };
    std::function<void(tcp::socket&)> on_socket = [&tunnel_socket](tcp::socket& s) { tunnel_socket = &s; };
    auto tunnel_op = connect_via_http_proxy(*proxy, authority, std::move(on_socket));
    auto tunnel = co_await std::move(tunnel_op);
    tunnel_socket = nullptr;
    state->in_tunnel = false;
    state->close = [lowest] {
      boost::system::error_code ignored;
      lowest->close(ignored);
    };
    if (!tunnel) co_return std::unexpected(EngineError::network(tunnel.error()));
    *lowest = std::move(*tunnel);
  } else {
    tcp::resolver resolver(executor);
    boost::system::error_code ec;
    auto endpoints = co_await resolver.async_resolve(plan.host, plan.port, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(EngineError::network(ec.message()));
    if (endpoints.empty()) co_return std::unexpected(EngineError::network("could not resolve to any address"));
    co_await asio::async_connect(*lowest, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(EngineError::network(ec.message()));
  }

  if (plan.tls) {
    auto& stream = secure->ws().next_layer();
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
  state->close = nullptr;
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

}  // namespace

StartBound make_start_bound(const RuntimeSettings& settings) {
  return StartBound{settings.clock, settings.clock->now() + settings.start_limit, settings.idle_limit};
}

asio::awaitable<std::expected<SocketPtr, EngineError>> connect_provider_socket(std::string url, HeaderList headers,
                                                                               StartBound bound) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) co_return std::unexpected(EngineError::protocol("invalid WebSocket URL"));
  const boost::urls::url_view u = *parsed;
  auto target = websocket_target(u);
  if (!target) co_return std::unexpected(target.error());
  if (auto bad = check_headers(headers)) co_return std::unexpected(*bad);

  ConnectPlan plan;
  plan.tls = ascii_lower(u.scheme()) == "wss";
  plan.host = strip_brackets(u.encoded_host());
  plan.port = u.has_port() ? std::string(u.port()) : (plan.tls ? "443" : "80");
  plan.host_header = std::string(u.encoded_host());
  if (u.has_port()) plan.host_header += ":" + plan.port;
  plan.target = std::string(u.encoded_target());
  if (plan.target.empty() || plan.target.front() != '/') plan.target.insert(0, "/");
  plan.headers = std::move(headers);
  plan.idle_limit = bound.idle_limit;

  const bool loopback = is_loopback_host(plan.host);
  if (!plan.tls && !loopback && carries_credentials(u, plan.headers)) {
    co_return std::unexpected(EngineError::protocol("credentials are only sent over wss:// to a remote host"));
  }

  std::optional<ProxyIntercept> proxy;
  if (!loopback) {
    auto lookup = boost::urls::parse_uri(target->proxy_lookup_url);
    if (lookup) proxy = system_proxy_for(*lookup);
    if (proxy && proxy->scheme != "http") {
      co_return std::unexpected(
          EngineError::network("WebSocket requires an HTTP CONNECT proxy; configure the VPN HTTP/HTTPS proxy"));
    }
  }

  auto state = std::make_shared<ConnectState>();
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
  std::function<void()> on_timeout = [socket] { socket->close_now(); };
  std::function<std::string()> timeout_text = [] { return std::string(kStartTimeoutText); };
  auto bounded = run_bounded<std::string>(bound, body(socket), std::move(on_timeout), std::move(timeout_text));
  auto result = co_await std::move(bounded);
  co_return result;
}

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

asio::awaitable<std::expected<void, EngineError>> send_handshake_text(SocketPtr socket, std::string text,
                                                                      StartBound bound) {
  auto body = [](SocketPtr s, std::string t) -> asio::awaitable<std::expected<bool, EngineError>> {
    auto r = co_await s->write_text(t);
    if (!r) co_return std::unexpected(EngineError::network(r.error()));
    co_return true;
  };
  std::function<void()> on_timeout = [socket] { socket->close_now(); };
  std::function<std::string()> timeout_text = [] { return std::string(kStartTimeoutText); };
  auto bounded = run_bounded<bool>(bound, body(socket, std::move(text)), std::move(on_timeout), std::move(timeout_text));
  auto r = co_await std::move(bounded);
  if (!r) co_return std::unexpected(r.error());
  co_return std::expected<void, EngineError>{};
}

// ---- Writer and reader ----------------------------------------------------------------------

asio::awaitable<std::optional<SocketMessage>> read_session_message(ProviderSocket& socket, EventSender& events,
                                                                   std::string_view failure_text) {
  auto message = co_await socket.read();
  if (message) co_return std::move(*message);
  if (message.error().kind == SocketReadError::Kind::Failed) {
    // A named event: g++ 12 may destroy a temporary argument of a co_await expression twice.
    ProviderEvent failure = ProviderError{std::string(failure_text)};
    co_await events.send(std::move(failure));
  } else if (message.error().kind == SocketReadError::Kind::Silent) {
    ProviderEvent failure = ProviderError{std::string(kServiceSilentText)};
    co_await events.send(std::move(failure));
  }
  co_return std::nullopt;
}

namespace {

struct ConnectionLife {
  std::atomic<bool> reader_ended{false};
};

// Cuts a byte stream into pieces of one size.
class PieceCutter {
 public:
  explicit PieceCutter(std::size_t size) : size_(size) {}
  template <typename F>
  bool push(std::span<const std::uint8_t> bytes, F&& each) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::size_t offset = 0;
    bool ok = true;
    while (ok && pending_.size() - offset >= size_) {
      ok = each(std::span<const std::uint8_t>(pending_.data() + offset, size_));
      offset += size_;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    return ok;
  }
  std::vector<std::uint8_t> silent() const { return std::vector<std::uint8_t>(size_, 0); }

 private:
  std::size_t size_;
  std::vector<std::uint8_t> pending_;
};

asio::awaitable<void> run_provider_writer(SocketPtr socket, base::Receiver<AudioChunk> audio, CloseFlag close_flag,
                                          std::shared_ptr<ConnectionLife> life, std::string closing_message,
                                          std::function<std::string(std::span<const std::uint8_t>)> audio_message,
                                          Pacing pacing, const base::Clock* clock) {
  PieceCutter cutter(pacing.piece_bytes);
  bool audio_seen = false;
  auto send_closing = [&]() -> asio::awaitable<void> {
    if (!closing_message.empty()) co_await socket->write_text(closing_message);
  };
  for (;;) {
    if (life->reader_ended.load()) co_return;
    auto next = co_await audio.receive_until(*clock, clock->now() + pacing.period);
    if (next) {
      audio_seen = true;
      std::vector<std::string> messages;
      const auto& pcm = next->pcm;
      if (pcm) {
        cutter.push(*pcm, [&](std::span<const std::uint8_t> piece) {
          messages.push_back(audio_message(piece));
          return true;
        });
      }
      for (const auto& message : messages) {
        if (!co_await socket->write_text(message)) co_return;
      }
      continue;
    }
    if (next.error() == base::ReceiveError::Closed) {
      // Every sender is gone: the session was dropped or started again.
      co_await send_closing();
      co_return;
    }
    if (close_flag->load()) {
      co_await send_closing();
      co_return;
    }
    if (audio_seen) {
      audio_seen = false;
    } else {
      const auto silent = cutter.silent();
      co_await socket->write_text(audio_message(silent));
    }
  }
}

using ParseAll = std::function<std::vector<ParsedServerMessage>(std::string_view)>;

asio::awaitable<void> read_events(SocketPtr socket, EventSender events, ParseAll parse, std::string credential) {
  for (;;) {
    auto message = co_await read_session_message(*socket, events, "socket read failed");
    if (!message) co_return;
    const std::string text = message->binary ? utf8_lossy(message->data) : std::move(message->data);
    std::vector<ParsedServerMessage> items = parse(text);
    for (ParsedServerMessage& parsed : items) {
      std::optional<ProviderEvent> event;
      bool last = false;
      std::visit(
          [&](auto&& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, ParsedSpeechAudio>) {
              event = ProviderAudio{make_shared_bytes(std::move(m.pcm)), 24000, 1};
            } else if constexpr (std::is_same_v<M, ParsedTranscript>) {
              event = ProviderTranscript{std::move(m.text), m.translated, m.stage};
            } else if constexpr (std::is_same_v<M, ParsedNotice>) {
              event = ProviderNotice{std::move(m.text)};
            } else if constexpr (std::is_same_v<M, ParsedClosed>) {
              event = ProviderClosed{};
              last = true;
            } else if constexpr (std::is_same_v<M, ParsedError>) {
              event = ProviderError{base::redact_secrets(redact_credential(m.text, credential))};
              last = true;
            }
          },
          parsed);
      if (event) co_await events.send(std::move(*event));
      if (last) co_return;
    }
  }
}

asio::awaitable<void> run_provider_reader(SocketPtr socket, EventSender events, std::shared_ptr<ConnectionLife> life,
                                          ParseAll parse, std::string credential) {
  try {
    co_await read_events(std::move(socket), std::move(events), std::move(parse), std::move(credential));
  } catch (...) {
  }
  // The writer ends at its next pass once the reader is gone.
  life->reader_ended.store(true);
}

}  // namespace

AudioSender start_session_io(asio::any_io_executor executor, SocketPtr socket, EventSender events, CloseFlag close_flag,
                             ProviderHooks hooks, const RuntimeSettings& settings) {
  auto [sender, receiver] = base::channel<AudioChunk>(kAudioChannelCapacity);
  auto life = std::make_shared<ConnectionLife>();
  const Pacing pacing = pacing_for(hooks.closing_message);
  ParseAll parse = std::move(hooks.parse_all);
  if (!parse) {
    parse = [one = std::move(hooks.parse)](std::string_view text) { return std::vector<ParsedServerMessage>{one(text)}; };
  }
  asio::co_spawn(executor, run_provider_writer(socket, std::move(receiver), std::move(close_flag), life,
                                            hooks.closing_message, std::move(hooks.audio_message), pacing,
                                            settings.clock),
                 asio::detached);
  asio::co_spawn(executor,
                 run_provider_reader(std::move(socket), std::move(events), life, std::move(parse),
                                     std::move(hooks.credential)),
                 asio::detached);
  return std::move(sender);
}

asio::awaitable<void> hand_over_session(SocketPtr socket, EventSender events, SessionAudioSlot& slot,
                                        ProviderHooks hooks, RuntimeSettings settings) {
  auto executor = co_await asio::this_coro::executor;
  auto sender = start_session_io(executor, std::move(socket), std::move(events), slot.close_flag(), std::move(hooks),
                                 settings);
  install_audio_writer(slot, std::move(sender));
}

}  // namespace zorvel::providers
