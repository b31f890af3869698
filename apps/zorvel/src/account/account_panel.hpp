#pragma once
// The account panel: `account_status_text` is the one writer of every account property of the
// main window (signed-in state, names, balance, price, start label), with money texts and the
// rows of the usage and transaction lists. Interface thread only; sends no request.
//
// Three states: signed out; a session held without a profile (a stored sign-in that could not
// be checked yet, e.g. started offline: shown signed in, "账户信息待同步", and the next
// successful check writes the full panel); signed in with a profile.

#include "account/records.hpp"

#include "zorvel/providers/provider_session.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::ui {
class MainWindow;
struct AccountActivityRow;
}  // namespace zorvel::ui

namespace zorvel::app {

inline constexpr std::string_view kAccountNotSyncedText = "账户信息待同步";

// "−" (U+2212) for negative amounts, "¥" for CNY, "$" for USD or the code itself, then the whole
// units, "." and six digits: 12345678 CNY -> "¥12.345678", -500000 USD -> "−$0.500000".
std::string money_text(std::int64_t amount_micro, std::string_view currency);

// One row of the usage and transaction lists (amount, detail, title).
struct BillingRow {
  std::string amount;
  std::string detail;
  std::string title;
  friend bool operator==(const BillingRow&, const BillingRow&) = default;
};

std::vector<BillingRow> usage_rows_from(const std::vector<Usage>& usage);
std::vector<BillingRow> ledger_rows_from(const std::vector<LedgerEntry>& ledger);
std::vector<ui::AccountActivityRow> activity_rows(const std::vector<BillingRow>& rows);

// The typed number without surrounding white space and without inner blanks and hyphens; a
// number that starts with "+" is kept as it is, otherwise the country code (trimmed, "+86"
// when empty, "+" added when missing) goes in front.
std::string normalize_phone_number(std::string_view typed, std::string_view country_code);

// Valid: "+" then 8 to 15 ASCII digits, the first not "0".
bool valid_phone_number(std::string_view number);
// The code without surrounding white space when it is exactly six ASCII digits.
std::optional<std::string> valid_sms_code(std::string_view typed);

// What the panel shows of the account.
struct AccountView {
  std::optional<Profile> profile;
  bool session_held = false;  // a refresh token is held (matters only without a profile)
};

// The personal-key values, copied under their locks.
struct PersonalKeyValues {
  bool personal_key_mode = false;
  std::uint32_t selected_provider = 0;
  providers::ProviderKeys provider_keys;
};

// Writes every account property in a fixed order (see the header comment).
void account_status_text(ui::MainWindow& window, const AccountView& account, const PersonalKeyValues& keys);

}  // namespace zorvel::app
