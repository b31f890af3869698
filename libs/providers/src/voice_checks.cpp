#include "zorvel/providers/voice_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "zorvel/providers/qwen_workspace.hpp"

namespace zorvel::providers {
namespace {

constexpr std::array<std::string_view, 3> kReservedDoubaoIds = {
    "zh_male_jingqiangkanye_emo_mars_bigtts", "zh_female_vv_uranus_bigtts", "custom_speaker_id"};

constexpr std::array<std::string_view, 17> kReservedPostpaidPrefixes = {
    "s_",      "icl_",  "mix_",   "dit_",    "bv",     "wvae_",    "moon_",  "mercury_", "venus_",
    "earth_",  "mars_", "jupiter_", "saturn_", "uranus_", "neptune_", "pluto_", "umm_"};

constexpr std::array<std::string_view, 5> kReservedPostpaidSuffixes = {
    "_bigtts", "_bigtts_cc", "_tob", "_cs_tob", "_streaming"};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

bool is_id_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_';
}

// 1 to 256 id characters.
bool is_voice_id(std::string_view text) {
  return !text.empty() && text.size() <= 256 && std::ranges::all_of(text, is_id_char);
}

bool is_reserved_doubao_id(std::string_view text) {
  return std::ranges::find(kReservedDoubaoIds, text) != kReservedDoubaoIds.end();
}

bool is_valid_postpaid_id(std::string_view id) {
  if (id.size() < 8 || id.size() > 256) return false;
  if (!is_ascii_letter(id.front())) return false;
  if (!is_ascii_letter(id.back()) && !is_ascii_digit(id.back())) return false;
  const bool charset = std::ranges::all_of(
      id, [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_'; });
  if (!charset) return false;
  if (is_ascii_lower(id[0]) && is_ascii_lower(id[1]) && id[2] == '_') return false;
  std::string lower(id);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  const std::string_view folded = lower;
  for (std::string_view prefix : kReservedPostpaidPrefixes) {
    if (folded.starts_with(prefix)) return false;
  }
  for (std::string_view suffix : kReservedPostpaidSuffixes) {
    if (folded.ends_with(suffix)) return false;
  }
  return true;
}

std::optional<VoiceEnrollmentError> invalid(std::string_view message) {
  return VoiceEnrollmentError::invalid(std::string(message));
}

}  // namespace

std::string_view qwen_region_text(QwenRegion region) noexcept {
  return region == QwenRegion::intl ? "intl" : "beijing";
}

QwenRegion qwen_region_from_setting(std::string_view setting) noexcept {
  return setting == "intl" ? QwenRegion::intl : QwenRegion::beijing;
}

bool is_qwen_system_voice(std::string_view name) noexcept {
  constexpr std::array<std::string_view, 6> kVoices = {"Tina",   "Cindy",  "Ethan",
                                                       "Serena", "Harvey", "Raymond"};
  return std::ranges::find(kVoices, name) != kVoices.end();
}

std::string VoiceEnrollmentError::text() const {
  struct Visitor {
    std::string operator()(const VoiceEnrollmentInvalid& e) const { return e.message; }
    std::string operator()(const VoiceEnrollmentKeyMissing&) const {
      return "voice enrollment api key is missing";
    }
    std::string operator()(const VoiceEnrollmentRequestFailed& e) const {
      return fmt::format("voice enrollment request failed (timeout={}, result_unknown={})",
                         e.timeout, e.result_unknown);
    }
    std::string operator()(const VoiceEnrollmentRejected& e) const {
      const std::string code = e.code ? fmt::format("Some(\"{}\")", *e.code) : "None";
      return fmt::format("voice enrollment rejected (HTTP {}, code={}, result_unknown={})",
                         e.status, code, e.result_unknown);
    }
    std::string operator()(const VoiceEnrollmentInvalidResponse& e) const {
      return fmt::format("invalid voice enrollment response (result_unknown={})", e.result_unknown);
    }
  };
  return std::visit(Visitor{}, value);
}

std::optional<VoiceEnrollmentError> validate_doubao_slot(const DoubaoVoiceSlot& slot) {
  const std::string& id = slot.id();
  const bool valid = slot.is_prepaid() ? is_voice_id(id) && !is_reserved_doubao_id(id)
                                       : is_valid_postpaid_id(id);
  if (!valid) return invalid("invalid doubao clone slot id");
  return std::nullopt;
}

std::optional<VoiceEnrollmentError> validate_doubao_clone(const DoubaoClonedVoice& voice) {
  if (auto failure = validate_doubao_slot(voice.slot)) return failure;
  const bool ready =
      voice.state == DoubaoVoiceState::Ready || voice.state == DoubaoVoiceState::Active;
  if (!ready || voice.model_type != 5) return invalid("doubao clone is not ready for translation");
  if (!is_voice_id(voice.speaker_id) || is_reserved_doubao_id(voice.speaker_id)) {
    return invalid("invalid doubao cloned speaker id");
  }
  if (voice.slot.is_prepaid() && voice.speaker_id != voice.slot.id()) {
    return invalid("doubao cloned speaker does not match its slot");
  }
  return std::nullopt;
}

std::optional<VoiceEnrollmentError> validate_qwen_workspace_id(std::string_view workspace_id) {
  if (workspace_id.empty() || is_qwen_workspace_label(workspace_id)) return std::nullopt;
  return invalid("invalid qwen voice workspace");
}

std::optional<VoiceEnrollmentError> validate_qwen_clone(const QwenClonedVoice& voice,
                                                        const QwenVoiceScope& scope_in_force) {
  if (auto failure = validate_qwen_workspace_id(voice.scope.workspace_id)) return failure;
  if (auto failure = validate_qwen_workspace_id(scope_in_force.workspace_id)) return failure;
  if (!is_voice_id(voice.voice_id) || is_qwen_system_voice(voice.voice_id) ||
      voice.voice_id == "default") {
    return invalid("invalid qwen cloned voice id");
  }
  if (voice.target_model != kQwenCloneTargetModel) {
    return invalid("qwen cloned voice model does not match");
  }
  if (voice.scope != scope_in_force) {
    return invalid("qwen cloned voice workspace or region does not match");
  }
  return std::nullopt;
}

}  // namespace zorvel::providers
