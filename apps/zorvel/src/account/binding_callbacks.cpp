// The job runner and the client come first: they reach the async toolkit, whose names Qt's
// macros shadow.
#include "account/account_client.hpp"
#include "account/account_jobs.hpp"
#include "common/job_runner.hpp"

#include "account/binding_callbacks.hpp"

#include "account/account_view.hpp"
#include "account/phone_codes.hpp"

#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <QString>

namespace zorvel::app {
namespace {

using Inputs = std::shared_ptr<const AccountCallbackInputs>;

constexpr std::string_view kLinkingText = "正在绑定…";
constexpr std::string_view kGoogleLinkedText = "已绑定 Google 账号";
constexpr std::string_view kPhoneLinkedText = "已绑定手机号";

void google_bind_result(ui::MainWindow& w, const AccountCallbackInputs& in, std::uint64_t attempt,
                        std::uint64_t binding_gen, std::uint64_t gen, JobResult<Profile> r) {
  AccountScreenState& s = *in.screen;
  if (s.binding_generation.load() != binding_gen) return;
  release_attempt(w, s.google_bind_stop, attempt, &ui::MainWindow::set_google_bind_pending);
  if (s.generation() != gen) return;
  if (!r) {
    w.set_account_message(qt_text(r.error()));
    return;
  }
  w.set_login_dialog_open(false);
  w.set_login_dialog_mode(0);
  w.set_account_message(qt_text(kGoogleLinkedText));
  show_panel(w, in, std::move(*r));
}

void phone_bind_result(ui::MainWindow& w, const AccountCallbackInputs& in, std::uint64_t attempt,
                       std::uint64_t binding_gen, std::uint64_t gen, JobResult<Profile> r) {
  AccountScreenState& s = *in.screen;
  if (s.binding_generation.load() != binding_gen) return;
  release_attempt(w, s.phone_bind_stop, attempt, &ui::MainWindow::set_sms_busy);
  if (s.generation() != gen) return;
  if (!r) {
    w.set_login_dialog_message(qt_text(r.error()));
    return;
  }
  s.bind_challenge_id.set(std::nullopt);
  w.set_login_dialog_open(false);
  w.set_login_dialog_mode(0);
  w.set_login_dialog_message(QString());
  w.set_sms_code(QString());  // spent on the binding
  w.set_account_message(qt_text(kPhoneLinkedText));
  show_panel(w, in, std::move(*r));
}

// ---- Handlers -------------------------------------------------------------------------------

void on_google_bind(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (w->get_google_bind_pending() || w->get_google_login_pending() || w->get_sms_busy() || !w->get_signed_in()) return;
  if (told_no_service(*w, *in)) return;
  AccountScreenState& s = *in->screen;
  const std::uint64_t binding_gen = s.binding_generation.fetch_add(1) + 1;
  auto [attempt, cancel] = s.google_bind_stop.fill();
  w->set_google_bind_pending(true);
  w->set_settings_tab(3);
  w->set_settings_open(true);
  w->set_login_dialog_mode(1);
  w->set_login_dialog_open(true);
  (void)start_notice(*w, *in->screen, kWaitingBrowserText);
  const std::uint64_t gen = s.generation();
  run_on_worker_runtime<Profile>(
      [client = *in->client, cancel = std::move(cancel), browser = in->browser]() mutable {
        return run_google_bind(client, std::move(cancel), browser);
      },
      in->window,
      [in, attempt, binding_gen, gen](ui::MainWindow& w, JobResult<Profile> r) {
        google_bind_result(w, *in, attempt, binding_gen, gen, std::move(r));
      });
}

void on_bind_phone_send_code(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (w->get_sms_busy() || w->get_google_bind_pending() || !w->get_sms_login_available()) return;
  request_code(*w, in, kBindingCodeRequest);
}

void on_bind_phone_verify(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (w->get_sms_busy() || w->get_google_bind_pending()) return;
  AccountScreenState& s = *in->screen;
  auto entered = code_to_verify(*w, *in, s.bind_challenge_id);
  if (!entered) return;
  auto& [challenge, code] = *entered;
  const std::uint64_t binding_gen = s.binding_generation.fetch_add(1) + 1;
  auto [attempt, cancel] = s.phone_bind_stop.fill();
  w->set_sms_busy(true);
  w->set_login_dialog_message(qt_text(kLinkingText));
  const std::uint64_t gen = s.generation();
  run_on_worker_runtime<Profile>(
      [client = *in->client, challenge = std::move(challenge), code = std::move(code), cancel = std::move(cancel)]() mutable {
        return run_bind_sms_verify(client, challenge, code, std::move(cancel));
      },
      in->window,
      [in, attempt, binding_gen, gen](ui::MainWindow& w, JobResult<Profile> r) {
        phone_bind_result(w, *in, attempt, binding_gen, gen, std::move(r));
      });
}

void on_cancel_binding(const Inputs& in) {
  AccountScreenState& s = *in->screen;
  s.binding_generation.fetch_add(1);
  s.bind_challenge_id.set(std::nullopt);
  const bool google = s.google_bind_stop.cancel();
  const bool phone = s.phone_bind_stop.cancel();
  const bool any = google || phone;
  auto w = in->window.upgrade();
  if (!w) return;
  w->set_google_bind_pending(false);
  w->set_sms_busy(false);
  if (any) w->set_account_message(qt_text(kBindingCancelledText));
}

}  // namespace

void install_binding_callbacks(ui::MainWindow& window, const std::shared_ptr<const AccountCallbackInputs>& in) {
  window.on_google_bind([in] { on_google_bind(in); });
  window.on_bind_phone_send_code([in] { on_bind_phone_send_code(in); });
  window.on_bind_phone_verify([in] { on_bind_phone_verify(in); });
  window.on_cancel_binding([in] { on_cancel_binding(in); });
}

}  // namespace zorvel::app
