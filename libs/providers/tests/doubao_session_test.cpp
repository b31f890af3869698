// The Doubao session: checks before connecting, the writer's pacing on a ManualClock and its
// back-pressure, the reader's event table on a scripted socket, and whole sessions against the
// WebSocket fake, whose side builds and parses the messages with protoc's classes.

#include "session_test_support.hpp"
#include "tests/doubao_wire_test.pb.h"
#include "zorvel/providers/doubao_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <regex>

namespace zorvel::providers {
namespace {

namespace asio = boost::asio;
namespace wire = zorvel::doubao_wire_test;
using namespace std::chrono_literals;
using fakes::FakeWsPeer;
using testing::result_text;
using testing::TestRuntime;

constexpr std::string_view kDoubaoKey = "dbk-test-0123456789";
constexpr std::string_view kVv = "zh_female_vv_uranus_bigtts";

}  // namespace

// Readable failure output for the event comparisons.
void PrintTo(const ProviderAudio& e, std::ostream* os) {
  *os << "Audio(" << (e.pcm ? e.pcm->size() : 0) << " bytes, " << e.sample_rate << ")";
}
void PrintTo(const ProviderTranscript& e, std::ostream* os) {
  *os << "Transcript(\"" << e.text << "\", " << e.translated << ", " << static_cast<int>(e.stage) << ")";
}
void PrintTo(const ProviderError& e, std::ostream* os) { *os << "Error(" << e.message << ")"; }
void PrintTo(const ProviderClosed&, std::ostream* os) { *os << "Closed"; }

namespace {

DoubaoClonedVoice ready_clone() {
  return DoubaoClonedVoice{DoubaoVoiceSlot::prepaid("S_abc123"), "S_abc123", DoubaoVoiceState::Ready, 5, std::nullopt};
}

// ---- Checks before connecting ----------------------------------------------------------------

TEST(DoubaoChecks, VoiceChoice) {
  const HostedRelay relay{"wss://relay.test/v1/proxy/doubao/realtime", "tok", "meeting", false};
  struct Case {
    std::string name;
    DoubaoSessionConfig config;
    std::string target;
    std::string result;  // "none", "<speaker>|<model>|<cloned>" or the error text
  };
  DoubaoClonedVoice training = ready_clone();
  training.state = DoubaoVoiceState::Training;
  const std::vector<Case> cases = {
      {"no voice", {}, "ja", "none"},
      {"empty fixed voice is no voice", {.fixed_voice = ""}, "ja", "none"},
      {"fixed voice 2.0", {.fixed_voice = std::string(kVv)}, "en", "zh_female_vv_uranus_bigtts|seed-tts-2.0|0"},
      {"fixed voice 1.0", {.fixed_voice = "zh_male_jingqiangkanye_emo_mars_bigtts"}, "zh",
       "zh_male_jingqiangkanye_emo_mars_bigtts|seed-tts-1.0|0"},
      {"fixed voice, other target", {.fixed_voice = std::string(kVv)}, "ja", "doubao fixed voices require a zh or en target"},
      {"fixed voice, upper-case target", {.fixed_voice = std::string(kVv)}, "EN",
       "doubao fixed voices require a zh or en target"},
      {"unknown voice before the target", {.fixed_voice = "zh_female_other"}, "ja", "unsupported doubao voice"},
      {"fixed voice through the relay", {.hosted_relay = relay, .fixed_voice = std::string(kVv)}, "zh",
       "zh_female_vv_uranus_bigtts|seed-tts-2.0|0"},
      {"clone", {.cloned_voice = ready_clone()}, "en", "S_abc123|seed-icl-2.0|1"},
      {"clone wins over a fixed voice", {.fixed_voice = std::string(kVv), .cloned_voice = ready_clone()}, "zh",
       "S_abc123|seed-icl-2.0|1"},
      {"clone, other target", {.cloned_voice = ready_clone()}, "de", "doubao fixed voices require a zh or en target"},
      {"clone not ready", {.cloned_voice = training}, "en", "doubao clone is not ready for translation"},
      {"clone through the relay", {.hosted_relay = relay, .cloned_voice = ready_clone()}, "en",
       "personal cloned voice cannot be used with the Zorvel managed service"},
  };
  for (const auto& c : cases) {
    const auto voice = doubao_voice_choice(c.config, c.target);
    std::string got;
    if (!voice) {
      got = voice.error().text();
    } else if (!*voice) {
      got = "none";
    } else {
      got = (*voice)->speaker + "|" + (*voice)->model + "|" + ((*voice)->cloned ? "1" : "0");
    }
    EXPECT_EQ(got, c.result) << c.name;
  }
}

TEST(DoubaoChecks, EndpointHeadersAndCredential) {
  const HostedRelay relay{"wss://relay.test/v1/proxy/doubao/realtime", "tok-1", "venue", false};
  const auto direct = doubao_connection({.api_key = std::string(kDoubaoKey)});
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->url, "wss://openspeech.bytedance.com/api/v4/ast/v2/translate");
  EXPECT_EQ(direct->headers,
            (HeaderList{{"X-Api-Key", std::string(kDoubaoKey)}, {"X-Api-Resource-Id", "volc.service_type.10053"}}));
  EXPECT_EQ(direct->credential, kDoubaoKey);

