// Opening the provider WebSocket: TLS checks, header checks, credentials over plain ws://,
// the start bound, the system proxy and the HTTP CONNECT tunnel (fake proxy and tinyproxy).

#include "provider_test_support.hpp"
#include "zorvel/base/base64.hpp"
#include "zorvel/fakes/connect_proxy.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/fakes/tinyproxy.hpp"
#include "zorvel/fakes/ws_server.hpp"
#include "zorvel/providers/proxy.hpp"
#include "zorvel/providers/session_runtime.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/url/parse.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace zorvel::providers {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using fakes::FakeConnectProxy;
using fakes::FakeWsPeer;
using fakes::FakeWsServer;
using fakes::TestPki;
using testing::TestRuntime;
using H = std::pair<std::string, std::string>;

// ---- Pure parts ------------------------------------------------------------------------------

TEST(WebSocketTarget, AuthorityAndProxyLookupAddress) {
  struct Case {
    const char* url;
    const char* authority;
    const char* lookup;
  };
  for (const Case& c : {Case{"wss://example.com:8443/x?y=1", "example.com:8443", "https://example.com:8443"},
                        Case{"ws://example.com/path", "example.com:80", "http://example.com"},
                        Case{"wss://example.com", "example.com:443", "https://example.com"},
                        Case{"wss://[::1]/v1", "[::1]:443", "https://[::1]"},
                        Case{"WSS://Example.com/", "Example.com:443", "https://Example.com"}}) {
    auto target = websocket_target(*boost::urls::parse_uri(c.url));
    ASSERT_TRUE(target) << c.url << ": " << target.error().text();
    EXPECT_EQ(target->authority, c.authority) << c.url;
    EXPECT_EQ(target->proxy_lookup_url, c.lookup) << c.url;
  }
  for (const char* url : {"https://example.com/", "http://example.com/", "ftp://x/"}) {
    EXPECT_EQ(websocket_target(*boost::urls::parse_uri(url)).error(), EngineError::protocol("unsupported WebSocket scheme"))
        << url;
  }
  EXPECT_EQ(websocket_target(*boost::urls::parse_uri("wss:/nohost")).error(), EngineError::protocol("missing WebSocket host"));
}

TEST(ConnectRequest, BytesWithAndWithoutBasicCredentials) {
  EXPECT_EQ(build_connect_request("provider.test:443", std::nullopt),
            "CONNECT provider.test:443 HTTP/1.1\r\nHost: provider.test:443\r\n\r\n");
  EXPECT_EQ(build_connect_request("[::1]:8443", std::string("Basic dTpw")),
            "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\nProxy-Authorization: Basic dTpw\r\n\r\n");
  EXPECT_EQ(build_connect_request("a:1", std::string("Basic a\tb")).value(),
            "CONNECT a:1 HTTP/1.1\r\nHost: a:1\r\nProxy-Authorization: Basic a\tb\r\n\r\n");
  for (const char* bad : {"Basic a\r\nX: y", "Basic \x01", "Basic \x7F"}) {
    EXPECT_EQ(build_connect_request("a:1", std::string(bad)).error(), "invalid HTTP proxy authorization");
  }
}

TEST(ConnectResponse, StatusLineVerdicts) {
  struct Case {
    const char* head;
    const char* error;  // nullptr: open
  };
  for (const Case& c : {
           Case{"HTTP/1.1 200 Connection established\r\n\r\n", nullptr},
           Case{"HTTP/1.0 204 No Content\r\nVia: x\r\n\r\n", nullptr},
           Case{"HTTP/1.1 200\r\n\r\n", nullptr},  // no reason phrase: the CR is not part of the code
           Case{"HTTP/1.1 +299 ok\r\n\r\n", nullptr},
           Case{"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", "HTTP proxy refused CONNECT (status 407)"},
           Case{"HTTP/2 200 OK\r\n\r\n", "HTTP proxy refused CONNECT (status 200)"},
           Case{"HTTP/1.1 300 Multiple\r\n\r\n", "HTTP proxy refused CONNECT (status 300)"},
           Case{"HTTP/1.1 abc\r\n\r\n", "HTTP proxy refused CONNECT (status 0)"},
           Case{"HTTP/1.1 70000 big\r\n\r\n", "HTTP proxy refused CONNECT (status 0)"},
           Case{"garbage\r\n\r\n", "HTTP proxy refused CONNECT (status 0)"},
       }) {
    auto verdict = judge_connect_response(c.head);
    if (c.error) {
      ASSERT_FALSE(verdict) << c.head;
      EXPECT_EQ(verdict.error(), c.error);
    } else {
      EXPECT_TRUE(verdict) << c.head << verdict.error();
    }
  }
}

