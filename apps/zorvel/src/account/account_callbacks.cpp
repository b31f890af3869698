// The job runner and the client come first: they reach the async toolkit, whose names Qt's
// macros shadow.
#include "account/account_client.hpp"
#include "account/account_jobs.hpp"
#include "common/job_runner.hpp"

#include "account/account_callbacks.hpp"
#include "account/session_account.hpp"
#include "session/small_callbacks.hpp"

#include "zorvel/ui/list_model.hpp"
#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <fmt/format.h>

#include <QString>

#include <algorithm>
#include <limits>

namespace zorvel::app {
namespace {

using Inputs = std::shared_ptr<const AccountCallbackInputs>;

constexpr std::string_view kNoServiceText = "Zorvel 服务不可用";
constexpr std::string_view kNotConfiguredText = "Zorvel 服务端尚未配置";
constexpr std::string_view kWaitingBrowserText = "正在等待系统浏览器授权…";
constexpr std::string_view kInvalidPhoneText = "请输入有效的手机号";
constexpr std::string_view kSendingText = "正在发送验证码…";
constexpr std::string_view kRequestCodeFirstText = "请先获取验证码";
constexpr std::string_view kEnterCodeText = "请输入 6 位数字验证码";
constexpr std::string_view kVerifyingText = "正在验证…";
constexpr std::string_view kLinkingText = "正在绑定…";
constexpr std::string_view kReopenedText = "已重新打开浏览器";
constexpr std::string_view kSyncingText = "正在同步账户与账单…";
constexpr std::string_view kLinkExpiredText = "充值链接已过期，请重试";
constexpr std::string_view kSignedInText = "登录成功";
constexpr std::string_view kGoogleLinkedText = "已绑定 Google 账号";
constexpr std::string_view kPhoneLinkedText = "已绑定手机号";
constexpr std::string_view kCheckFailedText = "账户校验失败，请重试";
constexpr std::string_view kBillingUnavailableText = "账单暂不可查询";
constexpr std::string_view kBillingPendingText = "连接中，服务端确认就绪后开始计费";
constexpr std::string_view kSignedOutText = "已退出登录";
constexpr std::uint64_t kMaxResendSeconds = 3600;

std::string profile_key(const AccountClient& client) {
  auto profile = client.profile_snapshot();
  return profile ? profile->user.id : std::string();
}

// The panel with `profile` (or the client's, when none is given). Figures just fetched, or none
// at all, are not stale.
void show_panel(ui::MainWindow& window, const AccountCallbackInputs& in, std::optional<Profile> profile) {
  const bool fresh = profile.has_value();
  AccountView view;
  if (in.client) {
    view.profile = profile ? std::move(profile) : in.client->profile_snapshot();
    view.session_held = in.client->session_held();
  } else {
    view.profile = std::move(profile);
  }
  const PersonalKeyValues keys = in.screen->personal_key_values();  // locks released before writing
  account_status_text(window, view, keys);
  if (fresh || !view.profile) window.set_account_figures_stale(false);
}

// An update of the figures failed: the balance and price shown are the last ones fetched.
void mark_figures_stale(ui::MainWindow& window, const AccountCallbackInputs& in) {
  if (in.client && in.client->profile_snapshot()) window.set_account_figures_stale(true);
}

// After the service refused the stored sign-in: the panel signed out and the message to sign
// in again. False (nothing written) for any other failure.
bool show_refused_sign_in(ui::MainWindow& window, const AccountCallbackInputs& in) {
  if (!in.client || !in.client->sign_in_refused() || in.client->session_held()) return false;
  show_panel(window, in, std::nullopt);
  window.set_account_message(qt_text(account_text::kSignInAgain));
  return true;
}

// The undo of a sign-in whose result is no longer wanted; nobody sees its outcome.
void start_undo(const AccountCallbackInputs& in, std::string refresh_token) {
  if (!in.client || refresh_token.empty()) return;
  run_on_worker_runtime<void>(
      [client = *in.client, token = std::move(refresh_token)] { return run_undo_sign_in(client, token); }, in.window,
      [](ui::MainWindow&, JobResult<void>) {});
}

// The code notice of a code request: unknown delivery, or sent with the validity in minutes.
std::string code_notice(const SmsSendResponse& r, std::string_view sent_template) {
  if (r.send_state == "unknown") {
    return fmt::format("发送状态未知；若已收到验证码可直接输入，否则 {} 秒后重试", r.resend_after_seconds);
  }
  const std::uint64_t minutes = std::max<std::uint64_t>(1, r.expires_in_seconds / 60);
  return fmt::format(fmt::runtime(sent_template), r.phone_masked, minutes);
}

int resend_seconds(const SmsSendResponse& r) {
  return static_cast<int>(std::min(r.resend_after_seconds, kMaxResendSeconds));
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}


// Releases the attempt's stop slot and clears its busy flag, but only while the slot still
// holds this attempt: a newer attempt keeps both. True when the attempt was the slot's own.
bool release_attempt(ui::MainWindow& w, StopSlot& slot, std::uint64_t attempt, void (ui::MainWindow::*busy)(bool)) {
  if (!slot.release(attempt)) return false;
  (w.*busy)(false);
  return true;
}

// A job's own notice at its start: written (counted even when the text is unchanged), and the
// count its result compares with.
std::uint64_t start_notice(ui::MainWindow& w, AccountScreenState& s, std::string_view text) {
  w.set_account_message(qt_text(text));
  s.account_notices.note_written();
  return s.account_notices.now();
}

// A job's result notice: written unless a newer notice came after the job noted `seen`.
void result_notice(ui::MainWindow& w, const AccountScreenState& s, std::uint64_t seen, const QString& text) {
  if (s.account_notices.written_since(seen)) return;
  w.set_account_message(text);
}

boost::asio::awaitable<std::expected<void, std::string>> open_address(BrowserOpener opener, std::string address) {
  co_return opener(address);
}

// ---- Result handlers ------------------------------------------------------------------------

void sms_code_result(ui::MainWindow& w, const AccountCallbackInputs& in, std::uint64_t attempt, std::uint64_t gen,
                     JobResult<SmsSendResponse> r) {
  AccountScreenState& s = *in.screen;
  if (!release_attempt(w, s.sms_sign_in_stop, attempt, &ui::MainWindow::set_sms_busy)) return;  // a newer attempt
  if (s.generation() != gen) return;
  if (!r) {
    w.set_login_dialog_message(qt_text(r.error()));
    return;
  }
  s.sms_challenge_id.set(r->challenge_id);
  w.set_sms_resend_seconds(resend_seconds(*r));
  w.set_login_dialog_message(qt_text(code_notice(*r, "验证码已发送至 {}，{} 分钟内有效")));
}

void bind_code_result(ui::MainWindow& w, const AccountCallbackInputs& in, std::uint64_t attempt,
                      std::uint64_t binding_gen, std::uint64_t gen, JobResult<SmsSendResponse> r) {
  AccountScreenState& s = *in.screen;
  if (s.binding_generation.load() != binding_gen) return;
  if (!release_attempt(w, s.phone_bind_stop, attempt, &ui::MainWindow::set_sms_busy)) return;
  if (s.generation() != gen) return;
  if (!r) {
    w.set_login_dialog_message(qt_text(r.error()));
    return;
  }
  s.bind_challenge_id.set(r->challenge_id);
  w.set_sms_resend_seconds(resend_seconds(*r));
  w.set_login_dialog_message(qt_text(code_notice(*r, "绑定验证码已发送至 {}，{} 分钟内有效")));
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

void recharge_link_result(ui::MainWindow& w, const AccountCallbackInputs& in, const std::string& key,
                          std::uint64_t gen, JobResult<PendingRechargeLink> r) {
  if (in.screen->generation() != gen || !in.client || profile_key(*in.client) != key) return;
  if (!r) {
    w.set_account_message(qt_text(r.error()));
    return;
  }
  if (r->owner == key && (r->expires_at_ms < 1 || r->expires_at_ms > in.wall->now_unix_ms())) {
    open_in_browser_or_show_link(in, std::move(*r));
  } else {
    w.set_account_message(qt_text(kLinkExpiredText));
  }
}

void sync_result(ui::MainWindow& w, const AccountCallbackInputs& in, std::uint64_t sync, std::uint64_t gen,
                 std::uint64_t notices_seen, JobResult<AccountBillingSync> r) {
  if (in.screen->latest_sync.load() == sync) w.set_account_syncing(false);
  if (in.screen->generation() != gen) return;
  if (!r) {
    if (!show_refused_sign_in(w, in)) {
      result_notice(w, *in.screen, notices_seen, qt_text(r.error()));
      mark_figures_stale(w, in);
    }
    return;
  }
  show_panel(w, in, r->profile);
  w.set_usage_rows(ui::make_rows(activity_rows(usage_rows_from(r->usage))));
  w.set_transaction_rows(ui::make_rows(activity_rows(ledger_rows_from(r->ledger))));
  result_notice(w, *in.screen, notices_seen, QString());
}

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

void running_cost_result(ui::MainWindow& w, const AccountCallbackInputs& in,
                         const std::shared_ptr<std::atomic<bool>>& in_flight, JobResult<BillingMeterRefresh> r) {
  in_flight->store(false);
  if (!w.get_translating() || !w.get_managed_mode()) return;
  if (!r) {
    w.set_billing_meter_text(qt_text(kBillingUnavailableText));
    return;
  }
  show_panel(w, in, r->profile);
  const auto active = active_device_sessions(r->usage, r->profile.device_session_id);
  if (active.empty()) {
    w.set_billing_meter_text(qt_text(kBillingPendingText));
    return;
  }
  std::int64_t ready = 0;
  std::int64_t charged = 0;
  for (const Usage& u : active) {
    ready = saturating_add(ready, u.ready_ms);
    charged = saturating_add(charged, u.charged_micro);
  }
  w.set_billing_meter_text(qt_text(fmt::format("本次 {} 路 · 累计 {} 秒 · 暂估 {}（最终以账单为准）", active.size(),
                                               ready / 1000, money_text(charged, r->profile.wallet.currency))));
}

// ---- Handlers -------------------------------------------------------------------------------

void on_google_sign_in(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (!in->client) {
    w->set_account_message(qt_text(kNoServiceText));
    return;
  }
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

std::optional<std::string> checked_phone(ui::MainWindow& w) {
  const std::string number =
      normalize_phone_number(w.get_phone_number().toStdString(), w.get_phone_country_code().toStdString());
  if (!valid_phone_number(number)) return std::nullopt;
  return number;
}

void on_sms_send_code(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (w->get_sms_busy() || !w->get_sms_login_available()) return;
  if (!in->client) {
    w->set_login_dialog_message(qt_text(kNoServiceText));
    return;
  }
  const auto phone = checked_phone(*w);
  if (!phone) {
    w->set_login_dialog_message(qt_text(kInvalidPhoneText));
    return;
  }
  AccountScreenState& s = *in->screen;
  auto [attempt, cancel] = s.sms_sign_in_stop.fill();
  w->set_sms_busy(true);
  w->set_login_dialog_message(qt_text(kSendingText));
  const std::uint64_t gen = s.generation();
  run_on_worker_runtime<SmsSendResponse>(
      [client = *in->client, phone = *phone, cancel = std::move(cancel)]() mutable {
        return run_sms_send(client, phone, std::move(cancel));
      },
      in->window,
      [in, attempt, gen](ui::MainWindow& w, JobResult<SmsSendResponse> r) {
        sms_code_result(w, *in, attempt, gen, std::move(r));
      });
}

// The challenge and code a verification sends; nothing once the dialog names what is missing
// (the service, a requested code, a well-formed code).
struct CodeToVerify {
  std::string challenge;
  std::string code;
};
std::optional<CodeToVerify> code_to_verify(ui::MainWindow& w, const AccountCallbackInputs& in,
                                           const Shared<std::optional<std::string>>& challenge_cell) {
  if (!in.client) {
    w.set_login_dialog_message(qt_text(kNoServiceText));
    return std::nullopt;
  }
  std::optional<std::string> challenge = challenge_cell.get();
  if (!challenge) {
    w.set_login_dialog_message(qt_text(kRequestCodeFirstText));
    return std::nullopt;
  }
  auto code = valid_sms_code(w.get_sms_code().toStdString());
  if (!code) {
    w.set_login_dialog_message(qt_text(kEnterCodeText));
    return std::nullopt;
  }
  return CodeToVerify{std::move(*challenge), std::move(*code)};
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

void on_google_bind(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (w->get_google_bind_pending() || w->get_google_login_pending() || w->get_sms_busy() || !w->get_signed_in()) return;
  if (!in->client) {
    w->set_account_message(qt_text(kNoServiceText));
    return;
  }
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
  if (!in->client) {
    w->set_login_dialog_message(qt_text(kNoServiceText));
    return;
  }
  const auto phone = checked_phone(*w);
  if (!phone) {
    w->set_login_dialog_message(qt_text(kInvalidPhoneText));
    return;
  }
  AccountScreenState& s = *in->screen;
  const std::uint64_t binding_gen = s.binding_generation.fetch_add(1) + 1;
  auto [attempt, cancel] = s.phone_bind_stop.fill();
  w->set_sms_busy(true);
  w->set_login_dialog_message(qt_text(kSendingText));
  const std::uint64_t gen = s.generation();
  run_on_worker_runtime<SmsSendResponse>(
      [client = *in->client, phone = *phone, cancel = std::move(cancel)]() mutable {
        return run_bind_sms_send(client, phone, std::move(cancel));
      },
      in->window,
      [in, attempt, binding_gen, gen](ui::MainWindow& w, JobResult<SmsSendResponse> r) {
        bind_code_result(w, *in, attempt, binding_gen, gen, std::move(r));
      });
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

void on_refresh_account(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (!in->client) {
    w->set_account_message(qt_text(kNoServiceText));
    return;
  }
  AccountScreenState& s = *in->screen;
  const std::string key = profile_key(*in->client);
  if (auto link = take_pending_recharge_link(*s.pending_recharge_link, key, *in->wall)) {
    open_in_browser_or_show_link(*in, std::move(*link));
    return;
  }
  s.pending_recharge_link->set(std::nullopt);
  const std::uint64_t gen = s.generation();
  run_on_worker_runtime<PendingRechargeLink>(
      [client = *in->client] { return run_recharge_intent(client); }, in->window,
      [in, key, gen](ui::MainWindow& w, JobResult<PendingRechargeLink> r) {
        recharge_link_result(w, *in, key, gen, std::move(r));
      });
}

void on_reopen_sign_in_browser(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (!in->client) {
    w->set_account_message(qt_text(kNoServiceText));
    return;
  }
  AccountScreenState& s = *in->screen;
  const std::string key = profile_key(*in->client);
  auto link = take_pending_recharge_link(*s.pending_recharge_link, key, *in->wall);
  if (!link) {
    s.pending_recharge_link->set(std::nullopt);
    w->set_browser_link(QString());
    w->invoke_refresh_account_state();
    return;
  }
  const std::uint64_t gen = s.generation();
  run_on_worker_runtime<void>(
      [opener = in->browser.opener, url = link->url] { return open_address(opener, url); }, in->window,
      [screen = in->screen, url = link->url, gen](ui::MainWindow& w, JobResult<void> r) {
        if (screen->generation() != gen) return;
        if (r) {
          w.set_browser_link(QString());
          w.set_account_message(qt_text(kReopenedText));
        } else {
          w.set_browser_link(qt_text(url));
          w.set_account_message(qt_text(r.error() + "；可复制链接后手动打开"));
        }
      });
}

void on_sync_account_billing(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (!in->client) {
    w->set_account_message(qt_text(kNotConfiguredText));
    return;
  }
  const std::uint64_t notices_seen = start_notice(*w, *in->screen, kSyncingText);
  w->set_account_syncing(true);
  const std::uint64_t sync = in->screen->latest_sync.fetch_add(1) + 1;
  const std::uint64_t gen = in->screen->generation();
  run_on_worker_runtime<AccountBillingSync>(
      [client = *in->client] { return run_account_billing_sync(client); }, in->window,
      [in, sync, gen, notices_seen](ui::MainWindow& w, JobResult<AccountBillingSync> r) {
        sync_result(w, *in, sync, gen, notices_seen, std::move(r));
      });
}

}  // namespace

void refresh_account_panel(ui::MainWindow& window, const AccountCallbackInputs& in) {
  show_panel(window, in, std::nullopt);
}

void open_in_browser_or_show_link(const AccountCallbackInputs& in, PendingRechargeLink link) {
  const std::uint64_t gen = in.screen->generation();
  const std::string url = link.url;
  run_on_worker_runtime<void>(
      [opener = in.browser.opener, url] { return open_address(opener, url); }, in.window,
      [screen = in.screen, link = std::move(link), gen](ui::MainWindow& w, JobResult<void> r) {
        if (screen->generation() != gen) return;
        screen->pending_recharge_link->set(link);
        if (r) {
          w.set_browser_link(QString());
        } else {
          w.set_browser_link(qt_text(link.url));
          w.set_account_message(qt_text(r.error() + "；可复制链接或重试打开"));
        }
      });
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

void running_cost_refresh(ui::MainWindow& window, const AccountCallbackInputs& in,
                          const std::shared_ptr<std::atomic<bool>>& in_flight) {
  if (!window.get_translating() || !window.get_managed_mode() || !in.client) {
    if (!window.get_translating() || !window.get_managed_mode()) window.set_billing_meter_text(QString());
    return;
  }
  if (in_flight->exchange(true)) return;
  auto shared = std::make_shared<const AccountCallbackInputs>(in);
  run_on_worker_runtime<BillingMeterRefresh>(
      [client = *in.client] { return run_billing_meter_refresh(client); }, in.window,
      [shared, in_flight](ui::MainWindow& w, JobResult<BillingMeterRefresh> r) {
        running_cost_result(w, *shared, in_flight, std::move(r));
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
  window.on_google_sign_in([in] { on_google_sign_in(in); });
  window.on_cancel_sign_in([in] { on_cancel_sign_in(in); });
  window.on_sms_send_code([in] { on_sms_send_code(in); });
  window.on_sms_verify_code([in] { on_sms_verify_code(in); });
  window.on_google_bind([in] { on_google_bind(in); });
  window.on_bind_phone_send_code([in] { on_bind_phone_send_code(in); });
  window.on_bind_phone_verify([in] { on_bind_phone_verify(in); });
  window.on_cancel_binding([in] { on_cancel_binding(in); });
  window.on_refresh_account_state([in] { on_refresh_account(in); });
  window.on_reopen_sign_in_browser([in] { on_reopen_sign_in_browser(in); });
  window.on_sync_account_billing([in] { on_sync_account_billing(in); });
  // Opening the phone binding moves the binding generation on, so a binding answer still on its
  // way from an earlier attempt is dropped. This replaces the binding-less handler that start-up
  // installs before the account exists.
  window.on_bind_phone([small = SmallCallbackInputs{in->window, nullptr, {}, make_session_account(*in)}] {
    open_phone_binding(small);
  });
}

}  // namespace zorvel::app
