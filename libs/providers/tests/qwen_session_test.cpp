// The Qwen session against a TLS WebSocket fake: handshake, voice confirmation, streaming,
// closing, refusals, the hosted relay, and the provider interface around it.

#include "session_test_support.hpp"
#include "zorvel/providers/qwen_messages.hpp"
#include "zorvel/providers/qwen_session.hpp"
#include "zorvel/providers/qwen_workspace.hpp"

#include <boost/asio/steady_timer.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

namespace zorvel::providers {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using fakes::FakeWsPeer;
using fakes::FakeWsServer;
using testing::result_text;
using testing::TestRuntime;

// Shared by make(), the Authorization check, the redaction cases and the relay test, which
// searches the provider's frames for it.
const std::string kKey = "sk-test-0123456789";
const std::string kTinaUpdate =
    R"({"session":{"audio":{"output":{"voice":"Tina"}},"output_modalities":["text","audio"],)"
    R"("translation":{"language":"en"}},"type":"session.update"})";

// The voice is pasted in without JSON escaping, so pass names that hold no quote or backslash.
std::string updated_with_voice(const std::string& voice) {
  return R"({"type":"session.updated","session":{"audio":{"output":{"voice":")" + voice + R"("}}}})";
}

// The service's side of a normal handshake: created, the update, updated with `voice`.
fakes::Script qwen_service(std::string voice = "Tina", std::shared_ptr<std::atomic<bool>> hold = nullptr) {
  // The captures live in the closure, not in the coroutine frame. Whoever calls the returned
  // script must keep it alive until the coroutine ends, or `voice` and `hold` dangle after the
  // first suspension.
  return [voice, hold](FakeWsPeer& peer) -> asio::awaitable<void> {
    const std::string created = R"({"type":"session.created","session":{}})";
    co_await peer.send_text(created);
    // The reply depends on having received a message; its content is not checked here, that is
    // left to the tests. If nothing can be received the script ends without session.updated.
    if (!co_await peer.receive()) co_return;
    // Polls with a short asynchronous timer, so the executor stays free for other work while a
    // test holds back session.updated. A null `hold` skips the wait.
    while (hold && hold->load()) {
      asio::steady_timer timer(co_await asio::this_coro::executor, 2ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_await peer.send_text(updated_with_voice(voice));
  };
}

// The order of the bases matters: they are built left to right, so TrustedPki exists before
// SessionIoTest receives the pointer to `pki`, and it is destroyed after it.
class QwenSessionTest : protected testing::TrustedPki, public testing::SessionIoTest {
 protected:
  QwenSessionTest() : SessionIoTest({.tls = true, .pki = &pki}) {}

  // Fills in the key and the endpoint only where the caller left them out. A test that needs
  // either one to be missing must therefore call start_provider_session itself, as
  // RefusalsBeforeAnyConnection does.
  std::unique_ptr<ProviderSession> make(SessionOptions options = {}, ProviderKeys keys = {}) {
    if (!keys.dashscope_api_key) keys.dashscope_api_key = kKey;
    if (!options.endpoint_override) {
      options.endpoint_override = server.url("/api-ws/v1/realtime?model=qwen3.8-livetranslate-flash-realtime", "localhost");
    }
    // The session runs on the fixture's clock, so pacing and the 20 s start limit move only when a
    // test advances it.
    return start_provider_session(ProviderKind::QwenLiveTranslate, keys, options, RuntimeSettings{&clock, 20s});
  }

  // The first language is the target and the second the optional source. With the default pair the
  // update carries "en", and "zh" is left out.
  ProviderSession::StartResult start(ProviderSession& session, SessionLanguages languages = {"en", "zh"}) {
    return start_session(session, std::move(languages));
  }
};

// Script and test advance in lockstep: the fake holds its events until the first audio piece has
// arrived, and session.finished until the next message. The frame indexes 0, 1 and 2 are therefore
// the update, the audio and the finish.
TEST_F(QwenSessionTest, HandshakeStreamingAndClosing) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    auto service = qwen_service();  // the closure must outlive the call
    co_await service(peer);
    if (!co_await peer.receive()) co_return;  // the first audio piece
    const std::string events[] = {
        R"({"type":"response.audio.delta","delta":"AQID"})",
        R"({"type":"conversation.item.input_audio_transcription.completed","transcript":"你好"})",
        R"({"type":"response.audio_transcript.delta","delta":"Hel"})",
    };
    for (const auto& e : events) co_await peer.send_text(e);
    if (!co_await peer.receive()) co_return;  // session.finish
    const std::string finished = R"({"type":"session.finished"})";
    co_await peer.send_text(finished);
  });
  auto session = make();
  ASSERT_EQ(result_text(start(*session)), "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/api-ws/v1/realtime?model=qwen3.8-livetranslate-flash-realtime");
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer " + kKey);
  ASSERT_TRUE(server.wait_for_frames(1));
  EXPECT_EQ(server.frames()[0].data, kTinaUpdate);  // the source code travels in no message

