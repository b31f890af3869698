#include "venue/voice_options.hpp"

#include "voices/voice_catalog.hpp"

#include "zorvel/languages/provider_rules.hpp"
#include "zorvel/providers/voice_checks.hpp"
#include "zorvel/ui/list_model.hpp"
#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <QString>

#include <algorithm>
#include <array>

namespace zorvel::app {
namespace {

struct VoiceRow {
  std::string_view id;
  std::string_view chinese;
  std::string_view english;
};

constexpr std::array<VoiceRow, 7> kQwenRows{{
    {"Tina", "系统音色 · Tina · 甜美温暖", "System · Tina · Sweet, warm"},
    {"Serena", "系统音色 · Serena · 温柔", "System · Serena · Gentle"},
    {"Cindy", "系统音色 · Cindy · 台湾口音", "System · Cindy · Taiwanese accent"},
    {"Ethan", "系统音色 · Ethan · 阳光", "System · Ethan · Sunny"},
    {"Raymond", "系统音色 · Raymond · 清亮", "System · Raymond · Clear"},
    {"Harvey", "系统音色 · Harvey · 低沉温和", "System · Harvey · Deep, mild"},
    {kQwenRealtimeVoiceId, "实时克隆输入声音", "Clone input voice in real time"},
}};

constexpr std::array<VoiceRow, 3> kDoubaoRows{{
    {"", "实时克隆输入声音", "Clone input voice in real time"},
    {"zh_female_vv_uranus_bigtts", "系统音色 · VV · 女声", "System · VV · Female"},
    {"zh_male_jingqiangkanye_emo_mars_bigtts", "系统音色 · 京腔侃爷 · 男声", "System · Jingqiangkanye · Male"},
}};

ui::Rows<QString> text_rows(const std::vector<std::string>& texts) {
  std::vector<QString> rows;
  rows.reserve(texts.size());
  for (const std::string& text : texts) rows.push_back(qt_text(text));
  return ui::make_rows(std::move(rows));
}

// The chosen saved Doubao voice: saved, ready for translation and, for a post-paid voice, its
// first-use cost accepted.
std::expected<providers::SessionOptions, base::EngineError> resolve_saved_doubao_voice(const Settings& settings,
                                                                                    providers::SessionOptions options) {
  const auto saved = std::ranges::find_if(settings.doubao_clones, [&](const SavedDoubaoVoice& entry) {
    return entry.voice.speaker_id == settings.selected_doubao_clone;
  });
  if (saved == settings.doubao_clones.end()) {
    return std::unexpected(base::EngineError::protocol(std::string(kDoubaoCloneMissingText)));
  }
  if (auto invalid = providers::validate_doubao_clone(saved->voice)) {
    return std::unexpected(base::EngineError::protocol(invalid->text()));
  }
  if (!saved->voice.slot.is_prepaid() && !saved->usage_approved) {
    return std::unexpected(base::EngineError::protocol(std::string(kDoubaoCloneNotApprovedText)));
  }
  options.doubao_clone = saved->voice;
  return options;
}

}  // namespace

std::int32_t qwen_system_voice_index(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kQwenRealtimeVoiceIndex; ++i) {
    if (kQwenRows[i].id == name) return static_cast<std::int32_t>(i);
  }
  return 0;
}

