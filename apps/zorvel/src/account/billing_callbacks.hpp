#pragma once
// The billing callbacks of the main window and their results: refresh_account_state (the top-up
// link, opened in the browser or shown to copy), reopen_sign_in_browser, sync_account_billing,
// and the running cost of a managed session.

#include "account/account_callbacks.hpp"

#include <atomic>
#include <memory>

namespace zorvel::app {

void install_billing_callbacks(ui::MainWindow& window, const std::shared_ptr<const AccountCallbackInputs>& in);

// Opens the link in a job; on the interface thread then keeps it in the slot and clears
// `browser_link`, or shows the address with "<error>；可复制链接或重试打开".
void open_in_browser_or_show_link(const AccountCallbackInputs& in, PendingRechargeLink link);

// Body of the 5 s timer: during a managed two-way session the running-cost refresh (one in
// flight); otherwise `billing_meter_text` is emptied.
void running_cost_refresh(ui::MainWindow& window, const AccountCallbackInputs& in,
                          const std::shared_ptr<std::atomic<bool>>& in_flight);

}  // namespace zorvel::app
