/*
 * Polls the given stores for failed saves, has them retried and puts the news into one toast. A
 * tick runs follow over each kind, which compares the counts with those of the pass before, and
 * toast joins the lines that result. A close uses the same lines, and the text last written tells
 * both paths whether the watch's own toast is still on show.
 */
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
  // A store that was not given is not watched. The empty braces stand for `written`: without such
  // a count, follow judges a save by the failing state alone.
  if (auto store = in_.settings) {
    kinds_.push_back({Watched{[store] { return store->save_failures(); }, [store] { return store->unsaved(); },
                                [store] {
                                  if (auto saved = store->retry_unsaved(); !saved) {
                                    base::diag_err("ZORVEL_SETTINGS save retry failed: {}", saved.error());
                                  }
                                },
                                {}, kSettingsSaveFailedText, kSettingsSavedText, true, kSettingsLostOnCloseText},
                        Follow{}, {}});
  }
  // With false as the last value, further failures while one lasts add no line; the first one is
  // told.
  if (auto archive = in_.archive) {
    kinds_.push_back({Watched{[archive] { return archive->write_failures(); },
                                [archive] { return archive->has_failed_writes(); },
                                [archive] { archive->retry_failed_writes(); }, {}, kSessionSaveFailedText,
                                kSessionSavedText, false},
                        Follow{}, {}});
  }
  // This kind counts its writes, so a failure that ends without a token having been written is not
  // announced as saved.
  if (auto account = in_.account) {
    kinds_.push_back({Watched{[account] { return account->token_save_failures(); },
                                [account] { return account->token_unsaved(); },
                                [account] {
                                  if (!account->save_pending_token()) {
                                    base::diag_err("ZORVEL_ACCOUNT save retry of the refresh token kept for this run failed");
                                  }
                                },
                                [account] { return account->kept_tokens_saved(); }, kSignInSaveFailedText,
                                kSignInSavedText, true, kSignInLostOnCloseText,
                                [](ui::MainWindow& window, bool failing) {
                                  window.set_sign_in_save_notice(failing ? qt_text(kSignInSaveFailedText) : QString());
                                }},
                        Follow{}, {}});
  }
}

// Writes the lines of the last exit first, then each kind's current line, one per row, and keeps
// the result in shown_ so that later passes can recognise it.
void SaveWatch::toast(ui::MainWindow& window) {
  std::string joined;
  for (std::string_view line : exit_lines_) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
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

// Returns the line to tell, or an empty one. The state is read before the retry, so a retry that
// succeeds is told at the next pass.
std::string_view SaveWatch::follow(const Watched& watched, Follow& state, std::chrono::steady_clock::time_point now) {
  // Counts before the state: a write between the two reads is seen at the next pass.
  const std::uint64_t failures = watched.failures();
  const std::uint64_t written = watched.written ? watched.written() : 0;
  const bool failing = watched.failing();
  std::string_view said;
  if (failures != state.failures) {
    state.failures = failures;
    // A failure that came and was made good between two passes says nothing: failing is already
    // false here, and as state.failing never became true, no saved line follows either.
    if (failing && (watched.tell_each_failure || !state.failing)) said = watched.failed_text;
    if (failing) state.next_retry = now + kSaveRetryPeriod;
  } else if (failing && state.failing && now >= state.next_retry) {
    // Moved on before the retry, so one that fails waits a full period again.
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
    exit_lines_.clear();
    // The refusal counts only while its toast is on show; after that a close is refused anew
    // instead of quitting unannounced.
    close_refused_ = false;
  }
  bool news = false;
  if (!exit_lines_told_) {
    // Set even when there are no lines, so they are taken over at the first pass only.
    exit_lines_told_ = true;
    exit_lines_ = in_.last_exit_lines;
    news = !exit_lines_.empty();
  }
  for (Kind& kind : kinds_) {
    if (std::string_view said = follow(kind.watched, kind.follow, now); !said.empty()) {
      kind.line = said;
      news = true;
    }
    if (kind.watched.show_state) kind.watched.show_state(window, kind.follow.failing);
  }
  if (news) {
    // The toast no longer says what closing loses: a close asks again.
    if (close_refused_) {
      for (Kind& kind : kinds_) {
        // A kind whose line was replaced in the loop above no longer matches its lost text and
        // keeps the news.
        if (kind.line == kind.watched.lost_on_close_text) kind.line = {};
      }
    }
    close_refused_ = false;
    toast(window);
  }
}

// Answers whether the window may close. Each kind that would lose something gets one more retry,
// and its state is read again after it; if a loss remains, the first close is refused with a toast
// and a second one passes while that toast stands.
bool SaveWatch::closing(ui::MainWindow& window) {
  bool loses = false;
  for (Kind& kind : kinds_) {
    if (kind.watched.lost_on_close_text.empty()) continue;
    if (kind.watched.failing()) kind.watched.retry();
    if (kind.watched.failing()) loses = true;
  }
  if (!loses) return true;
  // The flag alone is not enough: the toast may have gone since the last tick, which is what
  // resets the flag.
  if (close_refused_ && !shown_.isEmpty() && window.get_toast_text() == shown_) return true;
  exit_lines_.clear();
  for (Kind& kind : kinds_) {
    const bool lost = !kind.watched.lost_on_close_text.empty() && kind.watched.failing();
    // Kinds that lose nothing are blanked, so the toast speaks of the losses alone.
    kind.line = lost ? kind.watched.lost_on_close_text : std::string_view();
  }
  toast(window);
  close_refused_ = true;
  base::diag_err("ZORVEL_EXIT close refused once: a kept change still cannot be saved; a second close quits");
  return false;
}

ui::UiTimer start_save_watch_timer(SaveWatchInputs inputs) {
  return start_save_watch_timer(std::make_shared<SaveWatch>(std::move(inputs)));
}

// The timer's closure shares ownership of the watch, which therefore lives at least as long as
// that closure. The time is passed into tick, which reads no clock itself.
ui::UiTimer start_save_watch_timer(std::shared_ptr<SaveWatch> watch) {
  auto handle = watch->window_handle();
  return ui::UiTimer::start_repeating(handle, kSaveWatchPeriod, [watch](ui::MainWindow& window) {
    watch->tick(window, std::chrono::steady_clock::now());
  });
}

}  // namespace zorvel::app
