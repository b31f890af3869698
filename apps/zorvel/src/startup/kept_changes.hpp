#pragma once
// What the program keeps in memory because its file could not be written, and what becomes of
// it: a settings change the settings file lacks, a session record the archive's files lack, a
// rotated sign-in the token file lacks. KeptChanges is their one owner: for each kind of file it
// says how its failed saves are counted, how the change is tried again, what a close of the
// window would lose, and what the exit tries once more and notes as lost for the next start (the
// exit note, exit_note.hpp, which it also takes at the start). The save watch (save_watch.hpp)
// tells all of this on the window; a third kind of kept change is one more `keep_*` here.
//
//   start-up   take_last_exit() before anything is loaded; keep_settings, keep_session_records,
//              keep_sign_in as each file's owner is made
//   close      closing(): every change a close would lose is written once more
//   exit       at_exit(): the settings change and the sign-in written once more; what still fails
//              is said on standard error and noted for the next start. Session records are not
//              the exit's to retry: the archive's own finish and writer end them.

#include "startup/exit_note.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

class AccountClient;
class SettingsStore;
class SessionArchive;

inline constexpr std::string_view kSettingsSaveFailedText = "设置未能保存，已保留本次更改，稍后会自动重试";
inline constexpr std::string_view kSettingsSavedText = "设置已保存";
inline constexpr std::string_view kSessionSavedText = "会话记录已保存";
inline constexpr std::string_view kSignInSaveFailedText = "登录信息未能保存，本次运行仍保持登录，稍后会自动重试";
inline constexpr std::string_view kSignInSavedText = "登录信息已保存";
// A close refused because closing would lose a kept change.
inline constexpr std::string_view kSettingsLostOnCloseText = "设置仍未能保存，关闭后本次更改将丢失；再次关闭即退出";
inline constexpr std::string_view kSignInLostOnCloseText = "登录信息仍未能保存，关闭后需要重新登录；再次关闭即退出";
// A start after an exit that could not write them.
inline constexpr std::string_view kSettingsLostAtExitText = "上次退出时设置未能保存，部分更改未保留";
inline constexpr std::string_view kSignInLostAtExitText = "上次退出时登录信息未能保存，请重新登录";

// One kind of file whose changes are kept while they cannot be written.
struct KeptKind {
  std::function<std::uint64_t()> failures;  // failed saves of kept changes so far
  std::function<bool()> failing;            // the file lacks a kept change now
  std::function<void()> retry;
  // How many kept changes were written so far; empty: a change stops failing only by being
  // written. A file whose change goes another way (a sign-out drops the kept sign-in) is told
  // as saved only when this moved.
  std::function<std::uint64_t()> written;
  std::string_view failed_text;
  std::string_view saved_text;
  bool tell_each_failure = false;  // false: once per failing spell
  // Said when a close would lose the kept change; empty: the exit finishes it (session records).
  std::string_view lost_on_close_text = {};
  // Shows on the window, at every pass, whether the kept change still waits; empty: nothing.
  std::function<void(ui::MainWindow&, bool failing)> show_state = {};
  // The exit's last try: true when nothing kept is left unwritten. When false, `note_lost` marks
  // the loss in the note for the next start. Empty: not the exit's to retry.
  std::function<bool()> write_at_exit = {};
  std::function<void(ExitNote&)> note_lost = {};
};

class KeptChanges {
 public:
  // No exit note: the exit says what it loses on standard error only (tests of the watch).
  KeptChanges() = default;
  // The note of `settings_folder` (exit_note_path over `env`), and its token file.
  KeptChanges(EnvLookup env, std::filesystem::path settings_folder);

  // Takes the last exit's note (read and removed). A token file that still holds the token that
  // exit's rotation spent is removed before any account client reads it: the service would refuse
  // it, and the start says the true reason instead; unless the refresh that spent it is noted
  // beside it (auth.dpapi.refreshing of that token), which the account asks again under its key
  // and so takes up the rotated sign-in. Before anything of the folder is loaded.
  void take_last_exit();
  // The token file held the token the last exit's rotation spent (and is gone).
  bool sign_in_lost_at_last_exit() const noexcept { return spent_sign_in_; }
  // What the last exit lost, as the watch tells it at its first pass.
  std::vector<std::string_view> last_exit_lines() const;

  // The files' owners, as start-up makes them; the kinds are told in this order.
  void keep_settings(std::shared_ptr<SettingsStore> store);
  void keep_session_records(std::shared_ptr<SessionArchive> archive);
  // The sign-in is two kinds: a rotated token held unsaved, and a refresh that waits because it
  // cannot be noted.
  void keep_sign_in(std::shared_ptr<AccountClient> account);

  // Any other kind, after those above (the watch's own tests follow kinds of their making).
  void keep(KeptKind kind) { kinds_.push_back(std::move(kind)); }

  const std::vector<KeptKind>& kinds() const noexcept { return kinds_; }

  // The window is being closed: every kept change a close would lose is written once more. For
  // each kind, in order, what closing loses now (its lost_on_close_text), or empty.
  std::vector<std::string_view> closing();

  // The exit: each kept change written once more; what still fails is lost, said on standard
  // error and noted for the next start (the note written only when something is lost).
  void at_exit();

 private:
  EnvLookup env_;
  std::filesystem::path settings_folder_;
  std::optional<ExitNote> last_exit_;
  bool spent_sign_in_ = false;
  std::vector<KeptKind> kinds_;
};

}  // namespace zorvel::app
