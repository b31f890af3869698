#pragma once
// The JSON messages of an OpenAI realtime translation session. Every message is one JSON
// object in one text message, written compactly with object members in ascending byte order
// of their keys; audio travels as standard base64. PCM is 16-bit little-endian mono at
// 24,000 Hz in both directions.

#include "zorvel/providers/session_runtime.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvel::providers {

// Target codes the service accepts, compared byte for byte (two bytes, lower case).
inline constexpr std::array<std::string_view, 13> kOpenAiTargetLanguages = {
    "en", "zh", "es", "pt", "fr", "ja", "ru", "de", "ko", "hi", "id", "vi", "it"};

// Model names a direct URL must not carry: they are not the translation model.
inline constexpr std::array<std::string_view, 2> kOpenAiRefusedModels = {"gpt-realtime-2.1", "gpt-live-1"};

inline constexpr std::string_view kOpenAiDefaultEndpoint =
    "wss://api.openai.com/v1/realtime/translations?model=gpt-realtime-translate";
inline constexpr std::uint32_t kOpenAiSampleRate = 24000;

bool is_openai_target(std::string_view code) noexcept;

// {"session":{"audio":{"output":{"language":T}}},"type":"session.update"}
nlohmann::json openai_session_update(std::string_view target);

// {"audio":B,"type":"session.input_audio_buffer.append"}
nlohmann::json openai_audio_append(std::string_view base64);

// {"type":"session.close"}: its compact text is the closing message (and makes the runtime
// pace 9,600 bytes per 200 ms).
nlohmann::json openai_session_close();

// The compact text of the append message holding the base64 of `pcm`: the writer's audio
// message builder.
std::string encode_openai_audio(std::span<const std::uint8_t> pcm);

// The compact text of a message.
std::string openai_text(const nlohmann::json& message);

// The `type` of a received text: the text must be a JSON object whose "type" is a string.
std::optional<std::string> openai_event_type(std::string_view text);

enum class OpenAiHandshakeState : std::uint8_t { AwaitingCreated, AwaitingUpdated, Updated };

// "error" in any state returns the whole text; "session.created" in AwaitingCreated ->
// AwaitingUpdated; "session.updated" in AwaitingUpdated -> Updated; everything else is
// skipped (a "session.updated" before "session.created" too).
std::optional<std::string> openai_handshake_step(OpenAiHandshakeState& state, std::string_view text);

// The reader's parser: "error" -> Error (whole text), "session.closed" -> Closed,
// "session.output_audio.delta" -> Audio (no bytes when the delta is missing or not canonical
// base64), "session.input_transcript.delta" / "session.output_transcript.delta" -> Transcript
// Delta of the source speech / the translation (non-empty deltas only); anything else nothing.
ParsedServerMessage parse_openai_event(std::string_view text);

}  // namespace zorvel::providers
