// Voice enrollment clients: key and reference checks at their exact boundaries, code
// sanitising, the Qwen endpoint per scope, and requests against a fake HTTPS server with the
// classification of every outcome.

#include "provider_test_support.hpp"
#include "zorvel/fakes/https_server.hpp"
#include "zorvel/fakes/test_pki.hpp"
#include "zorvel/providers/voice_enrollment.hpp"

#include <gtest/gtest.h>

namespace zorvel::providers {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::TestRuntime;

// Serves as the clients' key, as the text the sanitiser must drop and as what the error texts are
// searched for, so one value ties these checks together.
constexpr std::string_view kEnrollmentKey = "vk-Enroll-0123456789";

// Goes by the position of the alternative in the variant, so reordering the alternatives changes
// these names. Only the first carries a message worth comparing; the others are told apart by
// kind.
std::string error_kind(const VoiceEnrollmentError& e) {
  switch (e.value.index()) {
    case 0: return "Invalid: " + std::get<0>(e.value).message;
    case 1: return "KeyMissing";
    case 2: return "RequestFailed";
    case 3: return "Rejected";
    default: return "InvalidResponse";
  }
}

// Blank is decided before control characters: a key of only white space counts as missing even
// with a line feed in it, while a line feed between letters makes the key invalid. A tab inside a
// key is allowed.
TEST(VoiceEnrollmentChecks, ApiKey) {
  struct Case {
    std::string key;
    std::string result;  // "ok" or the error
  };
  const std::vector<Case> cases = {
      {"", "KeyMissing"},
      {"   ", "KeyMissing"},
      {"\t\n \xE3\x80\x80", "KeyMissing"},  // ideographic space is Unicode white space
      {"ab\ncd", "Invalid: invalid voice enrollment api key"},
      {"ab\x7F", "Invalid: invalid voice enrollment api key"},
      {"ab\tcd", "ok"},
      {" key ", "ok"},
  };
  for (const auto& c : cases) {
    const auto r = validate_enrollment_api_key(c.key);
    EXPECT_EQ(r ? std::string("ok") : error_kind(r.error()), c.result) << c.key;
    if (r) {
      EXPECT_EQ(r->expose(), c.key);  // used exactly as given
    }
  }
  // Both factories apply the same key check, so no client comes into being with a blank key or one
  // holding a carriage return.
  EXPECT_FALSE(DoubaoEnrollmentClient::create("  "));
  EXPECT_FALSE(QwenEnrollmentClient::create("a\rb", {}));
}

// Fills in only the two marks, at bytes 0 and 8, and leaves the rest zero, so the reference check
// is tried on size and marks and not on real audio.
std::vector<std::uint8_t> wav(std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0);
  // The second mark ends at byte 12; a shorter buffer would be written past its end.
  if (size >= 12) {
    std::memcpy(bytes.data(), "RIFF", 4);
    std::memcpy(bytes.data() + 8, "WAVE", 4);
  }
  return bytes;
}

// The 43-byte case has both marks and so fails on length alone. Raw audio must stay under
// 10,000,000 bytes. Base64 makes 4 characters of every 3 bytes, rounded up: 7,499,982 bytes become
// 9,999,976 characters and pass, one byte more becomes 9,999,980 and is refused.
TEST(VoiceEnrollmentChecks, ReferenceBoundaries) {
  const std::string not_wav = "Invalid: voice reference must be a WAV file";
  const std::string too_large = "Invalid: voice reference exceeds upload size limit";
  struct Case {
    std::size_t size;
    // Whether the size limit applies to the audio in its Base64 form, which is about a third
    // larger.
    bool base64;
    std::string result;
  };
  const std::vector<Case> cases = {
      {43, false, not_wav},         {44, false, "ok"},          {9'999'999, false, "ok"},
      {10'000'000, false, too_large}, {7'499'982, true, "ok"},  {7'499'983, true, too_large},
  };
  for (const auto& c : cases) {
    const auto bytes = wav(c.size);
    // Holds the error if the reference is refused, unlike the key check above, whose result holds
    // a value on success.
    const auto r = validate_voice_reference(bytes, c.base64);
    EXPECT_EQ(r ? error_kind(*r) : std::string("ok"), c.result) << c.size << " " << c.base64;
  }
  auto riff_only = wav(44);
  // Long enough and beginning with "RIFF", so only the mark at byte 8, now "XAVE", can cause the
  // refusal.
  riff_only[8] = 'X';
  EXPECT_TRUE(validate_voice_reference(riff_only, false));
}

