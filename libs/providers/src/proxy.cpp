/*
 * Finds the proxy that the environment names for a URL and opens a TCP tunnel through it with HTTP
 * CONNECT. system_proxy_for checks the no_proxy list first, then picks a variable and turns its
 * value into a ProxyIntercept. connect_via_http_proxy takes such a value, builds its request with
 * build_connect_request, reads the proxy's answer and lets judge_connect_response decide whether
 * the socket is handed back. Nothing is kept between calls, and connection failures come back as
 * text in std::expected.
 */
#include "zorvel/providers/proxy.hpp"

#include "zorvel/base/base64.hpp"
#include "text_helpers.hpp"
#include "zorvel/base/text_case.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace zorvel::providers {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

using detail::strip_brackets;

// Names are tried in the order given. A variable set to the empty string counts as unset, so the
// search goes on to the next name.
std::optional<std::string> first_set(const platform::EnvLookup& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto v = env(name); v && !v->empty()) return v;
  }
  return std::nullopt;
}

// One no_proxy entry against a host (lower case, no brackets) and port.
bool no_proxy_entry_matches(std::string_view entry, const std::string& host, std::uint16_t port) {
  if (entry == "*") return true;
  std::string e = base::ascii_lowercase(entry);
  // Optional ":port" (not for a bare IPv6 address, which holds several colons).
  std::optional<std::uint16_t> entry_port;
  // Equal first and last colon positions mean exactly one colon. "example.com:8080" becomes
  // "example.com" with entry_port 8080; if the tail is not a whole number up to 65535, the entry
  // keeps its text and has no port.
  if (const auto colon = e.rfind(':'); colon != std::string::npos && e.find(':') == colon) {
    unsigned value = 0;
    const auto* first = e.data() + colon + 1;
    const auto* last = e.data() + e.size();
    if (auto [p, ec] = std::from_chars(first, last, value); ec == std::errc() && p == last && value <= 65535) {
      entry_port = static_cast<std::uint16_t>(value);
      e.resize(colon);
    }
  }
  e = strip_brackets(e);
  while (!e.empty() && e.front() == '.') e.erase(e.begin());
  if (e.empty()) return false;
  if (entry_port && *entry_port != port) return false;
  if (host == e) return true;
  // The dot test keeps the match on a label boundary: for the entry "example.com", the host
  // "api.example.com" matches and "notexample.com" does not. The size test must come first, or the
  // index could wrap below zero.
  return host.size() > e.size() && host.ends_with(e) && host[host.size() - e.size() - 1] == '.';
}

bool excluded_by_no_proxy(const platform::EnvLookup& env, const std::string& host, std::uint16_t port) {
  const auto list = first_set(env, {"no_proxy", "NO_PROXY"});
  if (!list) return false;
  std::string_view rest = *list;
  while (!rest.empty()) {
    // Commas, spaces and tabs all separate entries, so "a.com, b.com" yields "a.com", an empty
    // piece and "b.com"; the empty piece is skipped.
    const auto end = rest.find_first_of(", \t");
    const std::string_view entry = rest.substr(0, end);
    if (!entry.empty() && no_proxy_entry_matches(entry, host, port)) return true;
    // The last entry has no separator after it. Without this break, npos + 1 would wrap to 0 and
    // the loop would never advance.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

std::string percent_decoded(boost::urls::pct_string_view s) {
  std::string out;
  out.resize(s.decoded_size());
  s.decode({}, boost::urls::string_token::assign_to(out));
  return out;
}

ProxyIntercept intercept_from(std::string_view value) {
  std::string text(value);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) {
    // Not an address: keep it as a proxy that cannot be used, so the connect fails plainly.
    return ProxyIntercept{"http", "", std::nullopt, std::nullopt};
  }
  ProxyIntercept proxy;
  proxy.scheme = base::ascii_lowercase(parsed->scheme());
  proxy.host = std::string(parsed->encoded_host());
  if (parsed->has_port()) {
    unsigned port = 0;
    const auto p = parsed->port();
    if (auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
        ec == std::errc() && end == p.data() + p.size() && port <= 65535) {
      proxy.port = static_cast<std::uint16_t>(port);
    }
  }
  if (parsed->has_userinfo()) {
    const std::string user = percent_decoded(parsed->encoded_user());
    const std::string password = parsed->has_password() ? percent_decoded(parsed->encoded_password()) : "";
    // User and password are percent-decoded before they are joined, so "u%40x:p" in the URL is
    // encoded as "u@x:p". With no password the pair still ends in a colon, as Basic authorization
    // requires one.
    const std::string pair = user + ":" + password;
    proxy.basic_authorization =
        "Basic " + base::base64_encode({reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()});
  }
  return proxy;
}

}  // namespace

