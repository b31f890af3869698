#include "session/save_watch.hpp"

#include "archive/archive_window.hpp"
#include "archive/session_archive.hpp"
#include "settings/settings_store.hpp"
#include "window/qt_text.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/ui/main_window.hpp"

namespace zorvel::app {

// Failures from before the watch existed (start-up's own saves) are told at its first pass.
SaveWatch::SaveWatch(SaveWatchInputs inputs) : in_(std::move(inputs)) {}

void SaveWatch::toast(ui::MainWindow& window, std::string_view text) {
  const QString shown = qt_text(text);
  window.set_toast_text(shown);
  if (!in_.toast_timer) return;
  in_.toast_timer->restart(kSaveNoticePeriod, [handle = in_.window, shown] {
    auto window = handle.upgrade();
    if (window && window->get_toast_text() == shown) window->set_toast_text(QString());
  });
}

void SaveWatch::follow(ui::MainWindow& window, Follow& state, std::uint64_t failures, bool failing,
                       std::chrono::steady_clock::time_point now, const std::function<void()>& retry,
                       std::string_view failed_text, std::string_view saved_text) {
  if (failures != state.failures) {
    state.failures = failures;
    if (failing && !state.failing) toast(window, failed_text);  // told once per failing spell
    if (failing) state.next_retry = now + kSaveRetryPeriod;
  }
  if (failing && state.failing && now >= state.next_retry) {
    state.next_retry = now + kSaveRetryPeriod;
    retry();
  }
  if (!failing && state.failing) toast(window, saved_text);
  state.failing = failing;
}

void SaveWatch::tick(ui::MainWindow& window, std::chrono::steady_clock::time_point now) {
  if (in_.settings) {
    auto& store = *in_.settings;
    follow(window, settings_, store.save_failures(), store.unsaved(), now,
           [&store] {
             if (auto saved = store.retry_unsaved(); !saved) {
               base::diag_err("ZORVEL_SETTINGS save retry failed: {}", saved.error());
             }
           },
           kSettingsSaveFailedText, kSettingsSavedText);
  }
  if (in_.archive) {
    auto& archive = *in_.archive;
    follow(window, archive_, archive.write_failures(), archive.has_failed_writes(), now,
           [&archive] { archive.retry_failed_writes(); }, kSessionSaveFailedText, kSessionSavedText);
  }
}

ui::UiTimer start_save_watch_timer(SaveWatchInputs inputs) {
  auto handle = inputs.window;
  auto watch = std::make_shared<SaveWatch>(std::move(inputs));
  return ui::UiTimer::start_repeating(handle, kSaveWatchPeriod, [watch](ui::MainWindow& window) {
    watch->tick(window, std::chrono::steady_clock::now());
  });
}

}  // namespace zorvel::app
