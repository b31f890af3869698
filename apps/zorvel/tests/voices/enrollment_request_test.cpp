// One creation request against the fake enrollment service: the checks before sending at their
// boundaries (nothing leaves when one fails), and the reply's own success code.

#include "voices/enrollment_request.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstring>
#include <exception>

#include "voices/voice_creation.hpp"
#include "zorvel/fakes/doubao_voice_service.hpp"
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

// ---- Doubao --------------------------------------------------------------------------------

class DoubaoEnrollmentTest : public EnrollmentRequestTest {
 public:
  CreationJob doubao_job(providers::DoubaoVoiceSlot slot, bool retrain = false, std::string preview = "") const {
    return CreationJob{"大家好", "doubao-key", std::move(preview), DoubaoCreationTarget{std::move(slot)},
                       wav_of_size(1000), false, retrain};
  }
  EnrollmentSettings settings() const {
    EnrollmentSettings s;
    s.doubao_endpoint_override = service.endpoint();
    return s;
  }
  CreationResult create(const CreationJob& j) {
    auto result = run_voice_creation_job(j, settings());
    EXPECT_TRUE(result.has_value());
    return result ? *result : CreationResult{CreationErrorReport{}};
  }
  std::expected<DoubaoSlotReport, providers::VoiceEnrollmentError> query(providers::DoubaoVoiceSlot slot) {
    VoiceQueryResultHolder holder;
    boost::asio::io_context io;
    boost::asio::co_spawn(io, query_doubao_slot("doubao-key", std::move(slot), settings()),
                          [&](std::exception_ptr, std::expected<DoubaoSlotReport, providers::VoiceEnrollmentError> r) {
                            holder.value = std::move(r);
                          });
    io.run();
    return holder.value;
  }
  struct VoiceQueryResultHolder {
    std::expected<DoubaoSlotReport, providers::VoiceEnrollmentError> value =
        std::unexpected(providers::VoiceEnrollmentError::invalid("not run"));
  };

  fakes::FakeDoubaoVoiceService service{*pki};
};

