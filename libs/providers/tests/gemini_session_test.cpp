// The Gemini Live translation session: the checks before connecting, and whole sessions
// against a WebSocket fake (directly and through the relay fake) with a ManualClock pacing the
// writer.

#include "session_test_support.hpp"
#include "zorvel/base/base64.hpp"
#include "zorvel/providers/gemini_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>

namespace zorvel::providers {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using fakes::FakeWsPeer;
using testing::result_text;
using testing::TestRuntime;

// Checks which URL, headers and secrets a Gemini session would connect with, then runs whole
// sessions over a fake WebSocket server. The server plays a coroutine script chosen by the test,
// while the session's writer is paced by a manual clock, so a test moves time itself and then
// looks at the recorded frames. Audio goes out inside JSON text, which a helper decodes back to
// bytes for comparison. Frame 0 is the setup and indexes run on from there, so the later
// expectations of a test depend on its earlier steps.
constexpr std::string_view kGeminiKey = "AIza/test+key=0123";  // needs percent-encoding in a query
// The same key as it must stand in a query: "/" becomes %2F, "+" becomes %2B and "=" becomes %3D.
constexpr std::string_view kEncodedKey = "AIza%2Ftest%2Bkey%3D0123";
constexpr std::string_view kSetupComplete = R"({"setupComplete":{}})";
constexpr std::string_view kPath = "/ws/google.ai.generativelanguage.v1beta.GenerativeService.BidiGenerateContent";

// ---- Checks before connecting ---------------------------------------------------------------

TEST(GeminiConnection, ChecksInOrder) {
  const HostedRelay relay{"wss://relay.test/v1/proxy/gemini/realtime", "tok", "venue", false};
  const std::string key(kGeminiKey);
  struct Case {
    std::string name;
    GeminiSessionConfig config;
    std::string target;
    std::string result;  // the error text, or the URL
  };
  // The order is target, relay, key, endpoint, and some rows break two rules at once to fix it.
  // "target before key" has no key and a refused target, and must report the target. "relay
  // without a key" must still give the relay's URL, so the relay is chosen before a key is asked
  // for. An override does not lift the need for a key.
  const std::vector<Case> cases = {
      {"catalogue zh", {key, {}, {}}, "zh", "unsupported gemini target zh"},
      {"catalogue pt", {key, {}, {}}, "pt", "unsupported gemini target pt"},
      {"letter case", {key, {}, {}}, "ZH-HANS", "unsupported gemini target ZH-HANS"},
      {"cmn-CN", {key, {}, {}}, "cmn-CN", "unsupported gemini target cmn-CN"},
      {"target before key", {{}, {}, {}}, "zh", "unsupported gemini target zh"},
      {"target also through the relay", {{}, {}, relay}, "pt", "unsupported gemini target pt"},
      {"no key", {{}, {}, {}}, "zh-Hans", "missing api key for GeminiLiveTranslate"},
      {"no key with an override", {{}, "ws://127.0.0.1:1/x", {}}, "zh-Hans", "missing api key for GeminiLiveTranslate"},
      {"default endpoint, key percent-encoded", {key, {}, {}}, "pt-BR",
       "wss://generativelanguage.googleapis.com" + std::string(kPath) + "?key=" + std::string(kEncodedKey)},
      {"override as given, no key added", {key, "ws://127.0.0.1:1/x?a=b", {}}, "en", "ws://127.0.0.1:1/x?a=b"},
      {"relay without a key", {{}, "ws://127.0.0.1:1/x", relay}, "zh-Hans", relay.url},
      {"relay beside a key", {key, {}, relay}, "zh-Hans", relay.url},
  };
  for (const auto& c : cases) {
    const auto connection = gemini_connection(c.config, c.target);
    EXPECT_EQ(connection ? connection->url : connection.error().text(), c.result) << c.name;
  }

  const auto direct = gemini_connection({key, {}, {}}, "en");
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->headers.empty());  // the key travels only in the URL
  // Both spellings are secrets, because an error text can quote the key raw or as it stood in the
  // URL.
  EXPECT_EQ(direct->secrets, (std::vector<std::string>{key, std::string(kEncodedKey)}));
  const auto relayed = gemini_connection({key, {}, relay}, "en");
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->headers, hosted_relay_headers(relay));
  // The relay's token is the one secret here; the key in the config is not used and so is not
  // listed.
  EXPECT_EQ(relayed->secrets, (std::vector<std::string>{"tok"}));
}

