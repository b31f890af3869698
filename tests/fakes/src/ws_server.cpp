/*
 * Runs a WebSocket server on a loopback port for tests, with one background thread driving the
 * connections as coroutines. An accepted socket passes from accept_loop through handle and serve,
 * which adds TLS when asked, to serve_websocket, which records the upgrade request, answers it,
 * runs the test's script on a Peer and then keeps reading until the client leaves. The server
 * thread writes what it sees into Impl under its mutex and signals cv, and the test's thread reads
 * copies or waits on the same pair.
 */
#include "zorvel/fakes/ws_server.hpp"

#include "loopback_server.hpp"
#include "zorvel/base/text_case.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>


namespace zorvel::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;

// Returns the first match, ignoring ASCII case. A header sent with an empty value gives an empty
// string, while an absent one gives nullopt.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (base::ascii_iequal(n, name)) return v;
  }
  return std::nullopt;
}

// Shared by the test's thread and the server thread. The script, the vectors and the counters are
// guarded by mutex; options and tls are set before the thread starts and only read afterwards.
struct FakeWsServer::Impl {
  // Destroyed first (~Impl), so that the connections' frames go while the rest still exists.
  std::unique_ptr<asio::io_context> owned_io = std::make_unique<asio::io_context>(1);
  asio::io_context& io = *owned_io;
  std::optional<tcp::acceptor> acceptor_slot{std::in_place, io};
  tcp::acceptor& acceptor = *acceptor_slot;
  ~Impl() {
    // The acceptor is registered with the io_context, so it must go first. Members would otherwise
    // be destroyed in reverse order, leaving owned_io until after the mutex and vectors that
    // suspended coroutines still refer to.
    acceptor_slot.reset();
    owned_io.reset();
  }
  Options options;
  std::shared_ptr<ssl::context> tls;
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  Script script;
  std::vector<RecordedRequest> requests;
  std::vector<RecordedFrame> frames;
  // Counts since construction. A refused client adds one to connections, refused and ended; a
  // failed TLS handshake adds one to connections and ended but leaves no request.
  std::size_t connections = 0;
  std::size_t ended = 0;
  std::size_t refused = 0;
  std::thread thread;

  // The predicate runs with the mutex held, so it must read the fields directly; calling an
  // accessor such as requests() would lock the same mutex twice.
  template <typename Pred>
  bool wait(std::chrono::milliseconds timeout, Pred pred) const {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, timeout, pred);
  }
  void record(RecordedFrame frame) {
    {
      std::lock_guard lock(mutex);
      frames.push_back(std::move(frame));
    }
    cv.notify_all();
  }
};

namespace {

using loopback::wait_forever;

// Stream is the TLS or the plain TCP layer under the WebSocket. The peer only borrows ws and impl,
// so a script must not keep it after serve_websocket returns.
template <typename Stream>
class Peer final : public FakeWsPeer {
 public:
  Peer(FakeWsServer::Impl& impl, websocket::stream<Stream>& ws, RecordedRequest request, std::size_t index)
      : impl_(impl), ws_(ws), request_(std::move(request)), index_(index) {}

  const RecordedRequest& request() const override { return request_; }
  std::size_t index() const override { return index_; }