TEST(SystemProxy, EnvironmentVariablesAndExclusions) {
  using Env = std::map<std::string, std::string>;
  auto lookup = [](const Env& env, const char* url) {
    platform::EnvLookup get = [&env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    return system_proxy_for(*boost::urls::parse_uri(url), get);
  };
  struct Case {
    Env env;
    const char* url;
    const char* host;  // nullptr: direct
  };
  const Case cases[] = {
      {{}, "https://api.example.com", nullptr},
      {{{"https_proxy", "http://p1:3128"}}, "https://api.example.com", "p1"},
      {{{"HTTPS_PROXY", "http://p2:3128"}}, "https://api.example.com", "p2"},
      {{{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:1"}}, "https://a.b", "lower"},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper:1"}}, "https://a.b", "upper"},
      {{{"https_proxy", "http://p1:3128"}}, "http://api.example.com", nullptr},
      {{{"http_proxy", "http://plain:80"}}, "http://api.example.com", "plain"},
      {{{"HTTP_PROXY", "http://ignored:80"}}, "http://api.example.com", nullptr},
      {{{"all_proxy", "http://all:1"}}, "https://api.example.com", "all"},
      {{{"ALL_PROXY", "http://all2:1"}}, "http://api.example.com", "all2"},
      {{{"https_proxy", "proxy.lan:8080"}}, "https://api.example.com", "proxy.lan"},
      {{{"https_proxy", "http://p:1"}, {"no_proxy", "example.com"}}, "https://api.example.com", nullptr},
      {{{"https_proxy", "http://p:1"}, {"no_proxy", ".example.com"}}, "https://example.com", nullptr},
      {{{"https_proxy", "http://p:1"}, {"NO_PROXY", "other.org, API.EXAMPLE.COM"}}, "https://api.example.com", nullptr},
      {{{"https_proxy", "http://p:1"}, {"no_proxy", "ample.com"}}, "https://api.example.com", "p"},
      {{{"https_proxy", "http://p:1"}, {"no_proxy", "*"}}, "https://anything.test", nullptr},
      {{{"https_proxy", "http://p:1"}, {"no_proxy", "api.example.com:8443"}}, "https://api.example.com", "p"},
      {{{"https_proxy", "http://p:1"}, {"no_proxy", "api.example.com:8443"}}, "https://api.example.com:8443", nullptr},
      {{{"https_proxy", "http://p:1"}, {"no_proxy", "10.0.0.7"}}, "https://10.0.0.7", nullptr},
      {{{"https_proxy", "http://p:1"}, {"no_proxy", "::1"}}, "https://[::1]", nullptr},
  };
  for (const Case& c : cases) {
    auto proxy = lookup(c.env, c.url);
    if (!c.host) {
      EXPECT_FALSE(proxy) << c.url << " via " << (proxy ? proxy->host : "");
    } else {
      ASSERT_TRUE(proxy) << c.url;
      EXPECT_EQ(proxy->host, c.host) << c.url;
      EXPECT_EQ(proxy->scheme, "http");
    }
  }
  auto with_user = lookup({{"https_proxy", "http://us%65r:p%40ss@proxy:3128"}}, "https://x.test");
  ASSERT_TRUE(with_user);
  EXPECT_EQ(with_user->port, 3128);
  EXPECT_EQ(with_user->basic_authorization, "Basic " + base::base64_encode(std::vector<std::uint8_t>{'u', 's', 'e', 'r', ':', 'p', '@', 's', 's'}));
  EXPECT_EQ(lookup({{"https_proxy", "socks5://s:1080"}}, "https://x.test")->scheme, "socks5");
  EXPECT_FALSE(lookup({{"https_proxy", "http://p:1"}}, "https://x.test")->port.has_value() &&
               lookup({{"https_proxy", "http://p"}}, "https://x.test")->port.has_value());
}

// ---- Connecting -------------------------------------------------------------------------------

class Connect : public ::testing::Test {
 protected:
  std::expected<SocketPtr, EngineError> connect(const std::string& url, HeaderList headers = {}) {
    return runtime.run(connect_provider_socket(url, std::move(headers), make_start_bound(RuntimeSettings{})));
  }
  // Connects, sends "ping" and returns the echo the fake's script sends back.
  std::string round_trip(const std::string& url) { return runtime.run(round_trip_body(url)); }
  static asio::awaitable<std::string> round_trip_body(std::string url) {
    std::string out = "error: ";
    HeaderList headers{H{"Authorization", "Bearer k-1"}};
    auto socket = co_await connect_provider_socket(url, std::move(headers), make_start_bound(RuntimeSettings{}));
    if (!socket) {
      out += socket.error().text();
      co_return out;
    }
    const std::string ping = "ping";
    co_await (*socket)->write_text(ping);
    auto reply = co_await read_handshake_text(*socket, make_start_bound(RuntimeSettings{}));
    if (reply) {
      out = *reply;
    } else {
      out += reply.error().text();
    }
    co_return out;
  }
  static asio::awaitable<void> echo(FakeWsPeer& peer) {
    auto frame = co_await peer.receive();
    if (frame) co_await peer.send_text("echo " + frame->data);
  }

  testing::ScopedEnv env;
  TestPki pki{{"localhost", "provider.test", host_name()}, {"127.0.0.1", "::1"}};
  TestRuntime runtime;

 public:
  static std::string host_name() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
  }
};

TEST_F(Connect, TlsWithTrustedTestCaAndHostName) {
  pki.trust();
  FakeWsServer server({.tls = true, .pki = &pki});
  server.set_script(echo);
  EXPECT_EQ(round_trip(server.url("/api-ws/v1/realtime?model=m", "localhost")), "echo ping");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/api-ws/v1/realtime?model=m");
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer k-1");
  EXPECT_EQ(server.requests()[0].sni, "localhost");
  // An address is checked against the certificate's IP entries; it is not sent as SNI.
  EXPECT_EQ(round_trip(server.url("/", "127.0.0.1")), "echo ping");
  EXPECT_EQ(server.requests()[1].sni, "");
}

TEST_F(Connect, FailedCertificateChecksFailTheConnect) {
  FakeWsServer server({.tls = true, .pki = &pki});
  // Not trusted: the system store does not know the test CA.
  auto untrusted = connect(server.url("/", "localhost"));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind(), base::EngineErrorKind::Network);
  EXPECT_THAT(untrusted.error().text(), ::testing::HasSubstr("certificate verify failed"));
  // Trusted CA, but the certificate does not name the host.
  TestPki other({"elsewhere.test"}, {});
  other.trust();
  FakeWsServer wrong_name({.tls = true, .pki = &other});
  auto mismatch = connect(wrong_name.url("/", "localhost"));
  ASSERT_FALSE(mismatch);
  EXPECT_THAT(mismatch.error().text(), ::testing::HasSubstr("certificate verify failed"));
  EXPECT_EQ(server.requests().size() + wrong_name.requests().size(), 0u);
}

TEST_F(Connect, RefusesBadHeadersAndPlainCredentialsBeforeConnecting) {
  FakeWsServer server({});
  struct Case {
    std::string url;
    HeaderList headers;
    const char* error;
  };
  const Case cases[] = {
      {server.url(), HeaderList{H{"X-Zorvel-Mode", "venue\r\nX-Evil: 1"}}, "invalid HTTP header value"},
      {server.url(), HeaderList{H{"X-Zorvel-Mode", std::string("a\0b", 3)}}, "invalid HTTP header value"},
      {server.url(), HeaderList{H{"X-Bad Name", "v"}}, "invalid HTTP header name"},
      {server.url(), HeaderList{H{"", "v"}}, "invalid HTTP header name"},
      {"ws://provider.test/x", HeaderList{H{"Authorization", "Bearer k"}}, "credentials are only sent over wss:// to a remote host"},
      {"ws://provider.test/x", HeaderList{H{"x-api-key", "k"}}, "credentials are only sent over wss:// to a remote host"},
      {"ws://provider.test/x?key=abc", {}, "credentials are only sent over wss:// to a remote host"},
      {"https://provider.test/x", {}, "unsupported WebSocket scheme"},
  };
  for (const Case& c : cases) {
    auto r = connect(c.url, c.headers);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error(), EngineError::protocol(c.error)) << c.url;
  }
  EXPECT_EQ(server.connections(), 0u);
  // Loopback hosts may receive credentials over ws:// (the test fakes, a local relay).
  server.set_script(echo);
  EXPECT_EQ(round_trip(server.url()), "echo ping");
}

TEST_F(Connect, StalledServersFailTheStartAfterTwentySeconds) {
  pki.trust();
  for (auto stall : {FakeWsServer::Stall::AfterAccept, FakeWsServer::Stall::BeforeReply}) {
    FakeWsServer server({.tls = true, .pki = &pki, .stall = stall});
    base::ManualClock clock;
    auto task = runtime.spawn(connect_provider_socket(server.url("/", "localhost"), {},
                                                      make_start_bound(RuntimeSettings{&clock, 20s})));
    ASSERT_TRUE(server.wait_for_connections(1));
    if (stall == FakeWsServer::Stall::BeforeReply) {
      ASSERT_TRUE(server.wait_for_requests(1));
    }
    ASSERT_TRUE(clock.wait_for_pending(1));
    clock.advance(19s);
    EXPECT_FALSE(task.is_finished());
    clock.advance(1s);
    auto r = TestRuntime::join(task);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), EngineError::network("provider session start timed out"));
    EXPECT_TRUE(server.wait_for_ended(1));  // the connection was closed, not left open
  }
}

