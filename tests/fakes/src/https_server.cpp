/*
 * Runs an HTTPS server on a loopback port inside the test process, recording each request it
 * parses and answering at most one per connection. One background thread runs the io_context; each
 * accepted socket gets its own `serve` coroutine, which does the handshake, reads and records the
 * request, then answers, stalls, drops the connection or hands it to `carry_websocket`. Other
 * threads change the reply, handler and carry settings while that thread reads them, so both sides
 * take one mutex. `serve` copies what it needs and never holds the lock across a `co_await`.
 */
#include "zorvel/fakes/https_server.hpp"

#include "loopback_server.hpp"
#include "ws_carry.hpp"
#include "zorvel/base/text_case.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <algorithm>
#include <mutex>
#include <thread>

namespace zorvel::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::optional<std::string> RecordedHttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // HTTP header names are case-insensitive; when a name is repeated, the first entry wins.
    if (base::ascii_iequal(n, name)) return v;
  }
  return std::nullopt;
}

struct FakeHttpsServer::Impl {
  // Declared before the acceptor, which is built on it and has to be destroyed first.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::shared_ptr<asio::ssl::context> tls;
  std::thread thread;
  mutable std::mutex mutex;
  FakeHttpsReply reply;
  FakeHttpsServer::Handler handler;
  // Zero turns carrying off; `carry_check` is called only when this is nonzero.
  std::uint16_t carry_port = 0;
  FakeHttpsServer::UpgradeCheck carry_check;
  std::vector<RecordedHttpRequest> requests;
  std::uint16_t port = 0;
};

namespace {

// The coroutines hold the server's state by plain pointer: it owns their io_context and outlives
// every resumption (the destructor joins the thread first); a shared owner here would keep the
// state and its never-resumed coroutines alive in a cycle.
asio::awaitable<void> serve(FakeHttpsServer::Impl* impl, tcp::socket socket) {
  // The stored reply is taken before the handshake because StallAccept has to act that early. A
  // `set_reply` that comes later does not change this connection, whereas the handler is read only
  // after the request has arrived.
  FakeHttpsReply reply;
  {
    std::lock_guard lock(impl->mutex);
    reply = impl->reply;
  }
  if (reply.action == FakeHttpsReply::Action::StallAccept) {
    co_await loopback::wait_forever();
    co_return;
  }
  asio::ssl::stream<tcp::socket> stream(std::move(socket), *impl->tls);
  boost::system::error_code ec;
  co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  beast::flat_buffer buffer;
  // Upload bodies (a voice reference as base64) reach 10 MB; Beast's default limit is 1 MiB.
  http::request_parser<http::string_body> parser;
  // 32u << 20 is 33,554,432 bytes. A longer body fails the read, and the connection ends with
  // nothing recorded.
  parser.body_limit(32u << 20);
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  http::request<http::string_body> request = parser.release();
  RecordedHttpRequest recorded;
  recorded.method = std::string(request.method_string());
  recorded.target = std::string(request.target());
  for (const auto& field : request) recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  recorded.body = request.body();
  FakeHttpsServer::Handler handler;
  std::uint16_t carry_port = 0;
  FakeHttpsServer::UpgradeCheck carry_check;
  {
    // The request is recorded before anything is sent back, so a client that has its response will
    // find the request in `requests()`.
    std::lock_guard lock(impl->mutex);
    impl->requests.push_back(recorded);
    handler = impl->handler;
    carry_port = impl->carry_port;
    carry_check = impl->carry_check;
  }
  // Carrying goes ahead of the handler: with a carry port set, a refused upgrade gets the 401
  // below and the handler never sees it.
  if (carry_port != 0 && beast::websocket::is_upgrade(request)) {
    if (carry_check(recorded)) {
      co_await carry_websocket(std::move(stream), std::move(request), carry_port);
      co_return;
    }
    reply = {.status = 401, .body = R"({"code":"Unauthorized","message":"The session was refused."})"};
  } else if (handler) {
    // Called without the lock, so a handler may itself use `set_reply` or `requests()`. It runs on
    // the server's only thread, so other connections wait until it returns.
    reply = handler(recorded);
  }
  switch (reply.action) {
    case FakeHttpsReply::Action::Drop:
      // Closes the TCP socket with no TLS shutdown and no response, so the client sees the
      // connection break after sending its request.
      stream.lowest_layer().close(ec);
      co_return;
    case FakeHttpsReply::Action::Stall:
      co_await loopback::wait_forever();
      co_return;
    default:
      break;
  }
  http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
  response.set(http::field::content_type, "application/json");
  response.body() = reply.body;
  // Sets Content-Length from the body, so it has to follow the body assignment.
  response.prepare_payload();
  co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
  co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> accept_loop(FakeHttpsServer::Impl* impl) {
  // Each connection is spawned on its own, so one that stalls does not hold up the next accept.
  return loopback::accept_each(impl->acceptor, [impl](tcp::socket socket) {
    asio::co_spawn(impl->io, serve(impl, std::move(socket)), asio::detached);
  });
}

}  // namespace

// The TLS context and port are set before the thread starts and not changed afterwards, which is
// why they are read without the mutex. The socket already listens when the constructor returns, so
// clients can connect at once.
FakeHttpsServer::FakeHttpsServer(const TestPki& pki) : impl_(std::make_shared<Impl>()) {
  impl_->tls = pki.server_context();
  impl_->port = loopback::listen(impl_->acceptor);
  asio::co_spawn(impl_->io, accept_loop(impl_.get()), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeHttpsServer::~FakeHttpsServer() {
  // Stopping makes `run()` return even while connections are stalled; otherwise the join would
  // wait forever. The acceptor is closed only after the join, when no other thread uses it.
  impl_->io.stop();
  impl_->thread.join();
  // The server's coroutines are never resumed again: close what they hold open.
  boost::system::error_code ec;
  impl_->acceptor.close(ec);
}

std::uint16_t FakeHttpsServer::port() const noexcept { return impl_->port; }

std::string FakeHttpsServer::url(std::string_view path, std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(impl_->port) + std::string(path);
}

void FakeHttpsServer::set_reply(FakeHttpsReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->reply = std::move(reply);
}

void FakeHttpsServer::set_handler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

void FakeHttpsServer::carry_websockets(std::uint16_t port, UpgradeCheck accept_if) {
  // Port and check change under one lock, so `serve` cannot pair a new port with an old check.
  std::lock_guard lock(impl_->mutex);
  impl_->carry_port = port;
  impl_->carry_check = std::move(accept_if);
}

std::vector<RecordedHttpRequest> FakeHttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace zorvel::fakes
