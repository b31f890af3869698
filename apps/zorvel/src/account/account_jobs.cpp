/*
 * Chains the client's awaited reads into single results for the account screens, passing the first
 * error text on unchanged.
 */
#include "account/account_jobs.hpp"

namespace zorvel::app {

// The client is taken by value so that the coroutine frame owns its copy; a reference could dangle
// while a request is suspended.
boost::asio::awaitable<std::expected<AccountBillingSync, std::string>> run_account_billing_sync(AccountClient client) {
  auto profile = co_await client.fetch_profile();
  if (!profile) co_return std::unexpected(profile.error());
  auto usage = co_await client.fetch_usage();
  if (!usage) co_return std::unexpected(usage.error());
  auto ledger = co_await client.fetch_ledger();
  if (!ledger) co_return std::unexpected(ledger.error());
  co_return AccountBillingSync{std::move(*profile), std::move(*usage), std::move(*ledger)};
}

boost::asio::awaitable<std::expected<BillingMeterRefresh, std::string>> run_billing_meter_refresh(AccountClient client) {
  auto profile = co_await client.fetch_profile();
  if (!profile) co_return std::unexpected(profile.error());
  auto usage = co_await client.fetch_usage();
  if (!usage) co_return std::unexpected(usage.error());
  co_return BillingMeterRefresh{std::move(*profile), std::move(*usage)};
}

boost::asio::awaitable<std::expected<Profile, std::string>> run_profile_refresh(AccountClient client) {
  co_return co_await client.fetch_profile();
}

boost::asio::awaitable<bool> run_venue_account_check(AccountClient client) {
  auto profile = co_await client.fetch_profile();
  // The error text is dropped here, so an unreachable service gives false just as an ended session
  // does.
  co_return profile.has_value();
}

}  // namespace zorvel::app