TEST_F(Connect, HandshakeReadsAreBoundedAndReportTheirEnds) {
  struct Case {
    fakes::Script script;
    std::string error;
  };
  FakeWsServer server({});
  const Case cases[] = {
      {[](FakeWsPeer& p) -> asio::awaitable<void> { co_await p.close(); }, "closed before handshake"},
      {[](FakeWsPeer& p) -> asio::awaitable<void> {
         p.drop();
         co_return;
       },
       "socket closed"},
  };
  for (const Case& c : cases) {
    server.set_script(c.script);
    auto r = runtime.run([&]() -> asio::awaitable<std::expected<std::string, EngineError>> {
      auto socket = co_await connect_provider_socket(server.url(), {}, make_start_bound(RuntimeSettings{}));
      if (!socket) co_return std::unexpected(socket.error());
      co_return co_await read_handshake_text(*socket, make_start_bound(RuntimeSettings{}));
    }());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), EngineError::network(c.error));
  }
  // A server that never answers: the shared deadline ends the read.
  server.set_script([](FakeWsPeer& p) -> asio::awaitable<void> { co_await p.stall(); });
  base::ManualClock clock;
  const StartBound bound = make_start_bound(RuntimeSettings{&clock, 20s});
  // A named closure: the coroutine reads its captures after this statement ends.
  auto read = [&]() -> asio::awaitable<std::expected<std::string, EngineError>> {
    auto socket = co_await connect_provider_socket(server.url(), {}, bound);
    if (!socket) co_return std::unexpected(socket.error());
    co_return co_await read_handshake_text(*socket, bound);
  };
  auto task = runtime.spawn(read());
  ASSERT_TRUE(server.wait_for_requests(3));
  ASSERT_TRUE(testing::eventually([&] { return clock.pending_calls() == 1; }));
  clock.advance(20s);
  auto r = TestRuntime::join(task);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError::network("provider session start timed out"));
}

