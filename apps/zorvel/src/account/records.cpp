#include "account/records.hpp"

#include "account/engine_account.hpp"
#include "account/reply_json.hpp"

#include "zorvel/engine/engine_loop.hpp"

namespace zorvel::app {

namespace {

// Each reader takes one JSON value and answers the record or nothing.

std::optional<TokenResponse> token_response(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"access_token", "refresh_token", "expires_in_seconds"});
  if (!f) return std::nullopt;
  auto access = required_field<std::string>(f->get(0));
  auto refresh = required_field<std::string>(f->get(1));
  auto expires = required_field<std::uint64_t>(f->get(2));
  if (!access || !refresh || !expires) return std::nullopt;
  return TokenResponse{std::move(*access), std::move(*refresh), *expires};
}

std::optional<LoginStart> login_start(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"authorization_url"});
  if (!f) return std::nullopt;
  auto url = required_field<std::string>(f->get(0));
  if (!url) return std::nullopt;
  return LoginStart{std::move(*url)};
}

std::optional<AuthCapabilities> auth_capabilities(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"google", "sms"});
  if (!f) return std::nullopt;
  auto google = defaulted_field<bool>(f->get(0), false);
  auto sms = defaulted_field<bool>(f->get(1), false);
  if (!google || !sms) return std::nullopt;
  return AuthCapabilities{*google, *sms};
}

std::optional<SmsSendResponse> sms_send_response(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"challenge_id", "phone_masked", "expires_in_seconds", "resend_after_seconds",
                                "send_state"});
  if (!f) return std::nullopt;
  auto challenge = required_field<std::string>(f->get(0));
  auto phone = required_field<std::string>(f->get(1));
  auto expires = defaulted_field<std::uint64_t>(f->get(2), 0);
  auto resend = defaulted_field<std::uint64_t>(f->get(3), 0);
  auto state = defaulted_field<std::string>(f->get(4), std::string());
  if (!challenge || !phone || !expires || !resend || !state) return std::nullopt;
  return SmsSendResponse{std::move(*challenge), std::move(*phone), *expires, *resend, std::move(*state)};
}

std::optional<BoundResponse> bound_response(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"bound"});
  if (!f) return std::nullopt;
  auto bound = required_field<bool>(f->get(0));
  if (!bound) return std::nullopt;
  return BoundResponse{*bound};
}

std::optional<ServerError> server_error(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"code", "message"});
  if (!f) return std::nullopt;
  auto code = required_field<std::string>(f->get(0));
  auto message = required_field<std::string>(f->get(1));
  if (!code || !message) return std::nullopt;
  return ServerError{std::move(*code), std::move(*message)};
}

std::optional<User> user_record(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"id", "display_name", "email", "phone_masked", "login_methods"});
  if (!f) return std::nullopt;
  auto id = required_field<std::string>(f->get(0));
  auto name = required_field<std::string>(f->get(1));
  auto email = optional_field<std::string>(f->get(2));
  auto phone = optional_field<std::string>(f->get(3));
  auto methods = defaulted_field<std::vector<std::string>>(f->get(4), {});
  if (!id || !name || !email || !phone || !methods) return std::nullopt;
  return User{std::move(*id), std::move(*name), std::move(*email), std::move(*phone), std::move(*methods)};
}

std::optional<Wallet> wallet_record(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"currency", "balance_micro", "reserved_micro", "debt_micro", "available_micro"});
  if (!f) return std::nullopt;
  auto currency = required_field<std::string>(f->get(0));
  auto balance = required_field<std::int64_t>(f->get(1));
  auto reserved = required_field<std::int64_t>(f->get(2));
  auto debt = required_field<std::int64_t>(f->get(3));
  auto available = required_field<std::int64_t>(f->get(4));
  if (!currency || !balance || !reserved || !debt || !available) return std::nullopt;
  return Wallet{std::move(*currency), *balance, *reserved, *debt, *available};
}

std::optional<Price> price_record(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"version", "currency", "micro_per_minute_per_stream", "fx_version"});
  if (!f) return std::nullopt;
  auto version = required_field<std::string>(f->get(0));
  auto currency = required_field<std::string>(f->get(1));
  auto price = required_field<std::int64_t>(f->get(2));
  auto fx = optional_field<std::string>(f->get(3));
  if (!version || !currency || !price || !fx) return std::nullopt;
  return Price{std::move(*version), std::move(*currency), *price, std::move(*fx)};
}

// A nested record: present, not null, and readable.
template <typename T, typename Reader>
std::optional<T> nested(const ReplyJson* v, Reader reader) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  return reader(*v);
}

std::optional<Profile> profile_record(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"api_version", "minimum_client_version", "reserve_window_ms", "user",
                                "device_session_id", "wallet", "service_price"});
  if (!f) return std::nullopt;
  auto api = required_field<std::uint32_t>(f->get(0));
  auto minimum = required_field<std::string>(f->get(1));
  auto window = required_field<std::int64_t>(f->get(2));
  auto user = nested<User>(f->get(3), user_record);
  auto device = required_field<std::string>(f->get(4));
  auto wallet = nested<Wallet>(f->get(5), wallet_record);
  auto price = nested<Price>(f->get(6), price_record);
  if (!api || !minimum || !window || !user || !device || !wallet || !price) return std::nullopt;
  return Profile{*api, std::move(*minimum), *window, std::move(*user), std::move(*device), std::move(*wallet),
                 std::move(*price)};
}