  const auto missing = doubao_connection({});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), EngineError::missing_key(ProviderKind::DoubaoAst));

  const auto dialogue = doubao_connection(
      {.api_key = std::string(kDoubaoKey), .endpoint_override = "wss://h.test/api/v3/realtime/dialogue?x=1"});
  ASSERT_FALSE(dialogue);
  EXPECT_EQ(dialogue.error(), EngineError::protocol("dialogue endpoint is not the translation product"));

  const auto override = doubao_connection({.api_key = std::string(kDoubaoKey), .endpoint_override = "ws://127.0.0.1:9/x"});
  ASSERT_TRUE(override);
  EXPECT_EQ(override->url, "ws://127.0.0.1:9/x");

  // Managed access: the relay as it is, no key needed, the override never looked at.
  const auto managed = doubao_connection({.endpoint_override = "wss://h.test/api/v3/realtime/dialogue", .hosted_relay = relay});
  ASSERT_TRUE(managed);
  EXPECT_EQ(managed->url, relay.url);
  EXPECT_EQ(managed->headers, hosted_relay_headers(relay));
  EXPECT_EQ(managed->credential, "tok-1");
}

TEST(DoubaoChecks, SessionIds) {
  const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = new_doubao_session_id();
    EXPECT_TRUE(std::regex_match(id, uuid4)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// ---- Writer ----------------------------------------------------------------------------------

// The audio of an audio request, or nothing for another message.
std::optional<Bytes> request_audio(const SharedBytes& message) {
  wire::TranslateRequest parsed;
  if (!parsed.ParseFromArray(message->data(), static_cast<int>(message->size())) || parsed.event() != 200) {
    return std::nullopt;
  }
  const std::string& data = parsed.source_audio().binary_data();
  return Bytes(data.begin(), data.end());
}
bool is_finish(const SharedBytes& message) { return *message == Bytes{0x10, 0x66}; }

class DoubaoWriter : public ::testing::Test {
 protected:
  DoubaoWriter() {
    auto [audio_tx, audio_rx] = base::channel<AudioChunk>(kAudioChannelCapacity);
    auto [out_tx, out_rx] = base::channel<SharedBytes>(kDoubaoOutgoingCapacity);
    outgoing = std::move(out_rx);
    install_audio_writer(slot, std::move(audio_tx));
    writer = runtime.spawn([](base::Receiver<AudioChunk> a, DoubaoOutgoing o, CloseFlag f,
                              const base::Clock* c) -> asio::awaitable<bool> {
      co_await run_doubao_writer(std::move(a), std::move(o), std::move(f), c);
      co_return true;
    }(std::move(audio_rx), std::move(out_tx), slot.close_flag(), &clock));
  }
  // Lets the runtime run everything already due (the writer is then waiting again).
  void settle() {
    runtime.run([]() -> asio::awaitable<bool> { co_return true; }());
  }
  // Advances to the writer's next tick once it waits for it.
  void tick(std::chrono::milliseconds d = 80ms) {
    ASSERT_TRUE(clock.wait_for_pending(1));
    clock.advance(d);
    settle();
  }
  std::vector<SharedBytes> take() {
    settle();
    std::vector<SharedBytes> out;
    while (auto m = outgoing.try_receive()) out.push_back(std::move(*m));
    return out;
  }
  std::string push(std::size_t bytes, std::uint8_t value = 1) {
    return result_text(push_session_audio(slot, {make_shared_bytes(Bytes(bytes, value)), 16000}));
  }

  base::ManualClock clock;
  TestRuntime runtime;
  SessionAudioSlot slot;
  base::Receiver<SharedBytes> outgoing;
  testing::TestTask<bool> writer;
};

TEST_F(DoubaoWriter, SilenceEvery80msWithoutAudio) {
  tick(79ms);
  EXPECT_TRUE(take().empty());
  tick(1ms);
  auto first = take();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]->size(), 2581u);
  EXPECT_EQ(request_audio(first[0]), Bytes(2560, 0));
  for (int i = 0; i < 3; ++i) {
    tick();
    EXPECT_EQ(take().size(), 1u);
  }
}