// ---- Sessions against the fake --------------------------------------------------------------

// Decoded audio of a recorded realtime audio message, or nothing for other messages.
std::optional<std::vector<std::uint8_t>> sent_pcm(const std::string& frame) {
  const auto value = nlohmann::json::parse(frame, nullptr, false);
  const auto pointer = nlohmann::json::json_pointer("/realtimeInput/audio/data");
  if (value.is_discarded() || !value.contains(pointer)) return std::nullopt;
  // The rate is part of the check: audio labelled with another type or rate counts as no audio, so
  // a wrong label fails the comparisons in the tests.
  if (value.at("/realtimeInput/audio/mimeType"_json_pointer) != "audio/pcm;rate=16000") return std::nullopt;
  return base::base64_decode(value.at(pointer).get<std::string>());
}

class GeminiSessionIo : public testing::SessionIoTest {
 protected:
  std::unique_ptr<ProviderSession> make(std::optional<std::string> key = std::string(kGeminiKey)) {
    ProviderKeys keys;
    keys.gemini_api_key = std::move(key);
    SessionOptions options;
    // An override is used as given, so the real key is not added to this URL. A test can then look
    // for the real key in the rest of the request.
    options.endpoint_override = server.url(std::string(kPath) + "?key=fake");
    // The 20 s limits the start and is measured on the manual clock, so it runs out only when a
    // test advances the clock that far.
    return start_provider_session(ProviderKind::GeminiLiveTranslate, keys, options, RuntimeSettings{&clock, 20s});
  }

  ProviderSession::StartResult start(ProviderSession& session, std::string target = "zh-Hans") {
    return start_session(session, SessionLanguages{std::move(target), std::string("en")});
  }
};

// Reads the setup, sends a message to skip, then acknowledges in a binary frame.
asio::awaitable<void> acknowledge(FakeWsPeer& peer) {
  auto setup = co_await peer.receive();
  if (!setup) co_return;
  // Neither a setupComplete nor an error, so the session must pass over it and go on waiting.
  co_await peer.send_text(R"({"usageMetadata":{"promptTokenCount":1}})");
  co_await peer.send_binary(R"({"setupComplete":{}})");
}

TEST_F(GeminiSessionIo, SetupPacingAndFinish) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    co_await acknowledge(peer);
    while (co_await peer.receive()) {
    }
  });
  auto session = make();
  ASSERT_EQ(result_text(start(*session)), "ok");

  // The request: the URL as given, no Authorization header, the key nowhere in the headers.
  ASSERT_EQ(server.requests().size(), 1u);
  const auto request = server.requests().front();
  EXPECT_EQ(request.target, std::string(kPath) + "?key=fake");
  EXPECT_EQ(request.header("Authorization"), std::nullopt);
  for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find("AIza"), std::string::npos) << name;

  // The setup is the first message.
  ASSERT_TRUE(server.wait_for_frames(1));
  EXPECT_EQ(frame_texts().front(), gemini_text(build_gemini_setup("zh-Hans")));

  // Before any audio: one silent 3,200-byte piece per 100 ms, nothing earlier.
  ASSERT_NO_FATAL_FAILURE(expect_next_after(99ms, 1ms, 1));
  EXPECT_EQ(sent_pcm(frame_texts()[1]), std::vector<std::uint8_t>(3200, 0));

  // 5,000 bytes: one piece at once; 1,400 more complete the next.
  ASSERT_NO_FATAL_FAILURE(expect_burst_then_rest(*session, 16000, 2, 3200, {5000, 7}, {1400, 8}, sent_pcm));

  // After audio the first idle period sends nothing, the next one a silent piece.
  ASSERT_NO_FATAL_FAILURE(expect_next_after(100ms, 100ms, 4));
  EXPECT_EQ(sent_pcm(frame_texts()[4]), std::vector<std::uint8_t>(3200, 0));

  // finish: no closing message; the writer ends at its next period and the last message sent
  // is an audio message.
  session->finish();
  EXPECT_EQ(result_text(session->push_audio({make_shared_bytes(std::vector<std::uint8_t>(3200, 1)), 16000})),
            "provider session already closed");
  ASSERT_NO_FATAL_FAILURE(tick(100ms));
  EXPECT_TRUE(writer_ended());
  // Ten more periods pass without a sixth frame, which shows that the writer has stopped and is
  // not merely late.
  clock.advance(1s);
  EXPECT_EQ(server.frames().size(), 5u);
  EXPECT_TRUE(sent_pcm(frame_texts().back()));
}