  // 3200 bytes make exactly one piece, so it is sent as soon as it is pushed and no clock tick is
  // needed before the second frame. A shorter chunk would stay with the writer, waiting for more
  // bytes.
  const std::vector<std::uint8_t> pcm(3200, 0x11);
  ASSERT_TRUE(session->push_audio(AudioChunk{make_shared_bytes(pcm), 16000}));
  ASSERT_TRUE(server.wait_for_frames(2));
  EXPECT_EQ(server.frames()[1].data, encode_qwen_audio(pcm));

  std::vector<ProviderEvent> got;
  for (int i = 0; i < 3; ++i) got.push_back(events.receive_blocking_for(5s).value());
  // The delta "AQID" decodes to bytes 1, 2, 3. Output is tagged 24000 although input was pushed at
  // 16000, so the two rates must not be mixed up.
  EXPECT_EQ(got[0], ProviderEvent(ProviderAudio{make_shared_bytes({1, 2, 3}), 24000, 1}));
  EXPECT_EQ(got[1], ProviderEvent(ProviderTranscript{"你好", false, TranscriptStage::Final}));
  EXPECT_EQ(got[2], ProviderEvent(ProviderTranscript{"Hel", true, TranscriptStage::Delta}));

  // Finishing twice must equal finishing once: the count of three frames at the end of the test
  // shows that a single session.finish went out.
  session->finish();
  session->finish();
  EXPECT_EQ(session->push_audio(AudioChunk{make_shared_bytes(pcm), 16000}).error(),
            EngineError::protocol("provider session already closed"));
  // The finish is sent at a pacing tick, not by finish() itself. The macro is needed because a
  // fatal assertion inside a helper only returns from that helper; without it the test would run
  // on.
  ASSERT_NO_FATAL_FAILURE(tick(100ms));
  ASSERT_TRUE(server.wait_for_frames(3));
  EXPECT_EQ(server.frames()[2].data, R"({"type":"session.finish"})");
  // ProviderClosed is the last event, and after it the channel itself reports Closed. A consumer
  // sees both, in this order.
  EXPECT_EQ(events.receive_blocking_for(5s).value(), ProviderEvent(ProviderClosed{}));
  EXPECT_EQ(events.receive_blocking_for(5s).error(), base::ReceiveError::Closed);
  EXPECT_EQ(server.frames().size(), 3u);
}

