#pragma once
// The read jobs of the account screens: each body runs on a job's own runtime and ends with
// one value or one error text, which the job runner hands to the UI thread. None can be
// cancelled; an overtaken result is dropped by its result handler.
//
//   run_profile_refresh        GET /v1/me (stored)                 start-up, 30-second check
//   run_billing_meter_refresh  /v1/me, then /v1/usage              5-second meter of a session
//   run_account_billing_sync   /v1/me, then /v1/usage, /v1/ledger  the account page's sync
//   run_venue_account_check    /v1/me; pass or fail, no text       venue account watch
//
// The requests of one job run one after another in this order; the first error ends the job
// with its text and no partial result (the profile read first stays stored all the same).

#include "account/account_client.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <vector>

namespace zorvel::app {

struct AccountBillingSync {
  Profile profile;
  std::vector<Usage> usage;
  std::vector<LedgerEntry> ledger;
};

struct BillingMeterRefresh {
  Profile profile;
  std::vector<Usage> usage;
};

boost::asio::awaitable<std::expected<AccountBillingSync, std::string>> run_account_billing_sync(AccountClient client);
boost::asio::awaitable<std::expected<BillingMeterRefresh, std::string>> run_billing_meter_refresh(AccountClient client);
boost::asio::awaitable<std::expected<Profile, std::string>> run_profile_refresh(AccountClient client);
// True when the profile was read.
boost::asio::awaitable<bool> run_venue_account_check(AccountClient client);

}  // namespace zorvel::app
