#pragma once
// Voice enrollment clients: one per voice service (Doubao, Qwen), made from the user's API key,
// with the endpoint and an HTTPS client (connect limit 10 s, whole request 60 s, replies capped),
// the checks of the key and of a reference recording before anything is sent, the cleaning of
// a service's error code, and the classification of a request's outcome into
// VoiceEnrollmentError (voice_checks.hpp).
//
// Requests go through the shared HTTPS path (https_client.hpp): TLS verifies the peer against
// the default trust store and the host name and sends SNI; the system proxy is honoured. The key only
// ever travels in its request header; no text of this module holds it and nothing is logged.

#include "zorvel/providers/https_client.hpp"
#include "zorvel/providers/voice_checks.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvel::providers {

inline constexpr std::string_view kDoubaoEnrollmentEndpoint = "https://openspeech.bytedance.com/api/v3/tts";
inline constexpr std::string_view kQwenEnrollmentPath = "/api/v1/services/audio/tts/customization";

inline constexpr std::size_t kVoiceReferenceMinBytes = 44;
inline constexpr std::size_t kVoiceReferenceMaxBytes = 10'000'000;      // exclusive
inline constexpr std::size_t kVoiceReferenceMaxBase64Groups = 2'499'994;  // three-byte groups

// A header value that carries a credential: it has no printing or formatting support, and the
// HTTP layer marks the field sensitive.
class SensitiveHeaderValue {
 public:
  explicit SensitiveHeaderValue(std::string value) : value_(std::move(value)) {}
  const std::string& expose() const noexcept { return value_; }

 private:
  std::string value_;
};

// KeyMissing when the key is empty after trimming Unicode white space; Invalid "invalid voice
// enrollment api key" for a byte below 32 other than TAB, or 127; else the key as given.
std::expected<SensitiveHeaderValue, VoiceEnrollmentError> validate_enrollment_api_key(std::string_view key);

// "https://" + the scope's host + the customization path; Invalid "invalid qwen voice
// workspace" for a malformed workspace id.
std::expected<std::string, VoiceEnrollmentError> qwen_enrollment_url(const QwenVoiceScope& scope);

// Invalid "voice reference must be a WAV file" (under 44 bytes, no RIFF/WAVE tags) or "voice
// reference exceeds upload size limit" (10,000,000 bytes or more; as base64 more than
// 2,499,994 three-byte groups).
std::optional<VoiceEnrollmentError> validate_voice_reference(std::span<const std::uint8_t> bytes, bool as_base64);

// The "code" of a reply as kept in Rejected: a number's printed form or a text, 1 to 80
// characters of ASCII letters, digits, "-", "." and "_", never containing the key.
std::optional<std::string> sanitize_enrollment_code(const nlohmann::json* code, std::string_view api_key);

// ---- HTTPS -----------------------------------------------------------------------------------

struct EnrollmentLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds request{60'000};
  std::size_t max_reply_bytes = 1 << 20;
  const base::Clock* clock = &base::real_clock();  // what the two limits are counted on
};

// What came back, before classification (the shared HTTPS exchange).
using EnrollmentExchange = HttpsExchange;

// The outcome as the voice feature sees it: the reply's JSON object (2xx), or
//   RequestFailed {timeout, result_unknown}: NotSent, Failed, TimedOut; result_unknown when the
//     request changes state and may have reached the service (it began to be sent);
//   Rejected {code, status, result_unknown}: a status outside 200..299; result_unknown for a
//     state-changing request unless the status is 4xx;
//   InvalidResponse {result_unknown}: a 2xx reply that is too large, unreadable, not JSON or not
//     a JSON object (no output); result_unknown for a state-changing request.
std::expected<nlohmann::json, VoiceEnrollmentError> classify_enrollment_exchange(const EnrollmentExchange& exchange,
                                                                                bool state_changing,
                                                                                std::string_view api_key);

class EnrollmentHttpClient {
 public:
  explicit EnrollmentHttpClient(EnrollmentLimits limits = {}) : limits_(limits) {}
  const EnrollmentLimits& limits() const noexcept { return limits_; }

  // One POST of a JSON body to an https:// URL with the credential header (marked sensitive).
  boost::asio::awaitable<EnrollmentExchange> post_json(std::string url, std::string credential_header,
                                                       const SensitiveHeaderValue& credential,
                                                       std::string body) const;

 private:
  EnrollmentLimits limits_;
};

// Invalid "cannot initialize voice enrollment client" when the TLS layer cannot be set up.
std::expected<EnrollmentHttpClient, VoiceEnrollmentError> build_enrollment_http_client(EnrollmentLimits limits = {});

class DoubaoEnrollmentClient {
 public:
  static std::expected<DoubaoEnrollmentClient, VoiceEnrollmentError> create(std::string api_key,
                                                                             EnrollmentLimits limits = {});
  const std::string& endpoint() const noexcept { return endpoint_; }
  // POSTs `body` to endpoint + `path` with X-Api-Key, classified.
  boost::asio::awaitable<std::expected<nlohmann::json, VoiceEnrollmentError>> post(std::string path, nlohmann::json body,
                                                                                   bool state_changing) const;
  // For tests: another endpoint (same rules).
  void set_endpoint(std::string endpoint) { endpoint_ = std::move(endpoint); }

 private:
  DoubaoEnrollmentClient(std::string key, EnrollmentHttpClient http)
      : api_key_(std::move(key)), http_(http), endpoint_(kDoubaoEnrollmentEndpoint) {}
  SensitiveHeaderValue api_key_;
  EnrollmentHttpClient http_;
  std::string endpoint_;
};

class QwenEnrollmentClient {
 public:
  static std::expected<QwenEnrollmentClient, VoiceEnrollmentError> create(std::string api_key, QwenVoiceScope scope,
                                                                           EnrollmentLimits limits = {});
  const std::string& endpoint() const noexcept { return endpoint_; }
  const QwenVoiceScope& scope() const noexcept { return scope_; }
  // POSTs `body` to the endpoint with "Authorization: Bearer <key>", classified.
  boost::asio::awaitable<std::expected<nlohmann::json, VoiceEnrollmentError>> post(nlohmann::json body,
                                                                                   bool state_changing) const;
  void set_endpoint(std::string endpoint) { endpoint_ = std::move(endpoint); }

 private:
  QwenEnrollmentClient(std::string key, QwenVoiceScope scope, std::string endpoint, EnrollmentHttpClient http)
      : api_key_(std::move(key)), scope_(std::move(scope)), endpoint_(std::move(endpoint)), http_(http) {}
  std::string api_key_;
  QwenVoiceScope scope_;
  std::string endpoint_;
  EnrollmentHttpClient http_;
};

}  // namespace zorvel::providers