  // Reads one whole message, however many fragments it came in, and records it before the script
  // sees it. An orderly close and a broken connection both give nullopt.
  asio::awaitable<std::optional<RecordedFrame>> receive() override {
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::nullopt;
    RecordedFrame frame{index_, !ws_.got_text(), beast::buffers_to_string(buffer.data()), std::chrono::steady_clock::now()};
    impl_.record(frame);
    co_return frame;
  }
  // The text is taken by value so that the coroutine owns the bytes until the write ends. The text
  // or binary mode stays set on the stream, so both send methods set it again.
  asio::awaitable<bool> send_text(std::string text) override {
    ws_.text(true);
    boost::system::error_code ec;
    co_await ws_.async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }
  asio::awaitable<bool> send_binary(std::string bytes) override {
    ws_.binary(true);
    boost::system::error_code ec;
    co_await ws_.async_write(asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }
  asio::awaitable<void> close() override {
    boost::system::error_code ec;
    co_await ws_.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ec));
  }
  // Ends the TCP connection without a WebSocket close frame or a TLS closing alert, so the client
  // sees the connection break off.
  void drop() override {
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }
  void reset() override {
    boost::system::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    // Lingering for zero seconds makes close discard unsent data and send a TCP reset instead of
    // the normal end of stream.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  }
  asio::awaitable<void> stall() override { co_await wait_forever(); }

 private:
  FakeWsServer::Impl& impl_;
  websocket::stream<Stream>& ws_;
  RecordedRequest request_;
  std::size_t index_;
};

asio::awaitable<void> default_script(FakeWsPeer&) { co_return; }

// Reads and drops whatever comes until the client goes away; answers nothing.
template <typename Stream>
asio::awaitable<void> drain(Stream& stream) {
  char buffer[4096];
  for (;;) {
    boost::system::error_code ec;
    co_await stream.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

template <typename Stream>
asio::awaitable<void> serve_websocket(FakeWsServer::Impl& impl, websocket::stream<Stream>& ws, std::size_t index,
                                      std::string sni) {
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  boost::system::error_code ec;
  // The upgrade is read as plain HTTP below the WebSocket layer, so that it can be recorded, left
  // unanswered or refused before any handshake reply.
  co_await http::async_read(ws.next_layer(), buffer, req, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  RecordedRequest record;
  record.sni = std::move(sni);
  record.target = std::string(req.target());
  for (const auto& field : req) record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  Script script;
  {
    std::lock_guard lock(impl.mutex);
    impl.requests.push_back(record);
    // The connection keeps the script in force at this moment; a later set_script affects only
    // requests that have not got this far.
    script = impl.script;
  }
  impl.cv.notify_all();
  if (impl.options.stall == FakeWsServer::Stall::BeforeReply) {
    co_await drain(ws.next_layer());
    co_return;
  }
  // The callback runs on the server thread without the mutex. By now the request is recorded, so
  // wait_for_requests counts refused clients too.
  if (impl.options.accept_if && !impl.options.accept_if(record)) {
    {
      std::lock_guard lock(impl.mutex);
      ++impl.refused;
    }
    http::response<http::string_body> res(http::status::unauthorized, req.version());
    res.body() = "refused";
    res.prepare_payload();
    co_await http::async_write(ws.next_layer(), res, asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }
  co_await ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  Peer<Stream> peer(impl, ws, std::move(record), index);
  if (!script) script = default_script;
  co_await script(peer);
  // Reading goes on after the script returns so that late frames are recorded and Beast can answer
  // pings and the client's close, which it does during reads.
  while (co_await peer.receive()) {
  }
}

// Swallows exceptions, so a script that throws ends just its own connection and handle still
// counts it as ended.
asio::awaitable<void> serve(FakeWsServer::Impl& impl, tcp::socket socket, std::size_t index) {
  try {
    // Stalls before TLS or HTTP: the client is connected and counted, but its handshake bytes are
    // dropped and no request is recorded.
    if (impl.options.stall == FakeWsServer::Stall::AfterAccept) {
      co_await drain(socket);
      co_return;
    }
    if (impl.options.tls) {
      websocket::stream<ssl::stream<beast::tcp_stream>> ws(beast::tcp_stream(std::move(socket)), *impl.tls);
      boost::system::error_code ec;
      co_await ws.next_layer().async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      const char* name = SSL_get_servername(ws.next_layer().native_handle(), TLSEXT_NAMETYPE_host_name);
      // A named argument: g++ 12 destroys a ?: temporary in a co_await expression twice.
      std::string server_name;
      // The name is null when the client sent no server name, and a std::string must not be built
      // from null.
      if (name) server_name = name;
      auto served = serve_websocket(impl, ws, index, server_name);
      co_await std::move(served);
    } else {
      websocket::stream<beast::tcp_stream> ws(std::move(socket));
      std::string no_name;
      auto served = serve_websocket(impl, ws, index, no_name);
      co_await std::move(served);
    }
  } catch (...) {
  }
}

asio::awaitable<void> handle(FakeWsServer::Impl& impl, tcp::socket socket, std::size_t index) {
  co_await serve(impl, std::move(socket), index);
  {
    std::lock_guard lock(impl.mutex);
    // Counted after serve has finished and its socket is closed, whichever way it returned.
    ++impl.ended;
  }
  impl.cv.notify_all();
}

asio::awaitable<void> accept_loop(FakeWsServer::Impl& impl) {
  return loopback::accept_each(impl.acceptor, [&impl](tcp::socket socket) {
    std::size_t index;
    {
      std::lock_guard lock(impl.mutex);
      // Indexes follow the order of acceptance from 0: the first connection gets 0 and leaves the
      // count at 1.
      index = impl.connections++;
    }
    impl.cv.notify_all();
    // Spawned instead of awaited, so a stalled connection does not hold up the next accept.
    asio::co_spawn(impl.io, handle(impl, std::move(socket), index), asio::detached);
  });
}

}  // namespace

FakeWsServer::FakeWsServer(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  // With tls set, options.pki must point to a valid object.
  if (impl_->options.tls) impl_->tls = impl_->options.pki->server_context();
  port_ = loopback::listen(impl_->acceptor);
  asio::co_spawn(impl_->io, accept_loop(*impl_), asio::detached);
  // The thread starts last, once options, tls and the port are in place.
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

FakeWsServer::~FakeWsServer() {
  // Stopping abandons connections still open, so they never reach ended; their coroutines are
  // destroyed with Impl, after the join.
  impl_->io.stop();
  impl_->thread.join();
}

std::string FakeWsServer::url(std::string_view path, std::string_view host) const {
  return std::string(impl_->options.tls ? "wss://" : "ws://") + std::string(host) + ":" + std::to_string(port_) +
         std::string(path);
}

void FakeWsServer::set_script(Script script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(script);
}

std::vector<RecordedRequest> FakeWsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}
std::vector<RecordedFrame> FakeWsServer::frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}
std::size_t FakeWsServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}
std::size_t FakeWsServer::refused() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->refused;
}
// Counts frames of all connections since construction, so frames that arrived before the call
// satisfy it at once.
bool FakeWsServer::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] { return impl_->frames.size() >= count; });
}
bool FakeWsServer::wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] { return impl_->connections >= count; });
}
bool FakeWsServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] { return impl_->requests.size() >= count; });
}
bool FakeWsServer::wait_for_ended(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] { return impl_->ended >= count; });
}

}  // namespace zorvel::fakes
