#pragma once
// What the fake HTTPS services share for a WebSocket they accept over TLS: the connection is
// carried frame by frame (text stays text, binary stays binary) to a plain WebSocket server on
// 127.0.0.1 and back, as a relay or a provider's front end would.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>

namespace zorvel::fakes {

// Accepts the upgrade `request` read from `stream` and carries the session to
// ws://127.0.0.1:<port>/ until either side leaves; closes the client's WebSocket with "try
// again later" when that server cannot be reached.
boost::asio::awaitable<void> carry_websocket(boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream,
                                             boost::beast::http::request<boost::beast::http::string_body> request,
                                             std::uint16_t port);

}  // namespace zorvel::fakes
