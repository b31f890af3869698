// One creation request against the fake enrollment service: the checks before sending at their
// boundaries (nothing leaves when one fails), and the reply's own success code.

#include "voices/enrollment_request.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "voices/voice_creation.hpp"
#include "zorvel/fakes/https_server.hpp"
#include "zorvel/fakes/test_pki.hpp"

namespace zorvel::app {
namespace {

// A WAV file of exactly `size` bytes as far as the reference check looks: the RIFF and WAVE
// tags, the rest zeros.
std::shared_ptr<const audio::ReferenceClip> wav_of_size(std::size_t size) {
  audio::ReferenceClip clip;
  clip.bytes.assign(size, 0);
  if (size >= 12) {
    std::memcpy(clip.bytes.data(), "RIFF", 4);
    std::memcpy(clip.bytes.data() + 8, "WAVE", 4);
  }
  return std::make_shared<const audio::ReferenceClip>(std::move(clip));
}

class EnrollmentRequestTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    pki = std::make_unique<fakes::TestPki>(std::vector<std::string>{"localhost"}, std::vector<std::string>{"127.0.0.1"});
    pki->trust();
  }
  static void TearDownTestSuite() { pki.reset(); }

  CreationJob job(std::string prefix = "ZorvelVoice01", std::size_t wav_bytes = 1000, std::string text = "") const {
    return CreationJob{std::move(text), "sk-test",  "",   QwenCreationTarget{{providers::QwenRegion::intl, ""}, std::move(prefix)},
                       wav_of_size(wav_bytes), false, false};
  }
  CreationResult run(const CreationJob& j) {
    EnrollmentSettings settings;
    settings.endpoint_override = server.url("/api/v1/services/audio/tts/customization");
    auto result = run_voice_creation_job(j, settings);
    EXPECT_TRUE(result.has_value());
    return result ? *result : CreationResult{CreationErrorReport{}};
  }
  static std::string failure_of(const CreationResult& r) {
    const auto* report = std::get_if<CreationErrorReport>(&r);
    return report ? report->text + " / " + std::to_string(report->code) : "created";
  }

  static inline std::unique_ptr<fakes::TestPki> pki;
  fakes::FakeHttpsServer server{*pki};
};

const std::string kVoiceOutput =
    R"("output":{"voice":"vc-1","target_model":"qwen3.8-livetranslate-flash-realtime","gmt_create":"2026"})";

TEST_F(EnrollmentRequestTest, ChecksBeforeSendingAtTheirBounds) {
  server.set_reply({.status = 200, .body = "{" + kVoiceOutput + "}"});
  const std::string text2000(2000, 'x');
  const std::string cjk2000 = [] {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += "字";
    return s;
  }();
  struct Case {
    const char* name;
    CreationJob job;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"44-byte WAV", job("ZorvelVoice01", 44), "created"},
      {"43 bytes", job("ZorvelVoice01", 43), "voice reference must be a WAV file / 10"},
      {"largest WAV", job("ZorvelVoice01", 7'499'982), "created"},
      {"one byte more", job("ZorvelVoice01", 7'499'983), "voice reference exceeds upload size limit / 10"},
      {"hyphen in the name", job("Zorvel-Voice"), "qwen voice name must be 1..16 ASCII letters, digits or underscores / 10"},
      {"2000 characters of text", job("ZorvelVoice01", 1000, cjk2000), "created"},
      {"2001 characters", job("ZorvelVoice01", 1000, text2000 + "y"), "voice reference text is too long / 10"},
      {"blank key", [&] { auto j = job(); j.api_key = " "; return j; }(), "voice enrollment api key is missing / 10"},
      {"key with a line break", [&] { auto j = job(); j.api_key = "sk\n"; return j; }(),
       "invalid voice enrollment api key / 10"},
      {"bad workspace", [&] { auto j = job(); std::get<QwenCreationTarget>(j.target).scope.workspace_id = "WS"; return j; }(),
       "invalid qwen voice workspace / 10"},
  };
  std::size_t expected_requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run(c.job);
    EXPECT_EQ(failure_of(result), c.result);
    if (c.result == "created") ++expected_requests;
    EXPECT_EQ(server.requests().size(), expected_requests);  // a refusal sends nothing
  }
  const auto requests = server.requests();
  // The largest WAV makes a data URI just below 10,000,000 bytes.
  const auto big = nlohmann::json::parse(requests[1].body);
  EXPECT_EQ(big["input"]["audio"]["data"].get<std::string>().size(), 9'999'998u);
  EXPECT_EQ(nlohmann::json::parse(requests[2].body)["input"]["text"], cjk2000);
}

TEST_F(EnrollmentRequestTest, ReplyCodesAndTheCreatedVoice) {
  struct Case {
    const char* name;
    std::string body;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"code 20000000", R"({"code":20000000,)" + kVoiceOutput + "}", "created"},
      {"code 0", R"({"code":0,)" + kVoiceOutput + "}", "created"},
      {"code \"0\"", R"({"code":"0",)" + kVoiceOutput + "}",
       R"(voice enrollment rejected (HTTP 200, code=Some("0"), result_unknown=false) / 10)"},
      {"code 0.0", R"({"code":0.0,)" + kVoiceOutput + "}",
       "voice enrollment rejected (HTTP 200, code=Some(\"0.0\"), result_unknown=false) / 10"},
      {"code holding the key", R"({"code":"sk-test",)" + kVoiceOutput + "}",
       "voice enrollment rejected (HTTP 200, code=None, result_unknown=false) / 10"},
      {"system voice id", R"({"output":{"voice":"Tina","target_model":"qwen3.8-livetranslate-flash-realtime"}})",
       "invalid voice enrollment response (result_unknown=true) / 9"},
      {"other model", R"({"output":{"voice":"vc-1","target_model":"qwen-tts"}})",
       "invalid voice enrollment response (result_unknown=true) / 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_reply({.status = 200, .body = c.body});
    const auto result = run(job());
    EXPECT_EQ(failure_of(result), c.result);
    if (const auto* voice = std::get_if<providers::QwenClonedVoice>(&result)) {
      EXPECT_EQ(*voice, (providers::QwenClonedVoice{"vc-1", "qwen3.8-livetranslate-flash-realtime",
                                                    {providers::QwenRegion::intl, ""}, "2026"}));
    }
  }
}

TEST(EnrollmentErrorReport, CodeFollowsTheResultUnknownFlag) {
  using providers::VoiceEnrollmentError;
  struct Case {
    VoiceEnrollmentError error;
    CreationErrorReport report;
  };
  const Case cases[] = {
      {VoiceEnrollmentError::invalid("voice reference text is too long"), {"voice reference text is too long", 10, false}},
      {{providers::VoiceEnrollmentKeyMissing{}}, {"voice enrollment api key is missing", 10, false}},
      {{providers::VoiceEnrollmentRequestFailed{true, true}},
       {"voice enrollment request failed (timeout=true, result_unknown=true)", 9, true}},
      {{providers::VoiceEnrollmentRejected{std::nullopt, 503, true}},
       {"voice enrollment rejected (HTTP 503, code=None, result_unknown=true)", 9, true}},
      {{providers::VoiceEnrollmentInvalidResponse{false}}, {"invalid voice enrollment response (result_unknown=false)", 10, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(enrollment_error_report(c.error), c.report);
}

}  // namespace
}  // namespace zorvel::app
