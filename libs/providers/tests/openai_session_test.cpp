// The OpenAI realtime translation session: the checks before connecting, and whole sessions
// against a WebSocket fake (directly and through the relay fake) with a ManualClock pacing the
// writer.

#include "session_test_support.hpp"
#include "zorvel/base/base64.hpp"
#include "zorvel/providers/openai_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zorvel::providers {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using fakes::FakeWsPeer;
using testing::result_text;

constexpr std::string_view kOpenAiKey = "sk-test-0123456789";
constexpr std::string_view kCreated = R"({"type":"session.created","session":{}})";
constexpr std::string_view kUpdated = R"({"type":"session.updated","session":{}})";

// ---- Checks before connecting ---------------------------------------------------------------

TEST(OpenAiConnection, ChecksInOrder) {
  const HostedRelay relay{"wss://relay.test/v1/proxy/openai/realtime", "tok", "meeting", true};
  struct Case {
    std::string name;
    OpenAiSessionConfig config;
    std::string target;
    std::string result;  // the error text, or the URL
  };
  // The order is target, relay, refused model, key. The rows that break two rules show it: a
  // refused model without a key reports the model, while a relay gets past both, since its own URL
  // replaces the override. Model names are compared exactly, so GPT-LIVE-1 in capitals is let
  // through.
  const std::vector<Case> cases = {
      {"upper case target", {std::string(kOpenAiKey), {}, {}}, "EN", "unsupported openai target EN"},
      {"region target", {std::string(kOpenAiKey), {}, {}}, "en-US", "unsupported openai target en-US"},
      {"target before key", {{}, {}, {}}, "pt-BR", "unsupported openai target pt-BR"},
      {"target also through the relay", {{}, {}, relay}, "zh-Hans", "unsupported openai target zh-Hans"},
      {"no key on the default endpoint", {{}, {}, {}}, "en", "missing api key for OpenAiTranslate"},
      {"refused model before the key", {{}, "wss://h/v1/realtime?model=gpt-realtime-2.1-mini", {}}, "en",
       "not the translation model"},
      {"other refused model", {std::string(kOpenAiKey), "wss://h/v1/realtime?model=gpt-live-1", {}}, "en",
       "not the translation model"},
      {"model names compare with case", {std::string(kOpenAiKey), "wss://h/?model=GPT-LIVE-1", {}}, "en", "wss://h/?model=GPT-LIVE-1"},
      {"default endpoint", {std::string(kOpenAiKey), {}, {}}, "ja",
       "wss://api.openai.com/v1/realtime/translations?model=gpt-realtime-translate"},
      {"override as given", {std::string(kOpenAiKey), "ws://127.0.0.1:1/x", {}}, "ja", "ws://127.0.0.1:1/x"},
      {"relay ignores model names and the key", {{}, "wss://h/?model=gpt-live-1", relay}, "zh", relay.url},
  };
  for (const auto& c : cases) {
    const auto connection = openai_connection(c.config, c.target);
    EXPECT_EQ(connection ? connection->url : connection.error().text(), c.result) << c.name;
  }

  const auto direct = openai_connection({std::string(kOpenAiKey), {}, {}}, "en");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->headers, (HeaderList{{"Authorization", "Bearer " + std::string(kOpenAiKey)}}));
  // The key travels in a header as it is, so there is one spelling of it to keep out of error
  // texts.
  EXPECT_EQ(direct->credential, kOpenAiKey);
  const auto relayed = openai_connection({std::string(kOpenAiKey), {}, relay}, "en");
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->headers, hosted_relay_headers(relay));
  EXPECT_EQ(relayed->credential, "tok");
}

// ---- Sessions against the fake --------------------------------------------------------------

// Decoded audio of a recorded append message, or nothing for other messages.
std::optional<std::vector<std::uint8_t>> appended_pcm(const std::string& frame) {
  const auto value = nlohmann::json::parse(frame, nullptr, false);
  if (value.is_discarded() || value.value("type", "") != "session.input_audio_buffer.append") return std::nullopt;
  return base::base64_decode(value.at("audio").get<std::string>());
}

class OpenAiSessionIo : public testing::SessionIoTest {
 protected:
  std::unique_ptr<ProviderSession> make(std::optional<HostedRelay> relay = std::nullopt,
                                        std::optional<std::string> key = std::string(kOpenAiKey)) {
    ProviderKeys keys;
    keys.openai_api_key = std::move(key);
    SessionOptions options;
    // The override names the same model as the default endpoint, so it passes the check for
    // refused models.
    options.endpoint_override = server.url("/v1/realtime/translations?model=gpt-realtime-translate");
    options.hosted_relay = std::move(relay);
    return start_provider_session(ProviderKind::OpenAiTranslate, keys, options, RuntimeSettings{&clock, 20s});
  }

  ProviderSession::StartResult start(ProviderSession& session, std::string target = "zh") {
    return start_session(session, SessionLanguages{std::move(target), std::string("en")});
  }
};

