#pragma once
// A loopback TCP peer for harnesses whose reader takes its bytes from a socket: the input
// really arrives through the kernel in whatever pieces it delivers, and the reader under test
// runs unchanged on its end of the connection.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::fuzz {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class Loopback {
 public:
  Loopback() : acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {}

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // The peer connects and sends `bytes`, then closes its sending side; `reader` runs on the
  // listening end. Once the reader is done both ends are closed.
  template <class Result>
  Result read_sent(std::string_view bytes, std::function<asio::awaitable<Result>(tcp::socket&)> reader) {
    std::optional<Result> result;
    tcp::socket peer(io_);
    peer.connect(acceptor_.local_endpoint());
    tcp::socket accepted = acceptor_.accept();
    asio::co_spawn(io_, send_and_close(peer, bytes), asio::detached);
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> {
      result = co_await reader(accepted);
      boost::system::error_code ignored;
      peer.close(ignored);
    }, asio::detached);
    run();
    return std::move(*result);
  }

  // `client` connects to this listener itself; the listening end reads the client's request
  // head (up to an empty line), answers with `bytes` and closes its sending side.
  template <class Result>
  Result answer(std::string_view bytes, std::function<asio::awaitable<Result>()> client) {
    std::optional<Result> result;
    std::optional<tcp::socket> server;
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> {
      boost::system::error_code ec;
      server.emplace(co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec)));
      if (ec) co_return;
      asio::streambuf request;
      co_await asio::async_read_until(*server, request, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      co_await send_and_close(*server, bytes);
    }, asio::detached);
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> {
      result = co_await client();
      boost::system::error_code ignored;
      if (server) server->close(ignored);
    }, asio::detached);
    run();
    return std::move(*result);
  }

 private:
  static asio::awaitable<void> send_and_close(tcp::socket& socket, std::string_view bytes) {
    boost::system::error_code ec;
    co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) socket.shutdown(tcp::socket::shutdown_send, ec);
  }

  void run() {
    io_.run();
    io_.restart();
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
};

}  // namespace zorvel::fuzz
