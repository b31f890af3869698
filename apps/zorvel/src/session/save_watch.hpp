#pragma once
// Saves that failed, told to the user and tried again. The settings, the session archive and the
// account's rotated sign-in keep what was changed in memory when their file cannot be written (a
// folder that cannot be written, a full disk); this watch, one interface timer, says so at once
// over whatever the user is looking at (the toast, in the interface language), tries the write
// again every kSaveRetryPeriod while it fails, and says when it finally succeeded.
//
// Each failed settings save is told, the first one (start-up's own included) and every later one
// while the file still lacks a change, and so is each rotated sign-in that could not be written;
// a session record is told once per failing spell (its writes follow the captions). The toast
// holds one line per kind of file: what a file says while the toast still shows what another one
// said is added to it (a file's newer news replaces its older line), so several failures or
// recoveries in quick succession are all read. A rotated sign-in held unsaved is also shown for
// as long as it lasts (the window's `sign_in_save_notice`, on the account chip and page), not
// only in the toast.
//
// Closing the window tries every kept change once more; when the settings or the sign-in still
// cannot be written, the first close is refused and the toast says what closing would lose; a
// second close while it says so goes ahead. A start after an exit that lost something says so
// (`last_exit_lines`). A change that a handler dropped because
// it could not be saved (SettingsStore::Lock::save(copy)) is the handler's to tell, not the
// watch's: the watch never calls it kept, nor saved later.

#include "common/notice_timer.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

class AccountClient;
class SettingsStore;
class SessionArchive;

inline constexpr std::chrono::milliseconds kSaveWatchPeriod{250};
inline constexpr std::chrono::milliseconds kSaveRetryPeriod{2000};
inline constexpr std::chrono::milliseconds kSaveNoticePeriod{6000};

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

// What the watch looks at; any may be absent.
struct SaveWatchInputs {
  ui::MainWindowHandle window;
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<SessionArchive> archive;
  std::shared_ptr<NoticeTimer> toast_timer;  // clears the toast it wrote
  std::shared_ptr<AccountClient> account;    // its rotated refresh token
  // What the last exit could not write, told at the first pass (kSettingsLostAtExitText ...).
  std::vector<std::string_view> last_exit_lines = {};
};

class SaveWatch {
 public:
  explicit SaveWatch(SaveWatchInputs inputs);
  // One pass at `now`: new failures are told, due retries run, a success after failures is told.
  void tick(ui::MainWindow& window, std::chrono::steady_clock::time_point now);
  // The window is being closed: every kept change is written once more. True when it may close:
  // nothing kept is unwritten now, or the toast still says what closing loses (a second close).
  // Otherwise the toast says it and the close should be refused.
  bool closing(ui::MainWindow& window);

  const ui::MainWindowHandle& window_handle() const noexcept { return in_.window; }

 private:
  // One kind of file.
  struct Watched {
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
  };
  struct Follow {
    std::uint64_t failures = 0;  // failures already seen
    std::uint64_t written = 0;   // writes of kept changes already seen
    bool failing = false;
    std::chrono::steady_clock::time_point next_retry{};
  };
  struct Kind {
    Watched watched;
    Follow follow;
    std::string_view line;  // its line in the toast shown now; empty: none
  };
  // What this pass has to say about one kind of file (empty: nothing).
  std::string_view follow(const Watched& watched, Follow& state, std::chrono::steady_clock::time_point now);
  // Shows the kinds' lines (Chinese; the toast shows each line's English in the English
  // interface) for a while.
  void toast(ui::MainWindow& window);

  SaveWatchInputs in_;
  std::vector<Kind> kinds_;
  std::vector<std::string_view> exit_lines_;  // the last exit's lines in the toast shown now
  bool exit_lines_told_ = false;
  bool close_refused_ = false;  // the toast shown now says what closing loses
  QString shown_;  // the toast text this watch wrote last
};

ui::UiTimer start_save_watch_timer(SaveWatchInputs inputs);
// The same for a watch the caller keeps (to ask it at a close).
ui::UiTimer start_save_watch_timer(std::shared_ptr<SaveWatch> watch);

}  // namespace zorvel::app
