#pragma once
// Shared pieces of the account tests: a temporary folder, a coroutine runner, and a fixture with
// the fake hosted service over TLS (the test CA trusted through SSL_CERT_FILE) and a client
// whose token file and protection key live in the temporary folder.

#include "account/account_client.hpp"
#include "common/job_runner.hpp"

#include "../app_test_support.hpp"

#include "zorvel/base/clock.hpp"
#include "zorvel/fakes/hosted_service.hpp"
#include "zorvel/fakes/test_pki.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zorvel::app::testing {

// Runs one coroutine to its end on a runtime of its own (as a job thread does).
template <typename T>
T run(boost::asio::awaitable<T> body) {
  boost::asio::io_context io(1);
  auto future = boost::asio::co_spawn(io, std::move(body), boost::asio::use_future);
  io.run();
  return future.get();
}

// No system proxy in the tests, whatever the machine says.
inline std::optional<std::string> no_proxy_env(std::string_view) { return std::nullopt; }

class HostedServiceTest : public ::testing::Test {
 protected:
  HostedServiceTest() { pki.trust(); }
  // No job the test started runs on past it: the service, the folder and at last the process
  // go next, and a job still using them would meet them destroyed.
  void TearDown() override {
    EXPECT_TRUE(running_jobs().wait_for(std::chrono::seconds(20)))
        << running_jobs().running() << " job(s) still running at the end of the test";
  }

  std::filesystem::path token_path() const { return folder.path() / "settings" / "auth.dpapi"; }
  // The settings folder cannot be written while a file stands under its name (`block`), until
  // the folder is put back (`unblock`).
  std::filesystem::path settings() const { return token_path().parent_path(); }
  std::filesystem::path aside() const { return settings().parent_path() / "settings-aside"; }
  void block() {
    std::filesystem::rename(settings(), aside());
    std::ofstream(settings()) << "a file where the folder should be";
  }
  void unblock() {
    std::filesystem::remove(settings());
    std::filesystem::rename(aside(), settings());
  }
  // The next refresh is answered (the service rotates the token) once the folder is blocked: the
  // note of the refresh was written, the new token cannot be.
  void block_as_the_next_refresh_is_answered() {
    service.script("POST", "/v1/auth/refresh", {.before_reply = [this] { block(); }, .answer_from_model = true});
  }
  platform::SecretStore protection() const { return platform::SecretStore(folder.path() / "keys"); }

  AccountClientConfig config(std::optional<std::string> url = std::nullopt) const {
    AccountClientConfig c;
    c.server_url = url ? url : std::optional<std::string>(service.base_url());
    c.token_file = token_path();
    c.protection = protection();
    c.clock = &clock;
    c.proxy_env = no_proxy_env;
    return c;
  }

  AccountClient client(std::optional<std::string> url = std::nullopt) const {
    auto made = AccountClient::create(config(std::move(url)));
    if (!made) throw std::runtime_error("client: " + made.error());
    return std::move(*made);
  }

  // A client that holds a refresh token the service knows (as after a sign-in in an earlier run).
  AccountClient signed_in_client() {
    AuthTokenFile file(token_path(), protection());
    if (!file.save(service.sign_in().refresh_token)) throw std::runtime_error("cannot store the token");
    return client();
  }

  // The token `auth.dpapi` holds now.
  std::optional<std::string> stored_token() const {
    auto loaded = AuthTokenFile(token_path(), protection()).load();
    return loaded ? *loaded : std::nullopt;
  }

  fakes::TestPki pki{{"localhost"}, {"127.0.0.1"}};
  fakes::FakeHostedService service{{.pki = &pki}};
  TempFolder folder;
  base::ManualClock clock;
};

}  // namespace zorvel::app::testing
