#pragma once
// Cloned-voice records of the Doubao and Qwen voice services and the checks every use of a
// stored clone passes first.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace zorvel::providers {

// The model a Qwen clone must have been made for.
inline constexpr std::string_view kQwenCloneTargetModel = "qwen3.8-livetranslate-flash-realtime";

// ---- Doubao ---------------------------------------------------------------------------------

struct DoubaoPrepaidSlot {
  std::string speaker_id;
  friend bool operator==(const DoubaoPrepaidSlot&, const DoubaoPrepaidSlot&) = default;
};
struct DoubaoPostpaidSlot {
  std::string custom_speaker_id;
  friend bool operator==(const DoubaoPostpaidSlot&, const DoubaoPostpaidSlot&) = default;
};

// `Prepaid` {speaker_id} or `Postpaid` {custom_speaker_id}. Two slots are equal when they are
// the same variant with byte-for-byte equal id texts.
struct DoubaoVoiceSlot {
  std::variant<DoubaoPrepaidSlot, DoubaoPostpaidSlot> value;

  static DoubaoVoiceSlot prepaid(std::string speaker_id) {
    return {DoubaoPrepaidSlot{std::move(speaker_id)}};
  }
  static DoubaoVoiceSlot postpaid(std::string custom_speaker_id) {
    return {DoubaoPostpaidSlot{std::move(custom_speaker_id)}};
  }
  bool is_prepaid() const noexcept { return value.index() == 0; }
  // The slot's one id text.
  const std::string& id() const noexcept {
    return is_prepaid() ? std::get<0>(value).speaker_id : std::get<1>(value).custom_speaker_id;
  }
  friend bool operator==(const DoubaoVoiceSlot&, const DoubaoVoiceSlot&) = default;
};

// The service's status codes 0 to 4, in this order.
enum class DoubaoVoiceState : std::uint8_t { NotFound = 0, Training, Ready, Failed, Active };

struct DoubaoClonedVoice {
  DoubaoVoiceSlot slot;
  std::string speaker_id;
  DoubaoVoiceState state = DoubaoVoiceState::NotFound;
  // Stored as an unsigned 32-bit number; only model type 5 may be used for translation.
  std::uint32_t model_type = 0;
  std::optional<std::uint64_t> created_at_ms;
  friend bool operator==(const DoubaoClonedVoice&, const DoubaoClonedVoice&) = default;
};

// ---- Qwen -----------------------------------------------------------------------------------

enum class QwenRegion : std::uint8_t { intl = 0, beijing = 1 };

// "intl" or "beijing".
std::string_view qwen_region_text(QwenRegion region) noexcept;

// The region a `qwen_region` setting selects: exactly "intl" is intl, every other text beijing.
QwenRegion qwen_region_from_setting(std::string_view setting) noexcept;

// Where a voice was created, and the only place where it can be used. Equal when the regions
// are equal and the workspace ids are equal byte for byte.
struct QwenVoiceScope {
  QwenRegion region = QwenRegion::beijing;
  std::string workspace_id;  // empty: the region's default service, no workspace
  friend bool operator==(const QwenVoiceScope&, const QwenVoiceScope&) = default;
};

struct QwenClonedVoice {
  std::string voice_id;
  std::string target_model;
  QwenVoiceScope scope;
  std::optional<std::string> created_at;
  friend bool operator==(const QwenClonedVoice&, const QwenClonedVoice&) = default;
};

// True exactly for the Qwen system voices "Tina", "Cindy", "Ethan", "Serena", "Harvey" and
// "Raymond", compared byte for byte.
bool is_qwen_system_voice(std::string_view name) noexcept;

// ---- Errors ---------------------------------------------------------------------------------

struct VoiceEnrollmentInvalid {
  std::string message;
  friend bool operator==(const VoiceEnrollmentInvalid&, const VoiceEnrollmentInvalid&) = default;
};
struct VoiceEnrollmentKeyMissing {
  friend bool operator==(const VoiceEnrollmentKeyMissing&, const VoiceEnrollmentKeyMissing&) = default;
};
struct VoiceEnrollmentRequestFailed {
  bool timeout = false;
  bool result_unknown = false;
  friend bool operator==(const VoiceEnrollmentRequestFailed&,
                         const VoiceEnrollmentRequestFailed&) = default;
};
struct VoiceEnrollmentRejected {
  std::optional<std::string> code;
  std::uint16_t status = 0;
  bool result_unknown = false;
  friend bool operator==(const VoiceEnrollmentRejected&, const VoiceEnrollmentRejected&) = default;
};
struct VoiceEnrollmentInvalidResponse {
  bool result_unknown = false;
  friend bool operator==(const VoiceEnrollmentInvalidResponse&,
                         const VoiceEnrollmentInvalidResponse&) = default;
};

