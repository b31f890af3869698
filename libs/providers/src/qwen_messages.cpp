/*
 * Builds the JSON messages sent to the Qwen realtime service and turns its replies into
 * ParsedServerMessage values. During the handshake replies go through qwen_handshake_step, which
 * moves a state owned by the caller; after it, parse_qwen_event handles each message without any
 * state.
 */
#include "zorvel/providers/qwen_messages.hpp"

#include "json_messages.hpp"
#include "zorvel/base/base64.hpp"

namespace zorvel::providers {

using nlohmann::json;

json qwen_session_update(std::string_view target, std::string_view voice) {
  json session = json::object();
  session["audio"] = {{"output", {{"voice", std::string(voice)}}}};
  session["output_modalities"] = json::array({"text", "audio"});
  session["translation"] = {{"language", std::string(target)}};
  return json{{"session", std::move(session)}, {"type", "session.update"}};
}

// The voice name "default" is the one choose_voice returns for realtime cloning, and the session
// later compares it with the voice the server confirms.
json qwen_clone_session_update(std::string_view target) {
  json message = qwen_session_update(target, "default");
  message["session"]["enable_voice_clone"] = true;
  message["session"]["voice_clone_options"] = {{"frequency", "always"}};
  return message;
}

json qwen_audio_append(std::string_view base64) {
  return json{{"audio", std::string(base64)}, {"type", "input_audio_buffer.append"}};
}

std::string encode_qwen_audio(std::span<const std::uint8_t> pcm) { return qwen_text(qwen_audio_append(base::base64_encode(pcm))); }

json qwen_session_finish() { return json{{"type", "session.finish"}}; }

std::string qwen_text(const json& message) { return compact_json_text(message); }

std::optional<std::string> qwen_event_type(std::string_view text) { return json_message_type(text); }

// The state only moves forward, one step at a time, so a "session.updated" that comes before
// "session.created" is ignored. A returned text is the whole error message, not yet cleaned.
// run_qwen_session takes the created step itself, because it must send the update at that point.
std::optional<std::string> qwen_handshake_step(QwenHandshakeState& state, std::string_view text) {
  const auto type = qwen_event_type(text);
  if (!type) return std::nullopt;
  if (state == QwenHandshakeState::AwaitingCreated && *type == "session.created") {
    state = QwenHandshakeState::AwaitingUpdated;
    return std::nullopt;
  }
  if (state == QwenHandshakeState::AwaitingUpdated && *type == "session.updated") {
    state = QwenHandshakeState::Updated;
    return std::nullopt;
  }
  if (*type == "error") return std::string(text);
  return std::nullopt;
}

ParsedServerMessage parse_qwen_event(std::string_view text) {
  auto value = typed_json_object(text);
  if (!value) return ParsedIgnore{};
  // get throws if the member is not a string, so this relies on typed_json_object having checked
  // "type".
  const std::string type = (*value)["type"].get<std::string>();
  // Events under "conversation." carry the speaker's own words; the other transcript events carry
  // the translation.
  const bool translated = !type.starts_with("conversation.");
  if (type == "error") return ParsedError{std::string(text)};
  if (type == "session.finished") return ParsedClosed{};
  if (type == "response.audio.delta") {
    ParsedSpeechAudio audio;
    if (auto delta = json_string_member(*value, "delta")) {
      if (auto bytes = base::base64_decode(*delta)) audio.pcm = std::move(*bytes);
    }
    return audio;
  }
  if (type == "response.text.delta" || type == "response.audio_transcript.delta" ||
      type == "conversation.item.input_audio_transcription.delta") {
    auto delta = json_string_member(*value, "delta");
    if (!delta || delta->empty()) return ParsedIgnore{};
    return ParsedTranscript{std::move(*delta), translated, TranscriptStage::Delta};
  }
  if (type == "response.audio_transcript.done" || type == "conversation.item.input_audio_transcription.completed") {
    // Unlike an empty delta, a final transcript without text is still reported, so the end of the
    // utterance is not lost.
    return ParsedTranscript{json_string_member(*value, "transcript").value_or(""), translated, TranscriptStage::Final};
  }
  return ParsedIgnore{};
}

}  // namespace zorvel::providers
