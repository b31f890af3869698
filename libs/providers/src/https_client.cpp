/*
 * Sends one HTTP/1.1 request per call over its own connection and reports how far it got as an
 * outcome. HttpsClient::send checks the URL, connects directly or through a proxy tunnel, performs
 * the TLS handshake and leaves the request and reply to exchange_over. A TimeLimit runs beside
 * these steps on the same executor: when it expires it closes the sockets, the waiting operation
 * fails, and the timed_out flag tells this apart from a network error. Certificate checking is set
 * up in two halves, the trust settings once per context and the expected host once per connection.
 */
#include "zorvel/providers/https_client.hpp"

#include "zorvel/providers/session_runtime.hpp"
#include "text_helpers.hpp"
#include "zorvel/base/text_case.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace zorvel::providers {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Every failure gives the same general text; the underlying error code is not passed on.
std::expected<std::shared_ptr<ssl::context>, std::string> make_client_tls_context() {
  const std::string failure = "cannot set up TLS";
  std::shared_ptr<ssl::context> ctx;
  // The constructor reports failure by throwing, while the calls below use error codes.
  try {
    ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  } catch (const std::exception&) {
    return std::unexpected(failure);
  }
  boost::system::error_code ec;
  ctx->set_default_verify_paths(ec);
  if (ec) return std::unexpected(failure);
  // OpenSSL does not check the server's certificate chain for a client by default. Matching the
  // host is separate and is set in configure_tls_peer.
  ctx->set_verify_mode(ssl::verify_peer, ec);
  if (ec) return std::unexpected(failure);
  if (SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx->native_handle(), TLS1_3_VERSION) != 1) {
    return std::unexpected(failure);
  }
  return ctx;
}