TEST_F(GeminiSessionIo, ServerMessagesBecomeEvents) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    co_await acknowledge(peer);
    co_await peer.send_text(R"({"setupComplete":{}})");  // again: nothing
    co_await peer.send_text(R"({"serverContent":{"inputTranscription":{"text":"你好"}}})");
    // One message with both kinds of content gives two events, the transcript first. The data
    // "AAE=" decodes to the bytes 00 01.
    co_await peer.send_text(R"({"serverContent":{"outputTranscription":{"text":"Hello"},)"
                            R"("modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":"AAE="}}]}}})");
    // Four parts give two events. The text part is passed over, and "bad" has three characters,
    // which is no whole base64 group, so that part alone is dropped. The parts without a mimeType
    // still come out as 24,000 Hz audio.
    co_await peer.send_binary(R"({"serverContent":{"modelTurn":{"parts":[{"text":"-"},{"inlineData":{"data":"AgM="}},)"
                              R"({"inlineData":{"data":"bad"}},{"inlineData":{"data":"BAU="}}]}}})");
    // During the handshake a message holding an error fails the start; after it, no event comes of
    // one.
    co_await peer.send_text(R"({"error":{"message":"ignored once running"}})");
    co_await peer.send_text(R"({"goAway":{"timeLeft":"5s"}})");
    co_await peer.close();
  });
  auto session = make();
  ASSERT_EQ(result_text(start(*session)), "ok");
  // The close frame ends the reader silently: the channel closes after the last event.
  EXPECT_THAT(drain_events(), ::testing::ElementsAre(ProviderEvent(ProviderTranscript{"你好", false, TranscriptStage::Final}),
                                          ProviderEvent(ProviderTranscript{"Hello", true, TranscriptStage::Final}),
                                          ProviderEvent(ProviderAudio{make_shared_bytes({0x00, 0x01}), 24000, 1}),
                                          ProviderEvent(ProviderAudio{make_shared_bytes({0x02, 0x03}), 24000, 1}),
                                          ProviderEvent(ProviderAudio{make_shared_bytes({0x04, 0x05}), 24000, 1}),
                                          ProviderEvent(ProviderNotice{"goAway"})));
  session->finish();
}

TEST_F(GeminiSessionIo, HandshakeFailures) {
  const std::vector<testing::StartFailure> cases = {
      {"a message holding error",
       [](FakeWsPeer& peer) -> asio::awaitable<void> {
         co_await peer.receive();
         // The service quotes the raw key back. The expected error has a placeholder where the key
         // stood and is otherwise the message as sent.
         co_await peer.send_text(R"({"error":{"code":400,"message":"API key not valid: AIza/test+key=0123"}})");
       },
       R"({"error":{"code":400,"message":"API key not valid: <redacted>"}})"},
      {"close before setupComplete",
       [](FakeWsPeer& peer) -> asio::awaitable<void> {
         co_await peer.receive();
         // Content before the acknowledgement does not count as one, so the close that follows
         // still comes before the handshake is done.
         co_await peer.send_text(R"({"serverContent":{}})");
         co_await peer.close();
       },
       "closed before handshake"},
      {"connection dropped",
       [](FakeWsPeer& peer) -> asio::awaitable<void> {
         co_await peer.receive();
         peer.drop();
       },
       "socket closed"},
  };
  expect_start_failures(cases, [this] { return make(); }, {"zh-Hans", "en"}, 16000);
}

