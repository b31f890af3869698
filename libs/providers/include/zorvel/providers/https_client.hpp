#pragma once
// The program's one client TLS set-up and its one HTTPS request path, shared by the hosted-
// service client, the provider WebSockets and the voice enrollment clients.
//
// TLS: TLS 1.2 and 1.3 only; the peer is verified against the default trust store (OpenSSL's
// default verify paths, which honour SSL_CERT_FILE and SSL_CERT_DIR) and against the host name
// or IP address it was reached by; SNI is sent for host names. No client certificate.
//
// One request (`HttpsClient::send`) is one connection: resolve (or open an HTTP CONNECT tunnel
// through the system proxy, proxy.hpp; "localhost" and loopback addresses are always reached
// directly), connect, TLS, write the request, read the whole reply. Redirects are never followed:
// a 3xx is a reply like any other. Two time limits bound it: `connect` from the first step until
// TLS is up, `total` from the first step until the reply body has been read, both counted on the
// limits' `clock` (tests pass a ManualClock). The reply body is capped at `max_reply_bytes`.
// Nothing is logged; no error text carries a header value.
//
//   auto http = HttpsClient::create({.connect = 15s, .total = 15s, .max_reply_bytes = 4 << 20});
//   auto exchange = co_await http->send({.method = http::verb::get, .url = "https://host/v1/me",
//                                        .headers = {{"Authorization", "Bearer ..."}}});
//   if (exchange.outcome == HttpsExchange::Outcome::Answered) ... exchange.status, exchange.body

#include "zorvel/base/clock.hpp"
#include "zorvel/providers/proxy.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/verb.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct ssl_st SSL;

namespace zorvel::providers {

// A client TLS context: TLS 1.2 to 1.3, default verify paths, peer verification on. The error is
// a fixed text ("cannot set up TLS").
std::expected<std::shared_ptr<boost::asio::ssl::context>, std::string> make_client_tls_context();

// Per connection: host-name (or IP address) verification of the peer against `host` (without
// brackets) and SNI for a host name. False when the TLS library refuses a setting.
bool configure_tls_peer(SSL* handle, const std::string& host);

struct HttpsLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{60'000};
  std::size_t max_reply_bytes = 1 << 20;
  const base::Clock* clock = &base::real_clock();  // what the two limits are counted on
};

struct HttpsRequest {
  boost::beast::http::verb method = boost::beast::http::verb::get;
  std::string url;                                          // https://host[:port]/path[?query]
  std::vector<std::pair<std::string, std::string>> headers;  // added in this order
  std::optional<std::string> body;                          // none: no body, no Content-Length
  // Also accept http:// when the host is loopback (never to another host).
  bool allow_plain_loopback = false;
};

// What came back.
struct HttpsExchange {
  enum class Outcome : std::uint8_t {
    NotSent,     // no connection (address, proxy, resolve, TCP or TLS failure): nothing left
    Failed,      // the connection broke after the request began
    TimedOut,    // a time limit ended it
    Oversized,   // the reply's body exceeded the cap (status is known)
    Unreadable,  // the reply was not valid HTTP
    Answered,
  };
  Outcome outcome = Outcome::NotSent;
  bool request_started = false;  // some of the request was written
  unsigned status = 0;
  std::string body;
};

class HttpsClient {
 public:
  // The error is the text of make_client_tls_context.
  static std::expected<HttpsClient, std::string> create(HttpsLimits limits = {},
                                                        platform::EnvLookup env = platform::process_environment());

  const HttpsLimits& limits() const noexcept { return limits_; }

  // One request on the awaiting coroutine's executor, which must be single-threaded. Copies of a
  // client share its TLS context and may send at the same time from different threads.
  boost::asio::awaitable<HttpsExchange> send(HttpsRequest request) const;

 private:
  HttpsClient(std::shared_ptr<boost::asio::ssl::context> tls, HttpsLimits limits, platform::EnvLookup env)
      : tls_(std::move(tls)), limits_(limits), env_(std::move(env)) {}

  std::shared_ptr<boost::asio::ssl::context> tls_;
  HttpsLimits limits_;
  platform::EnvLookup env_;
};

// The standard reason phrase of an HTTP status ("Bad Gateway" for 502); none for a status
// without one.
std::optional<std::string_view> http_reason_phrase(unsigned status) noexcept;

}  // namespace zorvel::providers
