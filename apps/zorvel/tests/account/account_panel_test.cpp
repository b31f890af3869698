// The account panel on the real window: signed out, a session held without a profile, and
// signed in, in both service modes; money texts, the usage and ledger rows, phone numbers and
// codes.

#include "account/account_panel.hpp"

#include "../settings/window_fixture.hpp"

#include "zorvel/ui/main_window.hpp"

#include <limits>

namespace zorvel::app {
namespace {

using testing::text;

// A signed-in profile whose defaults allow a start: matching currencies, a one-minute window and
// 10,000,000 millionths available at 1,000,000 per minute. The available amount is deliberately
// independent of the other wallet figures: balance less reserved would be 11,345,678, so a text
// that computed it would not match the expected $10.000000.
Profile profile(std::string wallet_currency = "CNY", std::string price_currency = "CNY",
                std::int64_t window_ms = 60'000, std::int64_t available = 10'000'000) {
  Profile p;
  p.api_version = 1;
  p.minimum_client_version = "0.1.0";
  p.reserve_window_ms = window_ms;
  p.user = User{"user-1", "测试用户", "a@example.com", "+86 138****0000", {"google", "sms"}};
  p.device_session_id = "device-1";
  p.wallet = Wallet{wallet_currency, 12'345'678, 1'000'000, 0, available};
  p.service_price = Price{"price-7", price_currency, 1'000'000, std::nullopt};
  return p;
}

TEST(MoneyText, ThePartsExamplesAndTheExtremes) {
  // The last six digits are the decimals, with zeros filled in on the left: 7 becomes 0.000007.
  // CNY and USD have symbols, while EUR is printed as its code.
  EXPECT_EQ(money_text(12'345'678, "CNY"), "¥12.345678");
  EXPECT_EQ(money_text(-500'000, "USD"), "−$0.500000");
  EXPECT_EQ(money_text(7, "EUR"), "EUR0.000007");
  EXPECT_EQ(money_text(0, "CNY"), "¥0.000000");
  // The magnitude of the smallest value does not fit in a signed 64-bit integer, so money_text
  // cannot simply negate its input.
  EXPECT_EQ(money_text(std::numeric_limits<std::int64_t>::min(), "CNY"), "−¥9223372036854.775808");
  // An empty currency leaves the number without a prefix.
  EXPECT_EQ(money_text(std::numeric_limits<std::int64_t>::max(), ""), "9223372036854.775807");
}

TEST(BillingRows, UsageAndLedgerRows) {
  // No end time means the usage is still running, and the row says 进行中 in its place. Seconds are
  // cut, not rounded: 59,999 ms shows 59.
  Usage running{"u-1", "device-1", "meeting", "speak", "active", 0, std::nullopt, 59'999, 1'500'000, 1'000'000, "p1", "CNY"};
  // Starts exactly one day after the epoch and ends 60 seconds later. The negative duration fixes
  // the direction of the cut: -1,999 ms becomes -1, towards zero, not -2.
  Usage venue{"u-2", std::nullopt, "venue", "listen", "done", 86'400'000, 86'460'000, -1'999, -7, 2, "p2", "USD"};
  const auto rows = usage_rows_from({running, venue});
  ASSERT_EQ(rows.size(), 2u);
  // BillingRow is filled by position as amount, detail, title. All three are strings, so swapping
  // two fields would compile and show up just in comparisons like this one.
  EXPECT_EQ(rows[0], (BillingRow{"¥1.500000",
                                 "Zorvel 服务 · UTC 1970-01-01 00:00:00 — 进行中 · 每路每分钟 ¥1.000000 · 版本 p1 · 用量单号 u-1",
                                 "会议翻译 · 我说 · 59 秒"}));
  EXPECT_EQ(rows[1].detail,
            "Zorvel 服务 · UTC 1970-01-02 00:00:00 — 1970-01-02 00:01:00 · 每路每分钟 $0.000002 · 版本 p2 · 用量单号 u-2");
  EXPECT_EQ(rows[1].title, "会场口译 · 我听 · -1 秒");
  EXPECT_EQ(rows[1].amount, "−$0.000007");

  // Covers the title chosen from each kind: topup, usage and topup_reversal have their own, and
  // "refund" comes out as a plain account adjustment. The detail joins the time, the reference and
  // the entry's own id, so 1000 ms reads 00:00:01.
  const std::vector<LedgerEntry> ledger = {{"l-1", "CNY", 5'000'000, "topup", "pay-1", 0},
                                           {"l-2", "CNY", -1, "usage", "u-1", 1000},
                                           {"l-3", "CNY", -2, "topup_reversal", "r", 0},
                                           {"l-4", "CNY", 3, "refund", "x", 0}};
  const auto lrows = ledger_rows_from(ledger);
  ASSERT_EQ(lrows.size(), 4u);
  EXPECT_EQ(lrows[0], (BillingRow{"¥5.000000", "UTC 1970-01-01 00:00:00 · pay-1 · l-1", "钱包充值"}));
  EXPECT_EQ(lrows[1].title, "翻译用量");
  EXPECT_EQ(lrows[1].detail, "UTC 1970-01-01 00:00:01 · u-1 · l-2");
  EXPECT_EQ(lrows[2].title, "退款或争议冲正");
  EXPECT_EQ(lrows[3].title, "账户调整");
}

TEST(PhoneInput, NumbersAsComposedAndChecked) {
  struct Case {
    std::string typed;
    std::string code;
    std::string composed;
    bool valid;
  };
  // A typed "+" wins over the country code, so "+1 415-555-0100" stays a +1 number although the
  // code is +86. The code may come with or without its plus and with blanks around it, and an
  // empty one counts as 86. Valid numbers have 8 to 15 digits after the plus and do not begin with
  // 0.
  const std::vector<Case> cases = {
      {" 138 0000-0000 ", "86", "+8613800000000", true},
      {"138-0000-0000", " +86 ", "+8613800000000", true},
      {"+1 415-555-0100", "+86", "+14155550100", true},
      {"", "", "+86", false},
      {"1234567", "+1", "+11234567", true},        // 8 digits after "+"
      {"123456", "+1", "+1123456", false},          // 7
      {"12345678901234", "+1", "+112345678901234", true},   // 15
      {"123456789012345", "+1", "+1123456789012345", false},  // 16
      {"+0123456789", "+86", "+0123456789", false},
      {"138 0000 000a", "+86", "+861380000000a", false},
      {"\u3000138\u300000000000", "+86", "+86138\u300000000000", false},  // full-width blank inside stays
  };
  for (const auto& c : cases) {
    // Composing and checking are separate steps: normalize_phone_number passes a letter or an
    // inner full-width blank through unchanged, and valid_phone_number then refuses the result.
    // Code that sends a number needs both.
    const std::string composed = normalize_phone_number(c.typed, c.code);
    EXPECT_EQ(composed, c.composed) << c.typed;
    EXPECT_EQ(valid_phone_number(composed), c.valid) << c.typed;
  }
}

TEST(CodeInput, SixAsciiDigitsAfterTrimming) {
  EXPECT_EQ(valid_sms_code("  123456 \t"), "123456");
  // The full-width blank is trimmed at the ends like a space. Full-width digits are refused below,
  // even though they look like a six-digit code.
  EXPECT_EQ(valid_sms_code("\u3000123456"), "123456");
  for (const char* refused : {"12345", "1234567", "12a456", "１２３４５６", "123 456", ""}) {
    EXPECT_FALSE(valid_sms_code(refused)) << refused;
  }
}

class PanelTest : public ::testing::Test {
 protected:
  // The window is a member built with each fixture object, so the GUI application has to exist
  // before the first one is constructed. The suite's set-up runs early enough for that; SetUp
  // would be too late.
  static void SetUpTestSuite() { testing::ensure_gui_application(); }
  std::shared_ptr<ui::MainWindow> window = ui::MainWindow::make();
};

// The one key it can fill belongs to provider 3. Passing true together with provider 1 therefore
// gives a configuration whose chosen provider still has no key, which the gemini case below uses.
PersonalKeyValues keys(bool personal, std::uint32_t provider, bool qwen_key) {
  PersonalKeyValues k;
  k.personal_key_mode = personal;
  k.selected_provider = provider;
  if (qwen_key) k.provider_keys.dashscope_api_key = "sk-qwen";
  return k;
}

TEST_F(PanelTest, StartLabelAndFlagsOverEveryAccountState) {
  struct Case {
    std::string name;
    AccountView view;
    PersonalKeyValues keys;
    bool mic_ready = false;
    bool source_ready = false;
    std::string start;
    bool signed_in;
    bool key_configured;
  };
  const AccountView signed_out{};
  // The second field says that a session is held. Here it is held without a profile, which counts
  // as signed in but not yet synced.
  const AccountView held{std::nullopt, true};
  const AccountView in{profile(), true};
  // 10 units cover 1 yuan per minute per stream for a 5-minute window: 5 units per stream.
  const AccountView covers_one{profile("CNY", "CNY", 300'000, 6'000'000), true};
  // Views are named rather than written into the rows: an optional profile built in a row makes
  // g++ 12 at -O2 warn, falsely, that it may be destroyed uninitialized.
  const AccountView currencies_differ{profile("CNY", "USD", 60'000, 1'000'000'000'000), true};
  // These four views sit on both edges of the accepted window: 1,000 and 600,000 ms are allowed,
  // 999 and 600,001 are not.
  const AccountView window_999{profile("CNY", "CNY", 999), true};
  const AccountView window_600001{profile("CNY", "CNY", 600'001), true};
  const AccountView window_1000{profile("CNY", "CNY", 1'000), true};
  // Ten minutes at 1,000,000 per minute need 10,000,000 for one stream, so this balance is short
  // by a single millionth.
  const AccountView window_600000{profile("CNY", "CNY", 600'000, 9'999'999), true};
  // Ready inputs decide how many streams the balance must cover. With 6,000,000 available and
  // 5,000,000 needed per stream, one ready input passes and two, needing 10,000,000, do not. With
  // none ready, one stream is still required, as the refused 600,000 ms case shows. In personal
  // key mode the label depends on the key and not on the session or the balance.
  const std::vector<Case> cases = {
      {"signed out managed", signed_out, keys(false, 0, false), false, false, "登录后开始翻译", false, false},
      {"signed out qwen key", signed_out, keys(true, 3, true), false, false, "▶   开始双向翻译", false, true},
      {"signed out gemini without key", signed_out, keys(true, 1, true), false, false, "配置个人密钥以开始", false, false},
      {"held managed", held, keys(false, 0, false), false, false, "账户信息待同步", true, false},
      {"held personal", held, keys(true, 3, true), false, false, "▶   开始双向翻译", true, true},
      {"signed in personal", in, keys(true, 3, true), false, false, "▶   开始双向翻译", true, true},
      {"signed in personal without key", in, keys(true, 1, false), false, false, "配置个人密钥以开始", true, false},
      {"signed in managed", in, keys(false, 0, false), true, true, "▶   开始双向翻译", true, false},
      {"currencies differ", currencies_differ, keys(false, 0, false), false, false, "服务暂未开放", true, false},
      {"window 999", window_999, keys(false, 0, false), false, false, "服务暂未开放", true, false},
      {"window 600001", window_600001, keys(false, 0, false), false, false, "服务暂未开放", true, false},
      {"window 1000", window_1000, keys(false, 0, false), false, false, "▶   开始双向翻译", true, false},
      {"window 600000 too little", window_600000, keys(false, 0, false), false, false, "充值后开始翻译", true, false},
      {"one stream covered, none ready", covers_one, keys(false, 0, false), false, false, "▶   开始双向翻译", true, false},
      {"one stream covered, one ready", covers_one, keys(false, 0, false), true, false, "▶   开始双向翻译", true, false},
      {"one stream covered, both ready", covers_one, keys(false, 0, false), true, true, "充值后开始翻译", true, false},
  };
  for (const auto& c : cases) {
    // Set before account_status_text, which reads both flags from the window to count the streams.
    // All cases share one window, so a flag left out here would carry over from the previous case.
    window->set_mic_ready(c.mic_ready);
    window->set_source_ready(c.source_ready);
    account_status_text(*window, c.view, c.keys);
    EXPECT_EQ(text(window->get_start_button_text()), c.start) << c.name;
    EXPECT_EQ(window->get_signed_in(), c.signed_in) << c.name;
    EXPECT_EQ(window->get_api_key_configured(), c.key_configured) << c.name;
    EXPECT_EQ(window->get_managed_mode(), !c.keys.personal_key_mode) << c.name;
  }
}

TEST_F(PanelTest, SignedInTextsAndSignedOutReset) {
  Profile p = profile("USD", "USD");
  p.service_price.fx_version = "fx-3";
  // Placed here as leftovers: the signed-in calls must not touch them, and the signed-out call at
  // the end must clear them.
  window->set_usage_rows(ui::make_rows(std::vector<ui::AccountActivityRow>{{"a", "b", "c"}}));
  window->set_billing_meter_text("meter");
  account_status_text(*window, {p, true}, keys(false, 0, false));
  EXPECT_EQ(text(window->get_account_name()), "测试用户");
  EXPECT_EQ(text(window->get_sign_in_methods_text()), "Google · a@example.com · 手机号 +86 138****0000 · user-1");
  EXPECT_TRUE(window->get_google_linked());
  EXPECT_TRUE(window->get_phone_linked());
  EXPECT_EQ(text(window->get_account_id()), "user-1");
  EXPECT_EQ(text(window->get_balance_text()), "可用余额 $10.000000");
  EXPECT_EQ(text(window->get_balance_detail_text()), "余额 $12.345678 · 已预留 $1.000000 · 待冲抵 $0.000000");
  EXPECT_EQ(text(window->get_price_version_text()), "价格版本 price-7 · FX fx-3");
  EXPECT_EQ(text(window->get_price_text()), "Zorvel 服务 · 每路每分钟 $1.000000");
  EXPECT_EQ(window->get_usage_rows()->size(), 1u);  // a signed-in call leaves the lists alone
  EXPECT_EQ(text(window->get_billing_meter_text()), "meter");

  // A fresh profile of the same user keeps a shown recharge address; another user's clears it.
  window->set_browser_link("https://pay/account/recharge");
  account_status_text(*window, {p, true}, keys(false, 0, false));
  EXPECT_EQ(text(window->get_browser_link()), "https://pay/account/recharge");
  // Nothing but the user id changes, so the id alone decides whether the recharge address is kept.
  p.user.id = "user-2";
  account_status_text(*window, {p, true}, keys(false, 0, false));
  EXPECT_EQ(text(window->get_browser_link()), "");

  // Moved away from 0 so that the reset by the signed-out call can be seen.
  window->set_login_dialog_mode(2);
  // The empty view has neither a profile nor a session. It resets the texts, the dialog mode, both
  // lists and the meter, so nothing of the previous account stays on the window.
  account_status_text(*window, {}, keys(false, 0, false));
  EXPECT_EQ(text(window->get_account_name()), "未登录");
  EXPECT_EQ(text(window->get_balance_text()), "余额待查询");
  EXPECT_EQ(text(window->get_price_text()), "价格待查询");
  EXPECT_EQ(text(window->get_account_id()), "");
  EXPECT_EQ(window->get_login_dialog_mode(), 0);
  EXPECT_TRUE(window->get_usage_rows()->empty());
  EXPECT_TRUE(window->get_transaction_rows()->empty());
  EXPECT_EQ(text(window->get_billing_meter_text()), "");
}

TEST_F(PanelTest, AHeldSessionWithoutProfileShowsItIsNotSynced) {
  // Balance and price show the same placeholders as when signed out; the name and the signed-in
  // flag tell the two states apart.
  account_status_text(*window, {std::nullopt, true}, keys(false, 0, false));
  EXPECT_TRUE(window->get_signed_in());
  EXPECT_EQ(text(window->get_account_name()), "账户信息待同步");
  EXPECT_EQ(text(window->get_balance_text()), "余额待查询");
  EXPECT_EQ(text(window->get_price_text()), "价格待查询");
}

}  // namespace
}  // namespace zorvel::app
