#pragma once
// Voice choices of a session: the pickers' rows (six Qwen system voices, the real-time clone of
// the speaker's voice, saved Qwen clones newest first; the Doubao real-time clone and its two
// fixed voices), the selected row, and the voice of one session resolved into provider options.
//
// The same rules serve the meeting voice (the voice fields of Settings) and the venue voice
// (venue/venue_choices.hpp hands over a copy of Settings whose voice fields are the venue's).
//
//   refresh_voice_options(window, settings_copy);         // after a meeting voice choice
//   auto options = resolve_session_voice(kind, settings, keys);   // at a session's start
//
// Nothing here takes a lock: callers pass copies (or hold the settings lock themselves, never
// while `refresh_voice_options` writes the window).

#include "settings/settings.hpp"

#include "zorvel/base/engine_error.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

// The id of the real-time clone row of the Qwen list.
inline constexpr std::string_view kQwenRealtimeVoiceId = "@realtime";
inline constexpr std::size_t kQwenRealtimeVoiceIndex = 6;

inline constexpr std::string_view kQwenVoiceModesConflictText = "qwen voice modes cannot be combined";
inline constexpr std::string_view kQwenCloneMissingText = "saved qwen clone is missing; choose a voice in audio settings";
inline constexpr std::string_view kDoubaoCloneMissingText =
    "saved doubao clone is missing; choose a voice in audio settings";
inline constexpr std::string_view kDoubaoCloneNotApprovedText =
    "confirm the first-use cost of the saved doubao voice in audio settings";

struct VoiceOptions {
  std::vector<std::string> qwen_labels;
  std::vector<std::string> qwen_ids;
  std::int32_t qwen_index = 0;
  bool qwen_realtime = false;  // the real-time clone is in force (no saved clone selected)
  std::vector<std::string> doubao_labels;
  std::vector<std::string> doubao_ids;
  std::int32_t doubao_index = 0;
  bool doubao_clone = true;  // the service clones the input voice (no fixed voice)
  friend bool operator==(const VoiceOptions&, const VoiceOptions&) = default;
};

// 0 Tina, 1 Serena, 2 Cindy, 3 Ethan, 4 Raymond, 5 Harvey; any other name 0.
std::int32_t qwen_system_voice_index(std::string_view name) noexcept;

// The rows and selections of both pickers over the voice fields of `settings`, labelled in
// English or Chinese. With `saved_doubao_voices` the Doubao list goes on with the saved Doubao
// voices (newest first, like the saved Qwen voices) and a chosen one is the selected row (-1
// when it is no longer saved); without, the Doubao list is the three built-in rows (the venue's).
VoiceOptions build_voice_options(const Settings& settings, bool english, bool saved_doubao_voices = false);

// Publishes the meeting voice choices: qwen_voice_labels, qwen_voice_ids, doubao_voice_labels,
// doubao_voice_ids (with the saved Doubao voices), qwen_voice_index, doubao_voice_index,
// qwen_voice_is_preset (real-time clone), doubao_voice_is_preset (Doubao clones). Labels follow
// the window's english_ui. Interface thread, no lock held.
void refresh_voice_options(ui::MainWindow& window, const Settings& settings);

// The provider options of one session with its voice filled in, or a Protocol error carrying
// one of the texts above or the saved clone's check text. A chosen saved Doubao voice
// (`selected_doubao_clone`) is the Doubao session's voice once it passes its checks and, when
// post-paid, its first-use cost was accepted. Never changes the settings.
std::expected<providers::SessionOptions, base::EngineError> resolve_session_voice(
    base::ProviderKind kind, const Settings& settings, const providers::ProviderKeys& keys);

}  // namespace zorvel::app
