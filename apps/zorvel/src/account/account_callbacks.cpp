// The job runner and the client come first: they reach the async toolkit, whose names Qt's
// macros shadow.
#include "account/account_client.hpp"
#include "account/account_jobs.hpp"
#include "common/job_runner.hpp"

#include "account/account_callbacks.hpp"

#include "account/account_view.hpp"
#include "account/billing_callbacks.hpp"
#include "account/binding_callbacks.hpp"
#include "account/session_account.hpp"
#include "account/sign_in_callbacks.hpp"
#include "session/small_callbacks.hpp"

#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <QString>

namespace zorvel::app {
namespace {

constexpr std::string_view kCheckFailedText = "账户校验失败，请重试";
constexpr std::string_view kSignedOutText = "已退出登录";

void account_check_result(ui::MainWindow& w, const AccountCallbackInputs& in, std::uint64_t gen,
                          std::uint64_t notices_seen, const std::shared_ptr<std::atomic<bool>>& in_flight,
                          JobResult<Profile> r) {
  in_flight->store(false);
  if (in.screen->generation() != gen || !w.get_signed_in() || w.get_translating()) return;
  if (!r) {
    if (show_refused_sign_in(w, in)) return;
    w.set_start_button_text(qt_text(kCheckFailedText));
    result_notice(w, *in.screen, notices_seen, qt_text(r.error()));
    mark_figures_stale(w, in);
    return;
  }
  show_panel(w, in, std::move(*r));
  result_notice(w, *in.screen, notices_seen, QString());
}

}  // namespace

void refresh_account_panel(ui::MainWindow& window, const AccountCallbackInputs& in) {
  show_panel(window, in, std::nullopt);
}

void startup_account_result(ui::MainWindow& window, const AccountCallbackInputs& in, std::uint64_t generation,
                            std::uint64_t notices_seen, std::expected<Profile, std::string> result) {
  if (in.screen->generation() != generation) return;
  if (result) {
    show_panel(window, in, std::move(*result));
  } else if (show_refused_sign_in(window, in)) {
  } else if (in.client && in.client->session_held() && !in.client->profile_snapshot()) {
    result_notice(window, *in.screen, notices_seen, qt_text(result.error()));
  }
}

void start_startup_account_job(const AccountCallbackInputs& in) {
  if (!in.client) return;
  auto shared = std::make_shared<const AccountCallbackInputs>(in);
  const std::uint64_t gen = in.screen->generation();
  const std::uint64_t notices_seen = in.screen->account_notices.now();
  run_on_worker_runtime<Profile>([client = *in.client] { return run_profile_refresh(client); }, in.window,
                                 [shared, gen, notices_seen](ui::MainWindow& w, JobResult<Profile> r) {
                                   startup_account_result(w, *shared, gen, notices_seen, std::move(r));
                                 });
}

void periodic_account_check(ui::MainWindow& window, const AccountCallbackInputs& in,
                            const std::shared_ptr<std::atomic<bool>>& in_flight) {
  if (!window.get_browser_link().isEmpty()) {
    const auto link = in.screen->pending_recharge_link->get();
    if (!link || (link->expires_at_ms > 0 && in.wall->now_unix_ms() >= link->expires_at_ms)) {
      in.screen->pending_recharge_link->set(std::nullopt);
      window.set_browser_link(QString());
    }
  }
  if (!window.get_signed_in() || window.get_translating() || !in.client) return;
  if (in_flight->exchange(true)) return;
  auto shared = std::make_shared<const AccountCallbackInputs>(in);
  const std::uint64_t gen = in.screen->generation();
  const std::uint64_t notices_seen = in.screen->account_notices.now();
  run_on_worker_runtime<Profile>([client = *in.client] { return run_profile_refresh(client); }, in.window,
                                 [shared, gen, notices_seen, in_flight](ui::MainWindow& w, JobResult<Profile> r) {
                                   account_check_result(w, *shared, gen, notices_seen, in_flight, std::move(r));
                                 });
}

void sign_out_result(ui::MainWindow& w, const AccountCallbackInputs& in, std::expected<void, std::string> result) {
  if (!in.client || !in.client->profile_snapshot()) {
    show_panel(w, in, std::nullopt);
    if (result) {
      w.set_account_message(qt_text(kSignedOutText));
    } else {
      w.set_notice_text(qt_text(result.error()));
    }
    return;
  }
  if (result) return;
  w.invoke_open_account_settings();
  w.set_account_message(qt_text(result.error()));
}

void install_account_callbacks(ui::MainWindow& window, AccountCallbackInputs inputs) {
  auto in = std::make_shared<const AccountCallbackInputs>(std::move(inputs));
  // Every change of the notice, whoever writes it, is newer than the jobs already running.
  QObject::connect(&window, &ui::MainWindow::account_message_changed, &window,
                   [screen = in->screen] { screen->account_notices.note_written(); });
  install_sign_in_callbacks(window, in);
  install_binding_callbacks(window, in);
  install_billing_callbacks(window, in);
  // Opening the phone binding moves the binding generation on, so a binding answer still on its
  // way from an earlier attempt is dropped. This replaces the binding-less handler that start-up
  // installs before the account exists.
  window.on_bind_phone([small = SmallCallbackInputs{in->window, nullptr, {}, make_session_account(*in)}] {
    open_phone_binding(small);
  });
}

}  // namespace zorvel::app
