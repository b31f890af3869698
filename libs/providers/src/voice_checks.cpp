#include "zorvel/providers/voice_checks.hpp"

#include "zorvel/base/text_case.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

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
  const std::string lower = base::ascii_lowercase(id);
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

// ---- Service replies ------------------------------------------------------------------------

namespace {

std::unexpected<VoiceEnrollmentError> invalid_response(bool result_unknown) {
  return std::unexpected(VoiceEnrollmentError{VoiceEnrollmentInvalidResponse{result_unknown}});
}

// The member `key` of an object, or null when `value` is no object or lacks it.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::uint64_t> unsigned_member(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* item = member(value, key);
  // An integer of 0 or more (parsed JSON gives unsigned numbers, built values may be signed);
  // a float such as 5.0 is not an integer.
  if (!item || !item->is_number_integer()) return std::nullopt;
  if (item->is_number_unsigned()) return item->get<std::uint64_t>();
  const auto number = item->get<std::int64_t>();
  if (number < 0) return std::nullopt;
  return static_cast<std::uint64_t>(number);
}

const std::string* text_member(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* item = member(value, key);
  if (!item || !item->is_string()) return nullptr;
  return &item->get_ref<const std::string&>();
}

}  // namespace

std::expected<DoubaoClonedVoice, VoiceEnrollmentError> require_doubao_clone_model(
    const DoubaoSpeakerInfo& info) {
  if (!info.model_ready) return std::unexpected(VoiceEnrollmentError::invalid("doubao voice model is unavailable"));
  DoubaoClonedVoice voice{info.slot, info.speaker_id, info.state, 5, info.created_at};
  if (auto failure = validate_doubao_clone(voice)) return std::unexpected(std::move(*failure));
  return voice;
}

std::expected<nlohmann::json, VoiceEnrollmentError> doubao_speaker_field(const DoubaoVoiceSlot& slot) {
  if (auto failure = validate_doubao_slot(slot)) return std::unexpected(std::move(*failure));
  if (slot.is_prepaid()) return nlohmann::json{{"speaker_id", slot.id()}};
  return nlohmann::json{{"custom_speaker_id", slot.id()}, {"speaker_id", "custom_speaker_id"}};
}

const nlohmann::json* find_speaker_status_entry(const nlohmann::json& elements) {
  if (!elements.is_array()) return nullptr;
  for (const nlohmann::json& element : elements) {
    const auto model_type = unsigned_member(element, "model_type");
    if (model_type && *model_type == 5) return &element;
  }
  return nullptr;
}

std::expected<DoubaoSpeakerInfo, VoiceEnrollmentError> parse_doubao_speaker_info(
    const nlohmann::json& speaker, const DoubaoVoiceSlot& slot, bool result_unknown) {
  const auto status = unsigned_member(speaker, "status");
  if (!status || *status > 4) return invalid_response(result_unknown);

  DoubaoSpeakerInfo info;
  info.slot = slot;
  info.state = static_cast<DoubaoVoiceState>(*status);
  if (const std::string* id = text_member(speaker, "speaker_id"); id && !id->empty()) {
    info.speaker_id = *id;
  } else if (*status == 0) {
    info.speaker_id = slot.id();
  } else {
    return invalid_response(result_unknown);
  }
  if (!is_voice_id(info.speaker_id)) return invalid_response(result_unknown);
  if (slot.is_prepaid()) {
    if (info.speaker_id != slot.id()) return invalid_response(result_unknown);
  } else if (const std::string* custom = text_member(speaker, "custom_speaker_id"); custom && *custom != slot.id()) {
    return invalid_response(result_unknown);
  }

  if (const nlohmann::json* list = member(speaker, "speaker_status"); list && list->is_array()) {
    if (const nlohmann::json* entry = find_speaker_status_entry(*list)) {
      info.model_ready = true;
      if (const std::string* demo = text_member(*entry, "demo_audio"); demo && demo->size() <= 8192) {
        info.demo_audio = *demo;
      }
    }
  }
  if (const auto times = unsigned_member(speaker, "available_training_times"); times && *times < (1ULL << 32)) {
    info.available_training_times = static_cast<std::uint32_t>(*times);
  }
  info.created_at = unsigned_member(speaker, "create_time");
  return info;
}

std::expected<QwenClonedVoice, VoiceEnrollmentError> qwen_voice_from_reply(
    const nlohmann::json& voice, const QwenVoiceScope& scope, bool result_unknown) {
  const std::string* voice_id = text_member(voice, "voice");
  const std::string* target_model = text_member(voice, "target_model");
  if (!voice_id || !target_model) return invalid_response(result_unknown);
  QwenClonedVoice candidate{*voice_id, *target_model, scope, std::nullopt};
  if (const std::string* created = text_member(voice, "gmt_create"); created && created->size() < 65) {
    candidate.created_at = *created;
  }
  if (validate_qwen_clone(candidate, scope)) return invalid_response(result_unknown);
  return candidate;
}

}  // namespace zorvel::providers
