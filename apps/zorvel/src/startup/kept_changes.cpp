#include "startup/kept_changes.hpp"

#include "account/account_client.hpp"
#include "account/token_file.hpp"
#include "archive/archive_window.hpp"
#include "archive/session_archive.hpp"
#include "settings/settings_store.hpp"
#include "window/qt_text.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/ui/main_window.hpp"

#include <string>

namespace zorvel::app {

KeptChanges::KeptChanges(EnvLookup env, std::filesystem::path settings_folder)
    : env_(std::move(env)), settings_folder_(std::move(settings_folder)) {}

void KeptChanges::take_last_exit() {
  if (!env_) return;
  if (auto note_path = exit_note_path(env_, settings_folder_)) last_exit_ = take_exit_note(*note_path);
  if (!last_exit_ || !last_exit_->spent_token_file) return;
  const std::filesystem::path token = settings_folder_ / kAuthTokenFileName;
  if (file_fingerprint(token) != *last_exit_->spent_token_file) return;
  // The refresh that spent it was noted beside it: asked again under its key, the service answers
  // with the token it rotated to, so nothing is lost yet.
  AuthTokenFile file(token);
  if (const auto spent = file.load(); spent && *spent && file.unanswered_refresh(**spent)) {
    base::diag_err("ZORVEL_ACCOUNT the last exit could not save the rotated sign-in; its refresh is asked again "
                   "under the key noted beside {}",
                   kAuthTokenFileName);
    return;
  }
  spent_sign_in_ = true;
  AuthTokenFile(token).remove();
  base::diag_err("ZORVEL_ACCOUNT the sign-in was lost at the last exit (its rotated token could not be saved); "
                 "signed out");
}

std::vector<std::string_view> KeptChanges::last_exit_lines() const {
  std::vector<std::string_view> lines;
  if (last_exit_ && last_exit_->settings_lost) lines.push_back(kSettingsLostAtExitText);
  if (spent_sign_in_) lines.push_back(kSignInLostAtExitText);
  return lines;
}

void KeptChanges::keep_settings(std::shared_ptr<SettingsStore> store) {
  if (!store) return;
  kinds_.push_back(KeptKind{
      .failures = [store] { return store->save_failures(); },
      .failing = [store] { return store->unsaved(); },
      .retry =
          [store] {
            if (auto saved = store->retry_unsaved(); !saved) {
              base::diag_err("ZORVEL_SETTINGS save retry failed: {}", saved.error());
            }
          },
      .written = {},
      .failed_text = kSettingsSaveFailedText,
      .saved_text = kSettingsSavedText,
      .tell_each_failure = true,
      .lost_on_close_text = kSettingsLostOnCloseText,
      .write_at_exit =
          [store] {
            if (!store->unsaved()) return true;
            if (auto saved = store->retry_unsaved(); !saved) {
              base::diag_err(
                  "ZORVEL_SETTINGS the settings change kept for this run could not be saved at exit and is lost: {}",
                  saved.error());
              return false;
            }
            base::diag_out("ZORVEL_SETTINGS the settings change kept for this run is saved at exit");
            return true;
          },
      .note_lost = [](ExitNote& note) { note.settings_lost = true; },
  });
}

void KeptChanges::keep_session_records(std::shared_ptr<SessionArchive> archive) {
  if (!archive) return;
  kinds_.push_back(KeptKind{
      .failures = [archive] { return archive->write_failures(); },
      .failing = [archive] { return archive->has_failed_writes(); },
      .retry = [archive] { archive->retry_failed_writes(); },
      .written = {},
      .failed_text = kSessionSaveFailedText,
      .saved_text = kSessionSavedText,
      .tell_each_failure = false,
  });
}

void KeptChanges::keep_sign_in(std::shared_ptr<AccountClient> account) {
  if (!account) return;
  kinds_.push_back(KeptKind{
      .failures = [account] { return account->token_save_failures(); },
      .failing = [account] { return account->token_unsaved(); },
      .retry =
          [account] {
            if (!account->save_pending_token()) {
              base::diag_err("ZORVEL_ACCOUNT save retry of the refresh token kept for this run failed");
            }
          },
      .written = [account] { return account->kept_tokens_saved(); },
      .failed_text = kSignInSaveFailedText,
      .saved_text = kSignInSavedText,
      .tell_each_failure = true,
      .lost_on_close_text = kSignInLostOnCloseText,
      // The one writer of the notice: a rotated token held unsaved, else a refresh that waits.
      .show_state =
          [account](ui::MainWindow& window, bool failing) {
            window.set_sign_in_save_notice(failing                      ? qt_text(kSignInSaveFailedText)
                                           : account->refresh_waiting() ? qt_text(account_text::kRefreshWaits)
                                                                        : QString());
          },
      .write_at_exit =
          [account] {
            if (account->save_pending_token()) return true;
            base::diag_err("ZORVEL_ACCOUNT the refresh token kept for this run could not be saved at exit; the next "
                           "start asks again under the refresh noted beside {}, or is signed out",
                           kAuthTokenFileName);
            return false;
          },
      // The token file still holds the token the rotation spent.
      .note_lost =
          [token = settings_folder_ / kAuthTokenFileName](ExitNote& note) {
            note.spent_token_file = file_fingerprint(token);
          },
  });
  // A refresh held back while its note cannot be written: told at once, and shown (above) while
  // it waits. The account's next use tries again (its periodic check among them); nothing is lost
  // by a close or the exit, since the token on disk was not spent.
  kinds_.push_back(KeptKind{
      .failures = [account] { return account->refreshes_held(); },
      .failing = [account] { return account->refresh_waiting(); },
      .retry = [] {},
      .written = [account] { return account->held_refreshes_done(); },
      .failed_text = account_text::kRefreshWaits,
      .saved_text = kSignInSavedText,
      .tell_each_failure = false,
  });
}

std::vector<std::string_view> KeptChanges::closing() {
  std::vector<std::string_view> lost;
  lost.reserve(kinds_.size());
  for (const KeptKind& kind : kinds_) {
    if (!kind.lost_on_close_text.empty() && kind.failing()) kind.retry();
    const bool loses = !kind.lost_on_close_text.empty() && kind.failing();
    lost.push_back(loses ? kind.lost_on_close_text : std::string_view());
  }
  return lost;
}

void KeptChanges::at_exit() {
  // What still fails is lost: said here and at the next start (a note outside the settings
  // folder, which is what could not be written).
  ExitNote lost;
  for (const KeptKind& kind : kinds_) {
    if (kind.write_at_exit && !kind.write_at_exit() && kind.note_lost) kind.note_lost(lost);
  }
  if (lost.empty()) return;
  const auto note = env_ ? exit_note_path(env_, settings_folder_) : std::nullopt;
  auto written = note ? write_exit_note(*note, lost) : std::unexpected(std::string("no state folder"));
  if (!written) base::diag_err("ZORVEL_EXIT what was lost cannot be noted for the next start: {}", written.error());
}

}  // namespace zorvel::app
