#include "zorvel/fakes/connect_proxy.hpp"

#include "loopback_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace zorvel::fakes {

namespace asio = boost::asio;
using asio::ip::tcp;

struct FakeConnectProxy::Impl {
  std::unique_ptr<asio::io_context> owned_io = std::make_unique<asio::io_context>(1);
  asio::io_context& io = *owned_io;
  std::optional<tcp::acceptor> acceptor_slot{std::in_place, io};
  tcp::acceptor& acceptor = *acceptor_slot;
  Options options;
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::vector<std::string> requests;
  std::size_t connections = 0;
  std::thread thread;
  ~Impl() {
    acceptor_slot.reset();
    owned_io.reset();
  }
};

namespace {

using loopback::wait_forever;

asio::awaitable<void> pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
  char buffer[16384];
  for (;;) {
    boost::system::error_code ec;
    const std::size_t n = co_await from->async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    co_await asio::async_write(*to, asio::buffer(buffer, n), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  boost::system::error_code ignored;
  to->shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> handle(FakeConnectProxy::Impl& impl, tcp::socket socket) {
  auto client = std::make_shared<tcp::socket>(std::move(socket));
  boost::system::error_code ec;
  if (impl.options.read_request) {
    std::string head;
    while (!head.ends_with("\r\n\r\n")) {
      char c;
      const std::size_t n = co_await client->async_read_some(asio::buffer(&c, 1), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      if (n == 1) head.push_back(c);
    }
    {
      std::lock_guard lock(impl.mutex);
      impl.requests.push_back(head);
    }
    impl.cv.notify_all();
    if (ec) co_return;
  }
  if (impl.options.then == FakeConnectProxy::Then::Stall && impl.options.answer.empty()) {
    co_await wait_forever();
    co_return;
  }
  co_await asio::async_write(*client, asio::buffer(impl.options.answer), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  switch (impl.options.then) {
    case FakeConnectProxy::Then::Close:
      client->shutdown(tcp::socket::shutdown_both, ec);
      client->close(ec);
      co_return;
    case FakeConnectProxy::Then::Stall:
      co_await wait_forever();
      co_return;
    case FakeConnectProxy::Then::Tunnel:
      break;
  }
  auto server = std::make_shared<tcp::socket>(impl.io);
  co_await server->async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), impl.options.route_port),
                                 asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  asio::co_spawn(impl.io, pump(client, server), asio::detached);
  co_await pump(server, client);
}

asio::awaitable<void> accept_loop(FakeConnectProxy::Impl& impl) {
  return loopback::accept_each(impl.acceptor, [&impl](tcp::socket socket) {
    {
      std::lock_guard lock(impl.mutex);
      ++impl.connections;
    }
    impl.cv.notify_all();
    asio::co_spawn(impl.io, handle(impl, std::move(socket)), asio::detached);
  });
}

}  // namespace

FakeConnectProxy::FakeConnectProxy(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  port_ = loopback::listen(impl_->acceptor);
  asio::co_spawn(impl_->io, accept_loop(*impl_), asio::detached);
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

FakeConnectProxy::~FakeConnectProxy() {
  impl_->io.stop();
  impl_->thread.join();
}

std::string FakeConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> FakeConnectProxy::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}
std::size_t FakeConnectProxy::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}
bool FakeConnectProxy::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}
bool FakeConnectProxy::wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->connections >= count; });
}

}  // namespace zorvel::fakes
