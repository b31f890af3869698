#pragma once
// The records the hosted service answers with, and the one request body written from a record.
//
// Every reply is read whole by the rules of reply_json.hpp: keys compared exactly, unknown keys
// skipped whatever they hold, a known key twice refuses, required keys present and not null,
// optional keys absent or null read as none, keys with a default read it when absent and refuse
// null, integers without fraction or exponent and within their field's range, texts as strings,
// lists as arrays whose every element reads. One fault anywhere (nested records included)
// refuses the whole body; no partly read record is handed on.
//
// Money is a signed 64-bit count of micro-units (one millionth of the currency unit) beside a
// currency code; instants (`*_at_ms`) are milliseconds since the Unix epoch, UTC.
//
//   std::optional<Profile> profile = read_reply<Profile>(body);
//   std::optional<std::vector<Usage>> usage = read_reply<std::vector<Usage>>(body);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::app {

// ---- Sign-in exchanges ----------------------------------------------------------------------

// POST /v1/auth/sms/verify, /v1/auth/refresh, /v1/auth/exchange.
struct TokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in_seconds = 0;
  friend bool operator==(const TokenResponse&, const TokenResponse&) = default;
};

// POST /v1/auth/google/start.
struct LoginStart {
  std::string authorization_url;
  friend bool operator==(const LoginStart&, const LoginStart&) = default;
};

// GET /v1/auth/capabilities (both default false).
struct AuthCapabilities {
  bool google = false;
  bool sms = false;
  friend bool operator==(const AuthCapabilities&, const AuthCapabilities&) = default;
};

// POST /v1/auth/sms/send and /v1/auth/bind/sms/send.
struct SmsSendResponse {
  std::string challenge_id;
  std::string phone_masked;
  std::uint64_t expires_in_seconds = 0;    // default 0
  std::uint64_t resend_after_seconds = 0;  // default 0
  std::string send_state;                  // default empty; "unknown" is told apart
  friend bool operator==(const SmsSendResponse&, const SmsSendResponse&) = default;
};

// POST /v1/auth/bind/sms/verify.
struct BoundResponse {
  bool bound = false;
  friend bool operator==(const BoundResponse&, const BoundResponse&) = default;
};

// The body of every reply with a status outside 200..299.
struct ServerError {
  std::string code;
  std::string message;
  friend bool operator==(const ServerError&, const ServerError&) = default;
};

// The body of POST /v1/auth/google/start; written, never read.
struct GoogleStartRequest {
  std::string_view state;
  std::string_view code_challenge;
  std::string_view loopback_uri;
  std::optional<std::string_view> intent;  // "bind" when linking; absent for sign-in
};

// Compact JSON, keys in the order state, code_challenge, loopback_uri, then intent only when
// present (never written as null).
std::string write_google_start_request(const GoogleStartRequest& request);

// ---- Account and billing --------------------------------------------------------------------

struct User {
  std::string id;
  std::string display_name;
  std::optional<std::string> email;
  std::optional<std::string> phone_masked;
  std::vector<std::string> login_methods;  // default empty; "google", "sms"
  friend bool operator==(const User&, const User&) = default;
};

struct Wallet {
  std::string currency;
  std::int64_t balance_micro = 0;
  std::int64_t reserved_micro = 0;
  std::int64_t debt_micro = 0;
  std::int64_t available_micro = 0;
  friend bool operator==(const Wallet&, const Wallet&) = default;
};

struct Price {
  std::string version;
  std::string currency;
  std::int64_t micro_per_minute_per_stream = 0;
  std::optional<std::string> fx_version;
  friend bool operator==(const Price&, const Price&) = default;
};

// GET /v1/me.
struct Profile {
  std::uint32_t api_version = 0;
  std::string minimum_client_version;
  std::int64_t reserve_window_ms = 0;
  User user;
  std::string device_session_id;
  Wallet wallet;
  Price service_price;

  // The wallet's available balance covers `streams` streams for the reserve window at the
  // service price (the check before a managed session). False when the wallet and the price
  // have different currencies, the window lies outside 1,000..600,000 ms or the price is not
  // above 0. Same arithmetic as the engine's managed start.
  bool balance_covers_reserve(std::uint64_t streams) const;

  friend bool operator==(const Profile&, const Profile&) = default;
};

// One element of GET /v1/usage.
struct Usage {
  std::string id;
  std::optional<std::string> device_session_id;
  std::string mode;  // default empty; "venue" is venue interpretation, anything else meeting
  std::string direction;
  std::string state;  // "active" marks a running stream (exact comparison)
  std::int64_t started_at_ms = 0;
  std::optional<std::int64_t> ended_at_ms;
  std::int64_t ready_ms = 0;
  std::int64_t charged_micro = 0;
  std::int64_t price_micro_per_minute = 0;
  std::string price_version;
  std::string currency;
  friend bool operator==(const Usage&, const Usage&) = default;
};

// One element of GET /v1/ledger.
struct LedgerEntry {
  std::string id;
  std::string currency;
  std::int64_t delta_micro = 0;
  std::string kind;  // "topup", "usage", "topup_reversal"; anything else is an adjustment
  std::string ref_id;
  std::int64_t created_at_ms = 0;
  friend bool operator==(const LedgerEntry&, const LedgerEntry&) = default;
};

// POST /v1/auth/recharge-intent.
struct RechargeIntent {
  std::string url;
  std::int64_t expires_at_ms = 0;  // default 0: never lapses
  friend bool operator==(const RechargeIntent&, const RechargeIntent&) = default;
};

// The record of a complete reply body, or nothing when the body is refused. Defined for every
// record above that is read, and for std::vector<Usage> and std::vector<LedgerEntry> (the body
// is one array; an empty array is an empty list).
template <typename T>
std::optional<T> read_reply(std::string_view body);

}  // namespace zorvel::app