// A code is kept only as a short text without blanks or as a number, which becomes its digits.
// Anything else is dropped whole, not cut down: 80 characters stay, 81 give nothing. A code that
// equals or contains the key is dropped too, so the key cannot reach an error text this way.
TEST(VoiceEnrollmentChecks, CodeSanitising) {
  using nlohmann::json;
  struct Case {
    std::string name;
    std::optional<json> code;
    std::optional<std::string> result;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, std::nullopt},
      {"text", json("InvalidParameter.Audio_1"), "InvalidParameter.Audio_1"},
      {"number", json(45000010), "45000010"},
      {"80 characters", json(std::string(80, 'a')), std::string(80, 'a')},
      {"81 characters", json(std::string(81, 'a')), std::nullopt},
      {"blank inside", json("bad code"), std::nullopt},
      {"empty", json(""), std::nullopt},
      {"the key", json(std::string(kEnrollmentKey)), std::nullopt},
      {"holding the key", json("x" + std::string(kEnrollmentKey)), std::nullopt},
      {"object", json::object(), std::nullopt},
      {"boolean", json(true), std::nullopt},
  };
  for (const auto& c : cases) {
    // A null pointer stands for a reply without a code; otherwise the pointer refers into the case
    // itself, which outlives the call.
    EXPECT_EQ(sanitize_enrollment_code(c.code ? &*c.code : nullptr, kEnrollmentKey), c.result) << c.name;
  }
  const json code("abc");
  EXPECT_EQ(sanitize_enrollment_code(&code, ""), std::nullopt);  // no key: nothing kept
}

TEST(VoiceEnrollmentChecks, QwenEndpoints) {
  // Comparing a std::expected with a text holds only if it has a value equal to that text, so an
  // error would fail here as well.
  EXPECT_EQ(qwen_enrollment_url({QwenRegion::beijing, ""}),
            "https://dashscope.aliyuncs.com/api/v1/services/audio/tts/customization");
  EXPECT_EQ(qwen_enrollment_url({QwenRegion::intl, ""}),
            "https://dashscope-intl.aliyuncs.com/api/v1/services/audio/tts/customization");
  // A workspace becomes the first part of the host name, in place of the shared host of the
  // region.
  EXPECT_EQ(qwen_enrollment_url({QwenRegion::beijing, "ws-1"}),
            "https://ws-1.cn-beijing.maas.aliyuncs.com/api/v1/services/audio/tts/customization");
  // Because the workspace goes into the host name, one of invalid form yields an error instead of
  // a URL.
  const auto upper = qwen_enrollment_url({QwenRegion::beijing, "WS-1"});
  ASSERT_FALSE(upper);
  EXPECT_EQ(upper.error().text(), "invalid qwen voice workspace");
  const auto client = QwenEnrollmentClient::create(std::string(kEnrollmentKey), {QwenRegion::intl, ""});
  ASSERT_TRUE(client);
  EXPECT_EQ(client->scope(), (QwenVoiceScope{QwenRegion::intl, ""}));
  ASSERT_TRUE(DoubaoEnrollmentClient::create(std::string(kEnrollmentKey)));
  // This is only the base; post() appends the path of the single call to it.
  EXPECT_EQ(DoubaoEnrollmentClient::create(std::string(kEnrollmentKey))->endpoint(), "https://openspeech.bytedance.com/api/v3/tts");
}

