// The hosted-service client against the fake service over TLS: base address, request
// conventions, reply reading, TLS checks, the relay address.

#include "account/account_client.hpp"
#include "account_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zorvel::app {
namespace {

using fakes::HostedReply;
using testing::run;
using Action = HostedReply::Action;

TEST(AccountServerUrl, EnvironmentValues) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    bool allow_loopback_http;
    std::string expected;  // the base address, or the error text
  };
  const std::vector<Case> cases = {
      {"unset", std::nullopt, false, std::string(kBuiltInServerUrl)},
      {"blanks only", " \t\n ", false, std::string(kBuiltInServerUrl)},
      {"trimmed", "  https://svc.example:8443/base \n", false, "https://svc.example:8443/base"},
      {"trimmed of Unicode white space", "\u3000https://svc.example\u00a0\u2003", false, "https://svc.example"},
      {"scheme in capitals", "HTTPS://svc.example", false, "https://svc.example"},
      {"plain http to loopback", "http://127.0.0.1:8080", false, std::string(account_text::kHttpsRequired)},
      {"plain http to loopback, development build", "http://127.0.0.1:8080", true, "http://127.0.0.1:8080"},
      {"plain http elsewhere, development build", "http://svc.example", true, std::string(account_text::kHttpsRequired)},
      {"another scheme", "ftp://svc.example", false, std::string(account_text::kHttpsRequired)},
      {"wss", "wss://svc.example", false, std::string(account_text::kHttpsRequired)},
      {"no URL", "svc.example", false, std::string(account_text::kServerUrlInvalid)},
      {"no host", "https://", false, std::string(account_text::kServerUrlInvalid)},
      {"bad characters", "https://svc example", false, std::string(account_text::kServerUrlInvalid)},
  };
  for (const auto& c : cases) {
    const auto url = parse_server_url(c.value, c.allow_loopback_http);
    EXPECT_EQ(url ? std::string(url->buffer()) : url.error(), c.expected) << c.name;
  }
}

class AccountClientTest : public testing::HostedServiceTest {};

TEST_F(AccountClientTest, EndpointReplacesTheBasePath) {
  const auto c = client(service.base_url() + "/api/v2?x=1#f");
  EXPECT_EQ(std::string(c.endpoint("/v1/me")->buffer()), service.base_url() + "/v1/me");
  auto token = run(signed_in_client().access_token());
  ASSERT_TRUE(token) << token.error();
  auto profile = run(client(service.base_url() + "/api/v2").fetch_profile());
  EXPECT_EQ(service.count("GET", "/v1/me"), 1u);
}

TEST_F(AccountClientTest, RelayAddress) {
  const auto c = client();
  EXPECT_EQ(c.hosted_relay_url("qwen"), "wss://127.0.0.1:" + std::to_string(service.port()) + "/v1/proxy/qwen/realtime");
  EXPECT_EQ(client(service.base_url("localhost") + "/prefix?q").hosted_relay_url("openai"),
            "wss://localhost:" + std::to_string(service.port()) + "/v1/proxy/openai/realtime");
  for (const char* name : {"Qwen", "QWEN", "", "azure", "qwen "}) {
    EXPECT_EQ(c.hosted_relay_url(name), std::unexpected(std::string(account_text::kUnsupportedProvider))) << name;
  }
  auto plain = config("http://127.0.0.1:9");
  plain.allow_loopback_http = true;
  EXPECT_EQ(AccountClient::create(plain)->hosted_relay_url("doubao"), "ws://127.0.0.1:9/v1/proxy/doubao/realtime");
}

