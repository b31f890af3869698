// OpenAI realtime translation messages: the exact texts the session sends, the handshake
// steps and the reading of server events.

#include "zorvel/providers/openai_messages.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zorvel::providers {
namespace {

// Checks the OpenAI message functions as text in and values out, with no connection. Outgoing
// messages are compared as whole strings, so key order and spacing count as well as content.
// Incoming text takes two paths: a handshake step that moves a state forward until the session is
// configured, and a parser that turns an event into one value. Both let unknown or broken text
// pass without reporting an error.
TEST(OpenAiMessages, ExactTexts) {
  EXPECT_EQ(openai_text(openai_session_update("zh")),
            R"({"session":{"audio":{"output":{"language":"zh"}}},"type":"session.update"})");
  EXPECT_EQ(openai_text(openai_session_close()), R"({"type":"session.close"})");
  const std::vector<std::uint8_t> pcm = {0x00, 0x01, 0xFF, 0x80, 0x7F};
  // Five bytes fill one group of three and leave two, so the base64 text ends in a single "=".
  EXPECT_EQ(encode_openai_audio(pcm), R"({"audio":"AAH/gH8=","type":"session.input_audio_buffer.append"})");
  // A silent 200 ms piece: 9,600 bytes become 12,800 base64 characters.
  const std::string silent = encode_openai_audio(std::vector<std::uint8_t>(9600, 0));
  EXPECT_EQ(silent, R"({"audio":")" + std::string(12800, 'A') + R"(","type":"session.input_audio_buffer.append"})");
  // The closing message is what makes the runtime pace 24,000 Hz pieces.
  EXPECT_EQ(pacing_for(openai_text(openai_session_close())), (Pacing{9600, std::chrono::milliseconds(200)}));
}

TEST(OpenAiMessages, TargetCodesAreExactTwoByteCodes) {
  for (std::string_view code : kOpenAiTargetLanguages) EXPECT_TRUE(is_openai_target(code)) << code;
  // Near misses that a looser test would let in: other letter case, a region suffix, an empty or
  // short code, a trailing space, and a code of the right shape that is not on the list.
  for (std::string_view code : {"EN", "en-US", "pt-BR", "zh-Hans", "", "e", "en ", "tr"}) {
    EXPECT_FALSE(is_openai_target(code)) << code;
  }
}

TEST(OpenAiMessages, HandshakeSteps) {
  struct Case {
    OpenAiHandshakeState before;
    std::string text;
    OpenAiHandshakeState after;
    bool error;
  };
  using S = OpenAiHandshakeState;
  // Only the expected event moves the state, and by one step: a session.updated that comes first
  // is ignored, not remembered. An error event is reported from either state and leaves the state
  // where it was.
  const std::vector<Case> cases = {
      {S::AwaitingCreated, R"({"type":"session.created"})", S::AwaitingUpdated, false},
      {S::AwaitingCreated, R"({"type":"session.updated"})", S::AwaitingCreated, false},  // too early
      {S::AwaitingUpdated, R"({"type":"session.updated","session":{}})", S::Updated, false},
      {S::AwaitingUpdated, R"({"type":"session.created"})", S::AwaitingUpdated, false},
      {S::AwaitingCreated, R"({"type":"error","error":{"message":"bad"}})", S::AwaitingCreated, true},
      {S::AwaitingUpdated, R"({"type":"error"})", S::AwaitingUpdated, true},
      {S::AwaitingUpdated, R"({"type":"Session.Updated"})", S::AwaitingUpdated, false},  // case matters
      {S::AwaitingUpdated, R"({"type":7})", S::AwaitingUpdated, false},
      {S::AwaitingUpdated, R"(["session.updated"])", S::AwaitingUpdated, false},
      {S::AwaitingUpdated, "error", S::AwaitingUpdated, false},  // no type: not an error event
  };
  for (const auto& c : cases) {
    // A copy, because the step writes the new state through its argument.
    S state = c.before;
    const auto error = openai_handshake_step(state, c.text);
    EXPECT_EQ(state, c.after) << c.text;
    EXPECT_EQ(error.has_value(), c.error) << c.text;
    if (error) {
      // The error is the service's whole message, not just its inner text.
      EXPECT_EQ(*error, c.text);
    }
  }
}

TEST(OpenAiMessages, EventTable) {
  struct Case {
    std::string text;
    ParsedServerMessage expected;
  };
  const std::string error = R"({"type":"error","error":{"code":"invalid_api_key","message":"no"}})";
  // Bad audio and empty text differ: an unreadable audio delta still gives an audio value with no
  // bytes, while an empty or missing transcript delta is ignored. "AA==" is the single byte 00;
  // "AB==" carries the same byte but sets bits past its end, so it counts as unreadable.
  const std::vector<Case> cases = {
      {error, ParsedError{error}},
      {R"({"type":"session.closed"})", ParsedClosed{}},
      {R"({"type":"session.output_audio.delta","delta":"AAH/gH8="})", ParsedSpeechAudio{{0x00, 0x01, 0xFF, 0x80, 0x7F}}},
      // Audio that cannot be read still yields an Audio event, with no bytes.
      {R"({"type":"session.output_audio.delta","delta":"AAH/gH8"})", ParsedSpeechAudio{}},
      {R"({"type":"session.output_audio.delta","delta":"AA=="})", ParsedSpeechAudio{{0x00}}},
      {R"({"type":"session.output_audio.delta","delta":"AB=="})", ParsedSpeechAudio{}},  // trailing bits
      {R"({"type":"session.output_audio.delta","delta":5})", ParsedSpeechAudio{}},
      {R"({"type":"session.output_audio.delta"})", ParsedSpeechAudio{}},
      {R"({"type":"session.input_transcript.delta","delta":"你好"})",
       ParsedTranscript{"你好", false, TranscriptStage::Delta}},
      {R"({"type":"session.output_transcript.delta","delta":"Hello"})",
       ParsedTranscript{"Hello", true, TranscriptStage::Delta}},
      {R"({"type":"session.input_transcript.delta","delta":""})", ParsedIgnore{}},
      {R"({"type":"session.output_transcript.delta","delta":null})", ParsedIgnore{}},
      {R"({"type":"session.output_transcript.delta"})", ParsedIgnore{}},
      {R"({"type":"session.created"})", ParsedIgnore{}},
      {R"({"type":"session.updated"})", ParsedIgnore{}},
      {R"({"type":"response.audio.delta","delta":"AA=="})", ParsedIgnore{}},
      {R"({"type":"Error"})", ParsedIgnore{}},
      {R"({"kind":"error"})", ParsedIgnore{}},
      {"not json at all: error", ParsedIgnore{}},
      {R"({"type":"session.closed")", ParsedIgnore{}},  // truncated
  };
  for (const auto& c : cases) EXPECT_EQ(parse_openai_event(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace zorvel::providers