// The service's side of a whole session: an early "session.updated" (ignored), the handshake,
// then it reads until "session.close" and answers with events and "session.closed".
asio::awaitable<void> whole_openai_session(FakeWsPeer& peer) {
  // Sent before session.created, so it must not count; if it did, the session would take itself as
  // started without having sent its configuration.
  co_await peer.send_text(std::string(kUpdated));
  co_await peer.send_binary(std::string(kCreated));  // a handshake event in a binary frame
  // The configuration comes only in answer to session.created; no frame here means that the
  // connection has ended.
  auto update = co_await peer.receive();
  if (!update) co_return;
  co_await peer.send_text(std::string(kUpdated));
  while (auto frame = co_await peer.receive()) {
    if (frame->data == R"({"type":"session.close"})") break;
  }
  co_await peer.send_text(R"({"type":"session.input_transcript.delta","delta":"你好"})");
  co_await peer.send_text(R"({"type":"session.output_transcript.delta","delta":"Hello"})");
  co_await peer.send_text(R"({"type":"session.output_audio.delta","delta":"AAH/gA=="})");
  // Not decodable, yet it still becomes an audio event with no bytes, whereas the empty transcript
  // after it gives no event.
  co_await peer.send_text(R"({"type":"session.output_audio.delta","delta":"not base64"})");
  co_await peer.send_text(R"({"type":"session.input_transcript.delta","delta":""})");
  co_await peer.send_text(R"({"type":"session.closed"})");
  // The reader has ended at session.closed, so this text must not reach the channel.
  co_await peer.send_text(R"({"type":"session.output_transcript.delta","delta":"after the end"})");
}

TEST_F(OpenAiSessionIo, WholeSessionPacesAt24kHzAndClosesWithSessionClose) {
  server.set_script(whole_openai_session);
  auto session = make();
  ASSERT_EQ(result_text(start(*session)), "ok");

  // The upgrade request and the one configuration message, sent after session.created only.
  ASSERT_EQ(server.requests().size(), 1u);
  const auto request = server.requests().front();
  EXPECT_EQ(request.target, "/v1/realtime/translations?model=gpt-realtime-translate");
  EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(kOpenAiKey));
  ASSERT_TRUE(server.wait_for_frames(1));
  EXPECT_EQ(frame_texts().front(), R"({"session":{"audio":{"output":{"language":"zh"}}},"type":"session.update"})");

  // Before any audio: one silent 9,600-byte piece per 200 ms, nothing earlier.
  ASSERT_NO_FATAL_FAILURE(expect_next_after(199ms, 1ms, 1));
  EXPECT_EQ(appended_pcm(frame_texts()[1]), std::vector<std::uint8_t>(9600, 0));

  // 9,600 + 4,800 bytes: one piece at once, the rest waits for the next chunk.
  ASSERT_NO_FATAL_FAILURE(expect_burst_then_rest(*session, 24000, 2, 9600, {14400, 3}, {4800, 4}, appended_pcm));
  // The 9,600 bytes take 9,600 / 3 * 4 = 12,800 base64 characters with no padding, on top of the
  // length of the empty message.
  EXPECT_EQ(frame_texts()[3].size(), std::string(R"({"audio":"","type":"session.input_audio_buffer.append"})").size() + 12800);

  // finish: pushes fail at once, session.close goes at the next tick and is the last message.
  session->finish();
  // Refused before the clock moves, so it is finish() itself that stops pushes, not the end of the
  // writer.
  EXPECT_EQ(result_text(session->push_audio({make_shared_bytes(std::vector<std::uint8_t>(9600, 5)), 24000})),
            "provider session already closed");
  ASSERT_NO_FATAL_FAILURE(tick(200ms));
  // Five frames: the configuration, one silent piece, two pushed pieces and session.close.
  ASSERT_TRUE(server.wait_for_frames(5));
  EXPECT_EQ(frame_texts().back(), R"({"type":"session.close"})");

  // The service answers: events in order, Closed, then the channel closes.
  const auto got = drain_events();
  // The script sends seven messages after session.close, but the empty transcript and the one
  // after session.closed give no event, which leaves five.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], ProviderEvent(ProviderTranscript{"你好", false, TranscriptStage::Delta}));
  EXPECT_EQ(got[1], ProviderEvent(ProviderTranscript{"Hello", true, TranscriptStage::Delta}));
  EXPECT_EQ(got[2], ProviderEvent(ProviderAudio{make_shared_bytes({0x00, 0x01, 0xFF, 0x80}), 24000, 1}));
  EXPECT_EQ(got[3], ProviderEvent(ProviderAudio{make_shared_bytes({}), 24000, 1}));
  EXPECT_EQ(got[4], ProviderEvent(ProviderClosed{}));
  // Five more periods pass; a writer still running would have put a silent piece after
  // session.close.
  clock.advance(1s);
  EXPECT_EQ(frame_texts().back(), R"({"type":"session.close"})");
}

