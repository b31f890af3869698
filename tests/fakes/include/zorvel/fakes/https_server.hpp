#pragma once
// A small HTTPS server on 127.0.0.1 with an ephemeral port, on its own thread: it records each
// request (method, target, headers in order, body) and answers with the reply set for it, or
// stalls, or drops the connection after reading the request. A handler, when set, computes the
// reply from each request instead (a small service model). WebSocket upgrades can be carried to
// a plain WebSocket server on 127.0.0.1 (a provider's realtime endpoint in front of its fake).
//
//   FakeHttpsServer server(pki);
//   server.set_reply({.status = 200, .body = R"({"code":0})"});
//   ... request https://127.0.0.1:<port>/path ...

#include "zorvel/fakes/test_pki.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvel::fakes {

struct RecordedHttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body{};
  std::optional<std::string> header(std::string_view name) const;  // letter case ignored
};

struct FakeHttpsReply {
  enum class Action : std::uint8_t {
    Answer,      // status and body (Content-Length set)
    Drop,        // read the request, then close the TCP connection without answering
    Stall,       // read the request, then say nothing until the server is destroyed
    StallAccept  // accept TCP, then say nothing (no TLS)
  };
  Action action = Action::Answer;
  unsigned status = 200;
  std::string body{};
};

class FakeHttpsServer {
 public:
  explicit FakeHttpsServer(const TestPki& pki);
  ~FakeHttpsServer();
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

  std::uint16_t port() const noexcept;
  // "https://<host>:<port><path>".
  std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;
  void set_reply(FakeHttpsReply reply);
  // Runs on the server's thread for each request read; its reply is sent instead of the one set.
  using Handler = std::function<FakeHttpsReply(const RecordedHttpRequest&)>;
  void set_handler(Handler handler);
  std::vector<RecordedHttpRequest> requests() const;

  // From now on a WebSocket upgrade request (recorded like any other) that `accept_if` accepts
  // is carried frame by frame to ws://127.0.0.1:<port>/ and back; any other upgrade is answered
  // 401. `accept_if` runs on the server's thread.
  using UpgradeCheck = std::function<bool(const RecordedHttpRequest&)>;
  void carry_websockets(std::uint16_t port, UpgradeCheck accept_if);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace zorvel::fakes
