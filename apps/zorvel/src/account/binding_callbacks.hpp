#pragma once
// The binding callbacks of the main window and their results: google_bind, bind_phone_send_code,
// bind_phone_verify, cancel_binding. Each binding step moves the binding generation on, so an
// answer of an earlier step (or of a cancelled binding) is dropped.

#include "account/account_callbacks.hpp"

#include <memory>

namespace zorvel::app {

void install_binding_callbacks(ui::MainWindow& window, const std::shared_ptr<const AccountCallbackInputs>& in);

}  // namespace zorvel::app
