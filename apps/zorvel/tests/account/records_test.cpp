// Reading the hosted service's replies strictly, and writing the Google start body.

#include "account/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvel::app {
namespace {

// A profile body with one part replaced: `user`, `wallet` or `price` given as JSON text.
std::string profile_body(std::string user = R"({"id":"u1","display_name":"Li","login_methods":["sms"]})",
                         std::string wallet = R"({"currency":"CNY","balance_micro":5,"reserved_micro":0,)"
                                              R"("debt_micro":-3,"available_micro":-2})",
                         std::string price = R"({"version":"p1","currency":"CNY","micro_per_minute_per_stream":20000})") {
  return R"({"api_version":1,"minimum_client_version":"0.1.0","reserve_window_ms":90000,"user":)" + user +
         R"(,"device_session_id":"d1","wallet":)" + wallet + R"(,"service_price":)" + price + "}";
}

TEST(AccountRecords, TokenResponseEdgeCases) {
  struct Case {
    const char* name;
    std::string body;
    bool reads;
  };
  const std::vector<Case> cases = {
      {"plain", R"({"access_token":"a","refresh_token":"r","expires_in_seconds":3600})", true},
      {"white space around", " \t\r\n{\"access_token\":\"a\",\"refresh_token\":\"r\",\"expires_in_seconds\":0}\n ", true},
      {"unknown nested value", R"({"x":{"y":[[1,{"z":null}],[]]},"access_token":"a","refresh_token":"r","expires_in_seconds":1})", true},
      {"unknown key twice", R"({"x":1,"x":"two","access_token":"a","refresh_token":"r","expires_in_seconds":1})", true},
      {"duplicates inside a skipped value", R"({"x":{"k":1,"k":2},"access_token":"a","refresh_token":"r","expires_in_seconds":1})", true},
      {"keys in another order", R"({"expires_in_seconds":1,"refresh_token":"r","access_token":"a"})", true},
      {"known key twice", R"({"access_token":"a","access_token":"a","refresh_token":"r","expires_in_seconds":1})", false},
      {"3600.0", R"({"access_token":"a","refresh_token":"r","expires_in_seconds":3600.0})", false},
      {"1e3", R"({"access_token":"a","refresh_token":"r","expires_in_seconds":1e3})", false},
      {"-1 for an unsigned field", R"({"access_token":"a","refresh_token":"r","expires_in_seconds":-1})", false},
      {"beyond 64 bits", R"({"access_token":"a","refresh_token":"r","expires_in_seconds":18446744073709551616})", false},
      {"numeric string", R"({"access_token":"a","refresh_token":"r","expires_in_seconds":"3600"})", false},
      {"null under required", R"({"access_token":null,"refresh_token":"r","expires_in_seconds":1})", false},
      {"number where text", R"({"access_token":1,"refresh_token":"r","expires_in_seconds":1})", false},
      {"missing required", R"({"access_token":"a","expires_in_seconds":1})", false},
      {"key differs in case only", R"({"Access_token":"a","refresh_token":"r","expires_in_seconds":1})", false},
      {"trailing text", R"({"access_token":"a","refresh_token":"r","expires_in_seconds":1} x)", false},
      {"second object", R"({"access_token":"a","refresh_token":"r","expires_in_seconds":1}{})", false},
      {"empty body", "", false},
      {"blank body", "  \n", false},
      {"not an object", R"(["a","r",1])", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"access_token\":\"a\",\"refresh_token\":\"r\",\"expires_in_seconds\":1}", false},
      {"invalid UTF-8 in a text", "{\"access_token\":\"\xFF\",\"refresh_token\":\"r\",\"expires_in_seconds\":1}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_reply<TokenResponse>(c.body).has_value(), c.reads) << c.name;
  }
  EXPECT_EQ(read_reply<TokenResponse>(R"({"access_token":"a\u00e9\n","refresh_token":"r","expires_in_seconds":18446744073709551615})"),
            (TokenResponse{"a\xC3\xA9\n", "r", 18446744073709551615ull}));
}

TEST(AccountRecords, DefaultsAndOptionals) {
  EXPECT_EQ(read_reply<AuthCapabilities>("{}"), (AuthCapabilities{false, false}));
  EXPECT_EQ(read_reply<AuthCapabilities>(R"({"sms":true})"), (AuthCapabilities{false, true}));
  EXPECT_FALSE(read_reply<AuthCapabilities>(R"({"google":null})"));  // null under a default

  EXPECT_EQ(read_reply<SmsSendResponse>(R"({"challenge_id":"c","phone_masked":"138****"})"),
            (SmsSendResponse{"c", "138****", 0, 0, ""}));
  EXPECT_FALSE(read_reply<SmsSendResponse>(R"({"challenge_id":"c","phone_masked":"p","send_state":null})"));

  EXPECT_EQ(read_reply<BoundResponse>(R"({"bound":false})"), (BoundResponse{false}));
  EXPECT_FALSE(read_reply<BoundResponse>(R"({"bound":true,"bound":true})"));

  EXPECT_EQ(read_reply<ServerError>(R"({"code":"IDENTITY_CONFLICT","message":"m"})"),
            (ServerError{"IDENTITY_CONFLICT", "m"}));
  EXPECT_FALSE(read_reply<ServerError>(R"({"code":"X"})"));

  EXPECT_EQ(read_reply<RechargeIntent>(R"({"url":"https://x"})"), (RechargeIntent{"https://x", 0}));
  EXPECT_FALSE(read_reply<RechargeIntent>(R"({"expires_at_ms":5})"));
  EXPECT_EQ(read_reply<LoginStart>(R"({"authorization_url":"https://a"})"), (LoginStart{"https://a"}));
}

TEST(AccountRecords, ProfileNestedRecords) {
  const auto profile = read_reply<Profile>(profile_body());
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->user.login_methods, std::vector<std::string>{"sms"});
  EXPECT_FALSE(profile->user.email);
  EXPECT_EQ(profile->wallet.debt_micro, -3);
  EXPECT_EQ(profile->wallet.available_micro, -2);
  EXPECT_FALSE(profile->service_price.fx_version);

  struct Case {
    const char* name;
    std::string body;
    bool reads;
  };
  const std::vector<Case> cases = {
      {"no login methods: empty list", profile_body(R"({"id":"u","display_name":"n"})"), true},
      {"email null", profile_body(R"({"id":"u","display_name":"n","email":null})"), true},
      {"unknown keys inside", profile_body(R"({"id":"u","display_name":"n","avatar":{"a":[1,2]}})"), true},
      {"user without display_name", profile_body(R"({"id":"u"})"), false},
      {"login_methods null", profile_body(R"({"id":"u","display_name":"n","login_methods":null})"), false},
      {"login method not a text", profile_body(R"({"id":"u","display_name":"n","login_methods":["sms",1]})"), false},
      {"user null", profile_body("null"), false},
      {"wallet amount 12.5", profile_body(R"({"id":"u","display_name":"n"})",
                                          R"({"currency":"CNY","balance_micro":12.5,"reserved_micro":0,"debt_micro":0,"available_micro":0})"),
       false},
      {"wallet amount as text", profile_body(R"({"id":"u","display_name":"n"})",
                                             R"({"currency":"CNY","balance_micro":"1","reserved_micro":0,"debt_micro":0,"available_micro":0})"),
       false},
      {"negative price reads", profile_body(R"({"id":"u","display_name":"n"})",
                                            R"({"currency":"CNY","balance_micro":1,"reserved_micro":0,"debt_micro":0,"available_micro":0})",
                                            R"({"version":"p","currency":"USD","micro_per_minute_per_stream":-5,"fx_version":"fx"})"),
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_reply<Profile>(c.body).has_value(), c.reads) << c.name;
  }
  // api_version is unsigned 32-bit.
  std::string too_large = profile_body();
  too_large.replace(too_large.find("\"api_version\":1"), 15, "\"api_version\":4294967296");
  EXPECT_FALSE(read_reply<Profile>(too_large));
}

TEST(AccountRecords, UsageAndLedgerLists) {
  const std::string usage_item =
      R"({"id":"u1","direction":"speak","state":"Active","started_at_ms":1,"ready_ms":1500,"charged_micro":2,)"
      R"("price_micro_per_minute":20000,"price_version":"p","currency":"CNY"})";
  const auto usage = read_reply<std::vector<Usage>>("[" + usage_item + "]");
  ASSERT_TRUE(usage);
  ASSERT_EQ(usage->size(), 1u);
  EXPECT_EQ((*usage)[0].mode, "");
  EXPECT_FALSE((*usage)[0].ended_at_ms);
  EXPECT_FALSE((*usage)[0].device_session_id);
  EXPECT_EQ((*usage)[0].state, "Active");  // compared exactly by its users: not "active"

  EXPECT_EQ(read_reply<std::vector<Usage>>("[]"), std::vector<Usage>{});
  EXPECT_FALSE(read_reply<std::vector<Usage>>(R"({"items":[]})"));
  EXPECT_FALSE(read_reply<std::vector<Usage>>("[" + usage_item + ",{}]"));  // one bad element refuses all

  const auto ledger = read_reply<std::vector<LedgerEntry>>(
      R"([{"id":"l1","currency":"CNY","delta_micro":-5,"kind":"refund","ref_id":"r","created_at_ms":7}])");
  ASSERT_TRUE(ledger);
  EXPECT_EQ((*ledger)[0].kind, "refund");
  EXPECT_EQ(read_reply<std::vector<LedgerEntry>>(" [ ] "), std::vector<LedgerEntry>{});
}

TEST(AccountRecords, DeepNestingIsRefusedNotFatal) {
  const std::string deep = R"({"access_token":"a","refresh_token":"r","expires_in_seconds":1,"x":)" +
                           std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(read_reply<TokenResponse>(deep));
}

TEST(AccountRecords, GoogleStartBody) {
  EXPECT_EQ(write_google_start_request({"s\"1", "c/2", "http://127.0.0.1:5/zorvel/callback", std::nullopt}),
            R"({"state":"s\"1","code_challenge":"c/2","loopback_uri":"http://127.0.0.1:5/zorvel/callback"})");
  EXPECT_EQ(write_google_start_request({"é\n\x01", "c", "u", "bind"}),
            "{\"state\":\"é\\n\\u0001\",\"code_challenge\":\"c\",\"loopback_uri\":\"u\",\"intent\":\"bind\"}");
}

// The Part's examples of the reserve check.
TEST(AccountRecords, BalanceCoversReserve) {
  auto profile = [](std::int64_t available, std::int64_t price, std::int64_t window, std::string price_currency = "CNY") {
    Profile p;
    p.reserve_window_ms = window;
    p.wallet.currency = "CNY";
    p.wallet.available_micro = available;
    p.service_price.currency = std::move(price_currency);
    p.service_price.micro_per_minute_per_stream = price;
    return p;
  };
  struct Case {
    const char* name;
    Profile p;
    std::uint64_t streams;
    bool covers;
  };
  const std::vector<Case> cases = {
      {"two streams, exactly enough", profile(60000, 20000, 90000), 2, true},
      {"two streams, one short", profile(59999, 20000, 90000), 2, false},
      {"rounded up: 0 is short", profile(0, 1, 1000), 1, false},
      {"rounded up: 1 is enough", profile(1, 1, 1000), 1, true},
      {"window 999", profile(1'000'000'000, 20000, 999), 1, false},
      {"window 1000", profile(1'000'000'000, 20000, 1000), 1, true},
      {"window 600000", profile(1'000'000'000, 20000, 600000), 1, true},
      {"window 600001", profile(1'000'000'000, 20000, 600001), 1, false},
      {"other currency", profile(1'000'000'000, 20000, 90000, "USD"), 1, false},
      {"price 0", profile(1'000'000'000, 0, 90000), 1, false},
      {"negative price never wraps", profile(1'000'000'000, -1, 90000), 1, false},
      {"negative balance", profile(-1, 1, 1000), 0, false},
      {"huge stream count", profile(INT64_MAX, INT64_MAX, 600000), UINT64_MAX, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.p.balance_covers_reserve(c.streams), c.covers) << c.name;
}

}  // namespace
}  // namespace zorvel::app
