// The recharge page address: its checks, the intent token, and the request against the fake
// hosted service (signed in, signed out, account switch during the request).

#include "account/recharge.hpp"
#include "account/sign_in_jobs.hpp"

#include "account_test_support.hpp"

#include <boost/url/parse.hpp>

namespace zorvel::app {
namespace {

using testing::HostedServiceTest;
using testing::run;

static_assert(kRechargeIntentPrefix == fakes::FakeHostedService::kRechargeIntentPrefix);

const std::string kIntent = "rch_0123456789abcdefXYZ";  // 23 bytes

boost::urls::url base(std::string_view text = "https://pay.example.com") { return boost::urls::url(text); }

TEST(RechargeIntentToken, LengthPrefixAndAlphabet) {
  struct Case {
    std::string token;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"rch_" + std::string(16, 'a'), true},        // 20 bytes
      {"rch_" + std::string(15, 'a'), false},       // 19
      {"rch_" + std::string(124, 'Z'), true},       // 128
      {"rch_" + std::string(125, 'Z'), false},      // 129
      {"xch_" + std::string(16, 'a'), false},       // other prefix
      {"RCH_" + std::string(16, 'a'), false},       // prefix case
      {"rch_" + std::string(15, 'a') + "-", true},  // hyphen and underscore allowed
      {"rch_" + std::string(15, 'a') + ".", false},
      {"rch_" + std::string(15, 'a') + " ", false},
      {"rch_" + std::string(14, 'a') + "é", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_recharge_intent(c.token), c.valid) << c.token;
}

TEST(RechargeUrl, ChecksOfTheAddress) {
  struct Case {
    std::string address;
    bool required;
    std::expected<std::string, std::string> expected;
  };
  const auto refused = std::unexpected(std::string("充值网页地址无效"));
  const auto no_origin = std::unexpected(std::string("充值链接缺少账号来源，请重试"));
  const std::string page = "https://pay.example.com/account/recharge";
  const std::vector<Case> cases = {
      {page + "?intent=" + kIntent, true, page + "?intent=" + kIntent},
      {"HTTPS://PAY.example.com:443/account/recharge?intent=" + kIntent, true, page + "?intent=" + kIntent},
      {page, false, page},
      {page + "?intent=" + kIntent + "&x=1", true, refused},
      {page + "?intent=" + kIntent + "&intent=" + kIntent, true, refused},
      {page + "?intent=" + kIntent + "#top", true, refused},
      {"https://user@pay.example.com/account/recharge?intent=" + kIntent, true, refused},
      {"https://user:pw@pay.example.com/account/recharge", false, refused},
      {page + "/?intent=" + kIntent, true, refused},
      {"https://pay.example.com/Account/recharge", false, refused},
      {"https://other.example.com/account/recharge?intent=" + kIntent, true, refused},
      {"https://pay.example.com:8443/account/recharge?intent=" + kIntent, true, refused},
      {"http://pay.example.com/account/recharge", false, refused},
      {"file:///account/recharge", false, refused},
      {"not a url", false, refused},
      {page, true, no_origin},
      {page + "?intent=rch_short", true, no_origin},
      {page + "?intent=" + kIntent + ".x", true, no_origin},
      {page + "?intent=rch_0123456789+abcdefXYZ", true, no_origin},  // a decoded blank inside
      {page + "?intent=" + kIntent, false, refused},                 // signed out: no intent allowed
  };
  for (const auto& c : cases) EXPECT_EQ(recharge_url(c.address, base(), c.required), c.expected) << c.address;
}

TEST(RechargeUrl, PlainHttpOnlyToTheLiteralLoopbackHosts) {
  EXPECT_TRUE(recharge_url("http://127.0.0.1:8080/account/recharge", base("http://127.0.0.1:8080"), false));
  EXPECT_TRUE(recharge_url("http://[::1]:8080/account/recharge", base("http://[::1]:8080"), false));
  EXPECT_FALSE(recharge_url("http://localhost:8080/account/recharge", base("http://localhost:8080"), false));
  EXPECT_FALSE(recharge_url("http://127.1:8080/account/recharge", base("http://127.1:8080"), false));
  EXPECT_EQ(recharge_url("http://127.0.0.1:80/account/recharge", base("http://127.0.0.1"), false),
            (std::expected<std::string, std::string>("http://127.0.0.1/account/recharge")));
}

class RechargeRequest : public HostedServiceTest {};

TEST_F(RechargeRequest, SignedInGetsTheAccountLinkWithItsExpiry) {
  AccountClient c = signed_in_client();
  ASSERT_TRUE(run(c.fetch_profile()));
  auto link = run(run_recharge_intent(c));
  ASSERT_TRUE(link) << link.error();
  EXPECT_TRUE(link->url.starts_with(service.base_url() + "/account/recharge?intent=rch_")) << link->url;
  EXPECT_EQ(link->owner, "user-1");
  EXPECT_GT(link->expires_at_ms, 0);
  const auto requests = service.requests();
  const auto& intent = requests.back();
  EXPECT_EQ(intent.method + " " + intent.target, "POST /v1/auth/recharge-intent");
  EXPECT_FALSE(intent.header("Idempotency-Key"));
  EXPECT_TRUE(intent.body.empty());
  EXPECT_TRUE(intent.header("Authorization").value_or("").starts_with("Bearer "));
}

TEST_F(RechargeRequest, SignedOutGetsThePlainPageWithoutARequest) {
  AccountClient c = client(service.base_url() + "/some/base/path?x=1");
  auto link = run(run_recharge_intent(c));
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(*link, (PendingRechargeLink{service.base_url() + "/account/recharge", "", 0}));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(RechargeRequest, SignedInWithTheServiceDownShowsTheFailure) {
  AccountClient c = signed_in_client();
  ASSERT_TRUE(run(c.fetch_profile()));
  service.script("POST", "/v1/auth/recharge-intent", {.action = fakes::HostedReply::Action::Drop});
  EXPECT_EQ(run(run_recharge_intent(c)), std::unexpected(std::string("Zorvel 服务端不可达")));
}

TEST_F(RechargeRequest, TokensWithoutProfileRefuseAnIntentLink) {
  AccountClient c = signed_in_client();  // no profile read yet
  EXPECT_EQ(run(run_recharge_intent(c)), std::unexpected(std::string("充值网页地址无效")));
}

TEST_F(RechargeRequest, ASignOutDuringTheRequestIsAnAccountSwitch) {
  AccountClient c = signed_in_client();
  ASSERT_TRUE(run(c.fetch_profile()));
  service.script("POST", "/v1/auth/recharge-intent",
                 {.status = 200,
                  .body = R"({"url":")" + service.base_url() + "/account/recharge?intent=" + kIntent + R"(","expires_at_ms":0})",
                  .before_reply = [&] {
                    auto state = c.lock_account_state();
                    ASSERT_TRUE(state);
                    (*state)->profile.reset();  // signed out while the request was in flight
                  }});
  EXPECT_EQ(run(run_recharge_intent(c)), std::unexpected(std::string("账号已切换，请重试")));
}

}  // namespace
}  // namespace zorvel::app
