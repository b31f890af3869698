#pragma once
// A scripted HTTP CONNECT proxy on 127.0.0.1 with an ephemeral port, on its own thread. It
// records each request head byte for byte, sends the scripted answer and then opens the tunnel
// (to the routed port on 127.0.0.1, whatever host the request names), closes, or stalls.
//
//   FakeConnectProxy proxy({.answer = "HTTP/1.1 200 Connection established\r\n\r\n",
//                           .route_port = server.port()});

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorvel::fakes {

class FakeConnectProxy {
 public:
  enum class Then : std::uint8_t { Tunnel, Close, Stall };
  struct Options {
    std::string answer = "HTTP/1.1 200 Connection established\r\n\r\n";
    Then then = Then::Tunnel;
    std::uint16_t route_port = 0;  // the tunnel's far end on 127.0.0.1
    bool read_request = true;      // false: answer (or stall) without reading anything
  };

  explicit FakeConnectProxy(Options options);
  ~FakeConnectProxy();
  FakeConnectProxy(const FakeConnectProxy&) = delete;
  FakeConnectProxy& operator=(const FakeConnectProxy&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  std::string url() const;  // "http://127.0.0.1:<port>"

  std::vector<std::string> requests() const;  // each request head as received
  std::size_t connections() const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace zorvel::fakes
