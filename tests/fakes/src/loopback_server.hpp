#pragma once
// Plumbing the fake servers share: a listening socket on 127.0.0.1 with an ephemeral port, the
// accept loop that hands each connection on, and a wait that only ends with the server.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>

namespace zorvel::fakes::loopback {

namespace asio = boost::asio;
using asio::ip::tcp;

// Makes `acceptor` listen on 127.0.0.1 with a port the system picks; answers that port.
inline std::uint16_t listen(tcp::acceptor& acceptor) {
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  return acceptor.local_endpoint().port();
}

// Hands every accepted connection to `on_accept` until the acceptor fails or closes.
template <typename OnAccept>
asio::awaitable<void> accept_each(tcp::acceptor& acceptor, OnAccept on_accept) {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    on_accept(std::move(socket));
  }
}

// Holds a connection open, doing nothing, until the server's io_context stops.
inline asio::awaitable<void> wait_forever() {
  asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace zorvel::fakes::loopback
