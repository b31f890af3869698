#pragma once
// The account callbacks of the main window and the result handlers of every account job, in
// rooms of their own:
//
//   sign_in_callbacks.*   google_sign_in  cancel_sign_in  sms_send_code  sms_verify_code
//   binding_callbacks.*   google_bind  bind_phone_send_code  bind_phone_verify  cancel_binding
//   billing_callbacks.*   refresh_account_state (top-up)  reopen_sign_in_browser
//                         sync_account_billing, and the running cost of a managed session
//   phone_codes.*         the code request and check the SMS sign-in and the binding share
//   account_view.*        the panel, the notice and the attempt release every handler writes
//   this file             the inputs, the installer of them all (bind_phone too: the
//                         phone-binding dialog), the panel refresh, the profile checks and the
//                         sign-out result
//
// Handlers run on the interface thread: they check the busy flags and the input, write
// the waiting state, and start one job on the job runner; the job's result comes back to a
// result handler, which drops stale results, releases the attempt's stop slot, clears the
// busy flag and writes the outcome. The results of the background account jobs (the sync, the
// periodic check, the start-up profile read) leave alone a notice written after they started.
//
// Opening the browser (xdg-open, up to 10 s) never happens on the interface thread: it runs
// as a job, and its outcome is applied in a posted result (dropped when the account changed).

#include "account/account_screen.hpp"
#include "account/sign_in_jobs.hpp"

#include "zorvel/base/clock.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

class AccountClient;

struct AccountCallbackInputs {
  ui::MainWindowHandle window;
  std::shared_ptr<AccountClient> client;  // none: the program runs without a hosted-service client
  std::shared_ptr<AccountScreenState> screen;
  BrowserFlowOptions browser;  // the browser opener and the clock of the browser flows
  const base::WallClock* wall = &base::real_wall_clock();
};

void install_account_callbacks(ui::MainWindow& window, AccountCallbackInputs inputs);

// "Refresh the panel": the personal-key values copied under their locks, then
// account_status_text with the client's profile (none without a client).
void refresh_account_panel(ui::MainWindow& window, const AccountCallbackInputs& in);

// The start-up account result: a fresh profile refreshes the panel; while a session is held its
// error is shown in `account_message`, unless a newer notice came after the job noted
// `notices_seen`; anything else is dropped.
void startup_account_result(ui::MainWindow& window, const AccountCallbackInputs& in, std::uint64_t generation,
                            std::uint64_t notices_seen, std::expected<Profile, std::string> result);
// Starts the start-up profile refresh with the result above.
void start_startup_account_job(const AccountCallbackInputs& in);

// Body of the 30 s timer: empties a shown recharge address whose kept link is gone or lapsed;
// then, while signed in, not translating and with no check in flight, starts the profile refresh.
void periodic_account_check(ui::MainWindow& window, const AccountCallbackInputs& in,
                            const std::shared_ptr<std::atomic<bool>>& in_flight);
// The sign-out result: the signed-out panel and "已退出登录", the error on the live page's notice
// line when nobody is left signed in, or the account page with the error when the sign-out did
// not take effect.
void sign_out_result(ui::MainWindow& window, const AccountCallbackInputs& in, std::expected<void, std::string> result);

}  // namespace zorvel::app
