// The job runner and the client come first: they reach the async toolkit, whose names Qt's
// macros shadow.
#include "account/account_client.hpp"
#include "account/account_jobs.hpp"
#include "common/job_runner.hpp"

#include "account/billing_callbacks.hpp"

#include "account/account_view.hpp"

#include "zorvel/ui/list_model.hpp"
#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <fmt/format.h>

#include <QString>

#include <limits>

namespace zorvel::app {
namespace {

using Inputs = std::shared_ptr<const AccountCallbackInputs>;

constexpr std::string_view kNotConfiguredText = "Zorvel 服务端尚未配置";
constexpr std::string_view kReopenedText = "已重新打开浏览器";
constexpr std::string_view kSyncingText = "正在同步账户与账单…";
constexpr std::string_view kLinkExpiredText = "充值链接已过期，请重试";
constexpr std::string_view kBillingUnavailableText = "账单暂不可查询";
constexpr std::string_view kBillingPendingText = "连接中，服务端确认就绪后开始计费";

// The id of the user in the client's profile, or an empty string without a profile. The handlers
// use it as the owner of a recharge link, and compare it again when a job returns.
std::string profile_key(const AccountClient& client) {
  auto profile = client.profile_snapshot();
  return profile ? profile->user.id : std::string();
}

// A sum can overflow only when both numbers have the same sign, so the sign of b picks the limit:
// the maximum plus 1 stays at the maximum, the minimum plus -1 at the minimum.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}


// Both parameters are taken by value so that the coroutine frame owns them while it waits to run.
boost::asio::awaitable<std::expected<void, std::string>> open_address(BrowserOpener opener, std::string address) {
  co_return opener(address);
}

// ---- Result handlers ------------------------------------------------------------------------

void recharge_link_result(ui::MainWindow& w, const AccountCallbackInputs& in, const std::string& key,
                          std::uint64_t gen, JobResult<PendingRechargeLink> r) {
  // The generation and the user must both be those of the request. Otherwise the result is
  // dropped, errors included, so nothing of an earlier account is shown.
  if (in.screen->generation() != gen || !in.client || profile_key(*in.client) != key) return;
  if (!r) {
    w.set_account_message(qt_text(r.error()));
    return;
  }
  // An expiry below 1 counts as no expiry. Otherwise it must lie strictly after the present: a
  // link expiring at 5000 is already expired when the clock reads 5000.
  if (r->owner == key && (r->expires_at_ms < 1 || r->expires_at_ms > in.wall->now_unix_ms())) {
    open_in_browser_or_show_link(in, std::move(*r));
  } else {
    w.set_account_message(qt_text(kLinkExpiredText));
  }
}

void sync_result(ui::MainWindow& w, const AccountCallbackInputs& in, std::uint64_t sync, std::uint64_t gen,
                 std::uint64_t notices_seen, JobResult<AccountBillingSync> r) {
  // Comes before the generation check, because a result dropped there must still end the busy
  // state. An older sync leaves the flag to the newer one.
  if (in.screen->latest_sync.load() == sync) w.set_account_syncing(false);
  if (in.screen->generation() != gen) return;
  if (!r) {
    // A refused sign-in writes its own panel and message. Other failures keep the last figures on
    // show and mark them stale.
    if (!show_refused_sign_in(w, in)) {
      result_notice(w, *in.screen, notices_seen, qt_text(r.error()));
      mark_figures_stale(w, in);
    }
    return;
  }
  show_panel(w, in, r->profile);
  w.set_usage_rows(ui::make_rows(activity_rows(usage_rows_from(r->usage))));
  w.set_transaction_rows(ui::make_rows(activity_rows(ledger_rows_from(r->ledger))));
  // The empty text clears the syncing notice, unless a newer notice has replaced it meanwhile.
  result_notice(w, *in.screen, notices_seen, QString());
}

void running_cost_result(ui::MainWindow& w, const AccountCallbackInputs& in,
                         const std::shared_ptr<std::atomic<bool>>& in_flight, JobResult<BillingMeterRefresh> r) {
  // Cleared ahead of every return below; a flag left set would make running_cost_refresh skip all
  // later refreshes.
  in_flight->store(false);
  // Translation may have stopped or the mode changed while the job ran, and the meter text must
  // not come back then.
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
  // Milliseconds are summed first and divided once at the end: two sessions of 1500 ms give 3
  // seconds, while dividing each one first would give 2.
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

void on_refresh_account(const Inputs& in) {
  auto w = in->window.upgrade();
  if (!w) return;
  if (told_no_service(*w, *in)) return;
  AccountScreenState& s = *in->screen;
  const std::string key = profile_key(*in->client);
  // A link still pending for this user is opened again instead of starting a job for a new one.
  if (auto link = take_pending_recharge_link(*s.pending_recharge_link, key, *in->wall)) {
    open_in_browser_or_show_link(*in, std::move(*link));
    return;
  }
  // Whatever is left in the slot was not usable for this user, so it is dropped before a new link
  // is requested.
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
  if (told_no_service(*w, *in)) return;
  AccountScreenState& s = *in->screen;
  const std::string key = profile_key(*in->client);
  auto link = take_pending_recharge_link(*s.pending_recharge_link, key, *in->wall);
  if (!link) {
    // With no usable link, the slot and the shown link are cleared first, then the refresh request
    // takes over to obtain a new one.
    s.pending_recharge_link->set(std::nullopt);
    w->set_browser_link(QString());
    w->invoke_refresh_account_state();
    return;
  }
  const std::uint64_t gen = s.generation();
  run_on_worker_runtime<void>(
      [opener = in->browser.opener, url = link->url] { return open_address(opener, url); }, in->window,
      [screen = in->screen, url = link->url, gen](ui::MainWindow& w, JobResult<void> r) {
        // After a change of account neither the link nor the message of the old one may appear.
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
  // fetch_add returns the previous value, so adding 1 gives this sync its own number: 4 becomes 5.
  // sync_result compares it with the latest number to see whether a newer sync has started.
  const std::uint64_t sync = in->screen->latest_sync.fetch_add(1) + 1;
  const std::uint64_t gen = in->screen->generation();
  run_on_worker_runtime<AccountBillingSync>(
      [client = *in->client] { return run_account_billing_sync(client); }, in->window,
      [in, sync, gen, notices_seen](ui::MainWindow& w, JobResult<AccountBillingSync> r) {
        sync_result(w, *in, sync, gen, notices_seen, std::move(r));
      });
}

}  // namespace

// Each callback holds a shared reference to the inputs, which keeps them alive as long as the
// window keeps the callback.
void install_billing_callbacks(ui::MainWindow& window, const std::shared_ptr<const AccountCallbackInputs>& in) {
  window.on_refresh_account_state([in] { on_refresh_account(in); });
  window.on_reopen_sign_in_browser([in] { on_reopen_sign_in_browser(in); });
  window.on_sync_account_billing([in] { on_sync_account_billing(in); });
}

// The generation is noted before the job starts, so a link whose account has changed by the time
// the browser answers is neither stored nor shown.
void open_in_browser_or_show_link(const AccountCallbackInputs& in, PendingRechargeLink link) {
  const std::uint64_t gen = in.screen->generation();
  const std::string url = link.url;
  run_on_worker_runtime<void>(
      [opener = in.browser.opener, url] { return open_address(opener, url); }, in.window,
      [screen = in.screen, link = std::move(link), gen](ui::MainWindow& w, JobResult<void> r) {
        if (screen->generation() != gen) return;
        // Stored whether or not the browser opened, so that a later refresh or reopen can use the
        // same link again.
        screen->pending_recharge_link->set(link);
        if (r) {
          w.set_browser_link(QString());
        } else {
          w.set_browser_link(qt_text(link.url));
          w.set_account_message(qt_text(r.error() + "；可复制链接或重试打开"));
        }
      });
}

void running_cost_refresh(ui::MainWindow& window, const AccountCallbackInputs& in,
                          const std::shared_ptr<std::atomic<bool>>& in_flight) {
  if (!window.get_translating() || !window.get_managed_mode() || !in.client) {
    // Leaving managed translation clears the meter. A missing client alone leaves the text as it
    // is.
    if (!window.get_translating() || !window.get_managed_mode()) window.set_billing_meter_text(QString());
    return;
  }
  // Sets the flag and reads its old value in one step, so a call made while a refresh is running
  // returns without starting a second. From here running_cost_result has to clear it.
  if (in_flight->exchange(true)) return;
  // The inputs arrive as a plain reference that may end before the job does; the result handler
  // keeps this copy alive instead.
  auto shared = std::make_shared<const AccountCallbackInputs>(in);
  run_on_worker_runtime<BillingMeterRefresh>(
      [client = *in.client] { return run_billing_meter_refresh(client); }, in.window,
      [shared, in_flight](ui::MainWindow& w, JobResult<BillingMeterRefresh> r) {
        running_cost_result(w, *shared, in_flight, std::move(r));
      });
}

}  // namespace zorvel::app