// Each row pairs a server script with the text start() must yield, "ok" or the error text. One
// fixture server runs the rows in turn, so its frames and connections add up across them.
TEST_F(QwenSessionTest, HandshakeOutcomes) {
  struct Case {
    const char* name;
    SessionOptions options;
    fakes::Script script;
    std::string result;
  };
  // Services may echo the key in an error. The start has to fail with the raw message in which
  // just the key is replaced, leaving the JSON around it unchanged.
  const std::string error_with_key =
      R"({"type":"error","error":{"message":"Invalid API-key provided: )" + kKey + R"("}})";
  const std::string redacted = R"({"type":"error","error":{"message":"Invalid API-key provided: <redacted>"}})";
  SessionOptions realtime;
  realtime.qwen_realtime_clone = true;
  SessionOptions tina;
  // The confirmed voice matters in realtime clone mode alone: there the answer must name
  // "default", and "Tina" fails the start. With a system voice, asking for "Tina" and being told
  // "Cindy" still gives "ok". A close frame and a stream that simply ends give different errors.
  const Case cases[] = {
      {"updated before created is skipped", tina,
       [](FakeWsPeer& p) -> asio::awaitable<void> {
         co_await p.send_text(updated_with_voice("Tina"));
         auto service = qwen_service();
         co_await service(p);
       },
       "ok"},
      {"error before created", tina,
       [error_with_key](FakeWsPeer& p) -> asio::awaitable<void> { co_await p.send_text(error_with_key); }, redacted},
      {"error after created", tina,
       [error_with_key](FakeWsPeer& p) -> asio::awaitable<void> {
         co_await p.send_text(R"({"type":"session.created"})");
         co_await p.receive();
         co_await p.send_text(error_with_key);
       },
       redacted},
      {"binary created counts", tina,
       [](FakeWsPeer& p) -> asio::awaitable<void> {
         co_await p.send_binary(R"({"type":"session.created"})");
         co_await p.receive();
         co_await p.send_text(updated_with_voice("Tina"));
       },
       "ok"},
      {"system voice is not checked", tina, qwen_service("Cindy"), "ok"},
      {"realtime clone confirmed", realtime, qwen_service("default"), "ok"},
      {"realtime clone not confirmed", realtime, qwen_service("Tina"),
       "qwen selected voice mode was not confirmed by server"},
      {"close before the handshake", tina,
       [](FakeWsPeer& p) -> asio::awaitable<void> { co_await p.close(); }, "closed before handshake"},
      {"stream ends before the handshake", tina,
       [](FakeWsPeer& p) -> asio::awaitable<void> {
         p.drop();
         // The body awaits nothing, so this statement is what makes the lambda a coroutine.
         co_return;
       },
       "socket closed"},
  };
  for (const Case& c : cases) {
    server.set_script(c.script);
    // Frames of earlier rows stay in the list, so the wait below asks for one more than the count
    // taken before this start.
    const std::size_t before = server.frames().size();
    auto session = make(c.options);
    EXPECT_EQ(result_text(start(*session)), c.result) << c.name;
    if (c.result == "ok") {
      ASSERT_TRUE(server.wait_for_frames(before + 1)) << c.name;
      std::string update;
      for (const auto& f : server.frames()) {
        // `connection` counts from zero, so the newest connection is the one whose index plus one
        // equals the total: with three connections made, index 2. The empty() test keeps its first
        // frame, the session update, and passes over later ones.
        if (f.connection + 1 == server.connections() && update.empty()) update = f.data;
      }
      EXPECT_EQ(update, qwen_text(c.options.qwen_realtime_clone ? qwen_clone_session_update("en")
                                                                 : qwen_session_update("en", "Tina")))
          << c.name;
      session->finish();
    }
  }
}

