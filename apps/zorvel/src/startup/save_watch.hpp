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
// What is kept, how it is retried and what a close or the exit loses is the kept changes' to say
// (kept_changes.hpp); the watch tells it. Closing the window tries every kept change once more;
// when the settings or the sign-in still cannot be written, the first close is refused and the
// toast says what closing would lose; a second close while it says so goes ahead. A start after
// an exit that lost something says so (`last_exit_lines`). A change that a handler dropped because
// it could not be saved (SettingsStore::Lock::save(copy)) is the handler's to tell, not the
// watch's: the watch never calls it kept, nor saved later.

#include "common/notice_timer.hpp"
#include "startup/kept_changes.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

inline constexpr std::chrono::milliseconds kSaveWatchPeriod{250};
inline constexpr std::chrono::milliseconds kSaveRetryPeriod{2000};
inline constexpr std::chrono::milliseconds kSaveNoticePeriod{6000};

// What the watch looks at.
struct SaveWatchInputs {
  ui::MainWindowHandle window;
  std::shared_ptr<KeptChanges> kept;         // the kinds of file it follows
  std::shared_ptr<NoticeTimer> toast_timer;  // clears the toast it wrote
  // What the last exit could not write, told at the first pass (KeptChanges::last_exit_lines).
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
  struct Follow {
    std::uint64_t failures = 0;  // failures already seen
    std::uint64_t written = 0;   // writes of kept changes as the spell of failures began
    bool failing = false;
    std::chrono::steady_clock::time_point next_retry{};
    std::string_view line;  // its line in the toast shown now; empty: none
  };
  // What this pass has to say about one kind of file (empty: nothing).
  std::string_view follow(const KeptKind& kind, Follow& state, std::chrono::steady_clock::time_point now);
  // Shows the kinds' lines (Chinese; the toast shows each line's English in the English
  // interface) for a while.
  void toast(ui::MainWindow& window);

  // The kinds of the kept changes, with `follows_` one per kind in their order.
  const std::vector<KeptKind>& followed_kinds();

  SaveWatchInputs in_;
  std::vector<Follow> follows_;
  std::vector<std::string_view> exit_lines_;  // the last exit's lines in the toast shown now
  bool exit_lines_told_ = false;
  bool close_refused_ = false;  // the toast shown now says what closing loses
  QString shown_;  // the toast text this watch wrote last
};

ui::UiTimer start_save_watch_timer(SaveWatchInputs inputs);
// The same for a watch the caller keeps (to ask it at a close).
ui::UiTimer start_save_watch_timer(std::shared_ptr<SaveWatch> watch);

}  // namespace zorvel::app
