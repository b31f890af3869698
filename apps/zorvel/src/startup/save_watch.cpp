#include "startup/save_watch.hpp"

#include "window/qt_text.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/ui/main_window.hpp"

#include <algorithm>

namespace zorvel::app {

// Failures from before the watch existed (start-up's own saves) are told at its first pass.
SaveWatch::SaveWatch(SaveWatchInputs inputs) : in_(std::move(inputs)) { (void)followed_kinds(); }

const std::vector<KeptKind>& SaveWatch::followed_kinds() {
  static const std::vector<KeptKind> none;
  const std::vector<KeptKind>& kinds = in_.kept ? in_.kept->kinds() : none;
  follows_.resize(kinds.size());
  return kinds;
}

void SaveWatch::toast(ui::MainWindow& window) {
  std::string joined;
  for (std::string_view line : exit_lines_) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  for (const Follow& follow : follows_) {
    if (follow.line.empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += follow.line;
  }
  shown_ = qt_text(joined);
  window.set_toast_text(shown_);
  if (!in_.toast_timer) return;
  in_.toast_timer->restart(kSaveNoticePeriod, [handle = in_.window, shown = shown_] {
    auto window = handle.upgrade();
    if (window && window->get_toast_text() == shown) window->set_toast_text(QString());
  });
}

std::string_view SaveWatch::follow(const KeptKind& watched, Follow& state, std::chrono::steady_clock::time_point now) {
  // A kept change's owner counts a write before its state stops failing. So the state is read
  // before the count, and the count a spell of failures began with is kept until it ends: a
  // write read while the state still fails (in this pass or an earlier one) is told once the
  // state follows.
  const std::uint64_t failures = watched.failures();
  const bool failing = watched.failing();
  const std::uint64_t written = watched.written ? watched.written() : 0;
  std::string_view said;
  const bool failed_anew = failures != state.failures;
  if (failed_anew) {
    state.failures = failures;
    if (failing && (watched.tell_each_failure || !state.failing)) said = watched.failed_text;
    if (failing) state.next_retry = now + kSaveRetryPeriod;
  } else if (failing && state.failing && now >= state.next_retry) {
    state.next_retry = now + kSaveRetryPeriod;
    watched.retry();
  }
  if (!failing && state.failing && (!watched.written || written != state.written)) said = watched.saved_text;
  // A new failure begins the spell anew: what was written before it is not its saving.
  if (!failing || failed_anew) state.written = written;
  state.failing = failing;
  return said;
}

void SaveWatch::tick(ui::MainWindow& window, std::chrono::steady_clock::time_point now) {
  const std::vector<KeptKind>& kinds = followed_kinds();
  // Once the toast went (or shows another notice), what it said is not added to again.
  if (shown_.isEmpty() || window.get_toast_text() != shown_) {
    shown_.clear();
    for (Follow& follow : follows_) follow.line = {};
    exit_lines_.clear();
    close_refused_ = false;
  }
  bool news = false;
  if (!exit_lines_told_) {
    exit_lines_told_ = true;
    exit_lines_ = in_.last_exit_lines;
    news = !exit_lines_.empty();
  }
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (std::string_view said = follow(kinds[i], follows_[i], now); !said.empty()) {
      follows_[i].line = said;
      news = true;
    }
    if (kinds[i].show_state) kinds[i].show_state(window, follows_[i].failing);
  }
  if (news) {
    // The toast no longer says what closing loses: a close asks again.
    if (close_refused_) {
      for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (follows_[i].line == kinds[i].lost_on_close_text) follows_[i].line = {};
      }
    }
    close_refused_ = false;
    toast(window);
  }
}

bool SaveWatch::closing(ui::MainWindow& window) {
  (void)followed_kinds();
  const std::vector<std::string_view> lost = in_.kept ? in_.kept->closing() : std::vector<std::string_view>();
  if (std::all_of(lost.begin(), lost.end(), [](std::string_view text) { return text.empty(); })) return true;
  if (close_refused_ && !shown_.isEmpty() && window.get_toast_text() == shown_) return true;
  exit_lines_.clear();
  for (std::size_t i = 0; i < follows_.size(); ++i) follows_[i].line = lost[i];
  toast(window);
  close_refused_ = true;
  base::diag_err("ZORVEL_EXIT close refused once: a kept change still cannot be saved; a second close quits");
  return false;
}

ui::UiTimer start_save_watch_timer(SaveWatchInputs inputs) {
  return start_save_watch_timer(std::make_shared<SaveWatch>(std::move(inputs)));
}

ui::UiTimer start_save_watch_timer(std::shared_ptr<SaveWatch> watch) {
  auto handle = watch->window_handle();
  return ui::UiTimer::start_repeating(handle, kSaveWatchPeriod, [watch](ui::MainWindow& window) {
    watch->tick(window, std::chrono::steady_clock::now());
  });
}

}  // namespace zorvel::app
