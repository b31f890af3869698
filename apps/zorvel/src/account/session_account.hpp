#pragma once
// The two-way control's view of the hosted-service client: the signed-in profile for the start
// checks, and the sign-out and sign-in-methods jobs with the steps that show their outcome.

#include "session/session_control.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zorvel::app {

class AccountClient;

// `account_generation` is advanced at sign-out; a sign-in-methods result started under another
// value is dropped.
std::shared_ptr<SessionAccount> make_session_account(std::shared_ptr<AccountClient> client,
                                                     std::shared_ptr<std::atomic<std::uint64_t>> account_generation);

}  // namespace zorvel::app