// Configuration errors have to be found before the network is touched. The rows go through make(),
// which supplies a key and an endpoint, so what is refused is the one setting the row is about.
TEST_F(QwenSessionTest, RefusalsBeforeAnyConnection) {
  struct Case {
    const char* name;
    SessionLanguages languages;
    SessionOptions options;
    ProviderKeys keys;
    std::string error;
  };
  QwenClonedVoice clone{"qwen-tts-vc-voice-1", "qwen3.8-livetranslate-flash-realtime", {QwenRegion::intl, ""}, {}};
  SessionOptions realtime_and_clone;
  realtime_and_clone.qwen_realtime_clone = true;
  realtime_and_clone.qwen_clone = clone;
  // make() adds an endpoint override to this row, yet the start is still refused for want of a
  // region: a pre-created voice needs options.qwen_region, and the region stored in the clone does
  // not stand in for it.
  SessionOptions clone_without_region;
  clone_without_region.qwen_clone = clone;
  // Voice names are matched with their case: "Tina" is the voice used elsewhere in these tests,
  // "tina" is unknown.
  SessionOptions lower_tina;
  lower_tina.qwen_voice = "tina";
  SessionOptions managed_clone;
  managed_clone.qwen_clone = clone;
  managed_clone.hosted_relay = HostedRelay{"wss://localhost:1/v1/proxy/qwen/realtime", "tok", "meeting", false};
  SessionOptions no_region_no_override;
  no_region_no_override.endpoint_override = std::nullopt;
  // Language codes are matched with their case too, so "ZH" is refused although "zh" is valid.
  // Target and source are checked against different sets, with an error text for each.
  const Case cases[] = {
      {"target yue", {"yue", std::nullopt}, {}, {}, "unsupported qwen speech target language"},
      {"target ZH", {"ZH", std::nullopt}, {}, {}, "unsupported qwen speech target language"},
      {"source xx", {"en", "xx"}, {}, {}, "unsupported qwen input language"},
      {"voice tina", {"en", std::nullopt}, lower_tina, {}, "unsupported qwen voice"},
      {"realtime and clone", {"en", std::nullopt}, realtime_and_clone, {}, "qwen realtime and pre-created voice modes cannot be combined"},
      {"clone without region", {"en", std::nullopt}, clone_without_region, {}, "qwen region is not selected"},
      {"managed clone", {"en", std::nullopt}, managed_clone, {}, "personal cloned voice cannot be used with the Zorvel managed service"},
  };
  for (const Case& c : cases) {
    auto session = make(c.options, c.keys);
    EXPECT_EQ(result_text(start(*session, c.languages)), c.error) << c.name;
  }
  // No key: MissingKey before any connection.
  ProviderKeys none;
  // Created directly because make() would add the test key. The endpoint is given, which leaves
  // the key as the one thing missing.
  auto keyless = start_provider_session(ProviderKind::QwenLiveTranslate, none, SessionOptions{.endpoint_override = server.url()});
  auto missing = start(*keyless);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), EngineError::missing_key(ProviderKind::QwenLiveTranslate));
  EXPECT_EQ(missing.error().text(), "missing api key for QwenLiveTranslate");
  // No override and no region.
  auto unrouted = start_provider_session(ProviderKind::QwenLiveTranslate, ProviderKeys{.dashscope_api_key = kKey}, {});
  EXPECT_EQ(result_text(start(*unrouted)), "qwen region is not selected");
  // Checked before the last start below, which does connect; moving it down would break the count.
  EXPECT_EQ(server.connections(), 0u);
  // Source "yue" is accepted and never sent.
  server.set_script(qwen_service());
  // "yue" was refused as a target above but is valid as a source. The update is identical to the
  // one sent for any other source, so the choice leaves no trace on the wire.
  auto yue = make();
  ASSERT_EQ(result_text(start(*yue, {"en", "yue"})), "ok");
  ASSERT_TRUE(server.wait_for_frames(1));
  EXPECT_EQ(server.frames()[0].data, kTinaUpdate);
}

// A finish that arrives while start() is still running must neither fail the start nor be lost.
// The start ends with "ok", pushes are refused straight away, and the closing message follows at
// the first tick.
TEST_F(QwenSessionTest, FinishDuringTheStartIsKept) {
  auto hold = std::make_shared<std::atomic<bool>>(true);
  server.set_script(qwen_service("Tina", hold));
  auto session = make();
  auto task = spawn_start(*session, {"en", std::nullopt});
  ASSERT_TRUE(server.wait_for_frames(1));  // the update is out, session.updated is held back
  // The order is the point of the test: finish() comes before the hold is released, so it is
  // certain to fall between the sent update and the service's confirmation.
  session->finish();
  hold->store(false);
  ASSERT_EQ(result_text(TestRuntime::join(task)), "ok");
  EXPECT_EQ(session->push_audio(AudioChunk{make_shared_bytes(std::vector<std::uint8_t>(3200)), 16000}).error(),
            EngineError::protocol("provider session already closed"));
  ASSERT_NO_FATAL_FAILURE(tick(100ms));
  ASSERT_TRUE(server.wait_for_frames(2));
  EXPECT_EQ(server.frames()[1].data, R"({"type":"session.finish"})");
}

TEST_F(QwenSessionTest, StalledServiceFailsTheStartAfterTwentySeconds) {
  server.set_script([](FakeWsPeer& p) -> asio::awaitable<void> { co_await p.stall(); });
  auto session = make();
  auto task = spawn_start(*session, {"en", std::nullopt});
  ASSERT_TRUE(server.wait_for_connections(1));
  // Wait until the upgrade request has been seen and the start's time limit is registered with the
  // clock. Advancing earlier could move the time before the limit was set, and the start would
  // then wait for another 20 s.
  ASSERT_TRUE(testing::eventually([&] { return server.requests().size() == 1 && clock.pending_calls() == 1; }));
  // Reaches exactly the limit given in make(). Time is simulated, so the test does not spend 20
  // real seconds.
  clock.advance(20s);
  EXPECT_EQ(result_text(TestRuntime::join(task)), "provider session start timed out");
}

