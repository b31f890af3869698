#pragma once
// The voice catalogue: the built-in voices of Qwen and Doubao, the rules that decide whether a
// saved voice fits the current configuration, the rows of the voice library and the labels that
// name the selected saved voices.
//
// Everything runs on the interface thread. Each window-writing operation takes the settings lock
// and then the keys lock, computes what to show, releases both and only then writes the window
// (a QML change handler runs inside a setter and may call back into code taking these locks).
// The pure parts (`*_view`, `saved_voice_labels`) are what callers that already hold the locks
// use; they publish the result with the matching `publish_*` after releasing.
//
// The voice option lists (`qwen_voice_labels` ... `doubao_voice_is_preset`) are published by the
// session-voice code; this module reaches it only through `RefreshVoiceOptions`, an injected
// function (see VoiceShares).

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"
#include "settings/settings_store.hpp"
#include "common/shared_cells.hpp"
#include "zorvel/providers/provider_session.hpp"
#include "zorvel/ui/main_window.hpp"

namespace zorvel::app {

// ---- Built-in voices ------------------------------------------------------------------------

struct BuiltInVoice {
  std::string_view id;
  std::string_view label_zh;
  std::string_view label_en;
  std::string_view label(bool english) const noexcept { return english ? label_en : label_zh; }
};

// Option index = position. Index 6 is real-time cloning of the speaker's voice.
inline constexpr std::array<BuiltInVoice, 7> kQwenBuiltInVoices = {{
    {"Tina", "系统音色 · Tina · 甜美温暖", "System · Tina · Sweet, warm"},
    {"Serena", "系统音色 · Serena · 温柔", "System · Serena · Gentle"},
    {"Cindy", "系统音色 · Cindy · 台湾口音", "System · Cindy · Taiwanese accent"},
    {"Ethan", "系统音色 · Ethan · 阳光", "System · Ethan · Sunny"},
    {"Raymond", "系统音色 · Raymond · 清亮", "System · Raymond · Clear"},
    {"Harvey", "系统音色 · Harvey · 低沉温和", "System · Harvey · Deep, mild"},
    {"@realtime", "实时克隆输入声音", "Clone input voice in real time"},
}};
inline constexpr std::size_t kQwenRealtimeCloneIndex = 6;

// Option index = position. The empty id (index 0) clones the input voice in real time.
inline constexpr std::array<BuiltInVoice, 3> kDoubaoBuiltInVoices = {{
    {"", "实时克隆输入声音", "Clone input voice in real time"},
    {"zh_female_vv_uranus_bigtts", "系统音色 · VV · 女声", "System · VV · Female"},
    {"zh_male_jingqiangkanye_emo_mars_bigtts", "系统音色 · 京腔侃爷 · 男声", "System · Jingqiangkanye · Male"},
}};

inline constexpr std::string_view kVoiceLabelSeparator = " · ";
inline constexpr std::string_view kSavedVoiceLabelZh = "我的预先音色";
inline constexpr std::string_view kSavedVoiceLabelEn = "My saved voice";
inline constexpr std::string_view kSavedVoiceUnavailableZh = "已保存的音色不可用，请重新选择";
inline constexpr std::string_view kSavedVoiceUnavailableEn = "The saved voice is unavailable. Select another voice.";

// "我的预先音色 · <name>" (English "My saved voice · <name>"): the option label of a saved voice,
// listed after the built-in rows (Qwen after index 6, Doubao after index 2) in the reverse of the
// stored order.
std::string saved_voice_label(std::string_view name, bool english);

// ---- Shared inputs of the voice code ----------------------------------------------------------

// Publishes the voice option lists and selected indices of both providers from the voice fields
// of `settings`. Called without any lock held, with a copy of the voice fields
// (voice_choice_fields). The program's publisher also re-applies the voice-windows rule
// (voices/voice_windows.hpp).
using RefreshVoiceOptions = std::function<void(ui::MainWindow& window, const Settings& settings)>;

// What every voice installer is given at start-up. Lock order: the settings, then the keys.
struct VoiceShares {
  std::shared_ptr<SettingsStore> settings;
  SharedCell<providers::ProviderKeys> keys;
  // Empty: the option lists are not republished (only the labels are written).
  RefreshVoiceOptions refresh_voice_options;
};

// The voice choice fields of `settings` (`qwen_voice`, `qwen_realtime_clone`,
// `selected_qwen_clone`, `doubao_voice`, `selected_doubao_clone`, `qwen_clones`,
// `doubao_clones`, `qwen_region`, `qwen_workspace_id`) in an otherwise default record: what
// RefreshVoiceOptions reads.
Settings voice_choice_fields(const Settings& settings);

// ---- Rules ----------------------------------------------------------------------------------

// The scope voices are used in now: intl when `qwen_region` is exactly "intl", else Beijing;
// the workspace id of the keys, or empty.
providers::QwenVoiceScope current_qwen_scope(const Settings& settings, const providers::ProviderKeys& keys);

// A saved Qwen voice fits the scope: both workspace ids well formed, a usable voice id, the
// live-translation model, and the same region and workspace.
bool qwen_voice_fits(const providers::QwenClonedVoice& voice, const providers::QwenVoiceScope& scope);

// A saved Doubao voice is ready for translation: a valid slot, Ready or Active with model
// type 5, a usable speaker id that matches a prepaid slot.
bool doubao_voice_ready(const providers::DoubaoClonedVoice& voice);

// A post-paid voice in state Ready whose first-use cost the user has not accepted yet: the
// voice library and the voice confirm dialog ask before it is used.
bool doubao_voice_needs_confirmation(const SavedDoubaoVoice& saved);

// What recording a Doubao service report did to the saved Doubao voices.
struct DoubaoReportRecord {
  bool usable = false;   // the report gave a voice ready for translation, now saved
  bool changed = false;  // the list changed
};

// Records what the Doubao voice service reported for `slot` among the saved voices: a voice ready
// for translation replaces the saved entries of that slot under another speaker id and updates
// (or, named `name_for_new`, joins) the entry of its speaker id, keeping that entry's name and
// clearing its `usage_approved` when its slot changed; any other report removes the slot's
// entries.
DoubaoReportRecord record_doubao_report(std::vector<SavedDoubaoVoice>& saved, const providers::DoubaoVoiceSlot& slot,
                                        const DoubaoCreationMetadata& metadata, std::string_view name_for_new);

// The key is present and holds something besides Unicode white space.
bool has_api_key(const std::optional<std::string>& key);

// ---- Library rows and labels ------------------------------------------------------------------

struct SavedVoiceLabels {
  std::string qwen;    // `qwen_voice_warning`
  std::string doubao;  // `doubao_voice_warning`
  friend bool operator==(const SavedVoiceLabels&, const SavedVoiceLabels&) = default;
};

// The name of the selected saved voice of each provider, empty without a selection, or the
// unavailable text when no saved voice has the selected id.
SavedVoiceLabels saved_voice_labels(const Settings& settings, bool english);

// What report_unavailable_saved_voice publishes.
struct SavedVoicePublication {
  Settings voice_choices;  // voice_choice_fields of the settings
  SavedVoiceLabels labels;
};
SavedVoicePublication saved_voice_publication(const Settings& settings, bool english);

// The voice library of one provider set.
struct VoiceLibraryView {
  bool has_selection = false;  // `voice_list_has_selection`: that provider's key is set
  std::vector<ui::VoiceLibraryEntry> rows;
  SavedVoicePublication saved;
};
VoiceLibraryView voice_library_view(const Settings& settings, const providers::ProviderKeys& keys, bool doubao,
                                    bool english);

// Republishes the option lists, then writes `qwen_voice_warning` and `doubao_voice_warning`.
// No lock may be held.
void publish_saved_voice_labels(ui::MainWindow& window, const SavedVoicePublication& publication,
                                const RefreshVoiceOptions& refresh_voice_options);

// Writes `voice_list_has_selection` and `voice_library_rows`, then publishes the labels.
void publish_voice_library(ui::MainWindow& window, const VoiceLibraryView& view,
                           const RefreshVoiceOptions& refresh_voice_options);

// Rebuilds the rows of the set `voice_tools_doubao` names, and the labels (takes both locks).
void refresh_voice_library_rows(ui::MainWindow& window, const VoiceShares& shares);

// Republishes the option lists and the labels of the selected saved voices (takes the settings
// lock).
void report_unavailable_saved_voice(ui::MainWindow& window, const VoiceShares& shares);

// Start-up of the catalogue: publishes the option lists and the labels once. The voice-library
// callbacks and their query timer are installed beside it by the library code.
void load_voice_catalog(ui::MainWindow& window, const VoiceShares& shares);

}  // namespace zorvel::app