TEST_F(DoubaoWriter, PiecesOf2560AndTwoIdlePassesBeforeSilence) {
  EXPECT_EQ(push(1000, 1), "ok");
  tick(50ms);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(push(1560, 2), "ok");
  auto one = take();
  ASSERT_EQ(one.size(), 1u);
  Bytes expected(1000, 1);
  expected.insert(expected.end(), 1560, 2);
  EXPECT_EQ(request_audio(one[0]), expected);
  tick();  // clears audio_seen
  EXPECT_TRUE(take().empty());
  tick();
  auto silent = take();
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(request_audio(silent[0]), Bytes(2560, 0));
}

TEST_F(DoubaoWriter, FinishAfterQueuedChunksDropsTheRemainder) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(push(1000, static_cast<std::uint8_t>(i)), "ok");
  slot.request_close();
  settle();
  auto pieces = take();
  ASSERT_EQ(pieces.size(), 3u);  // 10,000 bytes: 3 pieces, 2,320 bytes left over
  for (const auto& p : pieces) EXPECT_TRUE(request_audio(p));
  tick();
  auto last = take();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_TRUE(is_finish(last[0]));
  EXPECT_TRUE(testing::eventually([&] { return outgoing.try_receive().error() == base::ReceiveError::Closed; }));
  EXPECT_EQ(push(2560), "provider session already closed");
}

TEST_F(DoubaoWriter, DroppedSessionSendsTheFinishRequest) {
  install_audio_writer(slot, {});  // the only sender is gone
  auto got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(is_finish(got[0]));
}

TEST_F(DoubaoWriter, SlowSocketFillsOutgoingThenAudioChannel) {
  // Nobody takes messages: 8 wait in the outgoing channel, the writer holds the 9th piece.
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(clock.wait_for_pending(1));  // the writer waits for audio
    ASSERT_EQ(push(2560, static_cast<std::uint8_t>(i)), "ok");
    settle();
  }
  EXPECT_EQ(outgoing.size(), 8u);
  EXPECT_EQ(clock.pending_calls(), 0u);  // waiting for room, not for audio
  for (std::size_t i = 0; i < kAudioChannelCapacity; ++i) ASSERT_EQ(push(2560, 9), "ok") << i;
  EXPECT_EQ(push(2560), "provider audio input backlog exceeded");
  // Nothing was dropped: every accepted chunk leaves, in order.
  std::vector<SharedBytes> sent;
  while (sent.size() < 9 + kAudioChannelCapacity) {
    auto m = outgoing.receive_blocking_for(5s);
    ASSERT_TRUE(m);
    sent.push_back(std::move(*m));
  }
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(request_audio(sent[i]), Bytes(2560, static_cast<std::uint8_t>(std::min<std::size_t>(i, 9)))) << i;
  }
}