// The session talks to the relay, which passes the traffic on to `provider`. In this mode the
// relay's access token is the credential, so the token is what must be removed from errors, and
// the user's own key must not appear in the frames that reach the provider.
TEST_F(QwenSessionTest, ManagedAccessGoesThroughTheRelay) {
  FakeWsServer provider({});
  const std::string error_with_token = R"({"type":"error","error":{"message":"token relay-token-42 expired"}})";
  provider.set_script([error_with_token](FakeWsPeer& peer) -> asio::awaitable<void> {
    auto service = qwen_service();  // the closure must outlive the call
    co_await service(peer);
    if (!co_await peer.receive()) co_return;  // one audio piece
    co_await peer.send_text(error_with_token);
  });
  fakes::FakeRelay relay({.pki = &pki, .access_token = "relay-token-42", .direction = "listen", .mode = "meeting",
                          .provider_port = provider.port()});
  SessionOptions options;
  options.hosted_relay = HostedRelay{relay.url(), "relay-token-42", "meeting", true};
  options.endpoint_override = "wss://ignored.invalid/x";  // not used in managed access
  options.qwen_region = 0;
  // Key and workspace id are supplied on purpose although managed access does without them; the
  // checks below can then show that the key did not travel.
  auto session = make(options, ProviderKeys{.dashscope_api_key = kKey, .qwen_workspace_id = "ws-1"});
  ASSERT_EQ(result_text(start(*session)), "ok");

  ASSERT_NO_FATAL_FAILURE(testing::expect_relayed_request(
      relay, "/v1/proxy/qwen/realtime", {.access_token = "relay-token-42", .direction = "listen", .mode = "meeting"}, kKey));
  EXPECT_EQ(relay.server().refused(), 0u);
  ASSERT_TRUE(provider.wait_for_frames(1));
  EXPECT_EQ(provider.frames()[0].data, kTinaUpdate);

  ASSERT_TRUE(session->push_audio(AudioChunk{make_shared_bytes(std::vector<std::uint8_t>(3200, 1)), 16000}));
  auto event = events.receive_blocking_for(5s);
  ASSERT_TRUE(event);
  // The error arrives after the handshake as an event, with the relay token replaced in the raw
  // message.
  EXPECT_EQ(*event, ProviderEvent(ProviderError{R"({"type":"error","error":{"message":"token <redacted> expired"}})"}));
  for (const auto& f : provider.frames()) EXPECT_EQ(f.data.find(kKey), std::string::npos);

  // A relay that refuses the token fails the start.
  SessionOptions wrong = options;
  // The options are a copy, so changing the token here leaves `options` as it was. The relay's
  // refusal shows up as a Network error from start(), and its refused count rises from 0 to 1.
  wrong.hosted_relay->access_token = "other-token";
  auto refused = make(wrong);
  auto r = start(*refused);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), base::EngineErrorKind::Network);
  EXPECT_EQ(relay.server().refused(), 1u);
}

// One string column holds either the expected URL or the expected error text; the comparison picks
// whichever the result contains.
TEST(QwenSessionBasics, Endpoint) {
  struct Case {
    QwenSessionConfig config;
    std::string url;
  };
  const std::string path(kQwenEndpointPath);
  QwenSessionConfig intl_ws;
  intl_ws.region = QwenRegion::intl;
  intl_ws.workspace_id = "ws-7";
  QwenSessionConfig beijing;
  beijing.region = QwenRegion::beijing;
  // An empty workspace id counts as none and selects the region's default host, whereas "ws-7"
  // becomes the first label of the workspace domain.
  beijing.workspace_id = "";
  QwenSessionConfig overridden = intl_ws;
  // An override is returned unchanged, with no path added, and it wins before the workspace id is
  // looked at: "NOT VALID" causes no error here.
  overridden.endpoint_override = "wss://example.test/x";
  overridden.workspace_id = "NOT VALID";
  QwenSessionConfig bad_workspace;
  // This config has no region either, yet the workspace error is the one reported, so the id is
  // checked ahead of the region.
  bad_workspace.workspace_id = "Bad_Id";
  QwenSessionConfig no_region;
  for (const Case& c : {Case{intl_ws, "wss://ws-7." + std::string(kQwenIntlWorkspaceDomain) + path},
                        Case{beijing, "wss://" + std::string(kQwenBeijingDefaultHost) + path},
                        Case{overridden, "wss://example.test/x"},
                        Case{bad_workspace, "invalid qwen workspace id"},
                        Case{no_region, "qwen region is not selected"}}) {
    auto url = qwen_endpoint_url(c.config);
    EXPECT_EQ(url ? *url : url.error().text(), c.url);
  }
}

