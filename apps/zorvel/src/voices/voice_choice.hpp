#pragma once
// Choosing the voice a two-way session speaks with, from the settings page: a fixed Doubao
// voice (`voice_option_selected`), a Qwen system voice or real-time cloning (`voice_changed`),
// or a saved Qwen voice (`apply_voice_choice`). The voice library adopts saved Qwen voices
// through the same `adopt_saved_qwen_voice`.
//
// A change is made on a copy of the settings, saved, and adopted only when the save succeeded.
// No voice changes while a session is translating. Each handler reports to
// `voice_settings_message` (the Chinese text; the page translates it) and republishes the
// option lists on a refusal or a failed save, so the lists show the choice in force.
//
// Interface thread only. Locks: the settings, then the keys; both are released before any
// window property is written.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "common/shared_cells.hpp"
#include "settings/settings_store.hpp"
#include "voices/voice_catalog.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/ui/main_window.hpp"

namespace zorvel::app {

inline constexpr std::string_view kVoiceLockedWhileTranslating = "翻译中不能更改音色，请先停止翻译";
inline constexpr std::string_view kVoiceSaveFailed = "音色设置保存失败，请重试";
inline constexpr std::string_view kSavedVoiceScopeMismatch = "音色的模型、地域或业务空间与当前配置不一致";
inline constexpr std::string_view kVoiceChangedRestart = "音色已更改，请重新开始翻译";
inline constexpr std::string_view kSavedVoiceNotReady = "音色尚未就绪，请查询创建状态";
inline constexpr std::string_view kConfirmPostpaidVoice = "请确认后付费音色的首次使用费用";

// Makes the saved Qwen voice `voice_id` the session voice: it must be saved and fit the current
// scope; then `selected_qwen_clone` becomes the id and `qwen_realtime_clone` false (the system
// voice stays), saved and adopted. None on success, else the Chinese text of the refusal
// (unavailable, scope mismatch, save failed); a refusal changes nothing. The caller holds both
// locks.
std::optional<std::string_view> adopt_saved_qwen_voice(SettingsStore::Lock& settings,
                                                       const providers::ProviderKeys& keys,
                                                       std::string_view voice_id);

// What choosing a saved Doubao voice came to.
enum class DoubaoVoiceAdoption {
  Adopted,               // it is the session voice now (saved)
  NeedsConfirmation,     // a post-paid voice whose first-use cost the user has not accepted yet
};

// Makes the saved Doubao voice `speaker_id` the session voice (`selected_doubao_clone`): it must
// be saved, ready for translation (rule B) and not blocked by an open creation attempt of its
// slot. A post-paid Ready voice whose `usage_approved` is false is adopted only when `confirmed`
// (the user accepted its first-use cost), which then sets `usage_approved`. The fixed voice stays.
// Saved and adopted on success; else the Chinese text of the refusal (unavailable, not ready,
// save failed) and nothing changes. The caller holds the settings lock.
std::expected<DoubaoVoiceAdoption, std::string_view> adopt_saved_doubao_voice(SettingsStore::Lock& settings,
                                                                              std::string_view speaker_id,
                                                                              bool confirmed);

// What the voice-choice handlers need besides the voice shares: how a voice change stops the
// running session (both restart cells disarmed, Stop for Speak then Listen).
struct VoiceChoiceInputs {
  VoiceShares shares;
  engine::SessionCommands commands;
  std::shared_ptr<DirectionRunState> speak_restart;
  std::shared_ptr<DirectionRunState> listen_restart;
};

// The fixed Doubao voice of row `index` (0 real-time cloning, 1 and 2 the system voices); any
// other index is ignored without a message.
void on_voice_option_selected(const VoiceChoiceInputs& inputs, ui::MainWindow& window, int index);

// What a Qwen voice choice comes to; `message` is what `voice_settings_message` shows, none
// when the choice was ignored.
struct QwenVoiceChange {
  bool changed = false;
  std::optional<std::string_view> message;
  bool republish_options = false;        // refusal or failed save: the option lists show the choice in force
  std::optional<SavedVoicePublication> publication;  // after a saved change: options and labels
};

// The body of voice_changed: rows 0 to 5 the Qwen system voices, 6 real-time cloning (the system
// voice stays); any other row does nothing. The caller holds the settings lock.
QwenVoiceChange change_qwen_voice(SettingsStore::Lock& settings, int index, bool translating, bool english);

// voice_changed: on a saved change, stops the session and asks the user to start again.
void on_voice_changed(const VoiceChoiceInputs& inputs, ui::MainWindow& window, int index);

// apply_voice_choice: a saved voice from the settings page's lists. A post-paid Doubao voice
// that still needs the first-use confirmation opens the voice confirm dialog
// (`voice_confirm_name` its speaker id, `voice_confirm_text` its name, as the library's
// confirm-and-use sheet shows it);
// the dialog's confirm button sends the same choice with `confirmed` true, which adopts the voice
// and closes the dialog.
void on_apply_voice_choice(const VoiceShares& shares, ui::MainWindow& window, const ui::VoiceChoice& choice);

// Installs voice_option_selected, voice_changed, apply_voice_choice and voice_settings_noop.
// Each handler does nothing off the interface thread or once the window is gone.
void install_voice_settings_callbacks(ui::MainWindow& window, VoiceChoiceInputs inputs);

}  // namespace zorvel::app