// ---- Reader ----------------------------------------------------------------------------------

// A socket that plays a script of reads and records nothing else.
class ScriptedSocket final : public ProviderSocket {
 public:
  explicit ScriptedSocket(std::deque<std::expected<SocketMessage, SocketReadError>> script) : script_(std::move(script)) {}
  asio::awaitable<std::expected<SocketMessage, SocketReadError>> read() override {
    if (script_.empty()) co_return std::unexpected(SocketReadError{SocketReadError::Kind::EndOfStream, {}});
    auto next = std::move(script_.front());
    script_.pop_front();
    co_return next;
  }
  asio::awaitable<std::expected<void, std::string>> write_text(std::string_view) override { co_return std::expected<void, std::string>{}; }
  asio::awaitable<std::expected<void, std::string>> write_binary(std::span<const std::uint8_t>) override {
    co_return std::expected<void, std::string>{};
  }
  void close_now() noexcept override {}

 private:
  std::deque<std::expected<SocketMessage, SocketReadError>> script_;
};

using Read = std::expected<SocketMessage, SocketReadError>;

Read binary(const wire::TranslateResponse& message) { return SocketMessage{true, message.SerializeAsString()}; }
Read event(int number) {
  wire::TranslateResponse m;
  m.set_event(number);
  return binary(m);
}
Read audio(std::string bytes, bool with_field = true) {
  wire::TranslateResponse m;
  m.set_event(352);
  if (with_field) m.set_data(std::move(bytes));
  return binary(m);
}
Read text(int number, std::string value) {
  wire::TranslateResponse m;
  m.set_event(number);
  m.set_text(std::move(value));
  return binary(m);
}
ProviderEvent pcm_event(std::string bytes) {
  return ProviderAudio{make_shared_bytes(Bytes(bytes.begin(), bytes.end())), 16000, 1};
}

std::vector<ProviderEvent> read_all(std::deque<Read> script, std::string credential = std::string(kDoubaoKey)) {
  TestRuntime runtime;
  auto [tx, rx] = base::channel<ProviderEvent>(kProviderEventCapacity);
  runtime.run([](SocketPtr s, EventSender e, std::string c) -> asio::awaitable<bool> {
    co_await run_doubao_reader(std::move(s), std::move(e), std::move(c));
    co_return true;
  }(std::make_shared<ScriptedSocket>(std::move(script)), std::move(tx), std::move(credential)));
  std::vector<ProviderEvent> got;
  while (auto e = rx.try_receive()) got.push_back(std::move(*e));
  EXPECT_EQ(rx.try_receive().error(), base::ReceiveError::Closed);  // the reader dropped its sender
  return got;
}

TEST(DoubaoReader, EventTable) {
  wire::TranslateResponse failed;
  failed.set_event(153);
  failed.mutable_response_meta()->set_status_code(55000000);
  failed.mutable_response_meta()->set_message("quota exceeded for dbk-test-0123456789");
  const auto got = read_all({
      event(150),
      text(651, "你"),
      text(652, "你好"),
      Read(SocketMessage{false, text(655, "hidden").value().data}),  // a Text frame is skipped
      text(653, "ignored"),
      text(654, "Hel"),
      text(655, "Hello"),
      text(654, ""),
      text(655, "\xC3\x28"),
      Read(SocketMessage{true, "\x0D\x01\x02\x03\x04\x10\xDF\x02"}),  // event hidden by a fixed32
      Read(SocketMessage{true, ""}),
      binary(failed),
      text(655, "after the end"),
  });
  const std::vector<ProviderEvent> expected = {
      ProviderTranscript{"你", false, TranscriptStage::Interim},
      ProviderTranscript{"你好", false, TranscriptStage::Final},
      ProviderTranscript{"Hel", true, TranscriptStage::Interim},
      ProviderTranscript{"Hello", true, TranscriptStage::Final},
      ProviderTranscript{"", true, TranscriptStage::Final},
      ProviderError{"doubao session failed (55000000): quota exceeded for <redacted>"},
  };
  EXPECT_EQ(got, expected);
}

