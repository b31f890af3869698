#pragma once
// A hosted-relay fake: a WebSocket server (TLS with a TestPki) that accepts an upgrade only
// when its request carries "Authorization: Bearer <token>", "X-Zorvel-Direction" and
// "X-Zorvel-Mode" with the expected values, in this order (401 otherwise), and then carries
// every frame unchanged to and from a provider fake at ws://127.0.0.1:<provider_port>/.

#include "zorvel/fakes/ws_server.hpp"

#include <string>

namespace zorvel::fakes {

class FakeRelay {
 public:
  struct Options {
    const TestPki* pki = nullptr;  // TLS when set
    std::string access_token;
    std::string direction;  // "speak" or "listen"
    std::string mode;       // "meeting" or "venue"
    std::uint16_t provider_port = 0;
  };

  explicit FakeRelay(Options options);

  FakeWsServer& server() noexcept { return *server_; }
  std::string url(std::string_view path = "/v1/proxy/qwen/realtime", std::string_view host = "localhost") const {
    return server_->url(path, host);
  }

  // True when the three headers are present with the expected values and in this order.
  static bool headers_ok(const RecordedRequest& request, const Options& options);

 private:
  Options options_;
  std::unique_ptr<FakeWsServer> server_;
};

}  // namespace zorvel::fakes
