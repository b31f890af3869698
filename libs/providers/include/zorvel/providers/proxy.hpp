#pragma once
// The system proxy for one WebSocket address, and the HTTP CONNECT tunnel through it.
//
// Proxy variables: for an https lookup address `https_proxy`, then `HTTPS_PROXY`; for an http
// one `http_proxy` (the upper-case HTTP_PROXY is not read: CGI servers set it from a request
// header); then `all_proxy`, `ALL_PROXY`. Empty values count as unset. A value without a
// scheme is an http proxy. `no_proxy` / `NO_PROXY`: entries separated by commas or blanks; "*"
// matches every host; an entry matches the host itself and its sub-domains (a leading dot is
// ignored), letter case ignored; "host:port" matches only that port; IP addresses match
// exactly.

#include "zorvel/platform/user_folders.hpp"  // EnvLookup

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/url/url_view.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::providers {

struct ProxyIntercept {
  std::string scheme;  // lower case; only "http" can carry a WebSocket
  std::string host;    // as written in the proxy address (IPv6 with brackets)
  std::optional<std::uint16_t> port;
  // "Basic " and base64 of "user:password" when the proxy address carries a user.
  std::optional<std::string> basic_authorization;
};

// The proxy that serves `lookup_url` (an http or https address), or nothing (direct). A proxy
// variable that does not parse as an address is treated as a proxy with that text as its
// scheme-less host, so it still fails the connect instead of going direct silently.
std::optional<ProxyIntercept> system_proxy_for(boost::urls::url_view lookup_url,
                                               const platform::EnvLookup& env = platform::process_environment());

// The CONNECT request, byte for byte: "CONNECT <authority> HTTP/1.1\r\nHost: <authority>\r\n"
// [ "Proxy-Authorization: <value>\r\n" ] "\r\n". Error "invalid HTTP proxy authorization" when
// the value holds a byte outside 0x20..0x7E other than TAB.
std::expected<std::string, std::string> build_connect_request(std::string_view authority,
                                                              const std::optional<std::string>& authorization);

// Judges a complete response head (ending in CR LF CR LF). The status line is everything
// before the first LF without a trailing CR. Open when the version is "HTTP/1.0" or
// "HTTP/1.1" and the code is 200..299; else "HTTP proxy refused CONNECT (status <code or 0>)".
std::expected<void, std::string> judge_connect_response(std::string_view head);

inline constexpr std::size_t kMaxProxyResponseHead = 16384;

// Opens a TCP connection to the proxy and a tunnel to `authority` through it. On success the
// socket is positioned at the first byte after the proxy's response head. Errors (texts):
// "HTTP proxy has no host", "HTTP proxy connection failed: ...", "invalid HTTP proxy
// authorization", "HTTP proxy CONNECT failed: ...", "HTTP proxy CONNECT response failed: ..."
// (also "... early eof"), "HTTP proxy response headers too large", the refusal above. No time
// limit of its own: the caller bounds it and closes the socket it is given through
// `on_socket` (called once the socket exists) when time runs out.
boost::asio::awaitable<std::expected<boost::asio::ip::tcp::socket, std::string>> connect_via_http_proxy(
    ProxyIntercept proxy, std::string authority,
    std::function<void(boost::asio::ip::tcp::socket&)> on_socket = {});

}  // namespace zorvel::providers
