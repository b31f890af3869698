#pragma once
// The sign-in callbacks of the main window and their results: google_sign_in, cancel_sign_in,
// sms_send_code, sms_verify_code. A sign-in result that is no longer its slot's latest attempt,
// that a sign-out overtook or that was cancelled is undone unseen.

#include "account/account_callbacks.hpp"

#include <memory>

namespace zorvel::app {

void install_sign_in_callbacks(ui::MainWindow& window, const std::shared_ptr<const AccountCallbackInputs>& in);

}  // namespace zorvel::app