TEST_F(AccountClientTest, PostIsRepeatedOnceWithTheSameKey) {
  auto c = signed_in_client();
  service.script("POST", "/v1/auth/refresh", {.action = Action::Drop});
  auto token = run(c.access_token());
  ASSERT_TRUE(token) << token.error();
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto key = requests[0].header("Idempotency-Key");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 36u);
  EXPECT_EQ((*key)[14], '4');  // version 4
  EXPECT_EQ(requests[1].header("Idempotency-Key"), key);
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].header("Authorization"));

  // Two drops: no third attempt. The diagnostics line says which request got no reply and
  // why, and never carries the token.
  auto again = signed_in_client();
  service.script("POST", "/v1/auth/refresh", {.action = Action::Drop}, 2);
  const auto held = stored_token();
  ASSERT_TRUE(held);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(again.access_token()), std::unexpected(std::string(account_text::kUnreachable)));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 4u);
  EXPECT_THAT(said, ::testing::ContainsRegex("ZORVEL_ACCOUNT POST /v1/auth/refresh: no reply after [0-9]+ ms "
                                             "\\(the connection broke, then the connection broke\\)"));
  EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr(*held)));

  // A 500 is a reply: sent once.
  service.script("POST", "/v1/auth/refresh", {.status = 500, .body = R"({"code":"E","message":"down"})"});
  EXPECT_EQ(run(again.access_token()), std::unexpected(std::string("E: down")));
  EXPECT_EQ(service.count("POST", "/v1/auth/refresh"), 5u);

  // A new operation gets a new key.
  auto third = signed_in_client();
  ASSERT_TRUE(run(third.access_token()));
  const auto all = service.requests();
  EXPECT_NE(all.back().header("Idempotency-Key"), key);
}

TEST_F(AccountClientTest, GetIsSentOnce) {
  auto c = client();
  service.script("GET", "/v1/auth/capabilities", {.action = Action::Drop});
  EXPECT_EQ(run(c.fetch_capabilities()), std::unexpected(std::string(account_text::kUnreachable)));
  EXPECT_EQ(service.count("GET", "/v1/auth/capabilities"), 1u);
  service.script("GET", "/v1/auth/capabilities", {.status = 200, .body = R"({"sms":true})"});
  EXPECT_EQ(run(c.fetch_capabilities()), (AuthCapabilities{false, true}));
  const auto request = service.requests().back();
  EXPECT_FALSE(request.header("Authorization"));
  EXPECT_FALSE(request.header("Idempotency-Key"));
}

TEST_F(AccountClientTest, ReplyReading) {
  auto c = client();
  struct Case {
    const char* name;
    std::string path;
    HostedReply reply;
    std::string expected;  // error text; empty: success
  };
  const std::string big(kMaxServiceReplyBytes + 1, ' ');
  const std::vector<Case> cases = {
      {"404 ServerError", "/v1/auth/sms/verify", {.status = 404, .body = R"({"code":"NOT_FOUND","message":"no route"})"},
       "NOT_FOUND: no route"},
      {"502 HTML", "/v1/auth/sms/verify", {.status = 502, .body = "<html>Bad Gateway</html>"}, "服务请求失败：502 Bad Gateway"},
      {"ServerError without message", "/v1/auth/sms/verify", {.status = 400, .body = R"({"code":"X"})"},
       "服务请求失败：400 Bad Request"},
      {"status without a phrase", "/v1/auth/sms/verify", {.status = 599, .body = ""}, "服务请求失败：599 <unknown status code>"},
      {"empty 2xx", "/v1/auth/sms/verify", {.status = 200, .body = ""}, std::string(account_text::kInvalidData)},
      {"2xx of another record", "/v1/auth/sms/verify", {.status = 200, .body = R"({"bound":true})"},
       std::string(account_text::kInvalidData)},
      {"oversized 2xx", "/v1/auth/sms/verify", {.status = 200, .body = big + "{}"}, std::string(account_text::kInvalidData)},
      {"IDENTITY_CONFLICT elsewhere", "/v1/auth/sms/verify",
       {.status = 409, .body = R"({"code":"IDENTITY_CONFLICT","message":"taken"})"}, "IDENTITY_CONFLICT: taken"},
      {"IDENTITY_CONFLICT on a binding path", "/v1/auth/bind/sms/verify",
       {.status = 409, .body = R"({"code":"IDENTITY_CONFLICT","message":"taken"})"},
       std::string(account_text::kPhoneConflict)},
      {"IDENTITY_CONFLICT on the other binding path", "/v1/auth/bind/sms/send",
       {.status = 409, .body = R"({"code":"IDENTITY_CONFLICT","message":"taken"})"},
       std::string(account_text::kPhoneConflict)},
      {"302 is not followed", "/v1/auth/sms/verify",
       {.status = 302, .body = "", .headers = {{"Location", service.base_url() + "/v1/auth/capabilities"}}},
       "服务请求失败：302 Found"},
      {"a token", "/v1/auth/sms/verify",
       {.status = 200, .body = R"({"access_token":"a","refresh_token":"r","expires_in_seconds":5})"}, ""},
  };
  for (const auto& c_ : cases) {
    service.script("POST", c_.path, c_.reply);
    auto reply = run(c.send_post(c_.path, "{}"));
    ASSERT_TRUE(reply) << c_.name << ": " << reply.error();
    auto read = read_json_response<TokenResponse>(*reply);
    EXPECT_EQ(read ? std::string() : read.error(), c_.expected) << c_.name;
  }
  EXPECT_EQ(service.count("GET", "/v1/auth/capabilities"), 0u);  // the redirect's target
  EXPECT_EQ(service.count("POST", "/v1/auth/sms/verify") + service.count("POST", "/v1/auth/bind/sms/verify") +
                service.count("POST", "/v1/auth/bind/sms/send"),
            cases.size());
}

