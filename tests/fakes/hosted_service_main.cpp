// zorvel_fake_hosted_service: the fake hosted service as a program, so a person (or an
// end-to-end script) can point the real zorvel at it without an account:
//
//   zorvel_fake_hosted_service [--auth-file <path>] [--relay-port <port>] [--providers]
//
// It prints, one per line, the environment the program needs and then serves until it is
// interrupted (SIGINT/SIGTERM):
//   ZORVEL_SERVER_URL=https://127.0.0.1:<port>
//   SSL_CERT_FILE=<the test CA's file>
// --auth-file writes a refresh token that the service knows, protected for the current user, to
// <path> (the auth.dpapi of the settings folder): the program then starts signed in.
// --relay-port carries the relay WebSocket to a Qwen-compatible fake on that port; without it
// the service runs its own echo fake (speech comes back as it was spoken, in the voice the
// session asked for: a system voice or real-time cloning).
// --providers also stands in for the providers' own hosts (the Qwen hosts of Beijing and
// Singapore, the Doubao voice host) behind an HTTP CONNECT proxy: it then prints two more lines,
//   https_proxy=http://127.0.0.1:<port>
//   no_proxy=127.0.0.1,localhost
// carries a Qwen live translation session with any non-empty DashScope key to the same
// Qwen-compatible fake as the relay, answers every Qwen voice enrollment request with a created
// voice, and runs the fake Doubao voice service (cloning and status queries with any non-empty
// Doubao key; a prepaid slot "S_ZorvelFake01" exists beside any post-paid name; a voice is ready
// at the first status query after its upload).
// The echo fake writes a line to standard error for every piece of audio a session sends it,
//   FAKE_AUDIO session=<n> samples=<16,000 Hz samples> at_ms=<the monotonic clock's ms> loud=<0|1>
// so a script can tell how fast the audio came, and how much of it was speech (a piece louder than
// the echo's voice level).
// SIGUSR1 takes the service down as if it had died (its port refuses connections, every open
// connection is cut); SIGUSR2 brings it back on the same port with the same accounts.

#include "zorvel/fakes/hosted_service.hpp"
#include "zorvel/fakes/provider_hosts.hpp"
#include "zorvel/fakes/qwen_echo.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/fakes/ws_server.hpp"
#include "zorvel/platform/secret_store.hpp"

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int usage() {
  std::fprintf(stderr, "usage: zorvel_fake_hosted_service [--auth-file <path>] [--relay-port <port>] [--providers]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zorvel;
  std::string auth_file;
  int relay_port = 0;
  bool providers = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--auth-file" && i + 1 < argc) {
      auth_file = argv[++i];
    } else if (arg == "--relay-port" && i + 1 < argc) {
      relay_port = std::atoi(argv[++i]);
      if (relay_port <= 0 || relay_port > 65535) return usage();
    } else if (arg == "--providers") {
      providers = true;
    } else {
      return usage();
    }
  }
  // Every thread started below inherits the blocked signals; main takes them with sigwait.
  sigset_t taken_signals;
  sigemptyset(&taken_signals);
  sigaddset(&taken_signals, SIGINT);
  sigaddset(&taken_signals, SIGTERM);
  sigaddset(&taken_signals, SIGUSR1);
  sigaddset(&taken_signals, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &taken_signals, nullptr);

  std::vector<std::string> names = {"localhost"};
  if (providers) {
    const auto& hosts = fakes::FakeProviderHosts::host_names();
    names.insert(names.end(), hosts.begin(), hosts.end());
  }
  fakes::TestPki pki(names, {"127.0.0.1"});
  std::unique_ptr<fakes::FakeWsServer> echo;
  if (relay_port == 0) {
    echo = std::make_unique<fakes::FakeWsServer>(fakes::FakeWsServer::Options{});
    fakes::QwenEchoOptions options;
    options.heard = [](std::size_t session, std::size_t samples, bool loud) {
      const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch());
      std::fprintf(stderr, "FAKE_AUDIO session=%zu samples=%zu at_ms=%lld loud=%d\n", session, samples,
                   static_cast<long long>(at.count()), loud ? 1 : 0);
    };
    echo->set_script(fakes::qwen_echo_script(std::move(options)));
    relay_port = echo->port();
  }
  std::unique_ptr<fakes::FakeProviderHosts> provider_hosts;
  if (providers) {
    provider_hosts = std::make_unique<fakes::FakeProviderHosts>(
        fakes::FakeProviderHosts::Options{.pki = &pki, .realtime_port = static_cast<std::uint16_t>(relay_port)});
  }
  fakes::FakeHostedService service({.pki = &pki, .provider_port = static_cast<std::uint16_t>(relay_port)});

  if (!auth_file.empty()) {
    const std::string token = service.sign_in().refresh_token;
    auto blob = platform::dpapi_protect(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()));
    if (!blob) {
      std::fprintf(stderr, "cannot protect the token: %s\n", blob.error().message().c_str());
      return 1;
    }
    std::ofstream out(auth_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(blob->data()), static_cast<std::streamsize>(blob->size()));
    out.close();
    std::error_code ec;
    std::filesystem::permissions(auth_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    if (!out || ec) {
      std::fprintf(stderr, "cannot write %s\n", auth_file.c_str());
      return 1;
    }
  }

  std::printf("ZORVEL_SERVER_URL=%s\nSSL_CERT_FILE=%s\n", service.base_url().c_str(), pki.ca_file().c_str());
  if (provider_hosts) std::printf("https_proxy=%s\nno_proxy=127.0.0.1,localhost\n", provider_hosts->proxy_url().c_str());
  std::fflush(stdout);
  for (;;) {
    int received = 0;
    sigwait(&taken_signals, &received);
    if (received == SIGUSR1 || received == SIGUSR2) {
      service.set_down(received == SIGUSR1);
      std::printf("%s\n", received == SIGUSR1 ? "down" : "up");
      std::fflush(stdout);
      continue;
    }
    return 0;
  }
}
