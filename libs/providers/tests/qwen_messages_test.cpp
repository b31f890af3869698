// Qwen messages: the exact bytes the session sends and what it makes of the service's events.

#include "zorvel/providers/qwen_messages.hpp"

#include <gtest/gtest.h>

namespace zorvel::providers {
namespace {

// Whole strings are compared, so key order and spacing count as well as values: the expected texts
// have their keys in alphabetical order and no blanks. A change in how the JSON is written fails
// here even if a parser would read the same content.
TEST(QwenMessages, SentMessagesAreByteExact) {
  EXPECT_EQ(qwen_text(qwen_session_update("en", "Tina")),
            R"({"session":{"audio":{"output":{"voice":"Tina"}},"output_modalities":["text","audio"],)"
            R"("translation":{"language":"en"}},"type":"session.update"})");
  // The clone update names the fixed voice "default" and turns cloning on through two further
  // session keys. HandshakeOutcomes later expects that same name back from the service.
  EXPECT_EQ(qwen_text(qwen_clone_session_update("en")),
            R"({"session":{"audio":{"output":{"voice":"default"}},"enable_voice_clone":true,)"
            R"("output_modalities":["text","audio"],"translation":{"language":"en"},)"
            R"("voice_clone_options":{"frequency":"always"}},"type":"session.update"})");
  EXPECT_EQ(qwen_text(qwen_session_finish()), R"({"type":"session.finish"})");
  // Empty input still yields a complete append message, with an empty audio string.
  EXPECT_EQ(encode_qwen_audio({}), R"({"audio":"","type":"input_audio_buffer.append"})");
  const std::vector<std::uint8_t> pcm = {0x01, 0x02, 0x03, 0xFF};
  // Bytes 01 02 03 fill one base64 group, "AQID". The lone FF becomes "/w==", so the standard
  // alphabet with padding is required, not the URL variant.
  EXPECT_EQ(encode_qwen_audio(pcm), R"({"audio":"AQID/w==","type":"input_audio_buffer.append"})");
  // Texts are written as they are, with JSON escaping only.
  EXPECT_EQ(qwen_text(qwen_session_update("zh", "v\"1")),
            R"({"session":{"audio":{"output":{"voice":"v\"1"}},"output_modalities":["text","audio"],)"
            R"("translation":{"language":"zh"}},"type":"session.update"})");
}

TEST(QwenMessages, EventTable) {
  struct Case {
    std::string text;
    ParsedServerMessage expected;
  };
  // ParsedError carries the whole message as received, not the inner "message" text, so the same
  // string serves as input and as expectation.
  const std::string error = R"({"type":"error","error":{"code":"InvalidParameter","message":"bad"}})";
  // A bad, mistyped or absent audio delta gives empty speech audio rather than an ignored event.
  // An empty transcript delta is ignored, while an empty or absent final text still gives a Final.
  // The bool is true for response events and false for transcription of the input.
  const Case cases[] = {
      {error, ParsedError{error}},
      {R"({"type":"session.finished"})", ParsedClosed{}},
      {R"({"type":"response.audio.delta","delta":"AQID"})", ParsedSpeechAudio{{1, 2, 3}}},
      {R"({"type":"response.audio.delta","delta":"abc"})", ParsedSpeechAudio{}},
      {R"({"type":"response.audio.delta","delta":7})", ParsedSpeechAudio{}},
      {R"({"type":"response.audio.delta"})", ParsedSpeechAudio{}},
      {R"({"type":"response.text.delta","delta":"Hel"})", ParsedTranscript{"Hel", true, TranscriptStage::Delta}},
      {R"({"type":"response.audio_transcript.delta","delta":"lo"})", ParsedTranscript{"lo", true, TranscriptStage::Delta}},
      {R"({"type":"response.audio_transcript.delta","delta":""})", ParsedIgnore{}},
      {R"({"type":"response.audio_transcript.done","transcript":"Hello."})",
       ParsedTranscript{"Hello.", true, TranscriptStage::Final}},
      {R"({"type":"response.audio_transcript.done","transcript":""})", ParsedTranscript{"", true, TranscriptStage::Final}},
      {R"({"type":"response.audio_transcript.done"})", ParsedTranscript{"", true, TranscriptStage::Final}},
      {R"({"type":"conversation.item.input_audio_transcription.delta","delta":"你"})",
       ParsedTranscript{"你", false, TranscriptStage::Delta}},
      {R"({"type":"conversation.item.input_audio_transcription.completed","transcript":"你好"})",
       ParsedTranscript{"你好", false, TranscriptStage::Final}},
      {R"({"type":"conversation.item.input_audio_transcription.completed","transcript":5})",
       ParsedTranscript{"", false, TranscriptStage::Final}},
      {R"({"type":"session.created"})", ParsedIgnore{}},
      {R"({"type":"response.done","delta":"x","transcript":"y"})", ParsedIgnore{}},
      {R"({"type":5})", ParsedIgnore{}},
      {R"(["error"])", ParsedIgnore{}},
      {"not json", ParsedIgnore{}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_qwen_event(c.text), c.expected) << c.text;
}

// A step changes the state only on the event awaited next and returns a string only for an error,
// so EXPECT_FALSE here means "no error", not "failed".
TEST(QwenMessages, HandshakeSteps) {
  auto state = QwenHandshakeState::AwaitingCreated;
  EXPECT_FALSE(qwen_handshake_step(state, R"({"type":"session.updated"})"));
  EXPECT_EQ(state, QwenHandshakeState::AwaitingCreated);
  EXPECT_FALSE(qwen_handshake_step(state, R"({"type":"session.created"})"));
  EXPECT_EQ(state, QwenHandshakeState::AwaitingUpdated);
  EXPECT_FALSE(qwen_handshake_step(state, "garbage"));
  EXPECT_FALSE(qwen_handshake_step(state, R"({"type":"session.created"})"));
  EXPECT_EQ(state, QwenHandshakeState::AwaitingUpdated);
  const std::string error = R"({"type":"error","message":"x"})";
  // The error comes back verbatim and leaves the state alone: the session.updated that follows
  // still completes the handshake. After completion an error is reported in the same way.
  EXPECT_EQ(qwen_handshake_step(state, error), error);
  EXPECT_FALSE(qwen_handshake_step(state, R"({"type":"session.updated"})"));
  EXPECT_EQ(state, QwenHandshakeState::Updated);
  EXPECT_EQ(qwen_handshake_step(state, error), error);
}

}  // namespace
}  // namespace zorvel::providers