// ---- Requests against the fake ---------------------------------------------------------------

class VoiceEnrollmentHttps : public ::testing::Test {
 protected:
  // Must come before the first request: the fake's certificate is issued by this test CA, and
  // without trust in it each TLS handshake would be refused.
  VoiceEnrollmentHttps() { pki.trust(); }

  // Sends one request and blocks until its outcome is there, so the local client outlives the
  // coroutine that uses it. Not for tests that must move a clock while the request is under way.
  std::expected<nlohmann::json, VoiceEnrollmentError> doubao(bool state_changing, EnrollmentLimits limits = {}) {
    auto client = DoubaoEnrollmentClient::create(std::string(kEnrollmentKey), limits);
    EXPECT_TRUE(client);
    client->set_endpoint(server.url("/api/v3/tts"));
    return runtime.run(client->post("/voice_clone", {{"speaker_id", "S_1"}}, state_changing));
  }

  // The order of the members matters: the server is built from the CA and must follow it, and the
  // runtime, declared last, is destroyed first, before the server its tasks talk to.
  testing::ScopedEnv env;
  fakes::TestPki pki{{"localhost"}, {"127.0.0.1"}};
  fakes::FakeHttpsServer server{pki};
  TestRuntime runtime;
};

// The clients differ in how they send the key: Doubao in a header of its own, Qwen as a bearer
// token. Doubao's post() also takes a path, which lands after the endpoint's, while Qwen's sends
// to the endpoint as set.
TEST_F(VoiceEnrollmentHttps, RequestCarriesTheKeyAndTheBody) {
  server.set_reply({.status = 200, .body = R"({"speaker_id":"S_1","status":2})"});
  const auto reply = doubao(true);
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ((*reply)["status"], 2);
  // Exactly one, so a successful call is not sent twice.
  ASSERT_EQ(server.requests().size(), 1u);
  const auto request = server.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/v3/tts/voice_clone");
  EXPECT_EQ(request.header("X-Api-Key"), kEnrollmentKey);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.body, R"({"speaker_id":"S_1"})");

  auto qwen = QwenEnrollmentClient::create(std::string(kEnrollmentKey), {QwenRegion::beijing, ""});
  ASSERT_TRUE(qwen);
  qwen->set_endpoint(server.url("/api/v1/services/audio/tts/customization"));
  ASSERT_TRUE(runtime.run(qwen->post({{"model", "m"}}, false)));
  // The fake still holds the Doubao request from above, so the newest one is at the back.
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer " + std::string(kEnrollmentKey));
}