// ---- An open connection that stays quiet -------------------------------------------------------

// How a read on an open connection ended while the service sent no data: "open" when it was
// still waiting after `watch` (the test then closed the connection), else how the read ended.
struct QuietRead {
  std::string ended;
  std::chrono::steady_clock::duration after{};
};

asio::awaitable<QuietRead> read_while_quiet(std::string url, std::chrono::steady_clock::duration idle_limit,
                                            std::chrono::steady_clock::duration watch) {
  RuntimeSettings settings;
  settings.idle_limit = idle_limit;
  auto socket = co_await connect_provider_socket(url, {}, make_start_bound(settings));
  if (!socket) co_return QuietRead{"connect failed: " + socket.error().text()};
  auto watched = std::make_shared<bool>(false);
  asio::steady_timer timer(co_await asio::this_coro::executor, watch);
  timer.async_wait([socket = *socket, watched](boost::system::error_code ec) {
    if (ec) return;
    *watched = true;
    socket->close_now();
  });
  const auto begun = std::chrono::steady_clock::now();
  auto message = co_await (*socket)->read();
  QuietRead out;
  out.after = std::chrono::steady_clock::now() - begun;
  timer.cancel();
  if (*watched) {
    out.ended = "open";
  } else if (message) {
    out.ended = "a message: " + message->data;
  } else if (message.error().kind == SocketReadError::Kind::Silent) {
    out.ended = "silent";
  } else {
    out.ended = "failed: " + message.error().text;
  }
  co_return out;
}

