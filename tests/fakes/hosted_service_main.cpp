// zorvel_fake_hosted_service: the fake hosted service as a program, so a person (or an
// end-to-end script) can point the real zorvel at it without an account:
//
//   zorvel_fake_hosted_service [--auth-file <path>] [--relay-port <port>]
//
// It prints, one per line, the environment the program needs and then serves until it is
// interrupted (SIGINT/SIGTERM):
//   ZORVEL_SERVER_URL=https://127.0.0.1:<port>
//   SSL_CERT_FILE=<the test CA's file>
// --auth-file writes a refresh token that the service knows, protected for the current user, to
// <path> (the auth.dpapi of the settings folder): the program then starts signed in.
// --relay-port carries the relay WebSocket to a Qwen-compatible fake on that port; without it
// the service runs its own echo fake (speech comes back as it was spoken).

#include "zorvel/fakes/hosted_service.hpp"
#include "zorvel/fakes/qwen_echo.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/fakes/ws_server.hpp"
#include "zorvel/platform/secret_store.hpp"

#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

int usage() {
  std::fprintf(stderr, "usage: zorvel_fake_hosted_service [--auth-file <path>] [--relay-port <port>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zorvel;
  std::string auth_file;
  int relay_port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--auth-file" && i + 1 < argc) {
      auth_file = argv[++i];
    } else if (arg == "--relay-port" && i + 1 < argc) {
      relay_port = std::atoi(argv[++i]);
      if (relay_port <= 0 || relay_port > 65535) return usage();
    } else {
      return usage();
    }
  }
  // Every thread started below inherits the blocked signals; main takes them with sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  fakes::TestPki pki({"localhost"}, {"127.0.0.1"});
  std::unique_ptr<fakes::FakeWsServer> echo;
  if (relay_port == 0) {
    echo = std::make_unique<fakes::FakeWsServer>(fakes::FakeWsServer::Options{});
    echo->set_script(fakes::qwen_echo_script());
    relay_port = echo->port();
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
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}