TEST_F(GeminiSessionIo, StartIsBoundedWhileWaitingForSetupComplete) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    co_await peer.receive();
    co_await peer.stall();
  });
  auto session = make();
  // The start is spawned because this thread has to advance the clock while the start is waiting.
  auto task = spawn_start(*session, {"en", std::nullopt});
  ASSERT_TRUE(server.wait_for_frames(1));
  // The timer must be waiting on the clock before the clock moves. If time were advanced first,
  // the 20 s would count from the later moment and the start would not end.
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(20s);
  const auto result = TestRuntime::join(task);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), EngineError::network("provider session start timed out"));
}

TEST_F(GeminiSessionIo, FinishDuringTheStartIsKept) {
  // Set by the test thread while the script polls it on another, hence atomic.
  std::atomic<bool> acknowledge_now{false};
  server.set_script([&acknowledge_now](FakeWsPeer& peer) -> asio::awaitable<void> {
    auto setup = co_await peer.receive();
    if (!setup) co_return;
    asio::steady_timer poll(co_await asio::this_coro::executor);
    while (!acknowledge_now.load()) {
      poll.expires_after(1ms);
      co_await poll.async_wait(asio::use_awaitable);
    }
    co_await peer.send_text(R"({"setupComplete":{}})");
    while (co_await peer.receive()) {
    }
  });
  auto session = make();
  auto task = spawn_start(*session, {"en", std::nullopt});
  ASSERT_TRUE(server.wait_for_frames(1));
  // The setup has arrived and the acknowledgement is held back, so the start is certainly half
  // done when finish() is called.
  session->finish();
  acknowledge_now = true;
  // The early finish does not fail the start; it shows afterwards, in the refused push and in the
  // writer.
  ASSERT_EQ(result_text(TestRuntime::join(task)), "ok");
  EXPECT_EQ(result_text(session->push_audio({make_shared_bytes(std::vector<std::uint8_t>(3200, 1)), 16000})),
            "provider session already closed");
  // The writer ends at its first period without sending anything: not even a silent piece.
  ASSERT_NO_FATAL_FAILURE(tick(100ms));
  EXPECT_TRUE(writer_ended());
  EXPECT_EQ(server.frames().size(), 1u);
}

TEST_F(GeminiSessionIo, RefusedTargetConnectsNowhere) {
  // The fixture's key and endpoint would pass, so the target alone causes the refusal, which comes
  // before a socket is opened.
  auto session = make();
  EXPECT_EQ(start(*session, "cmn-CN").error().text(), "unsupported gemini target cmn-CN");
  EXPECT_EQ(server.connections(), 0u);
}

using GeminiRelay = testing::RelayedSessionTest;

TEST_F(GeminiRelay, ManagedAccessUsesTheRelayAndNoKey) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    co_await acknowledge(peer);
    while (co_await peer.receive()) {
    }
  });
  // The relay passes the connection on to the server's port, so the script and the recorded frames
  // work as in a direct session.
  fakes::FakeRelay relay({&pki, "relay-token", "speak", "venue", server.port()});
  ProviderKeys keys;
  keys.gemini_api_key = std::string(kGeminiKey);
  SessionOptions options;
  // The false goes with "speak" in the request expected below; the OpenAI relay test pairs true
  // with "listen".
  options.hosted_relay = HostedRelay{relay.url("/v1/proxy/gemini/realtime"), "relay-token", "venue", false};
  auto session = start_provider_session(ProviderKind::GeminiLiveTranslate, keys, options, RuntimeSettings{&clock, 20s});
  ASSERT_EQ(result_text(start_session(*session, {"pt-BR", std::nullopt})), "ok");

  ASSERT_NO_FATAL_FAILURE(
      testing::expect_relayed_request(relay, "/v1/proxy/gemini/realtime", {nullptr, "relay-token", "speak", "venue", 0}, "AIza"));
  ASSERT_TRUE(server.wait_for_frames(1));
  EXPECT_EQ(server.frames().front().data, gemini_text(build_gemini_setup("pt-BR")));
  session->finish();
}

}  // namespace
}  // namespace zorvel::providers
