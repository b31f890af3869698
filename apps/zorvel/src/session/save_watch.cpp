#include "session/save_watch.hpp"

#include "account/account_client.hpp"
#include "archive/archive_window.hpp"
#include "archive/session_archive.hpp"
#include "settings/settings_store.hpp"
#include "window/qt_text.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/ui/main_window.hpp"

namespace zorvel::app {

// Failures from before the watch existed (start-up's own saves) are told at its first pass.
SaveWatch::SaveWatch(SaveWatchInputs inputs) : in_(std::move(inputs)) {
  if (auto store = in_.settings) {
    kinds_.push_back({Watched{[store] { return store->save_failures(); }, [store] { return store->unsaved(); },
                                [store] {
                                  if (auto saved = store->retry_unsaved(); !saved) {
                                    base::diag_err("ZORVEL_SETTINGS save retry failed: {}", saved.error());
                                  }
                                },
                                {}, kSettingsSaveFailedText, kSettingsSavedText, true},
                        Follow{}, {}});
  }
  if (auto archive = in_.archive) {
    kinds_.push_back({Watched{[archive] { return archive->write_failures(); },
                                [archive] { return archive->has_failed_writes(); },
                                [archive] { archive->retry_failed_writes(); }, {}, kSessionSaveFailedText,
                                kSessionSavedText, false},
                        Follow{}, {}});
  }
  if (auto account = in_.account) {
    kinds_.push_back({Watched{[account] { return account->token_save_failures(); },
                                [account] { return account->token_unsaved(); },
                                [account] { (void)account->save_pending_token(); },
                                [account] { return account->kept_tokens_saved(); }, kSignInSaveFailedText,
                                kSignInSavedText, true},
                        Follow{}, {}});
  }
}

void SaveWatch::toast(ui::MainWindow& window) {
  std::string joined;
  for (const Kind& kind : kinds_) {
    if (kind.line.empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += kind.line;
  }
  shown_ = qt_text(joined);
  window.set_toast_text(shown_);
  if (!in_.toast_timer) return;
  in_.toast_timer->restart(kSaveNoticePeriod, [handle = in_.window, shown = shown_] {
    auto window = handle.upgrade();
    if (window && window->get_toast_text() == shown) window->set_toast_text(QString());
  });
}

std::string_view SaveWatch::follow(const Watched& watched, Follow& state, std::chrono::steady_clock::time_point now) {
  // Counts before the state: a write between the two reads is seen at the next pass.
  const std::uint64_t failures = watched.failures();
  const std::uint64_t written = watched.written ? watched.written() : 0;
  const bool failing = watched.failing();
  std::string_view said;
  if (failures != state.failures) {
    state.failures = failures;
    if (failing && (watched.tell_each_failure || !state.failing)) said = watched.failed_text;
    if (failing) state.next_retry = now + kSaveRetryPeriod;
  } else if (failing && state.failing && now >= state.next_retry) {
    state.next_retry = now + kSaveRetryPeriod;
    watched.retry();
  }
  if (!failing && state.failing && (!watched.written || written != state.written)) said = watched.saved_text;
  state.written = written;
  state.failing = failing;
  return said;
}

void SaveWatch::tick(ui::MainWindow& window, std::chrono::steady_clock::time_point now) {
  // Once the toast went (or shows another notice), what it said is not added to again.
  if (shown_.isEmpty() || window.get_toast_text() != shown_) {
    shown_.clear();
    for (Kind& kind : kinds_) kind.line = {};
  }
  bool news = false;
  for (Kind& kind : kinds_) {
    if (std::string_view said = follow(kind.watched, kind.follow, now); !said.empty()) {
      kind.line = said;
      news = true;
    }
  }
  if (news) toast(window);
}

ui::UiTimer start_save_watch_timer(SaveWatchInputs inputs) {
  auto handle = inputs.window;
  auto watch = std::make_shared<SaveWatch>(std::move(inputs));
  return ui::UiTimer::start_repeating(handle, kSaveWatchPeriod, [watch](ui::MainWindow& window) {
    watch->tick(window, std::chrono::steady_clock::now());
  });
}

}  // namespace zorvel::app