std::optional<Usage> usage_record(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"id", "device_session_id", "mode", "direction", "state", "started_at_ms",
                                "ended_at_ms", "ready_ms", "charged_micro", "price_micro_per_minute",
                                "price_version", "currency"});
  if (!f) return std::nullopt;
  auto id = required_field<std::string>(f->get(0));
  auto device = optional_field<std::string>(f->get(1));
  auto mode = defaulted_field<std::string>(f->get(2), std::string());
  auto direction = required_field<std::string>(f->get(3));
  auto state = required_field<std::string>(f->get(4));
  auto started = required_field<std::int64_t>(f->get(5));
  auto ended = optional_field<std::int64_t>(f->get(6));
  auto ready = required_field<std::int64_t>(f->get(7));
  auto charged = required_field<std::int64_t>(f->get(8));
  auto price = required_field<std::int64_t>(f->get(9));
  auto version = required_field<std::string>(f->get(10));
  auto currency = required_field<std::string>(f->get(11));
  if (!id || !device || !mode || !direction || !state || !started || !ended || !ready || !charged || !price ||
      !version || !currency) {
    return std::nullopt;
  }
  return Usage{std::move(*id),      std::move(*device), std::move(*mode), std::move(*direction),
               std::move(*state),   *started,           *ended,           *ready,
               *charged,            *price,             std::move(*version), std::move(*currency)};
}

std::optional<LedgerEntry> ledger_record(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"id", "currency", "delta_micro", "kind", "ref_id", "created_at_ms"});
  if (!f) return std::nullopt;
  auto id = required_field<std::string>(f->get(0));
  auto currency = required_field<std::string>(f->get(1));
  auto delta = required_field<std::int64_t>(f->get(2));
  auto kind = required_field<std::string>(f->get(3));
  auto ref = required_field<std::string>(f->get(4));
  auto created = required_field<std::int64_t>(f->get(5));
  if (!id || !currency || !delta || !kind || !ref || !created) return std::nullopt;
  return LedgerEntry{std::move(*id), std::move(*currency), *delta, std::move(*kind), std::move(*ref), *created};
}

std::optional<RechargeIntent> recharge_intent(const ReplyJson& v) {
  auto f = ReplyFields::of(v, {"url", "expires_at_ms"});
  if (!f) return std::nullopt;
  auto url = required_field<std::string>(f->get(0));
  auto expires = defaulted_field<std::int64_t>(f->get(1), 0);
  if (!url || !expires) return std::nullopt;
  return RechargeIntent{std::move(*url), *expires};
}

template <typename T, typename Reader>
std::optional<std::vector<T>> list_of(const ReplyJson& v, Reader reader) {
  if (v.kind != ReplyJson::Kind::Array) return std::nullopt;
  std::vector<T> list;
  list.reserve(v.items.size());
  for (const ReplyJson& item : v.items) {
    auto record = reader(item);
    if (!record) return std::nullopt;
    list.push_back(std::move(*record));
  }
  return list;
}

template <typename T, typename Reader>
std::optional<T> read_body(std::string_view body, Reader reader) {
  auto tree = parse_reply_json(body);
  if (!tree) return std::nullopt;
  return reader(*tree);
}

}  // namespace

template <>
std::optional<TokenResponse> read_reply<TokenResponse>(std::string_view body) {
  return read_body<TokenResponse>(body, token_response);
}
template <>
std::optional<LoginStart> read_reply<LoginStart>(std::string_view body) {
  return read_body<LoginStart>(body, login_start);
}
template <>
std::optional<AuthCapabilities> read_reply<AuthCapabilities>(std::string_view body) {
  return read_body<AuthCapabilities>(body, auth_capabilities);
}
template <>
std::optional<SmsSendResponse> read_reply<SmsSendResponse>(std::string_view body) {
  return read_body<SmsSendResponse>(body, sms_send_response);
}
template <>
std::optional<BoundResponse> read_reply<BoundResponse>(std::string_view body) {
  return read_body<BoundResponse>(body, bound_response);
}
template <>
std::optional<ServerError> read_reply<ServerError>(std::string_view body) {
  return read_body<ServerError>(body, server_error);
}
template <>
std::optional<Profile> read_reply<Profile>(std::string_view body) {
  return read_body<Profile>(body, profile_record);
}
template <>
std::optional<std::vector<Usage>> read_reply<std::vector<Usage>>(std::string_view body) {
  return read_body<std::vector<Usage>>(body, [](const ReplyJson& v) { return list_of<Usage>(v, usage_record); });
}
template <>
std::optional<std::vector<LedgerEntry>> read_reply<std::vector<LedgerEntry>>(std::string_view body) {
  return read_body<std::vector<LedgerEntry>>(body,
                                             [](const ReplyJson& v) { return list_of<LedgerEntry>(v, ledger_record); });
}
template <>
std::optional<RechargeIntent> read_reply<RechargeIntent>(std::string_view body) {
  return read_body<RechargeIntent>(body, recharge_intent);
}

std::string write_google_start_request(const GoogleStartRequest& request) {
  std::string out = "{\"state\":" + json_quoted(request.state) + ",\"code_challenge\":" +
                    json_quoted(request.code_challenge) + ",\"loopback_uri\":" + json_quoted(request.loopback_uri);
  if (request.intent) out += ",\"intent\":" + json_quoted(*request.intent);
  out += "}";
  return out;
}

bool Profile::balance_covers_reserve(std::uint64_t streams) const {
  return engine::reserve_covered(engine_account_profile(*this), streams).value_or(false);
}

}  // namespace zorvel::app