// A service with nothing to say while nobody speaks still answers the connection's pings: it
// stays connected for many idle limits (a meeting's quiet minutes). One that answers nothing,
// not even a ping, is dropped once the idle limit has passed without a frame.
TEST_F(Connect, AQuietServiceThatAnswersPingsStaysConnectedAndAFrozenOneIsDropped) {
  pki.trust();
  // Pings go out after half the limit without a frame; the answer has the other half to come,
  // which a loaded machine keeps easily at two seconds.
  constexpr auto kIdleLimit = 2s;
  constexpr auto kWatch = 10s;
  struct Case {
    const char* name;
    fakes::Script script;
    std::string ended;
  };
  const Case cases[] = {
      // The fake keeps reading once its script returns, and so answers pings.
      {"quiet, answering pings", [](FakeWsPeer&) -> asio::awaitable<void> { co_return; }, "open"},
      {"frozen", [](FakeWsPeer& p) -> asio::awaitable<void> { co_await p.stall(); }, "silent"},
  };
  for (const Case& c : cases) {
    FakeWsServer server({.tls = true, .pki = &pki});
    server.set_script(c.script);
    const QuietRead read = runtime.run(read_while_quiet(server.url("/", "localhost"), kIdleLimit, kWatch));
    EXPECT_EQ(read.ended, c.ended) << c.name << " after "
                                   << std::chrono::duration_cast<std::chrono::milliseconds>(read.after).count() << " ms";
    if (c.ended == "silent") {
      EXPECT_LT(read.after, kIdleLimit + 1s) << c.name;
    }
  }
}

// ---- Through a proxy --------------------------------------------------------------------------

class ProxyConnect : public Connect {
 protected:
  void SetUp() override { pki.trust(); }
  FakeWsServer server{{.tls = true, .pki = &pki}};
};

