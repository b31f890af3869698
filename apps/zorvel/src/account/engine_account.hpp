#pragma once
// The two-way engine's view of the hosted-service account (`engine::AccountAccess`) over an
// AccountClient copy: the managed start's profile check and relay token and address, and the
// account watchdog's periodic check (the profile fetch, which refreshes the access token when
// it has expired and stores the new profile).

#include "account/account_client.hpp"

#include "zorvel/engine/engine_loop.hpp"

namespace zorvel::app {

// What the engine reads of a profile. A price below 0 reads as 0, which the engine treats as
// no usable price (never wrapped to a huge unsigned value).
engine::AccountProfile engine_account_profile(const Profile& profile);

class EngineAccountAccess final : public engine::AccountAccess {
 public:
  explicit EngineAccountAccess(AccountClient client) : client_(std::move(client)) {}

  boost::asio::awaitable<std::expected<engine::AccountProfile, std::string>> fetch_profile() override;
  boost::asio::awaitable<std::expected<std::string, std::string>> access_token() override;
  std::expected<std::string, std::string> hosted_relay_url(std::string_view relay_path) override;

 private:
  AccountClient client_;
};

}  // namespace zorvel::app
