#pragma once
// The request that asks the Qwen voice service to create a cloned voice from a reference
// recording, and the report that turns its failure into what the creation page shows.
//
// It runs on the creation worker's thread, one request at a time, and never retries: one
// attempt sends at most one creation request. Every check runs before anything is sent. The
// enrollment client (key, endpoint, TLS, time limits, reply cap, outcome classification) is the
// providers library's; this module adds the body, the order of the checks, the reply's own
// success code and the reading of the created voice.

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

// A failed creation as the page shows it: the error's text, code 9 when the result is unknown
// (never retried automatically), else code 10 (the service request failed).
struct CreationErrorReport {
  std::string text;
  int code = 10;
  bool result_unknown = false;
  friend bool operator==(const CreationErrorReport&, const CreationErrorReport&) = default;
};

CreationErrorReport enrollment_error_report(const providers::VoiceEnrollmentError& error);

// The created voice, or the report of the failure.
using CreationResult = std::variant<providers::QwenClonedVoice, CreationErrorReport>;

// One creation attempt, moved into the worker thread.
struct CreationJob {
  std::string reference_text;  // trimmed; may be empty (then no `text` is sent)
  std::string api_key;         // the Qwen key as stored
  std::string preview_text;    // trimmed; not sent to Qwen
  CreationTarget target;       // always Qwen
  std::shared_ptr<const audio::ReferenceClip> reference;  // the processed WAV, shared
  bool reference_english = false;  // "en", else "zh"
  bool retrain_confirmed = false;  // not sent to Qwen
};

// Where and how the request is sent. The defaults are the service's own endpoint and the
// client's limits (connect 10 s, whole request 60 s, replies of at most 1 MiB).
struct EnrollmentSettings {
  std::optional<std::string> endpoint_override;  // https:// URL used instead of the scope's host
  providers::EnrollmentLimits limits;
};

// The JSON body of a creation request; keys are written in ascending byte order:
// {"input":{"action":"create","audio":{"data":"data:audio/wav;base64,…"},"language":…,
//  "preferred_name":…,"target_model":…[,"text":…]},"model":"qwen-voice-enrollment",
//  "parameters":{"voice_clone_mode":"normal"}}. `text` only when the reference text is not empty.
nlohmann::json qwen_enrollment_body(std::string_view preferred_name, std::string_view language,
                                    std::span<const std::uint8_t> wav, std::string_view reference_text);

// POSTs one request and judges the reply: the classified reply object, or the error. A reply
// with a `code` member succeeds only when it is the JSON integer 0 or 20000000; otherwise it is
// Rejected with the status and the cleaned code, result unknown only for a state-changing
// request whose status is neither 2xx nor 4xx.
boost::asio::awaitable<std::expected<nlohmann::json, providers::VoiceEnrollmentError>> send_enrollment_request(
    const providers::EnrollmentHttpClient& http, std::string url, std::string api_key, nlohmann::json body,
    bool may_have_acted);

// The whole attempt: checks, body, one request, the created voice read from `output`.
boost::asio::awaitable<CreationResult> create_cloned_voice(const CreationJob& job, const EnrollmentSettings& settings);

}  // namespace zorvel::app
