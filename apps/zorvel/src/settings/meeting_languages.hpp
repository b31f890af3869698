#pragma once
// The meeting language choice of the two-way mode: keeps the stored `direction` valid for the
// service in use (repairing and saving it when the service, the access mode or the Doubao voice
// changes), shares it with the two-way start through `meeting_pair`, and keeps the window's
// meeting language lists in step with the service, the Doubao voice, the saved direction and the
// interface language. A 100 ms poll carries changes made elsewhere to the lists; an unchanged
// poll costs one key comparison.
//
// A save that fails is not retried by the poll while the key's inputs stay as they were
// (service, Doubao voice, saved direction, interface language); once one of them changes, also
// back to that combination later, the poll tries again. A forced check (before a start) and a
// user choice always try once.
//
// Locks: `personal_key_mode` alone first, then the settings; `meeting_pair` only after the
// settings lock is released. No lock is held while the window is written or the stop runs.

#include "common/shared_cells.hpp"
#include "settings/settings_store.hpp"
#include "zorvel/languages/language_pair.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

// A refused language choice: the settings could not be written, so the language stays as it was
// (it stays true after other settings have been saved later).
inline constexpr std::string_view kLanguageSaveFailedText = "语言设置保存失败，语言未更改，请重试";
inline constexpr std::chrono::milliseconds kMeetingLanguagePoll{100};

// Saves `copy` as the settings file while `lock` is held (SettingsStore::Lock::save).
using SettingsSaveAction = std::function<std::expected<void, std::string>(SettingsStore::Lock& lock, const Settings& copy)>;

struct MeetingLanguageInputs {
  ui::MainWindowHandle window;
  std::shared_ptr<SettingsStore> settings;
  SharedCell<bool> personal_key_mode;
  SharedCell<languages::LanguagePair> meeting_pair;
  // Stops both directions of a running two-way session (run when the stored pair changes).
  std::function<void()> stop_two_way_directions;
  SettingsSaveAction save;  // empty: Lock::save
};

// What a swap of the two meeting languages did.
enum class LanguageSwap {
  Swapped,    // the pair is the other way round now, saved and published
  Unchanged,  // nothing to swap: the service cannot serve the pair asked for, or it is the one in force
  NotSaved,   // refused: the settings could not be written, so the pair stays as it was
};

class MeetingLanguageState {
 public:
  explicit MeetingLanguageState(MeetingLanguageInputs inputs);

  // Recomputes, repairs, saves and publishes. True when the window exists and the pair is
  // settled, stored and published; false when the window is gone or a needed save failed.
  bool sync(bool force);
  // The handler of `meeting_language_selected` (side 0: the user's own language, 1: the other
  // side's; row: a row of `meeting_language_options`).
  void select(int side, int row);
  // The language bar's swap (`direction_changed`): once the lists are filled, the two languages
  // of the pair in force change places, whichever they are; before, `direction` (1: English to
  // Chinese, else Chinese to English) is the pair asked for. A swap is a language choice: it is
  // taken only once saved (NotSaved shows kLanguageSaveFailedText). The caller stops the session.
  LanguageSwap swap(int direction);

 private:
  struct Decision;
  MeetingLanguageInputs in_;
  std::string cached_key_;
  std::string failed_key_;  // the key of the last unforced check whose save failed, while it lasts
};

struct MeetingLanguageInstall {
  std::shared_ptr<MeetingLanguageState> state;
  ui::UiTimer poll;  // the 100 ms poll; dropping it ends the poll
};

// Creates the state, fills the lists, installs `meeting_language_selected` and
// `apply_meeting_language`, and starts the poll.
MeetingLanguageInstall install_meeting_language_callbacks(ui::MainWindow& window, MeetingLanguageInputs inputs);

}  // namespace zorvel::app
