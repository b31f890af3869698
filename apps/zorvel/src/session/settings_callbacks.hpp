#pragma once
// The handlers that change a user setting: the Qwen workspace id, the service mode, the interface
// language, the appearance, the provider, the two-way direction and the end of the first-run
// wizard. Each changes the shared Settings under its lock and saves settings.toml at once; a
// failed save keeps the change in memory (except the workspace id and the direction, applied
// only once saved) and is shown or logged. Changing the service mode, the provider or the direction stops both
// two-way directions; the user starts again.
//
// Locks: the settings lock is released before any window property is written or any callback
// invoked; `personal_key_mode`, `selected_provider`, `provider_keys` are each taken for one read
// or write (in that order where an operation needs more than one), never with the settings lock
// held.
//
// `workspace_mode`: 0 stored, 1 not a workspace id (nothing stored), 2 valid but settings.toml
// could not be written (the old id stays in force).

#include "session/session_control.hpp"
#include "common/shared_cells.hpp"
#include "settings/meeting_languages.hpp"
#include "settings/settings_store.hpp"

#include "zorvel/engine/session_commands.hpp"
#include "zorvel/languages/language_pair.hpp"
#include "zorvel/providers/provider_session.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

class SessionArchive;

inline constexpr std::string_view kStopBeforeModeChangeText = "先停止翻译，再切换服务方式";
inline constexpr std::string_view kConfigurationChangedText = "配置已更改";
inline constexpr std::string_view kDirectionChangedText = "方向已更改";

// Saves the settings while the lock is held (a test's seam); empty: SettingsStore::Lock::save()
// for a change kept in memory, SettingsStore::Lock::save(copy) for the workspace id, adopted
// only once written.
using SettingsSave = std::function<std::expected<void, std::string>(SettingsStore::Lock& lock, const Settings& copy)>;

struct SettingsCallbackInputs {
  ui::MainWindowHandle window;
  std::shared_ptr<SettingsStore> settings;
  engine::SessionCommands commands;
  SharedCell<bool> personal_key_mode;
  SharedCell<std::uint32_t> selected_provider;
  SharedCell<providers::ProviderKeys> provider_keys;
  SharedCell<languages::LanguagePair> meeting_pair;
  std::shared_ptr<DirectionRunState> speak_restart;
  std::shared_ptr<DirectionRunState> listen_restart;
  std::shared_ptr<SessionArchive> archive;  // none: no archive this run
  std::shared_ptr<SessionAccount> account;  // none: no hosted-service client
  // Relabels the device pickers and the cable lines in the window's language.
  std::function<void(ui::MainWindow&)> relabel_devices;
  SettingsSave save;
  // Brings the meeting language lists (and the language fields) in line with the stored
  // direction at once (MeetingLanguageState::sync); empty: the lists' own poll follows later.
  std::function<bool()> resync_meeting_languages;
  // The swap of the two meeting languages (MeetingLanguageState::swap); empty: the direction
  // index chooses between Chinese to English and English to Chinese.
  std::function<LanguageSwap(int direction)> swap_meeting_languages;
};

// Switches to personal-key mode when `wanted` and nothing runs: invokes `service_mode_selected`
// with false while the mode is managed. True when personal-key mode is in force afterwards.
bool ensure_personal_key_mode(ui::MainWindow& window, const SharedCell<bool>& personal_key_mode, bool wanted);

void on_save_provider_settings(const SettingsCallbackInputs& in, const std::string& text);
void on_access_mode_changed(const SettingsCallbackInputs& in, bool managed);
void on_ui_language_changed(const SettingsCallbackInputs& in, bool english);
void on_dark_mode_changed(const SettingsCallbackInputs& in, bool dark);
void on_provider_selected(const SettingsCallbackInputs& in, int provider);
void on_direction_changed(const SettingsCallbackInputs& in, int direction);
void on_onboarding_complete(const SettingsCallbackInputs& in);

// Binds workspace_id_entered, service_mode_selected, ui_language_changed, appearance_changed,
// provider_selected, direction_changed and onboarding_finished.
void install_settings_callbacks(ui::MainWindow& window, SettingsCallbackInputs inputs);

}  // namespace zorvel::app
