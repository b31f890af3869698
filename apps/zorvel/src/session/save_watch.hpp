#pragma once
// Saves that failed, told to the user and tried again. The settings and the session archive
// keep what was changed in memory when their file cannot be written (a folder that cannot be
// written, a full disk); this watch, one interface timer, says so at once over whatever the user
// is looking at (the toast, in the interface language), tries the write again every
// kSaveRetryPeriod while it fails, and says when it finally succeeded.

#include "session/notice_timer.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

class SettingsStore;
class SessionArchive;

inline constexpr std::chrono::milliseconds kSaveWatchPeriod{250};
inline constexpr std::chrono::milliseconds kSaveRetryPeriod{2000};
inline constexpr std::chrono::milliseconds kSaveNoticePeriod{6000};

inline constexpr std::string_view kSettingsSaveFailedText = "设置未能保存，已保留本次更改，稍后会自动重试";
inline constexpr std::string_view kSettingsSavedText = "设置已保存";
inline constexpr std::string_view kSessionSavedText = "会话记录已保存";

// What the watch looks at; either may be absent.
struct SaveWatchInputs {
  ui::MainWindowHandle window;
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<SessionArchive> archive;
  std::shared_ptr<NoticeTimer> toast_timer;  // clears the toast it wrote
};

class SaveWatch {
 public:
  explicit SaveWatch(SaveWatchInputs inputs);
  // One pass at `now`: new failures are told, due retries run, a success after failures is told.
  void tick(ui::MainWindow& window, std::chrono::steady_clock::time_point now);

 private:
  struct Follow {
    std::uint64_t failures = 0;  // failures already told
    bool failing = false;
    std::chrono::steady_clock::time_point next_retry{};
  };
  // Shows `text` (Chinese; the toast shows its English in the English interface) for a while.
  void toast(ui::MainWindow& window, std::string_view text);
  void follow(ui::MainWindow& window, Follow& state, std::uint64_t failures, bool failing,
              std::chrono::steady_clock::time_point now, const std::function<void()>& retry,
              std::string_view failed_text, std::string_view saved_text);

  SaveWatchInputs in_;
  Follow settings_;
  Follow archive_;
};

ui::UiTimer start_save_watch_timer(SaveWatchInputs inputs);

}  // namespace zorvel::app
