// The relay address of a managed session reaches the fake service's relay, which carries the
// session to a provider fake only for a valid access token.

#include "account_test_support.hpp"

#include "zorvel/fakes/ws_server.hpp"
#include "zorvel/providers/provider_session.hpp"
#include "zorvel/providers/session_runtime.hpp"

#include <gtest/gtest.h>

namespace zorvel::app {
namespace {

using testing::run;

// Sends a text through the fake service's relay to an echoing provider, once with a valid access
// token and once with a made-up one. The client only supplies the relay address, and the tokens
// come straight from the service. Counts on both sides then show where each attempt ended.
TEST(AccountRelay, RelayAddressCarriesTheSessionForAValidToken) {
  fakes::TestPki pki{{"localhost"}, {"127.0.0.1"}};
  pki.trust();
  fakes::FakeWsServer provider(fakes::FakeWsServer::Options{});
  // Echoes with a prefix, so the reply proves that the text reached the provider and was not
  // returned by the relay.
  provider.set_script([](fakes::FakeWsPeer& peer) -> boost::asio::awaitable<void> {
    while (auto frame = co_await peer.receive()) {
      if (!co_await peer.send_text("echo:" + frame->data)) break;
    }
  });
  // The relay needs the provider's port, so the provider has to exist first.
  fakes::FakeHostedService service({.pki = &pki, .provider_port = provider.port()});
  testing::TempFolder folder;
  AccountClientConfig config;
  config.server_url = service.base_url();
  config.token_file = folder.path() / "auth.dpapi";
  config.protection = platform::SecretStore(folder.path() / "keys");
  config.proxy_env = testing::no_proxy_env;
  auto client = AccountClient::create(config);
  ASSERT_TRUE(client);
  const auto url = client->hosted_relay_url("qwen");
  ASSERT_TRUE(url);
  const auto tokens = service.sign_in();

  auto exchange = [&](std::string token) -> boost::asio::awaitable<std::expected<std::string, std::string>> {
    providers::HostedRelay relay{*url, std::move(token), "meeting", true};
    // The time limit is an absolute point on the real clock, 20 seconds from this attempt.
    auto socket = co_await providers::connect_provider_socket(*url, providers::hosted_relay_headers(relay),
                                                              providers::StartBound{&base::real_clock(),
                                                                                    base::real_clock().now() + std::chrono::seconds(20)});
    if (!socket) co_return std::unexpected(socket.error().text());
    if (auto sent = co_await (*socket)->write_text("hello"); !sent) co_return std::unexpected(sent.error());
    auto reply = co_await (*socket)->read();
    if (!reply) co_return std::unexpected(std::string("no reply"));
    co_return reply->data;
  };
  EXPECT_EQ(run(exchange(tokens.access_token)), "echo:hello");
  EXPECT_FALSE(run(exchange("not-a-token")));  // refused before the provider
  // One connection after two attempts: the refused one never got through to the provider.
  EXPECT_EQ(provider.connections(), 1u);
  const auto upgrades = service.requests();
  // Both attempts reached the service, so the second was turned away there and did not fail
  // earlier.
  ASSERT_EQ(upgrades.size(), 2u);
  EXPECT_EQ(upgrades[0].target, "/v1/proxy/qwen/realtime");
  EXPECT_EQ(upgrades[0].header("X-Zorvel-Direction"), "listen");
  EXPECT_EQ(upgrades[0].header("X-Zorvel-Mode"), "meeting");
}

}  // namespace
}  // namespace zorvel::app