VoiceOptions build_voice_options(const Settings& settings, bool english, bool saved_doubao_voices) {
  VoiceOptions options;
  for (const VoiceRow& row : kQwenRows) {
    options.qwen_ids.emplace_back(row.id);
    options.qwen_labels.emplace_back(english ? row.english : row.chinese);
  }
  std::int32_t selected_clone = -1;
  for (auto it = settings.qwen_clones.rbegin(); it != settings.qwen_clones.rend(); ++it) {
    if (selected_clone < 0 && !settings.selected_qwen_clone.empty() &&
        it->voice.voice_id == settings.selected_qwen_clone) {
      selected_clone = static_cast<std::int32_t>(options.qwen_ids.size());
    }
    options.qwen_ids.push_back(it->voice.voice_id);
    options.qwen_labels.push_back(saved_voice_label(it->name, english));
  }
  options.qwen_index = settings.qwen_realtime_clone ? static_cast<std::int32_t>(kQwenRealtimeVoiceIndex)
                                                    : qwen_system_voice_index(settings.qwen_voice);
  if (!settings.selected_qwen_clone.empty()) options.qwen_index = selected_clone;
  options.qwen_realtime = settings.qwen_realtime_clone && settings.selected_qwen_clone.empty();

  for (const VoiceRow& row : kDoubaoRows) {
    options.doubao_ids.emplace_back(row.id);
    options.doubao_labels.emplace_back(english ? row.english : row.chinese);
  }
  options.doubao_index = 0;
  for (std::size_t i = 1; i < kDoubaoRows.size(); ++i) {
    if (settings.doubao_voice == kDoubaoRows[i].id) options.doubao_index = static_cast<std::int32_t>(i);
  }
  options.doubao_clone = !languages::is_fixed_doubao_voice(settings.doubao_voice);
  if (!saved_doubao_voices) return options;
  std::int32_t selected_doubao = -1;
  for (auto it = settings.doubao_clones.rbegin(); it != settings.doubao_clones.rend(); ++it) {
    if (selected_doubao < 0 && !settings.selected_doubao_clone.empty() &&
        it->voice.speaker_id == settings.selected_doubao_clone) {
      selected_doubao = static_cast<std::int32_t>(options.doubao_ids.size());
    }
    options.doubao_ids.push_back(it->voice.speaker_id);
    options.doubao_labels.push_back(saved_voice_label(it->name, english));
  }
  if (!settings.selected_doubao_clone.empty()) {
    options.doubao_index = selected_doubao;
    options.doubao_clone = false;
  }
  return options;
}

void refresh_voice_options(ui::MainWindow& window, const Settings& settings) {
  const VoiceOptions options = build_voice_options(settings, window.get_english_ui(), true);
  window.set_qwen_voice_labels(text_rows(options.qwen_labels));
  window.set_qwen_voice_ids(text_rows(options.qwen_ids));
  window.set_doubao_voice_labels(text_rows(options.doubao_labels));
  window.set_doubao_voice_ids(text_rows(options.doubao_ids));
  window.set_qwen_voice_index(options.qwen_index);
  window.set_doubao_voice_index(options.doubao_index);
  window.set_qwen_voice_is_preset(options.qwen_realtime);
  window.set_doubao_voice_is_preset(options.doubao_clone);
}

std::expected<providers::SessionOptions, base::EngineError> resolve_session_voice(
    base::ProviderKind kind, const Settings& settings, const providers::ProviderKeys& keys) {
  providers::SessionOptions options;
  switch (kind) {
    case base::ProviderKind::DoubaoAst:
      if (!settings.selected_doubao_clone.empty()) return resolve_saved_doubao_voice(settings, std::move(options));
      options.doubao_voice =
          languages::is_fixed_doubao_voice(settings.doubao_voice) ? settings.doubao_voice : std::string();
      return options;
    case base::ProviderKind::QwenLiveTranslate: break;
    case base::ProviderKind::GeminiLiveTranslate:
    case base::ProviderKind::OpenAiTranslate: return options;
  }
  options.qwen_voice = settings.qwen_voice;
  options.qwen_realtime_clone = settings.qwen_realtime_clone;
  // The region a personal-key session reaches (a hosted session ignores it): without it the
  // session would refuse to start for want of a region.
  options.qwen_region = static_cast<std::uint8_t>(providers::qwen_region_from_setting(settings.qwen_region));
  if (settings.qwen_realtime_clone) {
    if (!settings.selected_qwen_clone.empty()) {
      return std::unexpected(base::EngineError::protocol(std::string(kQwenVoiceModesConflictText)));
    }
    return options;
  }
  if (settings.selected_qwen_clone.empty()) return options;
  for (const SavedQwenVoice& saved : settings.qwen_clones) {
    if (saved.voice.voice_id != settings.selected_qwen_clone) continue;
    const providers::QwenVoiceScope scope{providers::qwen_region_from_setting(settings.qwen_region),
                                          keys.qwen_workspace_id.value_or(std::string())};
    if (auto invalid = providers::validate_qwen_clone(saved.voice, scope)) {
      return std::unexpected(base::EngineError::protocol(invalid->text()));
    }
    options.qwen_clone = saved.voice;
    return options;
  }
  return std::unexpected(base::EngineError::protocol(std::string(kQwenCloneMissingText)));
}

}  // namespace zorvel::app