// The error of the voice-enrollment module; `text()` gives its exact message.
struct VoiceEnrollmentError {
  std::variant<VoiceEnrollmentInvalid, VoiceEnrollmentKeyMissing, VoiceEnrollmentRequestFailed,
               VoiceEnrollmentRejected, VoiceEnrollmentInvalidResponse>
      value;

  static VoiceEnrollmentError invalid(std::string message) {
    return {VoiceEnrollmentInvalid{std::move(message)}};
  }
  std::string text() const;
  friend bool operator==(const VoiceEnrollmentError&, const VoiceEnrollmentError&) = default;
};

// ---- Checks (pure functions; each failure is `Invalid` with a fixed message) ----------------

// "invalid doubao clone slot id"
std::optional<VoiceEnrollmentError> validate_doubao_slot(const DoubaoVoiceSlot& slot);

// Slot, then readiness ("doubao clone is not ready for translation"), then the speaker id
// ("invalid doubao cloned speaker id"), then for a prepaid slot the match of both ids
// ("doubao cloned speaker does not match its slot").
std::optional<VoiceEnrollmentError> validate_doubao_clone(const DoubaoClonedVoice& voice);

// Empty, or 1 to 63 of a-z, 0-9 and "-", not beginning or ending with "-";
// else "invalid qwen voice workspace".
std::optional<VoiceEnrollmentError> validate_qwen_workspace_id(std::string_view workspace_id);

// Both workspaces, the voice id, the model, then the scope against `scope_in_force`.
std::optional<VoiceEnrollmentError> validate_qwen_clone(const QwenClonedVoice& voice,
                                                        const QwenVoiceScope& scope_in_force);

// ---- Service replies ------------------------------------------------------------------------

// One speaker as the Doubao voice service reports it.
struct DoubaoSpeakerInfo {
  DoubaoVoiceSlot slot;  // the slot the request was about
  std::string speaker_id;
  std::optional<std::uint64_t> created_at;                // "create_time"
  std::optional<std::string> demo_audio;                  // at most 8,192 bytes
  std::optional<std::uint32_t> available_training_times;  //
  bool model_ready = false;  // the speaker status list has an entry of model type 5
  std::uint32_t model_type = 5;
  DoubaoVoiceState state = DoubaoVoiceState::NotFound;  // "status"
  friend bool operator==(const DoubaoSpeakerInfo&, const DoubaoSpeakerInfo&) = default;
};

// "doubao voice model is unavailable" without a ready model; else the clone, checked by
// validate_doubao_clone.
std::expected<DoubaoClonedVoice, VoiceEnrollmentError> require_doubao_clone_model(
    const DoubaoSpeakerInfo& info);

// The speaker part of an enrollment request: {"speaker_id": id} for a prepaid slot,
// {"custom_speaker_id": id, "speaker_id": "custom_speaker_id"} for a post-paid one.
std::expected<nlohmann::json, VoiceEnrollmentError> doubao_speaker_field(const DoubaoVoiceSlot& slot);

// The first element of a "speaker_status" list whose "model_type" is the unsigned integer 5.
const nlohmann::json* find_speaker_status_entry(const nlohmann::json& elements);

// Reads one speaker object of a Doubao reply; `InvalidResponse` {result_unknown} on failure.
std::expected<DoubaoSpeakerInfo, VoiceEnrollmentError> parse_doubao_speaker_info(
    const nlohmann::json& speaker, const DoubaoVoiceSlot& slot, bool result_unknown);

// Reads one voice object of a Qwen reply into a clone of the client's scope, checked by
// validate_qwen_clone; `InvalidResponse` {result_unknown} on failure.
std::expected<QwenClonedVoice, VoiceEnrollmentError> qwen_voice_from_reply(
    const nlohmann::json& voice, const QwenVoiceScope& scope, bool result_unknown);

}  // namespace zorvel::providers