TEST(DoubaoReader, OddAudioCarriedAcrossMessages) {
  ::testing::internal::CaptureStderr();
  const auto got = read_all({audio("\x01\x02\x03"), audio("\x04"), audio("", false), audio("\x05\x06"),
                             audio("\x07"), audio("", false), audio(""), event(152), audio("\x08\x09")});
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::vector<ProviderEvent> expected = {pcm_event("\x01\x02"), pcm_event("\x03\x04"), pcm_event("\x05\x06"),
                                               ProviderClosed{}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(err.find("ZORVEL_DOUBAO_TTS"), std::string::npos);  // diagnostics off
}

TEST(DoubaoReader, DiagnosticsLineAtTheEnd) {
  testing::ScopedEnv env;
  env.set("ZORVEL_AUDIO_DIAGNOSTICS", "");
  ::testing::internal::CaptureStderr();
  const auto got = read_all({audio(std::string(1, '\x01')), event(152)});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ZORVEL_DOUBAO_TTS odd_chunks=1 trailing_byte=true\n");
  EXPECT_EQ(got, std::vector<ProviderEvent>{ProviderClosed{}});
}

TEST(DoubaoReader, Ends) {
  EXPECT_EQ(read_all({text(652, "a"), std::unexpected(SocketReadError{SocketReadError::Kind::Failed, "reset by dbk-test"})}),
            (std::vector<ProviderEvent>{ProviderTranscript{"a", false, TranscriptStage::Final},
                                        ProviderError{"doubao read failed"}}));
  EXPECT_TRUE(read_all({std::unexpected(SocketReadError{SocketReadError::Kind::CloseFrame, {}}), event(152)}).empty());
  EXPECT_TRUE(read_all({}).empty());
  wire::TranslateResponse bare;
  bare.set_event(153);
  EXPECT_EQ(read_all({binary(bare)}), std::vector<ProviderEvent>{ProviderError{"doubao SessionFailed"}});
}

TEST(DoubaoReader, JoinOddByte) {
  std::optional<std::uint8_t> carry;
  EXPECT_EQ(join_odd_byte(carry, Bytes{1}), Bytes{});
  EXPECT_EQ(carry, 1);
  EXPECT_EQ(join_odd_byte(carry, Bytes{}), Bytes{});
  EXPECT_EQ(carry, 1);
  EXPECT_EQ(join_odd_byte(carry, Bytes{2, 3, 4}), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(carry, std::nullopt);
}

// ---- Whole sessions against the fake ---------------------------------------------------------

std::string response(int number, std::optional<std::string> data = {}, std::optional<std::string> text = {}) {
  wire::TranslateResponse m;
  m.set_event(number);
  if (data) m.set_data(*data);
  if (text) m.set_text(*text);
  return m.SerializeAsString();
}

class DoubaoSessionIo : public testing::SessionIoTest {
 protected:
  std::unique_ptr<ProviderSession> make(SessionOptions options = {}, std::optional<std::string> key = std::string(kDoubaoKey)) {
    ProviderKeys keys;
    keys.doubao_api_key = std::move(key);
    if (!options.endpoint_override) options.endpoint_override = server.url("/api/v4/ast/v2/translate");
    return start_provider_session(ProviderKind::DoubaoAst, keys, options, RuntimeSettings{&clock, 20s});
  }
  ProviderSession::StartResult start(ProviderSession& session, SessionLanguages languages = {"en", std::nullopt}) {
    return start_session(session, std::move(languages));
  }
  std::vector<wire::TranslateRequest> requests() {
    std::vector<wire::TranslateRequest> out;
    for (const auto& f : server.frames()) {
      EXPECT_TRUE(f.binary);
      wire::TranslateRequest r;
      EXPECT_TRUE(r.ParseFromString(f.data));
      out.push_back(std::move(r));
    }
    return out;
  }
};

asio::awaitable<void> whole_session(FakeWsPeer& peer) {
  auto start = co_await peer.receive();
  if (!start) co_return;
  co_await peer.send_binary(response(352, std::string("\x01\x02", 2)));  // before SessionStarted: skipped
  co_await peer.send_text("{}");                                        // text: skipped
  co_await peer.send_binary(response(150));
  while (auto frame = co_await peer.receive()) {
    if (frame->data == "\x10\x66") break;
  }
  co_await peer.send_binary(response(651, {}, std::string("你")));
  co_await peer.send_binary(response(655, {}, std::string("Hi")));
  co_await peer.send_binary(response(352, std::string("\x0A\x0B\x0C", 3)));
  co_await peer.send_binary(response(352, std::string("\x0D", 1)));
  co_await peer.send_binary(response(152));
  co_await peer.send_binary(response(655, {}, std::string("after the end")));
}

TEST_F(DoubaoSessionIo, WholeSessionWithFixedVoice) {
  server.set_script(whole_session);
  SessionOptions options;
  options.doubao_voice = std::string(kVv);
  auto session = make(options);
  ASSERT_EQ(result_text(start(*session)), "ok");

  ASSERT_EQ(server.requests().size(), 1u);
  const auto request = server.requests().front();
  EXPECT_EQ(request.target, "/api/v4/ast/v2/translate");
  EXPECT_EQ(request.header("X-Api-Key"), kDoubaoKey);
  EXPECT_EQ(request.header("X-Api-Resource-Id"), "volc.service_type.10053");

  ASSERT_TRUE(server.wait_for_frames(1));
  auto sent = requests();
  EXPECT_EQ(server.frames()[0].data.size(), 171u);
  EXPECT_EQ(sent[0].event(), 100);
  EXPECT_EQ(sent[0].request().source_language(), "zh");  // no source given
  EXPECT_EQ(sent[0].request().target_language(), "en");
  EXPECT_EQ(sent[0].request().speaker_id(), kVv);
  EXPECT_EQ(sent[0].request().model(), "seed-tts-2.0");
  EXPECT_FALSE(sent[0].request().has_use_cloned_voice());
  EXPECT_EQ(sent[0].request_meta().resource_id(), "volc.service_type.10053");
  const std::string first_id = sent[0].request_meta().session_id();
  EXPECT_EQ(first_id.size(), 36u);

  ASSERT_EQ(result_text(session->push_audio({make_shared_bytes(Bytes(6000, 7)), 16000})), "ok");
  ASSERT_TRUE(server.wait_for_frames(3));
  session->finish();
  session->finish();
  EXPECT_EQ(result_text(session->push_audio({make_shared_bytes(Bytes(2560, 8)), 16000})),
            "provider session already closed");
  ASSERT_NO_FATAL_FAILURE(tick(80ms));
  ASSERT_TRUE(server.wait_for_frames(4));
  sent = requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].source_audio().binary_data(), std::string(2560, '\x07'));
  EXPECT_EQ(sent[2].source_audio().binary_data(), std::string(2560, '\x07'));
  EXPECT_EQ(server.frames()[3].data, "\x10\x66");

  const std::vector<ProviderEvent> expected = {
      ProviderTranscript{"你", false, TranscriptStage::Interim},
      ProviderTranscript{"Hi", true, TranscriptStage::Final},
      pcm_event("\x0A\x0B"),
      pcm_event("\x0C\x0D"),
      ProviderClosed{},
  };
  EXPECT_EQ(drain_events(), expected);

  // A second start draws a new session id.
  ASSERT_EQ(result_text(start(*session)), "ok");
  ASSERT_TRUE(server.wait_for_frames(5));
  EXPECT_NE(requests()[4].request_meta().session_id(), first_id);
  session->finish();
}