// Has to run before the handshake, which sends the server name and checks the certificate against
// the host set here.
bool configure_tls_peer(SSL* handle, const std::string& host) {
  boost::system::error_code ec;
  // Parsed only to tell an IP literal from a name. The host must come without brackets, or an IPv6
  // literal would fail to parse and be handled as a name.
  asio::ip::make_address(host, ec);
  X509_VERIFY_PARAM* param = SSL_get0_param(handle);
  // Refuses patterns such as "w*.example.com"; a wildcard for a whole label, "*.example.com",
  // still matches.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An IP literal returns here without setting a server name, because that TLS extension carries
  // DNS names only.
  if (!ec) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  if (SSL_set_tlsext_host_name(handle, host.c_str()) != 1) return false;
  return X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

std::optional<std::string_view> http_reason_phrase(unsigned status) noexcept {
  struct Row {
    unsigned status;
    std::string_view phrase;
  };
  // The size must equal the number of rows: too many rows do not compile, and too few leave zeroed
  // rows that match status 0. The search is linear, so the order is free and 103 and 425 can stand
  // at the end.
  static constexpr std::array<Row, 62> kRows{{
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
      {103, "Early Hints"},
      {425, "Too Early"},
  }};
  for (const Row& row : kRows) {
    if (row.status == status) return row.phrase;
  }
  return std::nullopt;
}

namespace {

using detail::strip_brackets;

using Outcome = HttpsExchange::Outcome;

// The connection of one exchange. The time-limit timer closes whatever it currently waits on:
// the resolver, the proxy tunnel's socket or the connection's own socket.
struct Connection {
  Connection(asio::any_io_executor executor, std::shared_ptr<ssl::context> tls)
      : resolver(executor), tls_context(std::move(tls)), plain(executor) {
    // A null context means plain HTTP; `secure` then stays empty and socket() picks the plain
    // stream.
    if (tls_context) secure.emplace(executor, *tls_context);
  }

  tcp::socket& socket() { return secure ? beast::get_lowest_layer(*secure).socket() : plain.socket(); }

  // Closing makes the pending operation complete with an error. The flag is never reset, so it
  // also shows an expiry that fell just after an operation had succeeded.
  void close_all() {
    timed_out = true;
    resolver.cancel();
    boost::system::error_code ignored;
    if (tunnel) tunnel->close(ignored);
    socket().close(ignored);
  }

  tcp::resolver resolver;
  std::shared_ptr<ssl::context> tls_context;  // outlives the stream that uses it
  beast::tcp_stream plain;
  std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
  tcp::socket* tunnel = nullptr;  // the proxy tunnel's socket while it is being opened
  bool timed_out = false;
  // Which arming of the time limit is current; a wake of an earlier one does nothing.
  std::uint64_t limit_generation = 0;
};

// The time limit of one exchange on the limits' clock: a steady_timer in real time, else a wake
// of the clock posted to the exchange's executor. Arming again replaces the limit before, and
// so does cancel. The wake of a replaced limit may still arrive (a timer that had expired, a
// clock moved as the limit was replaced): it sees another generation and leaves the connection
// alone. Used on the exchange's executor only.
class TimeLimit {
 public:
  TimeLimit(asio::any_io_executor executor, const base::Clock& clock, const std::shared_ptr<Connection>& connection)
      : executor_(std::move(executor)), clock_(clock), timer_(executor_), connection_(connection) {}
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;
  // Covers the early returns of HttpsClient::send, which leave without calling cancel themselves.
  ~TimeLimit() { cancel(); }

  void arm(base::Clock::time_point at) {
    cancel();
    auto connection = connection_.lock();
    if (!connection) return;
    // Captures the generation after cancel() has raised it. From 0, the first arm captures 1 and a
    // second raises it to 2, so a late wake holding 1 does nothing. The weak pointer keeps a
    // pending wake from prolonging the connection's life.
    auto expire = [weak = connection_, generation = connection->limit_generation] {
      auto c = weak.lock();
      if (c && c->limit_generation == generation) c->close_all();
    };
    if (clock_.real_time()) {
      timer_.expires_at(at);
      timer_.async_wait([expire](const boost::system::error_code& ec) {
        if (!ec) expire();
      });
    } else {
      // Posted, so that close_all runs on the exchange's executor and not inside the clock's own
      // call.
      call_ = clock_.call_at(at, [executor = executor_, expire] { asio::post(executor, expire); });
    }
  }

  void cancel() {
    if (auto connection = connection_.lock()) ++connection->limit_generation;
    timer_.cancel();
    // Zero stands for no pending call; the exchange clears the id so the same call is not
    // cancelled twice.
    if (call_ != 0) clock_.cancel_call(std::exchange(call_, 0));
  }

 private:
  // Must stay declared before timer_, which is constructed from it.
  asio::any_io_executor executor_;
  const base::Clock& clock_;
  asio::steady_timer timer_;
  std::weak_ptr<Connection> connection_;
  std::uint64_t call_ = 0;
};

template <typename Stream>
asio::awaitable<void> exchange_over(Stream& stream, http::request<http::string_body>& request, std::size_t cap,
                                    Connection& connection, HttpsExchange& ex) {
  boost::system::error_code ec;
  // Set before the write because even a failed write may have delivered part of the request; the
  // caller can tell this from a connection that never got that far.
  ex.request_started = true;
  co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    ex.outcome = connection.timed_out ? Outcome::TimedOut : Outcome::Failed;
    co_return;
  }
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(cap);
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  // Recorded before the error is looked at, so the status is kept even when the body is too large
  // or breaks off.
  if (parser.is_header_done()) ex.status = parser.get().result_int();
  if (ec) {
    // Comes first, since a socket closed by the time limit shows up as an ordinary error.
    if (connection.timed_out) {
      ex.outcome = Outcome::TimedOut;
    } else if (ec == http::error::body_limit) {
      ex.outcome = Outcome::Oversized;
    } else if (ec.category() == http::make_error_code(http::error::bad_version).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message) {
      // Beast's own HTTP errors mean the bytes were not a valid reply. end_of_stream and
      // partial_message share that category but mean the connection ended early, so they count as
      // Failed.
      ex.outcome = Outcome::Unreadable;
    } else {
      ex.outcome = Outcome::Failed;
    }
    co_return;
  }
  ex.outcome = Outcome::Answered;
  ex.body = std::move(parser.get().body());
}

}  // namespace

// The context is created once here, so a TLS setup problem appears before any request, and later
// exchanges reuse it.
std::expected<HttpsClient, std::string> HttpsClient::create(HttpsLimits limits, platform::EnvLookup env) {
  auto tls = make_client_tls_context();
  if (!tls) return std::unexpected(tls.error());
  return HttpsClient(std::move(*tls), limits, std::move(env));
}

