#pragma once
// The Qwen live translation session (model "qwen3.8-livetranslate-flash-realtime"): 16,000 Hz
// PCM in, 24,000 Hz speech and captions out, directly with a DashScope key or through the
// hosted relay.

#include "zorvel/providers/provider_session.hpp"
#include "zorvel/providers/session_runtime.hpp"
#include "zorvel/providers/voice_checks.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::providers {

inline constexpr std::array<std::string_view, 29> kQwenTargetLanguages = {
    "zh", "en", "ar", "de", "fr", "es", "pt", "id", "it", "ko", "ru", "th", "vi", "ja", "tr",
    "hi", "ms", "nl", "ur", "nb", "sv", "da", "he", "fi", "pl", "is", "cs", "fil", "fa"};

inline constexpr std::array<std::string_view, 60> kQwenInputLanguages = {
    "zh",  "en", "ar", "de", "fr", "es", "pt", "id", "it", "ko", "ru", "th", "vi", "ja", "tr",
    "hi",  "ms", "nl", "ur", "nb", "sv", "da", "he", "fi", "pl", "is", "cs", "fil", "fa", "yue",
    "el",  "af", "ast", "be", "bg", "bn", "bs", "ca", "ceb", "et", "gl", "gu", "hr", "hu", "jv",
    "kk",  "kn", "ky", "lv", "mk", "ml", "mr", "pa", "ro", "sk", "sl", "sw", "tg", "az", "uk"};

inline constexpr std::string_view kQwenEndpointPath = "/api-ws/v1/realtime?model=qwen3.8-livetranslate-flash-realtime";
inline constexpr std::uint32_t kQwenInputRate = 16000;

// The configuration of one Qwen session; fixed once the session is built.
struct QwenSessionConfig {
  std::string voice = "Tina";  // system voice
  std::optional<std::string> api_key{};
  std::optional<std::string> workspace_id;
  std::optional<QwenClonedVoice> cloned_voice{};
  std::optional<std::string> endpoint_override{};
  std::optional<HostedRelay> hosted_relay{};
  bool realtime_clone = false;
  std::optional<QwenRegion> region;
};

// The personal-key URL: the override as it is; else the workspace host or the region's default
// host and kQwenEndpointPath. Protocol "invalid qwen workspace id" (checked first), "qwen region
// is not selected".
std::expected<std::string, EngineError> qwen_endpoint_url(const QwenSessionConfig& config);

// start() checks languages and voice, connects (relay or service), sends session.update after
// session.created, waits for session.updated (checking the confirmed voice for a cloned or
// realtime-cloned voice) and hands the socket to the runtime. Bounded by the runtime's start
// limit. Service errors are returned with the key or token replaced by "<redacted>".
// push_audio() takes kQwenInputRate.
class QwenSession final : public SlotSession<QwenSessionConfig> {
 public:
  QwenSession(QwenSessionConfig config, RuntimeSettings runtime);
};

}  // namespace zorvel::providers