// Each reply is tried with both kinds of request, as only the flag for an unknown result may
// differ. A 4xx is a clear refusal, so the flag stays false. After a 5xx, an unusable 2xx or a
// dropped connection the service may have acted, so it is true for a state-changing request: 503
// gives true there and false for a reading one.
TEST_F(VoiceEnrollmentHttps, OutcomeClassification) {
  using A = fakes::FakeHttpsReply::Action;
  // A reply that echoes the key as its code; the error must then carry no code at all.
  const std::string key_code = R"({"code":")" + std::string(kEnrollmentKey) + R"("})";
  struct Case {
    std::string name;
    fakes::FakeHttpsReply reply;
    VoiceEnrollmentError changing;  // for a state-changing request
    VoiceEnrollmentError reading;   // for a request that changes nothing
  };
  const std::vector<Case> cases = {
      {"4xx with a code", {.status = 400, .body = R"({"code":"InvalidAudio"})"},
       {VoiceEnrollmentRejected{"InvalidAudio", 400, false}}, {VoiceEnrollmentRejected{"InvalidAudio", 400, false}}},
      {"4xx with the key as code", {.status = 401, .body = key_code},
       {VoiceEnrollmentRejected{std::nullopt, 401, false}}, {VoiceEnrollmentRejected{std::nullopt, 401, false}}},
      {"5xx", {.status = 503, .body = R"({"code":45000000})"}, {VoiceEnrollmentRejected{"45000000", 503, true}},
       {VoiceEnrollmentRejected{"45000000", 503, false}}},
      {"5xx not JSON", {.status = 500, .body = "<html>"}, {VoiceEnrollmentRejected{std::nullopt, 500, true}},
       {VoiceEnrollmentRejected{std::nullopt, 500, false}}},
      {"2xx not JSON", {.status = 200, .body = "not json"}, {VoiceEnrollmentInvalidResponse{true}},
       {VoiceEnrollmentInvalidResponse{false}}},
      {"2xx without output", {.status = 200, .body = ""}, {VoiceEnrollmentInvalidResponse{true}},
       {VoiceEnrollmentInvalidResponse{false}}},
      {"2xx array", {.status = 201, .body = "[]"}, {VoiceEnrollmentInvalidResponse{true}},
       {VoiceEnrollmentInvalidResponse{false}}},
      {"2xx too large", {.status = 200, .body = std::string(2048, ' ') + "{}"}, {VoiceEnrollmentInvalidResponse{true}},
       {VoiceEnrollmentInvalidResponse{false}}},
      {"dropped after the request", {.action = A::Drop}, {VoiceEnrollmentRequestFailed{false, true}},
       {VoiceEnrollmentRequestFailed{false, false}}},
  };
  EnrollmentLimits limits;
  // Makes the oversized case cheap: its 2048 blanks and "{}" are valid JSON of 2050 bytes, so the
  // limit and not the parser has to refuse it.
  limits.max_reply_bytes = 1024;
  for (const auto& c : cases) {
    server.set_reply(c.reply);
    for (bool changing : {true, false}) {
      const auto r = doubao(changing, limits);
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), changing ? c.changing : c.reading) << c.name << " " << changing << ": " << r.error().text();
      // Holds for every outcome, not just for the reply that echoes the key, since these texts may
      // be shown to the user.
      EXPECT_EQ(r.error().text().find(kEnrollmentKey), std::string::npos) << c.name;
    }
  }
}

// One state-changing or reading request of the Doubao client to `url`.
asio::awaitable<std::expected<nlohmann::json, VoiceEnrollmentError>> post_clone(EnrollmentLimits limits, std::string url,
                                                                                bool state_changing) {
  // The client lives in the coroutine's frame and so lasts as long as the request. The limits and
  // the URL come by value for the same reason: a spawned task may still run when the caller's
  // temporaries are gone.
  auto client = DoubaoEnrollmentClient::create(std::string(kEnrollmentKey), limits);
  // Handed back as the result, because a GoogleTest ASSERT returns with a plain return, which a
  // coroutine may not contain.
  if (!client) co_return std::unexpected(client.error());
  client->set_endpoint(std::move(url));
  nlohmann::json body = {{"speaker_id", "S_1"}};
  co_return co_await client->post("/voice_clone", std::move(body), state_changing);
}

