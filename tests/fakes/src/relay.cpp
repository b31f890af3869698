/*
 * Stands between a client's websocket and a provider's on loopback: it checks the client's upgrade
 * headers, dials the provider once per client and passes messages both ways with their text or
 * binary kind kept. The two directions run as a joined pair, and each one closes the opposite
 * connection when it stops, so that the other can stop too.
 */
#include "zorvel/fakes/relay.hpp"

#include "zorvel/base/text_case.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>

namespace zorvel::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

using ProviderWs = websocket::stream<beast::tcp_stream>;

asio::awaitable<void> client_to_provider(FakeWsPeer& peer, ProviderWs& provider) {
  while (auto frame = co_await peer.receive()) {
    // The kind is a setting of the stream that applies to the next message, so it is set before
    // each write.
    provider.text(!frame->binary);
    boost::system::error_code ec;
    co_await provider.async_write(asio::buffer(frame->data), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  boost::system::error_code ignored;
  // Makes the pending read in `provider_to_client` fail. Without it the joined pair would keep
  // waiting for a provider that has nothing more to say.
  beast::get_lowest_layer(provider).socket().close(ignored);
}

asio::awaitable<void> provider_to_client(FakeWsPeer& peer, ProviderWs& provider) {
  for (;;) {
    // A new buffer for each message, because a read appends to what the buffer already holds.
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    co_await provider.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    const std::string data = beast::buffers_to_string(buffer.data());
    // (No co_await inside ?: here: g++ 12 destroys such temporaries twice.)
    bool ok = false;
    if (provider.got_text()) {
      ok = co_await peer.send_text(data);
    } else {
      ok = co_await peer.send_binary(data);
    }
    if (!ok) break;
  }
  // The counterpart for the other direction: closing the client's side lets `client_to_provider`
  // come out of its receive.
  co_await peer.close();
}

}  // namespace

// Requires the three headers to appear once each, in this order and with exactly these values;
// name case and other headers between them do not matter.
bool FakeRelay::headers_ok(const RecordedRequest& request, const Options& options) {
  const std::vector<std::pair<std::string, std::string>> wanted = {
      {"authorization", "Bearer " + options.access_token},
      {"x-zorvel-direction", options.direction},
      {"x-zorvel-mode", options.mode},
  };
  std::size_t next = 0;
  for (const auto& [name, value] : request.headers) {
    const std::string n = base::ascii_lowercase(name);
    const auto it = std::find_if(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == n; });
    if (it == wanted.end()) continue;
    // `next` is the index of the header due now. A direction header that comes first has index 1
    // while 0 is due, and a second authorization has index 0 when 1 is due, so both are refused.
    if (static_cast<std::size_t>(it - wanted.begin()) != next || it->second != value) return false;
    ++next;
  }
  return next == wanted.size();
}

FakeRelay::FakeRelay(Options options) : options_(std::move(options)) {
  FakeWsServer::Options server_options;
  server_options.tls = options_.pki != nullptr;
  server_options.pki = options_.pki;
  // Captures its own copy of the options, so the check does not refer back to the relay object.
  server_options.accept_if = [o = options_](const RecordedRequest& r) { return headers_ok(r, o); };
  server_ = std::make_unique<FakeWsServer>(std::move(server_options));
  server_->set_script([port = options_.provider_port](FakeWsPeer& peer) -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    ProviderWs provider(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    co_await beast::get_lowest_layer(provider).socket().async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), asio::redirect_error(asio::use_awaitable, ec));
    // Tried only after a successful connect, so `ec` holds the first failure and one test below
    // covers both steps.
    if (!ec) co_await provider.async_handshake("127.0.0.1", "/", asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      co_await peer.close();
      co_return;
    }
    // Finishes only when both directions have, which keeps `provider` alive in this frame while
    // they use it by reference.
    co_await (client_to_provider(peer, provider) && provider_to_client(peer, provider));
  });
}

}  // namespace zorvel::fakes
