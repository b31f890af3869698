#include "account/recharge.hpp"

#include "account/account_client.hpp"
#include "account/form_decode.hpp"
#include "account/text_error.hpp"

#include "zorvel/base/text_case.hpp"

#include <boost/url/parse.hpp>


namespace zorvel::app {
namespace {

std::string default_port(std::string_view scheme) { return scheme == "https" ? "443" : scheme == "http" ? "80" : ""; }

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

Origin origin_of(const boost::urls::url_view& u) {
  Origin o{base::ascii_lowercase(u.scheme()), base::ascii_lowercase(u.encoded_host()), std::string(u.port())};
  if (o.port.empty()) o.port = default_port(o.scheme);
  return o;
}

}  // namespace

bool valid_recharge_intent(std::string_view token) {
  if (token.size() < 20 || token.size() > 128 || !token.starts_with(kRechargeIntentPrefix)) return false;
  for (char c : token) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::expected<std::string, std::string> recharge_url(std::string_view address, const boost::urls::url& base,
                                                     bool account_source_required) {
  auto parsed = boost::urls::parse_absolute_uri(address);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return fail(kRechargeAddressInvalid);
  boost::urls::url u(*parsed);
  u.normalize_scheme();
  const std::string scheme(u.scheme());
  const std::string host = base::ascii_lowercase(u.encoded_host());
  const bool loopback = host == "127.0.0.1" || host == "[::1]";
  if (scheme != "https" && !(scheme == "http" && loopback)) return fail(kRechargeAddressInvalid);
  if (u.has_userinfo() || u.has_fragment()) return fail(kRechargeAddressInvalid);
  if (origin_of(u) != origin_of(base)) return fail(kRechargeAddressInvalid);
  if (u.encoded_path() != kRechargePath) return fail(kRechargeAddressInvalid);

  std::optional<std::string> intent;
  if (u.has_query()) {
    for (auto& [name, value] : form_pairs(u.encoded_query())) {
      if (name != "intent" || intent) return fail(kRechargeAddressInvalid);
      intent = std::move(value);
    }
  }
  if (account_source_required) {
    if (!intent || !valid_recharge_intent(*intent)) return fail(kRechargeOriginMissing);
  } else if (intent) {
    return fail(kRechargeAddressInvalid);
  }

  // Normalised: lower-case scheme and host, the scheme's default port left out.
  u.set_encoded_host(host);
  if (u.has_port() && (u.port().empty() || u.port() == default_port(scheme))) u.remove_port();
  return std::string(u.buffer());
}

boost::asio::awaitable<AccountResult<PendingRechargeLink>> AccountClient::recharge_intent() const {
  auto account_id = [this] {
    auto profile = profile_snapshot();
    return profile ? profile->user.id : std::string();
  };
  const std::string before = account_id();
  auto fallback = [&](std::string error) -> AccountResult<PendingRechargeLink> {
    if (profile_snapshot()) return std::unexpected(std::move(error));
    auto plain = endpoint(kRechargePath);
    if (!plain) return fail(kRechargePageInvalid);
    auto checked = recharge_url(plain->buffer(), base_url_, false);
    if (!checked) return std::unexpected(checked.error());
    return PendingRechargeLink{std::move(*checked), before, 0};
  };

  auto token = co_await access_token();
  if (!token) co_return fallback(token.error());
  if (!endpoint("/v1/auth/recharge-intent")) co_return fallback(std::string(account_text::kAddressInvalid));
  auto reply = co_await send(boost::beast::http::verb::post, "/v1/auth/recharge-intent", std::nullopt, std::move(*token),
                             false, false);
  if (!reply) co_return fallback(reply.error());
  auto intent = read_json_response<RechargeIntent>(*reply);
  if (!intent) co_return fallback(intent.error());
  const std::string after = account_id();
  if (after != before) co_return fail(kRechargeAccountChanged);
  auto checked = recharge_url(intent->url, base_url_, !after.empty());
  if (!checked) co_return std::unexpected(checked.error());
  co_return PendingRechargeLink{std::move(*checked), before, intent->expires_at_ms};
}

}  // namespace zorvel::app
