#pragma once
// The JSON messages of a Qwen live translation session. Every message is one JSON object in
// one text message, written compactly with object members in ascending byte order of their
// keys; audio travels as standard base64.

#include "zorvel/providers/session_runtime.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvel::providers {

// {"session":{"audio":{"output":{"voice":V}},"output_modalities":["text","audio"],
//  "translation":{"language":T}},"type":"session.update"}
nlohmann::json qwen_session_update(std::string_view target, std::string_view voice);

// The voice form with voice "default", "enable_voice_clone":true and
// "voice_clone_options":{"frequency":"always"}.
nlohmann::json qwen_clone_session_update(std::string_view target);

// {"audio":B,"type":"input_audio_buffer.append"}
nlohmann::json qwen_audio_append(std::string_view base64);

// The compact text of the append message holding the base64 of `pcm`: the writer's audio
// message builder.
std::string encode_qwen_audio(std::span<const std::uint8_t> pcm);

// {"type":"session.finish"}: its compact text is the closing message.
nlohmann::json qwen_session_finish();

// The compact text of a message.
std::string qwen_text(const nlohmann::json& message);

// The `type` of a received text: it must be a JSON object whose "type" is a string.
std::optional<std::string> qwen_event_type(std::string_view text);

enum class QwenHandshakeState : std::uint8_t { AwaitingCreated, AwaitingUpdated, Updated };

// "session.created" in AwaitingCreated -> AwaitingUpdated; "session.updated" in AwaitingUpdated
// -> Updated; "error" in any state returns the whole text; everything else is skipped.
std::optional<std::string> qwen_handshake_step(QwenHandshakeState& state, std::string_view text);

// The reader's parser: "error" -> Error (whole text), "session.finished" -> Closed,
// "response.audio.delta" -> Audio (no bytes when the delta is not canonical base64), the three
// delta types -> Transcript Delta (non-empty deltas only), "response.audio_transcript.done" and
// "conversation.item.input_audio_transcription.completed" -> Transcript Final (the transcript,
// or the empty text). "conversation." types are the source speech, the rest the translation.
ParsedServerMessage parse_qwen_event(std::string_view text);

}  // namespace zorvel::providers
