#pragma once
// The providers' own hosts as the program reaches them through the system proxy: an HTTP
// CONNECT proxy on 127.0.0.1 that tunnels every host to one HTTPS server (a TestPki certificate
// that must name `host_names()`), which answers as
//
//   the Qwen hosts of Beijing and Singapore
//     GET  /api-ws/v1/realtime?model=qwen3.8-livetranslate-flash-realtime  (WebSocket upgrade)
//          with "Authorization: Bearer <any non-empty key>": the live translation session,
//          carried frame by frame to a Qwen-compatible WebSocket fake on 127.0.0.1:<realtime_port>
//          (401 for another model or path, or without a key);
//     any other request: a created Qwen voice (the enrollment service);
//   the Doubao voice host
//     /api/v3/tts/...: the fake Doubao voice service (a prepaid slot "S_ZorvelFake01" exists).
//
//   FakeWsServer echo({});  echo.set_script(qwen_echo_script());
//   FakeProviderHosts hosts({.pki = &pki, .realtime_port = echo.port()});
//   ... https_proxy = hosts.proxy_url(), no_proxy = 127.0.0.1,localhost ...

#include "zorvel/fakes/connect_proxy.hpp"
#include "zorvel/fakes/doubao_voice_service.hpp"
#include "zorvel/fakes/https_server.hpp"
#include "zorvel/fakes/test_pki.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorvel::fakes {

class FakeProviderHosts {
 public:
  struct Options {
    const TestPki* pki = nullptr;    // required
    std::uint16_t realtime_port = 0;  // the Qwen-compatible fake (plain ws); 0: no realtime endpoint
  };

  // The host names the certificate must carry.
  static const std::vector<std::string>& host_names();

  explicit FakeProviderHosts(Options options);
  FakeProviderHosts(const FakeProviderHosts&) = delete;
  FakeProviderHosts& operator=(const FakeProviderHosts&) = delete;

  // "http://127.0.0.1:<port>", what https_proxy is set to.
  std::string proxy_url() const { return proxy_->url(); }
  FakeDoubaoVoiceService& doubao_voices() noexcept { return *doubao_voices_; }
  // Every request the hosts read (realtime upgrades included), in order.
  std::vector<RecordedHttpRequest> requests() const { return hosts_->requests(); }

 private:
  std::unique_ptr<FakeDoubaoVoiceService> doubao_voices_;
  std::unique_ptr<FakeHttpsServer> hosts_;
  std::unique_ptr<FakeConnectProxy> proxy_;
};

}  // namespace zorvel::fakes