TEST_F(VoiceEnrollmentHttps, ConnectionFailuresAndTimeLimits) {
  // Nothing listens: the request never left.
  std::uint16_t closed_port = 0;
  {
    // Takes a port and gives it up at the end of the block, which leaves a port number that was
    // real a moment ago but has no listener.
    fakes::FakeHttpsServer gone(pki);
    closed_port = gone.port();
  }
  auto client = DoubaoEnrollmentClient::create(std::string(kEnrollmentKey));
  ASSERT_TRUE(client);
  client->set_endpoint("https://127.0.0.1:" + std::to_string(closed_port) + "/api/v3/tts");
  // Sent as state-changing on purpose: the result is still known, because a request that never
  // left cannot have changed anything.
  auto r = runtime.run(client->post("/x", {}, true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (VoiceEnrollmentError{VoiceEnrollmentRequestFailed{false, false}}));

  // A certificate the trust store does not know: refused before anything is sent.
  fakes::TestPki other{{"localhost"}, {"127.0.0.1"}};
  // Its certificate comes from a second CA that is never given to the trust store, so this differs
  // from the fixture's server only in trust.
  fakes::FakeHttpsServer untrusted(other);
  client->set_endpoint(untrusted.url("/api/v3/tts"));
  r = runtime.run(client->post("/x", {}, true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (VoiceEnrollmentError{VoiceEnrollmentRequestFailed{false, false}}));
  EXPECT_TRUE(untrusted.requests().empty());

  // Host name checked: the certificate names 127.0.0.1 and localhost, not this name.
  client->set_endpoint(server.url("/api/v3/tts", "127.0.0.2"));
  r = runtime.run(client->post("/x", {}, true));
  ASSERT_FALSE(r);
  // This server has had no earlier request in this test, so an empty list shows that the wrong
  // host name stopped the exchange before HTTP.
  EXPECT_TRUE(server.requests().empty());

  // The time limits, on a clock the test moves, so however slowly the connection and TLS come
  // up here, the limit ends the exchange in the step it is meant to end it in.
  base::ManualClock clock;
  EnrollmentLimits limits;
  // The client only gets a pointer, so the clock has to outlive the requests; each task is joined
  // before the test ends.
  limits.clock = &clock;
  // Spawned and not run to its end, because this thread has to move the clock while the request
  // hangs.
  const auto post_on_clock = [&](bool state_changing) {
    return runtime.spawn(post_clone(limits, server.url("/api/v3/tts"), state_changing));
  };

  // Stalled before TLS: the connect limit, shorter than the whole request's, ends it; nothing
  // was sent.
  server.set_reply({.action = fakes::FakeHttpsReply::Action::StallAccept});
  auto task = post_on_clock(true);
  // The limit must be waiting on the clock before the clock moves; an advance made too early would
  // not count towards it, and the join would hang.
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(limits.connect);
  auto stalled = TestRuntime::join(task);
  ASSERT_FALSE(stalled);
  // The first flag reports the time-out, the second that the result is known: before TLS nothing
  // can have reached the service, even with a state-changing request.
  EXPECT_EQ(stalled.error(), (VoiceEnrollmentError{VoiceEnrollmentRequestFailed{true, false}}));

  // Stalled after the request was sent: once TLS is up the connect limit is over, and the whole
  // request's limit ends it; a state-changing request may then have reached the service.
  server.set_reply({.action = fakes::FakeHttpsReply::Action::Stall});
  for (const bool changing : {true, false}) {
    // The fake keeps the requests of earlier rounds, so a new arrival shows as growth of the list
    // and not as a fixed number.
    const auto sent_before = server.requests().size();
    task = post_on_clock(changing);
    // A recorded request proves that TLS is up and the connect limit no longer applies; moving the
    // clock sooner could end the exchange in the wrong step. The 20 s are real time, for slow
    // machines.
    ASSERT_TRUE(testing::eventually([&] { return server.requests().size() > sent_before; }, 20s)) << changing;
    clock.advance(limits.connect);
    // Passing the connect limit must not end the request now. The 50 ms of real time give a
    // wrongly ended task the chance to show itself.
    EXPECT_FALSE(testing::eventually([&] { return task.is_finished(); }, 50ms)) << changing;
    // Adds just what is missing: connect plus (request - connect) is the whole request's limit,
    // counted from its start.
    clock.advance(limits.request - limits.connect);
    stalled = TestRuntime::join(task);
    ASSERT_FALSE(stalled) << changing;
    // Both rounds time out, but only the state-changing one leaves the result unknown, so the
    // second flag equals the loop's variable.
    EXPECT_EQ(stalled.error(), (VoiceEnrollmentError{VoiceEnrollmentRequestFailed{true, changing}})) << changing;
  }
}

}  // namespace
}  // namespace zorvel::providers