TEST_F(AccountClientTest, PeerIsVerified) {
  {
    // A certificate from a CA the trust store does not hold: nothing is sent.
    fakes::TestPki other{{"localhost"}, {"127.0.0.1"}};
    fakes::FakeHostedService untrusted({.pki = &other});
    EXPECT_EQ(run(client(untrusted.base_url()).fetch_capabilities()),
              std::unexpected(std::string(account_text::kUnreachable)));
    EXPECT_TRUE(untrusted.requests().empty());
  }
  {
    // A trusted certificate for another name than the one connected to.
    fakes::TestPki names_only{{"localhost"}, {}};
    names_only.trust();
    fakes::FakeHostedService named({.pki = &names_only});
    EXPECT_EQ(run(client(named.base_url("127.0.0.1")).fetch_capabilities()),
              std::unexpected(std::string(account_text::kUnreachable)));
    EXPECT_TRUE(named.requests().empty());
    EXPECT_TRUE(run(client(named.base_url("localhost")).fetch_capabilities()));
    EXPECT_EQ(named.requests().size(), 1u);
  }
}

TEST_F(AccountClientTest, StalledReplyEndsAtTheTimeLimit) {
  auto short_limit = config();
  short_limit.limits.total = std::chrono::milliseconds(300);
  short_limit.limits.connect = std::chrono::milliseconds(300);
  auto c = AccountClient::create(short_limit);
  ASSERT_TRUE(c);
  service.script("GET", "/v1/auth/capabilities", {.action = Action::Stall});
  EXPECT_EQ(run(c->fetch_capabilities()), std::unexpected(std::string(account_text::kUnreachable)));
  // A stalled first POST is repeated like a dropped one.
  service.script("POST", "/v1/auth/logout", {.action = Action::Stall});
  service.script("POST", "/v1/auth/logout", {.status = 200, .body = "{}"});
  auto reply = run(c->send_post("/v1/auth/logout", "{}"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200u);
}

TEST_F(AccountClientTest, RefusedConnections) {
  service.refuse_connections(true);
  auto c = signed_in_client();
  EXPECT_EQ(run(c.access_token()), std::unexpected(std::string(account_text::kUnreachable)));
  EXPECT_EQ(service.connections(), 2u);
  EXPECT_TRUE(c.session_held());
}

}  // namespace
}  // namespace zorvel::app