std::optional<ProxyIntercept> system_proxy_for(boost::urls::url_view lookup_url, const platform::EnvLookup& env) {
  const std::string scheme = base::ascii_lowercase(lookup_url.scheme());
  const std::string host = base::ascii_lowercase(strip_brackets(lookup_url.encoded_host()));
  // The port is settled before the no_proxy check, so an entry such as "example.com:443" also
  // matches an https URL that writes no port.
  std::uint16_t port = scheme == "https" ? 443 : 80;
  if (lookup_url.has_port()) port = lookup_url.port_number();
  if (excluded_by_no_proxy(env, host, port)) return std::nullopt;
  std::optional<std::string> value;
  if (scheme == "https") {
    value = first_set(env, {"https_proxy", "HTTPS_PROXY"});
  } else {
    // The upper-case HTTP_PROXY is not read here: under CGI that name carries the Proxy header of
    // an incoming request.
    value = first_set(env, {"http_proxy"});
  }
  // The all_proxy pair is a fallback, read only when the variables for the scheme are unset or
  // empty.
  if (!value) value = first_set(env, {"all_proxy", "ALL_PROXY"});
  if (!value) return std::nullopt;
  return intercept_from(*value);
}

std::expected<std::string, std::string> build_connect_request(std::string_view authority,
                                                              const std::optional<std::string>& authorization) {
  std::string request;
  request.reserve(64 + authority.size() * 2);
  request.append("CONNECT ").append(authority).append(" HTTP/1.1\r\n");
  request.append("Host: ").append(authority).append("\r\n");
  if (authorization) {
    // Only printable ASCII and tab may enter the header. A CR or LF would end the line early and
    // let the value add header lines of its own.
    for (const char c : *authorization) {
      const auto b = static_cast<unsigned char>(c);
      if (!((b >= 0x20 && b <= 0x7E) || b == '\t')) return std::unexpected("invalid HTTP proxy authorization");
    }
    request.append("Proxy-Authorization: ").append(*authorization).append("\r\n");
  }
  request.append("\r\n");
  return request;
}

// Reads the status line alone: "HTTP/1.1 200 Connection established" splits into the version
// "HTTP/1.1" and the code 200. Any code from 200 to 299 opens the tunnel, but only with version
// 1.0 or 1.1. A status that is not a plain number is reported as 0.
std::expected<void, std::string> judge_connect_response(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto blank = line.find(' ');
  const std::string_view version = line.substr(0, blank);
  std::optional<std::uint16_t> code;
  if (blank != std::string_view::npos) {
    std::string_view status = line.substr(blank + 1);
    status = status.substr(0, status.find(' '));
    if (status.starts_with('+')) status.remove_prefix(1);
    unsigned value = 0;
    if (!status.empty() && std::all_of(status.begin(), status.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      if (auto [end, ec] = std::from_chars(status.data(), status.data() + status.size(), value);
          ec == std::errc() && end == status.data() + status.size() && value <= 65535) {
        code = static_cast<std::uint16_t>(value);
      }
    }
  }
  if ((version == "HTTP/1.0" || version == "HTTP/1.1") && code && *code >= 200 && *code <= 299) return {};
  return std::unexpected("HTTP proxy refused CONNECT (status " + std::to_string(code.value_or(0)) + ")");
}

asio::awaitable<std::expected<tcp::socket, std::string>> connect_via_http_proxy(
    ProxyIntercept proxy, std::string authority, std::function<void(tcp::socket&)> on_socket) {
  // Brackets belong to the URL form of an IPv6 address, and the resolver takes the address without
  // them. The empty host that intercept_from returns for unparsable text ends here.
  const std::string host = strip_brackets(proxy.host);
  if (host.empty()) co_return std::unexpected("HTTP proxy has no host");
  const std::uint16_t port = proxy.port.value_or(80);

  // The request is checked before anything is connected or written.
  auto request = build_connect_request(authority, proxy.basic_authorization);

  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  boost::system::error_code ec;
  auto endpoints = co_await resolver.async_resolve(host, std::to_string(port),
                                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected("HTTP proxy connection failed: " + ec.message());
  if (endpoints.empty()) co_return std::unexpected("HTTP proxy connection failed: could not resolve to any address");

  tcp::socket socket(executor);
  // The callback gets the socket before it is connected. It refers to a local of this coroutine
  // that is moved out on success, so the reference must not be used after the coroutine ends.
  if (on_socket) on_socket(socket);
  co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected("HTTP proxy connection failed: " + ec.message());

  if (!request) co_return std::unexpected(request.error());
  const std::size_t written =
      co_await asio::async_write(socket, asio::buffer(*request), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected("HTTP proxy CONNECT failed: " + ec.message());
  if (written != request->size()) co_return std::unexpected("HTTP proxy CONNECT failed: write zero");

  // One byte per read, so whatever follows the head stays in the socket for TLS.
  std::string head;
  head.reserve(256);
  // Ends at the first blank line: "HTTP/1.1 200 OK" with nothing but its closing CRLF pairs takes
  // 19 reads. The terminator is tested before the size, so a head of exactly kMaxProxyResponseHead
  // bytes is still accepted if it is complete.
  for (;;) {
    char byte = 0;
    const std::size_t n = co_await socket.async_read_some(asio::buffer(&byte, 1),
                                                          asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) co_return std::unexpected("HTTP proxy CONNECT response failed: early eof");
    if (ec) co_return std::unexpected("HTTP proxy CONNECT response failed: " + ec.message());
    if (n == 0) continue;
    head.push_back(byte);
    if (head.size() >= 4 && head.ends_with("\r\n\r\n")) break;
    if (head.size() >= kMaxProxyResponseHead) co_return std::unexpected("HTTP proxy response headers too large");
  }
  if (auto verdict = judge_connect_response(head); !verdict) co_return std::unexpected(verdict.error());
  co_return std::move(socket);
}

}  // namespace zorvel::providers
