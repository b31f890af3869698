// Gemini Live translation messages: the setup and audio messages, the direct URL, the wait for
// the setup's acknowledgement and the reading of server messages.

#include "zorvel/providers/gemini_messages.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zorvel::providers {
namespace {

using Items = std::vector<ParsedServerMessage>;

TEST(GeminiMessages, ExactTexts) {
  EXPECT_EQ(gemini_text(build_gemini_setup("zh-Hans")),
            R"({"setup":{"generationConfig":{"responseModalities":["AUDIO"],"translationConfig":)"
            R"({"echoTargetLanguage":true,"targetLanguageCode":"zh-Hans"}},"inputAudioTranscription":{},)"
            R"("model":"models/gemini-3.5-live-translate-preview","outputAudioTranscription":{}}})");
  const std::vector<std::uint8_t> pcm = {0x00, 0x01, 0xFF, 0x80, 0x7F};
  EXPECT_EQ(build_gemini_audio_message(pcm),
            R"({"realtimeInput":{"audio":{"data":"AAH/gH8=","mimeType":"audio/pcm;rate=16000"}}})");
  // No closing message: the runtime paces 3,200 bytes per 100 ms.
  EXPECT_EQ(pacing_for(""), (Pacing{3200, std::chrono::milliseconds(100)}));
}

TEST(GeminiMessages, TargetCodes) {
  EXPECT_EQ(kGeminiTargetLanguages.size(), 79u);
  for (std::string_view code : {"zh-Hans", "zh-Hant", "pt-BR", "pt-PT", "en", "fil", "zu"}) {
    EXPECT_TRUE(is_gemini_target(code)) << code;
  }
  for (std::string_view code : {"zh", "pt", "ZH-HANS", "zh-hans", "cmn-CN", "", "en-US", "yue"}) {
    EXPECT_FALSE(is_gemini_target(code)) << code;
  }
}

TEST(GeminiMessages, DirectUrlCarriesTheKeyPercentEncoded) {
  EXPECT_EQ(gemini_endpoint_url(std::nullopt, "AIza-Sy_09.~"),
            "wss://generativelanguage.googleapis.com/ws/"
            "google.ai.generativelanguage.v1beta.GenerativeService.BidiGenerateContent?key=AIza-Sy_09.~");
  // A key cannot end its value or add a parameter, a fragment or a line.
  EXPECT_TRUE(gemini_endpoint_url(std::nullopt, "a&b=c#d e+/%\r\n\xC3\xA9")
                  .ends_with("?key=a%26b%3Dc%23d%20e%2B%2F%25%0D%0A%C3%A9"));
  // The override is used as it is; the key is not added to it.
  EXPECT_EQ(gemini_endpoint_url(std::string("ws://127.0.0.1:9/x?y=1"), "k"), "ws://127.0.0.1:9/x?y=1");
}

TEST(GeminiMessages, SetupReplies) {
  struct Case {
    std::string text;
    GeminiSetupReply reply;
  };
  using R = GeminiSetupReply;
  const std::vector<Case> cases = {
      {R"({"setupComplete":{}})", R::Acknowledged},
      {R"({"setupComplete":null})", R::Acknowledged},
      {R"({"setupComplete":{},"note":"no error"})", R::Acknowledged},  // acknowledgement wins
      {R"({"error":{"code":400,"message":"bad setup"}})", R::Failed},
      {"internal error", R::Failed},  // not JSON, still an error
      {R"({"status":"ERROR"})", R::Skip},  // case matters
      {R"({"serverContent":{}})", R::Skip},
      {R"(["setupComplete"])", R::Skip},
      {R"({"x":{"setupComplete":{}}})", R::Skip},  // only a top-level member counts
  };
  for (const auto& c : cases) EXPECT_EQ(gemini_setup_reply(c.text), c.reply) << c.text;
}

TEST(GeminiMessages, ParseTable) {
  const auto in = [](std::string t) { return ParsedServerMessage(ParsedTranscript{std::move(t), false, TranscriptStage::Final}); };
  const auto out = [](std::string t) { return ParsedServerMessage(ParsedTranscript{std::move(t), true, TranscriptStage::Final}); };
  const auto audio = [](std::vector<std::uint8_t> b) { return ParsedServerMessage(ParsedSpeechAudio{std::move(b)}); };
  struct Case {
    std::string name;
    std::string text;
    Items expected;
  };
  const std::vector<Case> cases = {
      {"input", R"({"serverContent":{"inputTranscription":{"text":"你好"}}})", {in("你好")}},
      {"output", R"({"serverContent":{"outputTranscription":{"text":"Hello"}}})", {out("Hello")}},
      {"empty input beside output", R"({"serverContent":{"inputTranscription":{"text":""},"outputTranscription":{"text":"Hi"}}})",
       {out("Hi")}},
      {"both transcriptions", R"({"serverContent":{"inputTranscription":{"text":"你好"},"outputTranscription":{"text":"Hi"}}})",
       {in("你好"), out("Hi")}},
      {"audio", R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":"AAE="}}]}}})",
       {audio({0x00, 0x01})}},
      {"transcription with speech: both, transcription first",
       R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":"AAE="}}]},"outputTranscription":{"text":"Hi"}}})",
       {out("Hi"), audio({0x00, 0x01})}},
      {"audio in later parts", R"({"serverContent":{"modelTurn":{"parts":[{"text":"x"},{"inlineData":{"data":"AAE="}},)"
                               R"({"inlineData":{"data":"AgM="}}]}}})",
       {audio({0x00, 0x01}), audio({0x02, 0x03})}},
      {"a part that is not base64 is skipped", R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":"AAE"}},)"
                                               R"({"inlineData":{"data":"AB=="}},{"inlineData":{"data":"AgM="}}]}}})",
       {audio({0x02, 0x03})}},
      {"goAway alone", R"({"goAway":{"timeLeft":"10s"}})", {ParsedNotice{"goAway"}}},
      {"goAway beside content", R"({"goAway":{},"serverContent":{"inputTranscription":{"text":"a"}}})",
       {ParsedNotice{"goAway"}}},
      {"goAway without JSON", R"(x "goAway" y)", {ParsedNotice{"goAway"}}},
      {"goAway not in quotes of its own", R"({"serverContent":{"inputTranscription":{"text":"say goAway"}}})",
       {in("say goAway")}},
      {"not JSON", R"({"serverContent":)", {}},
      {"setupComplete again", R"({"setupComplete":{}})", {}},
      {"error once running", R"({"error":{"message":"x"}})", {}},
      {"wrong shapes", R"({"serverContent":{"inputTranscription":{"text":5},"modelTurn":{"parts":{"inlineData":{"data":"AAE="}}}}})",
       {}},
      {"content not an object", R"({"serverContent":"text"})", {}},
      {"parts of other shapes", R"({"serverContent":{"modelTurn":{"parts":[1,{"inlineData":"AAE="},{"inlineData":{"data":1}}]}}})",
       {}},
      {"turn complete", R"({"serverContent":{"turnComplete":true}})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_gemini_message(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace zorvel::providers
