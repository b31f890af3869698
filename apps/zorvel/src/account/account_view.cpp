/*
 * Holds the window writes that the account flows share: the panel refresh, the stale mark on the
 * figures, the notice and the end of an attempt. Results of overlapping jobs are kept apart by
 * numbers, an attempt number for the stop slot and a write count for the notice.
 */
#include "account/account_view.hpp"

#include "account/account_client.hpp"
#include "window/qt_text.hpp"

#include "zorvel/ui/main_window.hpp"

namespace zorvel::app {

bool told_no_service(ui::MainWindow& window, const AccountCallbackInputs& in) {
  if (in.client) return false;
  window.set_account_message(qt_text(kNoServiceText));
  return true;
}

void show_panel(ui::MainWindow& window, const AccountCallbackInputs& in, std::optional<Profile> profile) {
  // Tells a profile passed in by the caller from the client's snapshot used as a fallback; the
  // snapshot leaves an existing stale mark in place.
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

void mark_figures_stale(ui::MainWindow& window, const AccountCallbackInputs& in) {
  if (in.client && in.client->profile_snapshot()) window.set_account_figures_stale(true);
}

bool show_refused_sign_in(ui::MainWindow& window, const AccountCallbackInputs& in) {
  // A refusal is ignored while a session is held, so the panel is not signed out over it.
  if (!in.client || !in.client->sign_in_refused() || in.client->session_held()) return false;
  show_panel(window, in, std::nullopt);
  window.set_account_message(qt_text(account_text::kSignInAgain));
  return true;
}

bool release_attempt(ui::MainWindow& w, StopSlot& slot, std::uint64_t attempt, void (ui::MainWindow::*busy)(bool)) {
  if (!slot.release(attempt)) return false;
  (w.*busy)(false);
  return true;
}

std::uint64_t start_notice(ui::MainWindow& w, AccountScreenState& s, std::string_view text) {
  w.set_account_message(qt_text(text));
  // Counted by hand because setting an unchanged text may raise no change signal. The count is
  // read last, so the job's own write does not look like a newer notice.
  s.account_notices.note_written();
  return s.account_notices.now();
}

void result_notice(ui::MainWindow& w, const AccountScreenState& s, std::uint64_t seen, const QString& text) {
  if (s.account_notices.written_since(seen)) return;
  w.set_account_message(text);
}

}  // namespace zorvel::app