TEST_F(DoubaoSessionIo, ManagedAccessGoesThroughTheRelayWithoutAKey) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    co_await peer.receive();
    co_await peer.send_binary(response(150));
  });
  SessionOptions options;
  options.doubao_voice = "zh_male_jingqiangkanye_emo_mars_bigtts";
  options.hosted_relay = HostedRelay{server.url("/v1/proxy/doubao/realtime"), "relay-token", "meeting", true};
  options.endpoint_override = server.url("/api/v3/realtime/dialogue");  // not used in managed access
  auto session = make(options, std::nullopt);
  ASSERT_EQ(result_text(start(*session, {"zh", "en"})), "ok");
  const auto request = server.requests().front();
  EXPECT_EQ(request.target, "/v1/proxy/doubao/realtime");
  EXPECT_EQ(request.header("Authorization"), "Bearer relay-token");
  EXPECT_EQ(request.header("X-Zorvel-Direction"), "listen");
  EXPECT_EQ(request.header("X-Zorvel-Mode"), "meeting");
  EXPECT_EQ(request.header("X-Api-Key"), std::nullopt);
  ASSERT_TRUE(server.wait_for_frames(1));
  EXPECT_EQ(requests()[0].request().model(), "seed-tts-1.0");
  EXPECT_EQ(requests()[0].request().source_language(), "en");
  session->finish();
}

