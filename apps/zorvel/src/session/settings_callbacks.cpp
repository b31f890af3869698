/*
 * Applies what the user changes in the settings: each handler updates the settings record and,
 * where needed, the shared cells that sessions read and the window. Access mode, interface
 * language, appearance, provider and onboarding are changed in place, so they hold in memory even
 * when the file cannot be written. The Qwen workspace and, without a swap function, the direction
 * are tried on a copy and adopted only once saved. A change of mode, provider or direction also
 * stops both engine directions and sets `translating` to false, because a running session would
 * still use the old choice.
 */
#include "session/settings_callbacks.hpp"

#include "archive/archive_window.hpp"
#include "archive/session_archive.hpp"
#include "settings/key_saving.hpp"
#include "settings/provider_keys.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/providers/qwen_workspace.hpp"
#include "zorvel/ui/language_swap.hpp"
#include "zorvel/ui/main_window.hpp"
#include "zorvel/ui/session_status.hpp"
#include "window/qt_text.hpp"

#include <fmt/format.h>

#include <QString>

#include <array>

namespace zorvel::app {
namespace {

// Saves `copy` under the caller's lock. The caller assigns it to the shared record itself, and
// only on success, so a failed save leaves the old values in force.
std::expected<void, std::string> save_copy(const SettingsCallbackInputs& in, SettingsStore::Lock& lock,
                                           const Settings& copy) {
  if (in.save) return in.save(lock, copy);
  return lock.save(copy);
}

// Changes the shared record with `change` and saves it; the change stays in memory when the
// save fails (the save watch tells the user and tries again). The lock is released on return.
template <typename Change>
std::expected<void, std::string> change_and_save(const SettingsCallbackInputs& in, Change change) {
  auto lock = in.settings->lock();
  // Runs while the lock is held, so the callers pass lambdas that only set a field, and report a
  // failure after the lock is gone.
  change(lock.settings());
  if (in.save) return in.save(lock, lock.settings());
  return lock.save();
}

void stop_engine(const SettingsCallbackInputs& in) {
  stop_both_directions(in.commands, *in.speak_restart, *in.listen_restart);
}

void refresh_panel(const SettingsCallbackInputs& in, ui::MainWindow& window) {
  if (in.account) in.account->refresh_account_panel(window);
}

// The position is the provider index: 2 is stored as "openai". Reordering the names would store a
// different provider than the one chosen.
constexpr std::array<std::string_view, 4> kProviderNames{"doubao", "gemini", "openai", "qwen"};

}  // namespace

// True only when personal-key mode is wanted, nothing is running and the mode is really on
// afterwards. The switch goes through the window's callback, so on_access_mode_changed does the
// saving and stopping; the cell is read back because that handler can refuse.
bool ensure_personal_key_mode(ui::MainWindow& window, const SharedCell<bool>& personal_key_mode, bool wanted) {
  if (!wanted || window.get_translating() || window.get_venue_active()) return false;
  if (!personal_key_mode->get()) window.invoke_service_mode_selected(false);
  return personal_key_mode->get();
}

// `workspace_mode` carries the outcome: 1 for text that does not normalize, 2 for a failed save, 0
// for success. When trimmed_key gives nothing, `id` stays empty and the stored workspace is
// cleared.
void on_save_provider_settings(const SettingsCallbackInputs& in, const std::string& text) {
  auto window = in.window.upgrade();
  if (!window) return;
  std::string id;
  if (std::optional<std::string> trimmed = trimmed_key(text)) {
    std::optional<std::string> normalized = providers::normalize_qwen_workspace_id(*trimmed);
    if (!normalized) {
      window->set_workspace_mode(1);
      return;
    }
    id = std::move(*normalized);
  }
  std::expected<void, std::string> saved;
  {
    // The inner scope releases the settings lock before the provider keys are locked and the
    // window is written.
    auto lock = in.settings->lock();
    Settings copy = lock.settings();
    copy.qwen_workspace_id = id;
    saved = save_copy(in, lock, copy);
    if (saved) lock.settings() = std::move(copy);
  }
  if (!saved) {
    base::diag_err("ZORVEL_SETTINGS save failed: {}", saved.error());
    window->set_workspace_mode(2);
    return;
  }
  // Updated only after the save, so a session never uses an id that the file refused. An empty id
  // in the settings becomes nullopt here.
  in.provider_keys->with([&](providers::ProviderKeys& keys) {
    keys.qwen_workspace_id = id.empty() ? std::nullopt : std::optional<std::string>(id);
  });
  window->set_workspace_mode(0);
  window->set_workspace_id(QString::fromStdString(id));
}

void on_access_mode_changed(const SettingsCallbackInputs& in, bool managed) {
  auto window = in.window.upgrade();
  if (!window) return;
  // Refusing leaves the cell as it was, which is how ensure_personal_key_mode notices.
  if (window->get_translating() || window->get_venue_active()) {
    window->set_notice_text(qt_text(kStopBeforeModeChangeText));
    return;
  }
  // The cell holds the opposite of `managed`: managed = true stores false here and "managed" in
  // the settings.
  in.personal_key_mode->set(!managed);
  const auto saved = change_and_save(in, [&](Settings& s) { s.access_mode = managed ? "managed" : "personal_key"; });
  if (!saved) window->set_notice_text(QString::fromStdString(fmt::format("保存设置失败：{}", saved.error())));
  // Done even when the save failed, because the mode in memory has already changed.
  stop_engine(in);
  window->set_translating(false);
  refresh_panel(in, *window);
}

void on_ui_language_changed(const SettingsCallbackInputs& in, bool english) {
  // The translator changes first, so the device labels and history rebuilt below come out in the
  // new language.
  if (auto window = in.window.upgrade()) window->ui_translator().set_to_english(english);
  const auto saved = change_and_save(in, [&](Settings& s) { s.ui_language = english ? "en" : "zh"; });
  if (!saved) base::diag_err("ZORVEL_SETTINGS language save failed: {}", saved.error());
  auto window = in.window.upgrade();
  if (!window) return;
  if (in.relabel_devices) in.relabel_devices(*window);
  if (!in.archive) return;
  refresh_history_from_window(*window, *in.archive);
  // An empty id means no record is selected; otherwise its details are built again as well as the
  // list.
  const QString selected = window->get_selected_record_id();
  if (!selected.isEmpty()) (void)show_history_record(*window, *in.archive, selected);
}

void on_dark_mode_changed(const SettingsCallbackInputs& in, bool dark) {
  const auto saved = change_and_save(in, [&](Settings& s) { s.dark_mode = dark; });
  if (!saved) base::diag_err("ZORVEL_SETTINGS appearance save failed: {}", saved.error());
}

void on_provider_selected(const SettingsCallbackInputs& in, int provider) {
  auto window = in.window.upgrade();
  if (!window) return;
  // Puts the window's choice back to the provider still held, for every path that refuses the new
  // one.
  auto snap_back = [&] { window->set_provider_index(static_cast<int>(in.selected_provider->get())); };
  // Checked first, because the index is later cast to unsigned and used to pick from the four
  // names.
  if (provider < 0 || provider > 3) {
    snap_back();
    refresh_panel(in, *window);
    return;
  }
  if (window->get_translating() || window->get_venue_active()) {
    snap_back();
    window->set_notice_text(qt_text(kStopBeforeModeChangeText));
    return;
  }
  // Choosing a provider implies personal-key mode. Picking 2 in managed mode first saves
  // "personal_key" through the access-mode handler, then sets the cell to 2 and saves "openai". If
  // the mode cannot be switched, the provider is not changed.
  if (!ensure_personal_key_mode(*window, in.personal_key_mode, true)) {
    snap_back();
    return;
  }
  *in.speak_restart = DirectionRunState{};
  *in.listen_restart = DirectionRunState{};
  in.selected_provider->set(static_cast<std::uint32_t>(provider));
  const auto saved = change_and_save(
      in, [&](Settings& s) { s.provider = std::string(kProviderNames[static_cast<std::size_t>(provider)]); });
  if (!saved) base::diag_err("ZORVEL_SETTINGS save failed: {}", saved.error());
  stop_engine(in);
  window = in.window.upgrade();
  if (!window) return;
  window->set_translating(false);
  window->set_notice_text(QString());
  // Only the answer leaves the lambda, not the key, and the window text is set after the cell has
  // been released.
  const bool present = in.provider_keys->with([&](const providers::ProviderKeys& keys) {
    const std::optional<std::string>* key = provider_key_field(keys, provider);
    return key != nullptr && key->has_value();
  });
  window->set_api_key_status_text(qt_text(key_status_text(present)));
  refresh_panel(in, *window);
  ui::set_session_status(*window, ui::SessionStatusCode::Other, qt_text(kConfigurationChangedText));
}

namespace {

// The swap without the meeting language lists: the index asks for Chinese to English or English
// to Chinese, taken only once saved.
LanguageSwap choose_zh_en_direction(const SettingsCallbackInputs& in, int direction) {
  // 1 asks for English to Chinese; any other index counts as Chinese to English.
  const languages::LanguagePair asked =
      direction == 1 ? languages::LanguagePair::en_zh() : languages::LanguagePair::zh_en();
  {
    auto lock = in.settings->lock();
    Settings copy = lock.settings();
    copy.direction = asked.to_direction();
    if (!save_copy(in, lock, copy)) return LanguageSwap::NotSaved;
    lock.settings() = std::move(copy);
  }
  // Compared after the save, so choosing the pair already held still writes the file but leaves
  // the cell untouched.
  if (in.meeting_pair->get() == asked) return LanguageSwap::Unchanged;
  in.meeting_pair->set(asked);
  return LanguageSwap::Swapped;
}

void show_direction_of(ui::MainWindow& window, const languages::LanguagePair& pair) {
  // The index can express only these two pairs. For any other pair it keeps its present value.
  if (pair == languages::LanguagePair::zh_en() || pair == languages::LanguagePair::en_zh()) {
    window.set_direction_index(pair == languages::LanguagePair::en_zh() ? 1 : 0);
  }
}

}  // namespace

void on_direction_changed(const SettingsCallbackInputs& in, int direction) {
  // Taken before the swap: it restores the window after a failed save and decides at the end
  // whether the pair really changed.
  const languages::LanguagePair before = in.meeting_pair->get();
  const LanguageSwap swap =
      in.swap_meeting_languages ? in.swap_meeting_languages(direction) : choose_zh_en_direction(in, direction);
  if (swap == LanguageSwap::NotSaved) {
    // Refused as any language choice that cannot be saved: the pair, the session and the file
    // stay as they were.
    auto window = in.window.upgrade();
    if (!window) return;
    window->set_notice_text(qt_text(kLanguageSaveFailedText));
    show_direction_of(*window, before);
    ui::answer_language_swap(*window, false);
    return;
  }
  *in.speak_restart = DirectionRunState{};
  *in.listen_restart = DirectionRunState{};
  // Reached for Unchanged as well as Swapped, so choosing the same direction again also ends a
  // running session.
  stop_engine(in);
  auto window = in.window.upgrade();
  if (!window) return;
  window->set_translating(false);
  window->set_notice_text(QString());
  ui::set_session_status(*window, ui::SessionStatusCode::Other, qt_text(kDirectionChangedText));
  // The language fields show the pair now held (the provider's rules may repair the direction)
  // before the swap is answered with it; the same pair as before is a swap refused.
  if (in.resync_meeting_languages) (void)in.resync_meeting_languages();
  const languages::LanguagePair held = in.meeting_pair->get();
  show_direction_of(*window, held);
  // Starting from Chinese to English, holding English to Chinese answers true. If the resync put
  // the old pair back, the answer is false, though the engine has been stopped either way.
  ui::answer_language_swap(*window, held != before);
}

void on_onboarding_complete(const SettingsCallbackInputs& in) {
  const auto saved = change_and_save(in, [](Settings& s) { s.onboarding_complete = true; });
  if (!saved) base::diag_err("ZORVEL_SETTINGS onboarding save failed: {}", saved.error());
}

void install_settings_callbacks(ui::MainWindow& window, SettingsCallbackInputs inputs) {
  auto shared = std::make_shared<const SettingsCallbackInputs>(std::move(inputs));
  window.on_workspace_id_entered([shared](const QString& text) { on_save_provider_settings(*shared, text.toStdString()); });
  // Needed by more than its own control: ensure_personal_key_mode invokes this callback when a
  // provider is picked in managed mode.
  window.on_service_mode_selected([shared](bool managed) { on_access_mode_changed(*shared, managed); });
  window.on_ui_language_changed([shared](bool english) { on_ui_language_changed(*shared, english); });
  window.on_appearance_changed([shared](bool dark) { on_dark_mode_changed(*shared, dark); });
  window.on_provider_selected([shared](int provider) { on_provider_selected(*shared, provider); });
  window.on_direction_changed([shared](int direction) { on_direction_changed(*shared, direction); });
  window.on_onboarding_finished([shared] { on_onboarding_complete(*shared); });
}

}  // namespace zorvel::app
