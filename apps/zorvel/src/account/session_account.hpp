#pragma once
// The two-way control's view of the hosted-service client: the signed-in profile for the start
// checks, the sign-out and sign-in-methods jobs with the steps that show their outcome, the
// binding generation and the account panel.

#include "account/account_callbacks.hpp"
#include "session/session_control.hpp"

#include <memory>

namespace zorvel::app {

// None without a client. Sign-out first forgets the pending account work: the account and
// binding generations move on, the binding challenge and the kept recharge link are emptied
// and the binding stop signals are raised.
std::shared_ptr<SessionAccount> make_session_account(const AccountCallbackInputs& in);

}  // namespace zorvel::app