// Before an upload the slot is read; what it holds decides whether training may start, and a
// refusal uploads nothing.
TEST_F(DoubaoEnrollmentTest, TheSlotIsReadBeforeAnUpload) {
  const auto prepaid = providers::DoubaoVoiceSlot::prepaid("S_slot1");
  service.add_prepaid_slot("S_slot1", 2);
  struct Case {
    const char* name;
    int state;  // of the slot's voice before the attempt, -1 none
    bool retrain;
    std::string result;  // "uploaded" or the report
  };
  const std::vector<Case> cases = {
      {"an empty slot trains", -1, false, "uploaded"},
      {"a voice still training", 1, false, " / 6"},
      {"an unused ready voice needs the retraining confirmation", 2, false, " / 8"},
      {"confirmed, it trains again", 2, true, "uploaded"},
      {"no training attempt left (two were used)", 3, true, " / 7"},
      {"an active voice is never trained again", 4, true, " / 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.state >= 0) service.set_state("S_slot1", c.state);
    const std::size_t uploads = service.count("/api/v3/tts/voice_clone");
    const auto result = create(doubao_job(prepaid, c.retrain));
    if (c.result == "uploaded") {
      ASSERT_TRUE(std::holds_alternative<DoubaoSlotReport>(result)) << failure_of(result);
      const auto& report = std::get<DoubaoSlotReport>(result);
      EXPECT_EQ(report.slot, prepaid);
      EXPECT_EQ(report.metadata.speaker_id, "S_slot1");
      EXPECT_EQ(report.metadata.state, DoubaoVoiceState::Training);
      EXPECT_FALSE(report.metadata.model_type.has_value());
      EXPECT_EQ(service.count("/api/v3/tts/voice_clone"), uploads + 1);
    } else {
      EXPECT_EQ(failure_of(result), c.result);
      EXPECT_FALSE(std::get<CreationErrorReport>(result).result_unknown);
      EXPECT_EQ(service.count("/api/v3/tts/voice_clone"), uploads);
    }
  }
}

// The upload's body and headers, a post-paid name, the status read until the voice is ready.
TEST_F(DoubaoEnrollmentTest, APostpaidVoiceIsUploadedThenReadUntilReady) {
  const auto postpaid = providers::DoubaoVoiceSlot::postpaid("ZorvelVoice01");
  service.set_training_queries(2);
  const auto result = create(doubao_job(postpaid, false, "Hello, this is a preview of my new voice."));
  ASSERT_TRUE(std::holds_alternative<DoubaoSlotReport>(result)) << failure_of(result);
  EXPECT_EQ(std::get<DoubaoSlotReport>(result).metadata.speaker_id, "S_fake1");

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/v3/tts/get_voice");
  EXPECT_EQ(nlohmann::json::parse(requests[0].body),
            (nlohmann::json{{"custom_speaker_id", "ZorvelVoice01"}, {"speaker_id", "custom_speaker_id"}}));
  EXPECT_EQ(requests[1].target, "/api/v3/tts/voice_clone");
  EXPECT_EQ(requests[1].header("X-Api-Key"), std::optional<std::string>("doubao-key"));
  EXPECT_FALSE(requests[1].header("Authorization").has_value());
  const auto body = nlohmann::json::parse(requests[1].body);
  EXPECT_EQ(body["custom_speaker_id"], "ZorvelVoice01");
  EXPECT_EQ(body["audio"]["format"], "wav");
  EXPECT_EQ(body["audio"]["data"].get<std::string>().size(), 4u * 334u) << "the whole WAV, base64";
  EXPECT_EQ(body["audio"]["text"], "大家好");
  EXPECT_EQ(body["demo_text"], "Hello, this is a preview of my new voice.");
  EXPECT_EQ(body["language"], "zh");
  EXPECT_EQ(body["model_types"], nlohmann::json::array({5}));

  auto first = query(postpaid);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->metadata.state, DoubaoVoiceState::Training);
  auto second = query(postpaid);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->metadata.state, DoubaoVoiceState::Ready);
  EXPECT_EQ(second->metadata.model_type, std::optional<std::uint32_t>(5));
  EXPECT_EQ(second->metadata.available_training_times, std::optional<std::uint32_t>(9));
  EXPECT_TRUE(second->metadata.created_at_ms.has_value());
}

TEST_F(DoubaoEnrollmentTest, FailuresOfTheServiceAndBeforeSending) {
  const auto postpaid = providers::DoubaoVoiceSlot::postpaid("ZorvelVoice01");
  struct Case {
    const char* name;
    CreationJob job;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"a slot name the service would refuse", doubao_job(providers::DoubaoVoiceSlot::postpaid("zh_voice1")),
       "invalid doubao clone slot id / 10"},
      {"a preview of three characters", doubao_job(postpaid, false, "abc"),
       "voice preview text must have 4..300 characters / 10"},
      {"a prepaid slot the account does not have", doubao_job(providers::DoubaoVoiceSlot::prepaid("S_none")),
       R"(voice enrollment rejected (HTTP 400, code=Some("SlotNotFound"), result_unknown=false) / 10)"},
      {"no key", [&] { auto j = doubao_job(postpaid); j.api_key = " "; return j; }(),
       "voice enrollment api key is missing / 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of(create(c.job)), c.result);
  }
  EXPECT_EQ(service.count("/api/v3/tts/voice_clone"), 1u) << "only the unknown prepaid slot was tried";

  // An override that is not https sends nothing anywhere.
  EnrollmentSettings plain;
  plain.doubao_endpoint_override = "http" + service.endpoint().substr(5);
  const auto result = run_voice_creation_job(doubao_job(postpaid), plain);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(failure_of(*result), "voice enrollment request failed (timeout=false, result_unknown=false) / 10");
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
