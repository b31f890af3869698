// The venue's view of the hosted-service account over a copy of the client.

#include "account/account_client.hpp"
#include "account/account_jobs.hpp"
#include "venue/venue_controller.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace zorvel::app {
namespace {

class ClientVenueAccount final : public VenueAccount {
 public:
  explicit ClientVenueAccount(AccountClient client) : client_(std::move(client)) {}

  std::optional<AccountProfileView> profile() const override {
    std::optional<Profile> profile = client_.profile_snapshot();
    if (!profile) return std::nullopt;
    AccountProfileView view;
    view.wallet_currency = profile->wallet.currency;
    view.price_currency = profile->service_price.currency;
    view.micro_per_minute_per_stream = profile->service_price.micro_per_minute_per_stream;
    view.reserve_window_ms = profile->reserve_window_ms;
    // The closure holds its own copy of the profile, because the local one dies on return;
    // covers_reserve keeps answering from this snapshot even if the account changes later.
    view.covers_reserve = [p = *profile](std::uint64_t streams) { return p.balance_covers_reserve(streams); };
    return view;
  }

  std::optional<std::string> cached_access_token() const override { return client_.cached_access_token(); }

  std::expected<std::string, std::string> relay_url(std::string_view provider) const override {
    return client_.hosted_relay_url(provider);
  }

  // Blocks the calling thread until the check is over: the coroutine runs on a private io_context,
  // so run() returns once no work is left and get() then has the result ready.
  bool check_account() override {
    try {
      boost::asio::io_context runtime(1);
      auto passed = boost::asio::co_spawn(runtime, run_venue_account_check(client_), boost::asio::use_future);
      runtime.run();
      return passed.get();
    } catch (const std::exception&) {
      // An exception thrown in the coroutine comes out of get() and counts as a failed check,
      // which the controller's watch answers by stopping the session.
      return false;
    }
  }

 private:
  AccountClient client_;
};

}  // namespace

std::shared_ptr<VenueAccount> make_venue_account(const AccountClient& client) {
  return std::make_shared<ClientVenueAccount>(client);
}

}  // namespace zorvel::app