TEST(ProviderKeysFromEnv, VariablesFallbacksAndWorkspace) {
  testing::ScopedEnv env;
  // Both names of a key are cleared first, so variables set on the developer's machine cannot
  // decide the outcome.
  for (const char* name : {"ZORVEL_DOUBAO_API_KEY", "DOUBAO_TRANSLATE_API_KEY", "ZORVEL_GEMINI_API_KEY",
                           "GEMINI_TRANSLATE_API_KEY", "ZORVEL_OPENAI_API_KEY", "ZORVEL_DASHSCOPE_API_KEY",
                           "QIANWEN_TRANSLATE_API_KEY", "ZORVEL_QWEN_WORKSPACE_ID"}) {
    env.unset(name);
  }
  EXPECT_FALSE(provider_keys_from_env().gemini_api_key);
  // A variable that is set but empty counts as absent, so the fallback name is read. When both
  // have a value, as for the DashScope key, the ZORVEL_ name wins.
  env.set("ZORVEL_GEMINI_API_KEY", "");
  env.set("GEMINI_TRANSLATE_API_KEY", "g-fallback");
  // Keys are passed on untrimmed, blanks included. The workspace id is the exception and gets
  // cleaned up.
  env.set("DOUBAO_TRANSLATE_API_KEY", " d key ");
  env.set("ZORVEL_DASHSCOPE_API_KEY", "q-main");
  env.set("QIANWEN_TRANSLATE_API_KEY", "q-fallback");
  // The byte FF cannot occur in UTF-8, and a value that is not valid text is treated as no key.
  env.set("ZORVEL_OPENAI_API_KEY", "bad\xFF");
  // Pasted URLs are accepted: blanks, scheme, domain and path are stripped, which leaves "ws-9".
  env.set("ZORVEL_QWEN_WORKSPACE_ID", "  https://ws-9." + std::string(kQwenBeijingWorkspaceDomain) + "/api ");
  auto keys = provider_keys_from_env();
  EXPECT_EQ(keys.gemini_api_key, "g-fallback");
  EXPECT_EQ(keys.doubao_api_key, " d key ");
  EXPECT_EQ(keys.dashscope_api_key, "q-main");
  EXPECT_FALSE(keys.openai_api_key);
  EXPECT_EQ(keys.qwen_workspace_id, "ws-9");
  // A value that cannot be normalized is kept as typed instead of being dropped, so the mistake
  // stays visible to the code that uses it.
  env.set("ZORVEL_QWEN_WORKSPACE_ID", "Not A Workspace!");
  EXPECT_EQ(provider_keys_from_env().qwen_workspace_id, "Not A Workspace!");
}

// The list is compared in order, and the second check relies on the direction being at index 1.
// The last field of HostedRelay chooses it: false gives "speak", true gives "listen".
TEST(HostedRelay, HeadersInOrder) {
  EXPECT_EQ(hosted_relay_headers(HostedRelay{"wss://r/v1/proxy/qwen/realtime", "at-1", "venue", false}),
            (HeaderList{{"Authorization", "Bearer at-1"}, {"X-Zorvel-Direction", "speak"}, {"X-Zorvel-Mode", "venue"}}));
  EXPECT_EQ(hosted_relay_headers(HostedRelay{"u", "t", "meeting", true})[1].second, "listen");
}

}  // namespace
}  // namespace zorvel::providers