// The coroutine uses the client's members after suspending, so the client must outlive the
// exchange.
asio::awaitable<HttpsExchange> HttpsClient::send(HttpsRequest request) const {
  HttpsExchange ex;
  auto parsed = boost::urls::parse_uri(request.url);
  if (!parsed || parsed->host().empty()) co_return ex;
  // A view into request.url, which this frame owns because the request is taken by value.
  const boost::urls::url_view url = *parsed;
  const std::string scheme = base::ascii_lowercase(url.scheme());
  const std::string host = strip_brackets(url.encoded_host());
  const bool tls = scheme == "https";
  const bool loopback = is_loopback_host(host);
  // Plain HTTP needs both the request's permission and a loopback host; any other scheme ends
  // here.
  if (!tls && !(scheme == "http" && request.allow_plain_loopback && loopback)) co_return ex;
  const std::string port = url.has_port() ? std::string(url.port()) : (tls ? "443" : "80");
  std::string target(url.encoded_target());
  // A request target must start with a slash: an empty one becomes "/" and "?x=1" becomes "/?x=1".
  if (target.empty() || target.front() != '/') target.insert(0, "/");
  // Keeps the brackets of an IPv6 literal, unlike `host`, which is used for resolving and the
  // certificate check. The port is added only when the URL names one.
  std::string host_header(url.encoded_host());
  if (url.has_port()) host_header += ":" + port;

  std::optional<ProxyIntercept> proxy;
  if (!loopback) {
    proxy = system_proxy_for(url, env_);
    if (proxy && proxy->scheme != "http") co_return ex;  // only an HTTP CONNECT tunnel carries TLS
  }

  http::request<http::string_body> message{request.method, target, 11};
  message.set(http::field::host, host_header);
  // set() replaces, so a caller's Host header overrides the one above and the last of several
  // equal names wins.
  for (const auto& [name, value] : request.headers) message.set(name, value);
  if (request.body) {
    message.body() = std::move(*request.body);
    // Works out Content-Length from the body, so it has to follow the assignment.
    message.prepare_payload();
  }

  auto executor = co_await asio::this_coro::executor;
  auto connection = std::make_shared<Connection>(executor, tls ? tls_ : nullptr);
  const base::Clock& clock = limits_.clock ? *limits_.clock : base::real_clock();
  const auto start = clock.now();
  const auto deadline = start + limits_.total;
  TimeLimit limit(executor, clock, connection);
  // Covers resolving, connecting, the tunnel and the TLS handshake. With limits of 3 s to connect
  // and 10 s in total, this fires at 3 s; the later arm moves it to 10 s, counted from the same
  // start.
  limit.arm(std::min(deadline, start + limits_.connect));

  boost::system::error_code ec;
  if (proxy) {
    // Lets the time limit close the tunnel's socket while the proxy is still being contacted. The
    // pointer is cleared right after the await, before the socket is moved away.
    std::function<void(tcp::socket&)> on_socket = [c = connection.get()](tcp::socket& s) { c->tunnel = &s; };
    auto tunnel = co_await connect_via_http_proxy(*proxy, std::string(url.encoded_host()) + ":" + port, on_socket);
    connection->tunnel = nullptr;
    if (!tunnel || connection->timed_out) {
      ex.outcome = connection->timed_out ? Outcome::TimedOut : Outcome::NotSent;
      co_return ex;
    }
    // With TLS this places the tunnel's socket beneath the secure stream, so the handshake runs
    // through the proxy to the real host.
    connection->socket() = std::move(*tunnel);
  } else {
    auto endpoints =
        co_await connection->resolver.async_resolve(host, port, asio::redirect_error(asio::use_awaitable, ec));
    // An empty result without an error is turned into one, so the connect below is skipped.
    if (!ec && endpoints.empty()) ec = asio::error::host_not_found;
    if (!ec) co_await asio::async_connect(connection->socket(), endpoints, asio::redirect_error(asio::use_awaitable, ec));
    // The flag is tested besides `ec`, because the limit may expire after the step succeeded but
    // before this coroutine resumes.
    if (ec || connection->timed_out) {
      ex.outcome = connection->timed_out ? Outcome::TimedOut : Outcome::NotSent;
      co_return ex;
    }
  }

  if (tls) {
    auto& stream = *connection->secure;
    if (!configure_tls_peer(stream.native_handle(), host)) co_return ex;
    co_await stream.async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || connection->timed_out) {
      ex.outcome = connection->timed_out ? Outcome::TimedOut : Outcome::NotSent;
      co_return ex;
    }
    limit.arm(deadline);
    co_await exchange_over(stream, message, limits_.max_reply_bytes, *connection, ex);
  } else {
    limit.arm(deadline);
    co_await exchange_over(connection->plain, message, limits_.max_reply_bytes, *connection, ex);
  }
  // Ends the limit before the socket is closed, so a late wake does not act on a finished
  // exchange.
  limit.cancel();
  boost::system::error_code ignored;
  connection->socket().close(ignored);
  co_return ex;
}

}  // namespace zorvel::providers
