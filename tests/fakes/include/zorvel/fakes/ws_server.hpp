#pragma once
// A scriptable WebSocket server on 127.0.0.1 with an ephemeral port, plain or TLS, running on
// its own thread. It records every upgrade request (target and headers in order) and every
// frame it receives with the time it arrived; a script per connection sends frames, waits,
// stalls or closes. After the script returns, the server keeps reading (and recording) until
// the client goes away.
//
//   FakeWsServer server({.tls = true, .pki = &pki});
//   server.set_script([](FakeWsPeer& peer) -> boost::asio::awaitable<void> {
//     co_await peer.send_text(R"({"type":"session.created"})");
//     auto update = co_await peer.receive();
//     ...
//   });

#include "zorvel/fakes/test_pki.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zorvel::fakes {

struct RecordedRequest {
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string sni;  // the TLS server name the client sent (empty: none, or plain WebSocket)
  // The value of the first header named `name` (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

struct RecordedFrame {
  std::size_t connection = 0;  // 0-based, in accept order
  bool binary = false;
  std::string data;
  std::chrono::steady_clock::time_point at;
};

class FakeWsServer;

// One accepted connection; used by the script on the server's thread.
class FakeWsPeer {
 public:
  virtual ~FakeWsPeer() = default;
  virtual const RecordedRequest& request() const = 0;
  virtual std::size_t index() const = 0;
  // The next data frame (recorded); nothing once the client closed or the connection failed.
  virtual boost::asio::awaitable<std::optional<RecordedFrame>> receive() = 0;
  virtual boost::asio::awaitable<bool> send_text(std::string text) = 0;
  virtual boost::asio::awaitable<bool> send_binary(std::string bytes) = 0;
  // A WebSocket close frame (normal closure).
  virtual boost::asio::awaitable<void> close() = 0;
  // Drops the TCP connection without a close frame.
  virtual void drop() = 0;
  // Resets the TCP connection (the client's next read fails with a reset).
  virtual void reset() = 0;
  // Waits until the server is destroyed (answers nothing, reads nothing).
  virtual boost::asio::awaitable<void> stall() = 0;
};

using Script = std::function<boost::asio::awaitable<void>(FakeWsPeer&)>;

class FakeWsServer {
 public:
  enum class Stall : std::uint8_t {
    None,
    AfterAccept,   // accepts TCP, then says nothing (no TLS, no upgrade answer) until the client leaves
    BeforeReply,   // reads the upgrade request (recorded), never answers, until the client leaves
  };
  struct Options {
    bool tls = false;
    const TestPki* pki = nullptr;  // required with tls
    Stall stall = Stall::None;
    // Decides on each upgrade request; false answers 401 and closes.
    std::function<bool(const RecordedRequest&)> accept_if = {};
  };

  explicit FakeWsServer(Options options);
  ~FakeWsServer();
  FakeWsServer(const FakeWsServer&) = delete;
  FakeWsServer& operator=(const FakeWsServer&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  // "ws://127.0.0.1:<port><path>" (wss with tls); `host` replaces 127.0.0.1.
  std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;

  // The script for connections accepted from now on (default: read until the client leaves).
  void set_script(Script script);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedFrame> frames() const;
  std::size_t connections() const;
  std::size_t refused() const;

  // Real-time waits for the test thread.
  bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until `count` connections have ended (the client left or the server dropped it).
  bool wait_for_ended(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace zorvel::fakes
