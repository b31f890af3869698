#pragma once
// The requests to the voice services: creating a cloned voice from a reference recording (Qwen
// or Doubao), asking the Doubao voice service about one voice slot, and the report that turns a
// failure into what the creation page shows.
//
// They run on a worker thread (creation or status query), one request at a time, and never
// retry: one attempt sends at most one creation request. Every check runs before anything is
// sent. The enrollment clients (key, endpoint, TLS, time limits, reply cap, outcome
// classification) are the providers library's; this module adds the bodies, the order of the
// checks, the reply's own success code and the reading of the created voice or slot.
//
// The Doubao voice service, under its endpoint (".../api/v3/tts", X-Api-Key):
//   POST <endpoint>/get_voice    {speaker}                       the slot's speaker, read only
//   POST <endpoint>/voice_clone  {"audio":{"data":<base64 WAV>,"format":"wav"[,"text":…]},
//                                 ["demo_text":…,]"language":"zh"|"en","model_types":[5],
//                                 speaker}                       trains the slot's voice
// where speaker is {"speaker_id":<slot id>} for a prepaid slot and
// {"custom_speaker_id":<name>,"speaker_id":"custom_speaker_id"} for a post-paid name. Both reply
// with the slot's speaker object ("status", "speaker_id", "speaker_status", …), read by
// providers::parse_doubao_speaker_info.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "settings/voice_records.hpp"
#include "zorvel/audio/wav.hpp"
#include "zorvel/providers/voice_enrollment.hpp"

namespace zorvel::app {

inline constexpr std::string_view kQwenEnrollmentModel = "qwen-voice-enrollment";
inline constexpr std::size_t kMaxReferenceTextChars = 2000;
inline constexpr std::string_view kDoubaoStatusPath = "/get_voice";
inline constexpr std::string_view kDoubaoClonePath = "/voice_clone";

// A failed creation as the page shows it: the error's text, code 9 when the result is unknown
// (never retried automatically), else code 10 (the service request failed).
struct CreationErrorReport {
  std::string text;
  int code = 10;
  bool result_unknown = false;
  friend bool operator==(const CreationErrorReport&, const CreationErrorReport&) = default;
};

CreationErrorReport enrollment_error_report(const providers::VoiceEnrollmentError& error);

// What the Doubao voice service reported for one slot (a status query, or the answer to an
// upload).
struct DoubaoSlotReport {
  providers::DoubaoVoiceSlot slot;
  DoubaoCreationMetadata metadata;
  friend bool operator==(const DoubaoSlotReport&, const DoubaoSlotReport&) = default;
};

// The created Qwen voice, the Doubao slot's state after the upload, or the report of the failure.
using CreationResult = std::variant<providers::QwenClonedVoice, CreationErrorReport, DoubaoSlotReport>;

// One creation attempt, moved into the worker thread.
struct CreationJob {
  std::string reference_text;  // trimmed; may be empty (then no `text` is sent)
  std::string api_key;         // the target provider's key as stored
  std::string preview_text;    // trimmed; Doubao's preview sentence ("demo_text"), not sent to Qwen
  CreationTarget target;
  std::shared_ptr<const audio::ReferenceClip> reference;  // the processed WAV, shared
  bool reference_english = false;  // "en", else "zh"
  bool retrain_confirmed = false;  // Doubao: an unused voice of the slot may be trained again
};

// Where and how the requests are sent. The defaults are the services' own endpoints and the
// client's limits (connect 10 s, whole request 60 s, replies of at most 1 MiB).
struct EnrollmentSettings {
  std::optional<std::string> endpoint_override;         // https:// URL used instead of the Qwen scope's host
  std::optional<std::string> doubao_endpoint_override;  // https:// URL used instead of the Doubao endpoint
  providers::EnrollmentLimits limits;
};

// A Doubao preview sentence is optional; when given it has 4 to 300 characters.
inline constexpr std::size_t kMinPreviewTextChars = 4;
inline constexpr std::size_t kMaxPreviewTextChars = 300;

// The JSON body of a creation request; keys are written in ascending byte order:
// {"input":{"action":"create","audio":{"data":"data:audio/wav;base64,…"},"language":…,
//  "preferred_name":…,"target_model":…[,"text":…]},"model":"qwen-voice-enrollment",
//  "parameters":{"voice_clone_mode":"normal"}}. `text` only when the reference text is not empty.
nlohmann::json qwen_enrollment_body(std::string_view preferred_name, std::string_view language,
                                    std::span<const std::uint8_t> wav, std::string_view reference_text);

// The JSON body of a Doubao upload (see the top of this file); `reference_text` and
// `preview_text` only when not empty; the slot's speaker fields, or the slot check's error.
std::expected<nlohmann::json, providers::VoiceEnrollmentError> doubao_clone_body(
    const providers::DoubaoVoiceSlot& slot, std::string_view language, std::span<const std::uint8_t> wav,
    std::string_view reference_text, std::string_view preview_text);

// POSTs one request and judges the reply: the classified reply object, or the error. A reply
// with a `code` member succeeds only when it is the JSON integer 0 or 20000000; otherwise it is
// Rejected with the status and the cleaned code, result unknown only for a state-changing
// request whose status is neither 2xx nor 4xx. Qwen's credential is "Authorization: Bearer
// <key>"; `send_doubao_request` sends "X-Api-Key: <key>".
boost::asio::awaitable<std::expected<nlohmann::json, providers::VoiceEnrollmentError>> send_enrollment_request(
    const providers::EnrollmentHttpClient& http, std::string url, std::string api_key, nlohmann::json body,
    bool may_have_acted);
boost::asio::awaitable<std::expected<nlohmann::json, providers::VoiceEnrollmentError>> send_doubao_request(
    const providers::EnrollmentHttpClient& http, std::string url, std::string api_key, nlohmann::json body,
    bool may_have_acted);

// The slot's speaker as the service reports it (a read: a failure never leaves a result unknown).
boost::asio::awaitable<std::expected<DoubaoSlotReport, providers::VoiceEnrollmentError>> query_doubao_slot(
    std::string api_key, providers::DoubaoVoiceSlot slot, EnrollmentSettings settings);

// The whole attempt: checks, body, one creation request; the created Qwen voice read from
// `output`, or the Doubao slot's state after the upload. Before a Doubao upload the slot is read:
// an Active voice (code 5), a slot without training attempts left (7), a voice still training (6)
// or an unused Ready voice without the retraining confirmation (8) stops the attempt with nothing
// uploaded.
boost::asio::awaitable<CreationResult> create_cloned_voice(const CreationJob& job, const EnrollmentSettings& settings);

}  // namespace zorvel::app
