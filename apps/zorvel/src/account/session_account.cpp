// The job runner and the client come first: they reach the async toolkit, whose names Qt's
// macros shadow.
#include "account/account_client.hpp"
#include "session/job_runner.hpp"
#include "account/session_account.hpp"

#include "zorvel/ui/main_window.hpp"

#include <QString>

namespace zorvel::app {
namespace {

class ClientSessionAccount final : public SessionAccount {
 public:
  ClientSessionAccount(std::shared_ptr<AccountClient> client, std::shared_ptr<std::atomic<std::uint64_t>> generation)
      : client_(std::move(client)), generation_(std::move(generation)) {}

  std::optional<AccountProfileView> profile() const override {
    std::optional<Profile> profile = client_->profile_snapshot();
    if (!profile) return std::nullopt;
    AccountProfileView view;
    view.wallet_currency = profile->wallet.currency;
    view.price_currency = profile->service_price.currency;
    view.micro_per_minute_per_stream = profile->service_price.micro_per_minute_per_stream;
    view.reserve_window_ms = profile->reserve_window_ms;
    view.covers_reserve = [p = *profile](std::uint64_t streams) { return p.balance_covers_reserve(streams); };
    return view;
  }

  void forget_pending_account_work() override { generation_->fetch_add(1); }

  void start_sign_out(ui::MainWindowHandle window) override {
    run_on_worker_runtime<void>([client = *client_] { return client.logout(); }, window,
                                [client = client_](ui::MainWindow& w, JobResult<void> result) {
                                  if (!client->profile_snapshot()) {
                                    w.set_signed_in(false);
                                    if (result) {
                                      w.set_account_message(QStringLiteral("已退出登录"));
                                    } else {
                                      w.set_notice_text(QString::fromStdString(result.error()));
                                    }
                                    return;
                                  }
                                  w.invoke_open_account_settings();
                                  w.set_account_message(
                                      QString::fromStdString(result ? std::string() : result.error()));
                                });
  }

  void start_login_methods_fetch(ui::MainWindowHandle window) override {
    const std::uint64_t started = generation_->load();
    run_on_worker_runtime<AuthCapabilities>(
        [client = *client_] { return client.fetch_capabilities(); }, window,
        [generation = generation_, started](ui::MainWindow& w, JobResult<AuthCapabilities> result) {
          if (generation->load() != started || !result) return;
          w.set_google_login_available(result->google);
          w.set_sms_login_available(result->sms);
        });
  }

  void advance_binding_generation() override {}
  void refresh_account_panel(ui::MainWindow&) override {}

 private:
  std::shared_ptr<AccountClient> client_;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_;
};

}  // namespace

std::shared_ptr<SessionAccount> make_session_account(std::shared_ptr<AccountClient> client,
                                                     std::shared_ptr<std::atomic<std::uint64_t>> account_generation) {
  if (!client) return nullptr;
  return std::make_shared<ClientSessionAccount>(std::move(client), std::move(account_generation));
}

}  // namespace zorvel::app
