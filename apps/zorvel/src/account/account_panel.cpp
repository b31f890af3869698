/*
 * Turns account records into the texts, flags and list rows that the main window shows, and
 * normalizes and checks typed phone numbers and SMS codes. Amounts pass through one formatter; the
 * row builders make plain strings, and a last step converts those to Qt text. The panel writer
 * picks one of two branches, with or without a profile, and leaves early from the second. It keeps
 * no state of its own, but it reads the account id and the microphone and source readiness back
 * from the window, so its result depends on what was set there before the call.
 */
#include "account/account_panel.hpp"

#include "account/account_lookups.hpp"
#include "archive/local_time.hpp"
#include "settings/provider_keys.hpp"

#include "zorvel/base/white_space.hpp"
#include "zorvel/ui/list_model.hpp"
#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <fmt/format.h>

#include <QString>

#include <algorithm>

namespace zorvel::app {
namespace {

constexpr std::string_view kStartText = "▶   开始双向翻译";
constexpr std::string_view kConfigureKeyText = "配置个人密钥以开始";

// A selected provider above 3 falls back to index 0, so a selection of 7 is judged by the key of
// provider 0. A null field counts as no key.
bool key_present(const PersonalKeyValues& keys) {
  const int index = keys.selected_provider <= 3 ? static_cast<int>(keys.selected_provider) : 0;
  const std::optional<std::string>* key = provider_key_field(keys.provider_keys, index);
  return key != nullptr && key->has_value();
}

bool listed(const User& user, std::string_view method) {
  return std::find(user.login_methods.begin(), user.login_methods.end(), method) != user.login_methods.end();
}

}  // namespace

std::string money_text(std::int64_t amount_micro, std::string_view currency) {
  const bool negative = amount_micro < 0;
  // The subtraction is done in unsigned arithmetic because negating the smallest int64 would
  // overflow. That value gives the magnitude 9223372036854775808.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(amount_micro) : static_cast<std::uint64_t>(amount_micro);
  std::string symbol = currency == "CNY" ? "¥" : currency == "USD" ? "$" : std::string(currency);
  // The fraction is padded to six digits: 1000050 splits into 1 and 50 and prints as 1.000050,
  // where an unpadded 50 would read as a half.
  return fmt::format("{}{}{}.{:06}", negative ? "−" : "", symbol, magnitude / 1'000'000, magnitude % 1'000'000);
}

std::vector<BillingRow> usage_rows_from(const std::vector<Usage>& usage) {
  std::vector<BillingRow> rows;
  rows.reserve(usage.size());
  for (const Usage& u : usage) {
    BillingRow row;
    row.amount = money_text(u.charged_micro, u.currency);
    // A usage record without an end time is shown as still in progress.
    row.detail = fmt::format("Zorvel 服务 · UTC {} — {} · 每路每分钟 {} · 版本 {} · 用量单号 {}",
                             format_epoch_ms_utc(u.started_at_ms),
                             u.ended_at_ms ? format_epoch_ms_utc(*u.ended_at_ms) : std::string("进行中"),
                             money_text(u.price_micro_per_minute, u.currency), u.price_version, u.id);
    // Whole seconds are cut, not rounded: 59999 ms shows 59. A mode other than "venue" gets the
    // meeting label, and a direction other than "speak" gets the listening label.
    row.title = fmt::format("{} · {} · {} 秒", u.mode == "venue" ? "会场口译" : "会议翻译",
                            u.direction == "speak" ? "我说" : "我听", u.ready_ms / 1000);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<BillingRow> ledger_rows_from(const std::vector<LedgerEntry>& ledger) {
  std::vector<BillingRow> rows;
  rows.reserve(ledger.size());
  for (const LedgerEntry& l : ledger) {
    BillingRow row;
    row.amount = money_text(l.delta_micro, l.currency);
    row.detail = fmt::format("UTC {} · {} · {}", format_epoch_ms_utc(l.created_at_ms), l.ref_id, l.id);
    // An entry kind not named here falls through to the account adjustment label, so a new kind
    // still gets a title.
    row.title = l.kind == "topup"            ? "钱包充值"
                : l.kind == "usage"          ? "翻译用量"
                : l.kind == "topup_reversal" ? "退款或争议冲正"
                                             : "账户调整";
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ui::AccountActivityRow> activity_rows(const std::vector<BillingRow>& rows) {
  std::vector<ui::AccountActivityRow> out;
  out.reserve(rows.size());
  for (const BillingRow& r : rows) out.push_back({qt_text(r.amount), qt_text(r.detail), qt_text(r.title)});
  return out;
}

// "138-0000 0000" with the code "86" becomes "+8613800000000". An empty input yields just the
// country code, such as "+86", which valid_phone_number then rejects for its length.
std::string normalize_phone_number(std::string_view typed, std::string_view country_code) {
  std::string number;
  for (char c : base::trim_white_space(typed)) {
    if (c != ' ' && c != '-') number.push_back(c);
  }
  if (!number.empty() && number.front() == '+') return number;
  std::string code(base::trim_white_space(country_code));
  if (code.empty()) code = "+86";
  // The default has already replaced an empty code, so front() has a character to read.
  if (code.front() != '+') code.insert(code.begin(), '+');
  return code + number;
}

bool valid_phone_number(std::string_view number) {
  // The length test comes first because front() and number[1] need those characters to exist. The
  // limits count the "+", so 9 to 16 characters mean 8 to 15 digits.
  if (number.size() < 9 || number.size() > 16 || number.front() != '+' || number[1] == '0') return false;
  return std::all_of(number.begin() + 1, number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> valid_sms_code(std::string_view typed) {
  const std::string_view code = base::trim_white_space(typed);
  if (code.size() != 6 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // The trimmed view points into the caller's text, so the result is an own copy that may outlive
  // it.
  return std::string(code);
}

void account_status_text(ui::MainWindow& window, const AccountView& account, const PersonalKeyValues& keys) {
  window.set_managed_mode(!keys.personal_key_mode);
  const bool key = key_present(keys);
  const std::string_view personal_start = key ? kStartText : kConfigureKeyText;

  // A held session differs from signed out in what is left alone: the account id, login dialog
  // mode, browser link, meter text and both lists keep their values until a profile arrives.
  if (!account.profile) {
    const bool held = account.session_held;
    window.set_signed_in(held);
    window.set_account_name(qt_text(held ? kAccountNotSyncedText : "未登录"));
    window.set_sign_in_methods_text(QString());
    window.set_google_linked(false);
    window.set_phone_linked(false);
    if (!held) window.set_account_id(QString());
    if (!held) window.set_login_dialog_mode(0);
    if (!held) window.set_browser_link(QString());
    window.set_balance_text(qt_text("余额待查询"));
    window.set_balance_detail_text(QString());
    window.set_price_text(qt_text("价格待查询"));
    window.set_price_version_text(QString());
    // Needs both personal-key mode and a stored key, so a key kept while managed mode is on
    // reports false.
    window.set_api_key_configured(keys.personal_key_mode && key);
    window.set_start_button_text(
        qt_text(keys.personal_key_mode ? personal_start : held ? kAccountNotSyncedText : "登录后开始翻译"));
    if (!held) {
      window.set_billing_meter_text(QString());
      window.set_usage_rows(ui::make_rows(std::vector<ui::AccountActivityRow>{}));
      window.set_transaction_rows(ui::make_rows(std::vector<ui::AccountActivityRow>{}));
    }
    return;
  }

  const Profile& p = *account.profile;
  const User& u = p.user;
  const Wallet& w = p.wallet;
  const Price& r = p.service_price;
  window.set_signed_in(true);
  window.set_account_name(qt_text(u.display_name));
  window.set_sign_in_methods_text(qt_text(sign_in_methods_summary(u)));
  window.set_google_linked(listed(u, "google"));
  window.set_phone_linked(listed(u, "sms"));
  // Must run before the id is overwritten below: the comparison with the id still on the window is
  // what detects a change of account, and a link shown for the previous one is then cleared.
  if (window.get_account_id() != qt_text(u.id)) window.set_browser_link(QString());
  window.set_account_id(qt_text(u.id));
  window.set_balance_text(qt_text("可用余额 " + money_text(w.available_micro, w.currency)));
  window.set_balance_detail_text(qt_text(fmt::format("余额 {} · 已预留 {} · 待冲抵 {}", money_text(w.balance_micro, w.currency),
                                                     money_text(w.reserved_micro, w.currency),
                                                     money_text(w.debt_micro, w.currency))));
  window.set_price_version_text(
      qt_text("价格版本 " + r.version + (r.fx_version ? " · FX " + *r.fx_version : std::string())));
  window.set_price_text(qt_text("Zorvel 服务 · 每路每分钟 " + money_text(r.micro_per_minute_per_stream, r.currency)));
  window.set_api_key_configured(keys.personal_key_mode && key);
  const bool mic_ready = window.get_mic_ready();
  const bool source_ready = window.get_source_ready();
  std::string_view start = personal_start;
  if (!keys.personal_key_mode) {
    start = "服务暂未开放";
    // Managed mode offers a start only when price and wallet share a currency, the price is at
    // least 1 micro-unit and the reserve window lies between 1 second and 10 minutes. Otherwise
    // the label says that the service is not open.
    if (r.currency == w.currency && r.micro_per_minute_per_stream >= 1 && p.reserve_window_ms >= 1000 &&
        p.reserve_window_ms <= 600000) {
      // Microphone and source both ready count as 2 streams, one ready as 1. With neither ready
      // the balance is still checked for 1 stream, so the label tells whether a start could be
      // paid for.
      const std::uint64_t streams = std::max<std::uint64_t>(1, (mic_ready ? 1 : 0) + (source_ready ? 1 : 0));
      start = p.balance_covers_reserve(streams) ? kStartText : "充值后开始翻译";
    }
  }
  window.set_start_button_text(qt_text(start));
}

}  // namespace zorvel::app
