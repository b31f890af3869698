#pragma once
// The JSON messages of a Gemini Live translation session: the setup message, the realtime
// audio message (16,000 Hz PCM in), and the reading of server messages (24,000 Hz speech,
// transcriptions of the input and of the translation, the go-away notice). Messages are
// written compactly with object members in ascending byte order of their names; audio travels
// as standard base64.

#include "zorvel/providers/session_runtime.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::providers {

// Target codes the service accepts, compared byte for byte. "cmn-CN" is refused as well.
inline constexpr std::array<std::string_view, 79> kGeminiTargetLanguages = {
    "en", "zh-Hans", "zh-Hant", "af", "ak", "sq", "am", "ar", "hy", "az", "eu", "be", "bn", "bg",
    "my", "ca",      "hr",      "cs", "da", "nl", "et", "fil", "fi", "fr", "gl", "ka", "de", "el",
    "gu", "ha",      "he",      "hi", "hu", "is", "id", "it", "ja", "jv", "kn", "kk", "km", "rw",
    "ko", "lo",      "lv",      "lt", "mk", "ms", "ml", "mr", "mn", "ne", "no", "nb", "fa", "pl",
    "pt-BR", "pt-PT", "pa",     "ro", "ru", "sr", "sd", "si", "sk", "sl", "es", "su", "sw", "sv",
    "ta", "te",      "th",      "tr", "uk", "ur", "uz", "vi", "zu"};

inline constexpr std::string_view kGeminiModel = "models/gemini-3.5-live-translate-preview";
inline constexpr std::string_view kGeminiDefaultHost = "generativelanguage.googleapis.com";
inline constexpr std::string_view kGeminiEndpointPath =
    "/ws/google.ai.generativelanguage.v1beta.GenerativeService.BidiGenerateContent";
inline constexpr std::string_view kGeminiAudioMimeType = "audio/pcm;rate=16000";
inline constexpr std::uint32_t kGeminiInputRate = 16000;

bool is_gemini_target(std::string_view code) noexcept;

// Every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) as %XX: a query value that
// cannot end the value or add parameters.
std::string percent_encode_query_value(std::string_view value);

// The direct URL: the override as it is (no key added), else wss, the service's host, the
// path and "?key=" with the percent-encoded key. The URL carries the key: never log it.
std::string gemini_endpoint_url(const std::optional<std::string>& endpoint_override, std::string_view key);

// {"setup":{"generationConfig":{"responseModalities":["AUDIO"],"translationConfig":
//  {"echoTargetLanguage":true,"targetLanguageCode":T}},"inputAudioTranscription":{},
//  "model":"models/...","outputAudioTranscription":{}}}
nlohmann::json build_gemini_setup(std::string_view target);

// {"realtimeInput":{"audio":{"data":B,"mimeType":"audio/pcm;rate=16000"}}}: the writer's
// audio message builder.
std::string build_gemini_audio_message(std::span<const std::uint8_t> pcm);

// The compact text of a message.
std::string gemini_text(const nlohmann::json& message);

// What one message means while the session waits for the setup to be acknowledged.
enum class GeminiSetupReply : std::uint8_t {
  Acknowledged,  // a JSON object with a "setupComplete" member (any value)
  Failed,        // otherwise, the text contains "error" (exact case, anywhere)
  Skip,          // anything else
};
GeminiSetupReply gemini_setup_reply(std::string_view text);

// Everything one server message carries, in this order:
//   a text holding "goAway" (with its quotes): only the Notice "goAway";
//   the input transcription (not the translation) when it is a non-empty string;
//   the output transcription (the translation) when it is a non-empty string;
//   the speech of every part of the model turn whose inline data is canonical base64, in
//   the parts' order.
// Transcriptions are stage Final. Texts that are not JSON, and anything else, give nothing.
std::vector<ParsedServerMessage> parse_gemini_message(std::string_view text);

}  // namespace zorvel::providers
