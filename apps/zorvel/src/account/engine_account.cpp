#include "account/engine_account.hpp"

namespace zorvel::app {

engine::AccountProfile engine_account_profile(const Profile& profile) {
  engine::AccountProfile out;
  out.wallet_currency = profile.wallet.currency;
  out.available_micro = profile.wallet.available_micro;
  out.price_currency = profile.service_price.currency;
  const std::int64_t price = profile.service_price.micro_per_minute_per_stream;
  out.micro_per_minute_per_stream = price > 0 ? static_cast<std::uint64_t>(price) : 0;
  out.reserve_window_ms = profile.reserve_window_ms;
  return out;
}

boost::asio::awaitable<std::expected<engine::AccountProfile, std::string>> EngineAccountAccess::fetch_profile() {
  auto profile = co_await refresh_account(client_);
  if (!profile) co_return std::unexpected(profile.error());
  co_return engine_account_profile(*profile);
}

boost::asio::awaitable<std::expected<std::string, std::string>> EngineAccountAccess::access_token() {
  co_return co_await client_.access_token();
}

std::expected<std::string, std::string> EngineAccountAccess::hosted_relay_url(std::string_view relay_path) {
  return client_.hosted_relay_url(relay_path);
}

}  // namespace zorvel::app
