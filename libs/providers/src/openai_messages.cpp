/*
 * Builds the JSON texts sent to the OpenAI session and turns incoming event texts into Parsed...
 * values. Outgoing audio goes from PCM through base64 and JSON to text, and parse_openai_event
 * takes incoming audio the opposite way. Nothing is stored here: the handshake position belongs to
 * the caller, who passes it in with each text.
 */
#include "zorvel/providers/openai_messages.hpp"

#include "json_messages.hpp"
#include "zorvel/base/base64.hpp"

#include <algorithm>

namespace zorvel::providers {

using nlohmann::json;

// The match is exact and case-sensitive: an entry "en" would not accept "EN".
bool is_openai_target(std::string_view code) noexcept {
  return std::find(kOpenAiTargetLanguages.begin(), kOpenAiTargetLanguages.end(), code) != kOpenAiTargetLanguages.end();
}

json openai_session_update(std::string_view target) {
  return json{{"session", {{"audio", {{"output", {{"language", std::string(target)}}}}}}}, {"type", "session.update"}};
}

json openai_audio_append(std::string_view base64) {
  return json{{"audio", std::string(base64)}, {"type", "session.input_audio_buffer.append"}};
}

json openai_session_close() { return json{{"type", "session.close"}}; }

std::string encode_openai_audio(std::span<const std::uint8_t> pcm) {
  return openai_text(openai_audio_append(base::base64_encode(pcm)));
}

std::string openai_text(const json& message) { return compact_json_text(message); }

std::optional<std::string> openai_event_type(std::string_view text) { return json_message_type(text); }

// Returns the whole event text for an "error" event in any state. A nullopt means only that there
// was no error; the caller learns of progress from `state`. Events out of turn change nothing:
// "session.updated" while still AwaitingCreated is passed over.
std::optional<std::string> openai_handshake_step(OpenAiHandshakeState& state, std::string_view text) {
  const auto type = openai_event_type(text);
  if (!type) return std::nullopt;
  if (*type == "error") return std::string(text);
  if (state == OpenAiHandshakeState::AwaitingCreated && *type == "session.created") {
    state = OpenAiHandshakeState::AwaitingUpdated;
  } else if (state == OpenAiHandshakeState::AwaitingUpdated && *type == "session.updated") {
    state = OpenAiHandshakeState::Updated;
  }
  return std::nullopt;
}

ParsedServerMessage parse_openai_event(std::string_view text) {
  auto value = typed_json_object(text);
  if (!value) return ParsedIgnore{};
  // typed_json_object has already made sure that "type" is a string, so get cannot throw here.
  const std::string type = (*value)["type"].get<std::string>();
  if (type == "error") return ParsedError{std::string(text)};
  if (type == "session.closed") return ParsedClosed{};
  if (type == "session.output_audio.delta") {
    ParsedSpeechAudio audio;
    // A missing or undecodable delta still gives a ParsedSpeechAudio, with pcm as it was
    // constructed.
    if (auto delta = json_string_member(*value, "delta")) {
      if (auto bytes = base::base64_decode(*delta)) audio.pcm = std::move(*bytes);
    }
    return audio;
  }
  if (type == "session.input_transcript.delta" || type == "session.output_transcript.delta") {
    auto delta = json_string_member(*value, "delta");
    if (!delta || delta->empty()) return ParsedIgnore{};
    // The bool tells the two transcripts apart: true for output, false for input.
    return ParsedTranscript{std::move(*delta), type == "session.output_transcript.delta", TranscriptStage::Delta};
  }
  return ParsedIgnore{};
}

}  // namespace zorvel::providers