TEST_F(OpenAiSessionIo, HandshakeFailures) {
  const std::string service_error =
      R"({"type":"error","error":{"message":"Incorrect API key provided: sk-test-0123456789"}})";
  const std::vector<testing::StartFailure> cases = {
      {"error while waiting for session.updated",
       [&](FakeWsPeer& peer) -> asio::awaitable<void> {
         co_await peer.send_text(std::string(kCreated));
         co_await peer.receive();
         // The service quotes the key, which must be gone from the start's error while the rest of
         // the text stays as sent.
         co_await peer.send_text(service_error);
       },
       R"({"type":"error","error":{"message":"Incorrect API key provided: <redacted>"}})"},
      {"close after session.created",
       [](FakeWsPeer& peer) -> asio::awaitable<void> {
         co_await peer.send_text(std::string(kCreated));
         co_await peer.receive();
         co_await peer.close();
       },
       "closed before handshake"},
      {"connection dropped", [](FakeWsPeer& peer) -> asio::awaitable<void> {
         peer.drop();
         // Without this the body would hold no coroutine keyword, and as a plain function it would
         // have to return an awaitable itself.
         co_return;
       },
       "socket closed"},
  };
  expect_start_failures(cases, [this] { return make(); }, {"zh", "en"}, 24000);
}

TEST_F(OpenAiSessionIo, ServiceErrorWhileRunningEndsTheReaderWithoutTheKey) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    co_await peer.send_text(std::string(kCreated));
    co_await peer.receive();
    co_await peer.send_text(std::string(kUpdated));
    // Comes right after the handshake, so the start succeeds and the error belongs to the running
    // session.
    co_await peer.send_text(R"({"type":"error","error":{"message":"key sk-test-0123456789 revoked"}})");
    co_await peer.send_text(R"({"type":"session.output_transcript.delta","delta":"after the error"})");
    // The service leaves the connection open, so it is the error, not a close, that ends the
    // reader and lets the channel drain to its end.
    while (co_await peer.receive()) {
    }
  });
  auto session = make();
  ASSERT_EQ(result_text(start(*session)), "ok");
  // Exactly one event: the transcript sent after the error does not come through, and the key is
  // replaced within the error text.
  EXPECT_THAT(drain_events(), ::testing::ElementsAre(ProviderEvent(
                                  ProviderError{R"({"type":"error","error":{"message":"key <redacted> revoked"}})"})));
  session->finish();
}

TEST_F(OpenAiSessionIo, RefusedTargetConnectsNowhere) {
  auto session = make();
  // The fixture supplies a key and an allowed model, so the target is the only ground for refusal,
  // and it is met before connecting.
  EXPECT_EQ(start(*session, "EN").error().text(), "unsupported openai target EN");
  EXPECT_EQ(server.connections(), 0u);
}

using OpenAiRelay = testing::RelayedSessionTest;

TEST_F(OpenAiRelay, ManagedAccessUsesTheRelayAndNoKey) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    co_await peer.send_text(std::string(kCreated));
    co_await peer.receive();
    co_await peer.send_text(std::string(kUpdated));
    while (co_await peer.receive()) {
    }
  });
  fakes::FakeRelay relay({&pki, "relay-token", "listen", "meeting", server.port()});
  ProviderKeys keys;
  keys.openai_api_key = std::string(kOpenAiKey);
  SessionOptions options;
  // The model in it is a refused one: were the override looked at, the start would fail with "not
  // the translation model".
  options.endpoint_override = "wss://elsewhere.test/?model=gpt-live-1";  // not used with the relay
  // The true goes with "listen" in the request expected below, as false goes with "speak" in the
  // Gemini relay test.
  options.hosted_relay = HostedRelay{relay.url("/v1/proxy/openai/realtime"), "relay-token", "meeting", true};
  auto session = start_provider_session(ProviderKind::OpenAiTranslate, keys, options, RuntimeSettings{&clock, 20s});
  ASSERT_EQ(result_text(start_session(*session, {"de", std::nullopt})), "ok");

  ASSERT_NO_FATAL_FAILURE(
      testing::expect_relayed_request(relay, "/v1/proxy/openai/realtime", {nullptr, "relay-token", "listen", "meeting", 0}, kOpenAiKey));
  ASSERT_TRUE(server.wait_for_frames(1));
  EXPECT_EQ(server.frames().front().data, R"({"session":{"audio":{"output":{"language":"de"}}},"type":"session.update"})");
  // No period has passed yet, so the next tick brings session.close with no silent piece before
  // it: two frames in all, counting the configuration.
  session->finish();
  ASSERT_NO_FATAL_FAILURE(tick(200ms));
  ASSERT_TRUE(server.wait_for_frames(2));
  EXPECT_EQ(server.frames().back().data, R"({"type":"session.close"})");
}

}  // namespace
}  // namespace zorvel::providers
