// The job runner and the client come first: they reach the async toolkit, whose names Qt's
// macros shadow.
#include "account/account_client.hpp"
#include "common/job_runner.hpp"
#include "account/session_account.hpp"

#include "zorvel/ui/main_window.hpp"

#include <QString>

namespace zorvel::app {
namespace {

class ClientSessionAccount final : public SessionAccount {
 public:
  explicit ClientSessionAccount(AccountCallbackInputs in)
      : in_(std::make_shared<const AccountCallbackInputs>(std::move(in))) {}

  std::optional<AccountProfileView> profile() const override {
    // Only a fetched profile counts as signed in, in both access modes: a session held without
    // one (its check could not reach the service yet) is asked to sign in like no session.
    std::optional<Profile> profile = in_->client->profile_snapshot();
    if (!profile) return std::nullopt;
    AccountProfileView view;
    view.wallet_currency = profile->wallet.currency;
    view.price_currency = profile->service_price.currency;
    view.micro_per_minute_per_stream = profile->service_price.micro_per_minute_per_stream;
    view.reserve_window_ms = profile->reserve_window_ms;
    view.covers_reserve = [p = *profile](std::uint64_t streams) { return p.balance_covers_reserve(streams); };
    return view;
  }

  void forget_pending_account_work() override {
    AccountScreenState& s = *in_->screen;
    s.account_generation->fetch_add(1);
    s.binding_generation.fetch_add(1);
    s.bind_challenge_id.set(std::nullopt);
    s.pending_recharge_link->set(std::nullopt);
    s.google_bind_stop.cancel();
    s.phone_bind_stop.cancel();
  }

  void start_sign_out(ui::MainWindowHandle window) override {
    run_on_worker_runtime<void>([client = *in_->client] { return run_sign_out(client); }, window,
                                [in = in_](ui::MainWindow& w, JobResult<void> result) {
                                  sign_out_result(w, *in, std::move(result));
                                });
  }

  void start_login_methods_fetch(ui::MainWindowHandle window) override {
    const std::uint64_t started = in_->screen->generation();
    run_on_worker_runtime<AuthCapabilities>(
        [client = *in_->client] { return client.fetch_capabilities(); }, window,
        [screen = in_->screen, started](ui::MainWindow& w, JobResult<AuthCapabilities> result) {
          if (screen->generation() != started || !result) return;
          w.set_google_login_available(result->google);
          w.set_sms_login_available(result->sms);
        });
  }

  void advance_binding_generation() override { in_->screen->binding_generation.fetch_add(1); }
  void refresh_account_panel(ui::MainWindow& window) override { app::refresh_account_panel(window, *in_); }

 private:
  std::shared_ptr<const AccountCallbackInputs> in_;
};

}  // namespace

std::shared_ptr<SessionAccount> make_session_account(const AccountCallbackInputs& in) {
  if (!in.client) return nullptr;
  return std::make_shared<ClientSessionAccount>(in);
}

}  // namespace zorvel::app