TEST_F(ProxyConnect, TunnelCarriesTlsAndTheUpgradeWithExactConnectBytes) {
  server.set_script(echo);
  FakeConnectProxy proxy({.route_port = server.port()});
  env.set("https_proxy", proxy.url());
  EXPECT_EQ(round_trip(server.url("/v1/realtime", "provider.test")), "echo ping");
  const std::string authority = "provider.test:" + std::to_string(server.port());
  EXPECT_THAT(proxy.requests(),
              ::testing::ElementsAre("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
  EXPECT_EQ(server.requests().at(0).target, "/v1/realtime");
}

TEST_F(ProxyConnect, BasicCredentialsFromTheProxyAddress) {
  server.set_script(echo);
  FakeConnectProxy proxy({.answer = "HTTP/1.1 200\r\n\r\n", .route_port = server.port()});
  env.set("HTTPS_PROXY", "http://zorvel:s%3Acret@127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_EQ(round_trip(server.url("/", "provider.test")), "echo ping");
  const std::string authority = "provider.test:" + std::to_string(server.port());
  EXPECT_THAT(proxy.requests(), ::testing::ElementsAre("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                                                       "\r\nProxy-Authorization: Basic em9ydmVsOnM6Y3JldA==\r\n\r\n"));
}

TEST_F(ProxyConnect, ProxyFailuresAndTheirTexts) {
  struct Case {
    FakeConnectProxy::Options options;
    std::string error;
  };
  const std::string no_blank_line = "HTTP/1.1 200 OK\r\n" + std::string(16384 - 17, 'a');
  const Case cases[] = {
      {{.answer = "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", .then = FakeConnectProxy::Then::Close},
       "HTTP proxy refused CONNECT (status 407)"},
      {{.answer = "HTTP/1.1 200 OK\r\nVia: x\r\n", .then = FakeConnectProxy::Then::Close},
       "HTTP proxy CONNECT response failed: early eof"},
      {{.answer = no_blank_line, .then = FakeConnectProxy::Then::Stall}, "HTTP proxy response headers too large"},
  };
  for (const Case& c : cases) {
    FakeConnectProxy proxy(c.options);
    env.set("https_proxy", proxy.url());
    auto r = connect(server.url("/", "provider.test"));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), EngineError::network(c.error));
  }
  // A head of exactly 16,384 bytes ending in the blank line is accepted.
  server.set_script(echo);
  const std::string exact = "HTTP/1.1 200 OK\r\nX: " + std::string(16384 - 20 - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), 16384u);
  FakeConnectProxy proxy({.answer = exact, .route_port = server.port()});
  env.set("https_proxy", proxy.url());
  EXPECT_EQ(round_trip(server.url("/", "provider.test")), "echo ping");

  // A proxy that is not http, and one that does not listen.
  env.set("https_proxy", "socks5://127.0.0.1:1080");
  EXPECT_EQ(connect(server.url("/", "provider.test")).error(),
            EngineError::network("WebSocket requires an HTTP CONNECT proxy; configure the VPN HTTP/HTTPS proxy"));
  env.set("https_proxy", "https://127.0.0.1:1080");
  EXPECT_EQ(connect(server.url("/", "provider.test")).error(),
            EngineError::network("WebSocket requires an HTTP CONNECT proxy; configure the VPN HTTP/HTTPS proxy"));
  env.set("https_proxy", "http://127.0.0.1:1");
  EXPECT_THAT(connect(server.url("/", "provider.test")).error().text(),
              ::testing::StartsWith("HTTP proxy connection failed: "));
}

TEST_F(ProxyConnect, SilentProxyTimesOutAfterTwentySeconds) {
  FakeConnectProxy proxy({.answer = "", .then = FakeConnectProxy::Then::Stall});
  env.set("https_proxy", proxy.url());
  base::ManualClock clock;
  auto task = runtime.spawn(connect_provider_socket(server.url("/", "provider.test"), {},
                                                    make_start_bound(RuntimeSettings{&clock, 20s})));
  ASSERT_TRUE(proxy.wait_for_requests(1));
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(20s);
  auto r = TestRuntime::join(task);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError::network("WebSocket proxy connection timed out"));
}

TEST_F(ProxyConnect, LoopbackAndNoProxyHostsGoDirect) {
  server.set_script(echo);
  // A proxy that would fail every tunnel: it must never be asked.
  env.set("https_proxy", "socks5://127.0.0.1:1");
  for (const char* host : {"localhost", "LocalHost", "127.0.0.1"}) {
    EXPECT_EQ(round_trip(server.url("/", host)), "echo ping") << host;
  }
  // The machine's own name resolves here but is not a loopback literal: NO_PROXY decides.
  const std::string name = host_name();
  asio::io_context io;
  boost::system::error_code ec;
  asio::ip::tcp::resolver(io).resolve(name, "443", ec);
  if (ec) GTEST_SKIP() << "host name " << name << " does not resolve";
  FakeConnectProxy proxy({.answer = "HTTP/1.1 403 Forbidden\r\n\r\n", .then = FakeConnectProxy::Then::Close});
  env.set("https_proxy", proxy.url());
  EXPECT_EQ(connect(server.url("/", name)).error(), EngineError::network("HTTP proxy refused CONNECT (status 403)"));
  env.set("NO_PROXY", "example.org," + name);
  EXPECT_EQ(round_trip(server.url("/", name)), "echo ping");
  EXPECT_EQ(proxy.connections(), 1u);
}

TEST_F(ProxyConnect, SmokeThroughTinyproxy) {
  auto tinyproxy = fakes::TinyProxy::start();
  if (!tinyproxy) GTEST_SKIP() << "tinyproxy is not available";
  const std::string name = host_name();
  asio::io_context io;
  boost::system::error_code ec;
  asio::ip::tcp::resolver(io).resolve(name, "443", ec);
  if (ec) GTEST_SKIP() << "host name " << name << " does not resolve";
  server.set_script(echo);
  env.set("https_proxy", tinyproxy->url());
  EXPECT_EQ(round_trip(server.url("/through/tinyproxy", name)), "echo ping");
  EXPECT_EQ(server.requests().at(0).target, "/through/tinyproxy");
}

}  // namespace
}  // namespace zorvel::providers
