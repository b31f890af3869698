/*
 * Takes over a TLS connection whose upgrade request has already been read, completes the websocket
 * handshake and relays messages to and from a plain websocket server on 127.0.0.1. Two pumps run
 * together, one per direction, and each closes the opposite side when it stops so that the other
 * pump's read ends too.
 */
#include "ws_carry.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace zorvel::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using TlsStream = asio::ssl::stream<tcp::socket>;

asio::awaitable<void> pump_to_server(websocket::stream<TlsStream>& client, websocket::stream<beast::tcp_stream>& server) {
  for (;;) {
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    co_await client.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    // Passes on the kind of the message just read; otherwise binary messages could go out as text.
    server.text(client.got_text());
    co_await server.async_write(buffer.data(), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  boost::system::error_code ignored;
  // Makes the read waiting in `pump_to_client` fail, which lets that pump finish.
  beast::get_lowest_layer(server).socket().close(ignored);
}

asio::awaitable<void> pump_to_client(websocket::stream<TlsStream>& client, websocket::stream<beast::tcp_stream>& server) {
  for (;;) {
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    co_await server.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    client.text(server.got_text());
    co_await client.async_write(buffer.data(), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  boost::system::error_code ignored;
  // Ends the client's side with a proper websocket close, unlike the plain socket close used
  // towards the server.
  co_await client.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace

// The stream and request are taken by value, so this coroutine's frame owns them across every
// suspension.
asio::awaitable<void> carry_websocket(TlsStream stream, http::request<http::string_body> request, std::uint16_t port) {
  websocket::stream<TlsStream> client(std::move(stream));
  boost::system::error_code ec;
  // Accepts from the parsed request; reading one from the stream here would wait for a second
  // upgrade that never comes.
  co_await client.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  websocket::stream<beast::tcp_stream> server(co_await asio::this_coro::executor);
  co_await beast::get_lowest_layer(server).socket().async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) co_await server.async_handshake("127.0.0.1", "/", asio::redirect_error(asio::use_awaitable, ec));
  // The client has already been accepted, so an unreachable server can no longer be reported as an
  // HTTP status; close code 1013 says it instead.
  if (ec) {
    co_await client.async_close(websocket::close_code::try_again_later, asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }
  using namespace asio::experimental::awaitable_operators;
  // Waits for both pumps, because they refer to the two streams held in this frame.
  co_await (pump_to_server(client, server) && pump_to_client(client, server));
}

}  // namespace zorvel::fakes
