// The job runner and the client come first: they reach the async toolkit, whose names Qt's
// macros shadow.
#include "account/account_client.hpp"
#include "account/account_jobs.hpp"
#include "common/job_runner.hpp"

#include "account/sign_in_callbacks.hpp"

#include "account/account_view.hpp"
#include "account/phone_codes.hpp"
#include "account/session_account.hpp"

#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <QString>

namespace zorvel::app {
namespace {

using Inputs = std::shared_ptr<const AccountCallbackInputs>;

constexpr std::string_view kVerifyingText = "正在验证…";
constexpr std::string_view kSignedInText = "登录成功";

// The undo of a sign-in whose result is no longer wanted; nobody sees its outcome.
void start_undo(const AccountCallbackInputs& in, std::string refresh_token) {
  if (!in.client || refresh_token.empty()) return;
  run_on_worker_runtime<void>(
      [client = *in.client, token = std::move(refresh_token)] { return run_undo_sign_in(client, token); }, in.window,
      [](ui::MainWindow&, JobResult<void>) {});
}

// The shared ending of both sign-in results once the slot and the busy flag are settled: a result
// that is no longer its slot's latest attempt, or that a sign-out overtook, is undone unseen.
template <typename ShowError, typename ShowCancelled>
void finish_sign_in(ui::MainWindow& w, const AccountCallbackInputs& in, bool own, std::uint64_t gen,
                    std::atomic<bool>& cancelled_flag, JobResult<SignedIn>& r, ShowError show_error,
                    ShowCancelled show_cancelled, bool sms) {
  AccountScreenState& s = *in.screen;
  if (!own || s.generation() != gen) {
    if (r) start_undo(in, r->refresh_token);
    return;
  }
  const bool cancelled = cancelled_flag.exchange(false);
  if (cancelled) {
    if (r) start_undo(in, r->refresh_token);
    show_cancelled();
    return;
  }
  if (!r) {
    show_error(r.error());
    return;
  }
  if (sms) s.sms_challenge_id.set(std::nullopt);
  w.set_login_dialog_open(false);
  w.set_account_message(qt_text(kSignedInText));
  if (sms) {
    w.set_login_dialog_message(QString());
    w.set_sms_code(QString());  // spent: the next sign-in needs a new one
  }
  // The refused start's request to sign in is answered.
  if (w.get_notice_text() == qt_text(kSignInRequiredText)) w.set_notice_text(QString());
  show_panel(w, in, r->profile);
}

void google_sign_in_result(ui::MainWindow& w, const AccountCallbackInputs& in, std::uint64_t attempt, std::uint64_t gen,
                           JobResult<SignedIn> r) {
  const bool own =
      release_attempt(w, in.screen->google_sign_in_stop, attempt, &ui::MainWindow::set_google_login_pending);
  finish_sign_in(
      w, in, own, gen, in.screen->google_sign_in_cancelled, r,
      [&](const std::string& e) { w.set_account_message(qt_text(e)); },
      [&] { w.set_account_message(qt_text(kSignInCancelledText)); }, false);
}

void sms_sign_in_result(ui::MainWindow& w, const AccountCallbackInputs& in, std::uint64_t attempt, std::uint64_t gen,
                        JobResult<SignedIn> r) {
  const bool own = release_attempt(w, in.screen->sms_sign_in_stop, attempt, &ui::MainWindow::set_sms_busy);
  finish_sign_in(
      w, in, own, gen, in.screen->sms_sign_in_cancelled, r,
      [&](const std::string& e) { w.set_login_dialog_message(qt_text(e)); },
      [&] { w.set_login_dialog_message(qt_text(kSignInCancelledText)); }, true);
}

// ---- Handlers -------------------------------------------------------------------------------

void on_google_sign_in(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (told_no_service(*w, *in)) return;
  if (w->get_google_login_pending()) return;
  AccountScreenState& s = *in->screen;
  s.google_sign_in_cancelled.store(false);
  auto [attempt, cancel] = s.google_sign_in_stop.fill();
  w->set_google_login_pending(true);
  (void)start_notice(*w, *in->screen, kWaitingBrowserText);
  const std::uint64_t gen = s.generation();
  run_on_worker_runtime<SignedIn>(
      [client = *in->client, cancel = std::move(cancel), browser = in->browser]() mutable {
        return run_google_sign_in(client, std::move(cancel), browser);
      },
      in->window,
      [in, attempt, gen](ui::MainWindow& w, JobResult<SignedIn> r) {
        google_sign_in_result(w, *in, attempt, gen, std::move(r));
      });
}

void on_cancel_sign_in(const Inputs& in) {
  AccountScreenState& s = *in->screen;
  s.google_sign_in_cancelled.store(true);
  s.sms_sign_in_cancelled.store(true);
  s.google_sign_in_stop.cancel();
  s.sms_sign_in_stop.cancel();
}

void on_sms_send_code(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (w->get_sms_busy() || !w->get_sms_login_available()) return;
  request_code(*w, in, kSignInCodeRequest);
}

void on_sms_verify_code(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (w->get_sms_busy() || !w->get_sms_login_available()) return;
  AccountScreenState& s = *in->screen;
  auto entered = code_to_verify(*w, *in, s.sms_challenge_id);
  if (!entered) return;
  auto& [challenge, code] = *entered;
  s.sms_sign_in_cancelled.store(false);
  auto [attempt, cancel] = s.sms_sign_in_stop.fill();
  w->set_sms_busy(true);
  w->set_login_dialog_message(qt_text(kVerifyingText));
  const std::uint64_t gen = s.generation();
  run_on_worker_runtime<SignedIn>(
      [client = *in->client, challenge = std::move(challenge), code = std::move(code), cancel = std::move(cancel)]() mutable {
        return run_sms_verify(client, challenge, code, std::move(cancel));
      },
      in->window,
      [in, attempt, gen](ui::MainWindow& w, JobResult<SignedIn> r) {
        sms_sign_in_result(w, *in, attempt, gen, std::move(r));
      });
}

}  // namespace

void install_sign_in_callbacks(ui::MainWindow& window, const std::shared_ptr<const AccountCallbackInputs>& in) {
  window.on_google_sign_in([in] { on_google_sign_in(in); });
  window.on_cancel_sign_in([in] { on_cancel_sign_in(in); });
  window.on_sms_send_code([in] { on_sms_send_code(in); });
  window.on_sms_verify_code([in] { on_sms_verify_code(in); });
}

}  // namespace zorvel::app