TEST_F(DoubaoSessionIo, StartFailures) {
  struct Case {
    std::string name;
    fakes::Script script;
    std::string error;
  };
  wire::TranslateResponse failed;
  failed.set_event(153);
  failed.mutable_response_meta()->set_status_code(45000001);
  failed.mutable_response_meta()->set_message("invalid key dbk-test-0123456789");
  const std::string failed_bytes = failed.SerializeAsString();
  const std::vector<Case> cases = {
      {"SessionFailed with the key",
       [&](FakeWsPeer& peer) -> asio::awaitable<void> {
         co_await peer.receive();
         co_await peer.send_binary(response(651, {}, std::string("x")));
         co_await peer.send_binary(failed_bytes);
       },
       "doubao session failed (45000001): invalid key <redacted>"},
      {"close frame",
       [](FakeWsPeer& peer) -> asio::awaitable<void> {
         co_await peer.receive();
         co_await peer.close();
       },
       "closed before SessionStarted"},
      {"dropped connection",
       [](FakeWsPeer& peer) -> asio::awaitable<void> {
         co_await peer.receive();
         peer.drop();
       },
       ""},  // the socket's own text, not checked
  };
  for (const auto& c : cases) {
    server.set_script(c.script);
    auto session = make();
    const auto r = start(*session);
    ASSERT_FALSE(r) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
    EXPECT_EQ(r.error().text().find(kDoubaoKey), std::string::npos) << c.name;
  }
}

TEST_F(DoubaoSessionIo, RefusedBeforeConnecting) {
  struct Case {
    std::string name;
    SessionOptions options;
    std::optional<std::string> key;
    SessionLanguages languages;
    std::string error;
  };
  SessionOptions dialogue;
  dialogue.endpoint_override = server.url("/api/v3/realtime/dialogue");
  SessionOptions managed_clone;
  managed_clone.doubao_clone = ready_clone();
  managed_clone.hosted_relay = HostedRelay{server.url("/relay"), "tok", "meeting", true};
  SessionOptions fixed;
  fixed.doubao_voice = std::string(kVv);
  const std::vector<Case> cases = {
      {"pair refused", {}, std::string(kDoubaoKey), {"ko", "zh"}, "unsupported doubao speech language/voice combination"},
      {"fixed voice pair refused", fixed, std::string(kDoubaoKey), {"ja", "de"},
       "unsupported doubao speech language/voice combination"},
      {"no key", {}, std::nullopt, {"en", "zh"}, "missing api key for DoubaoAst"},
      {"dialogue endpoint", dialogue, std::string(kDoubaoKey), {"en", "zh"}, "dialogue endpoint is not the translation product"},
      {"managed clone", managed_clone, std::nullopt, {"en", "zh"},
       "personal cloned voice cannot be used with the Zorvel managed service"},
  };
  for (const auto& c : cases) {
    auto session = make(c.options, c.key);
    const auto r = start(*session, c.languages);
    EXPECT_EQ(result_text(r), c.error) << c.name;
  }
  EXPECT_EQ(server.connections(), 0u);
}

}  // namespace
}  // namespace zorvel::providers
