// The shared session runtime: the audio slot, the paced writer and the reader, against a
// WebSocket fake on loopback with a ManualClock driving the pacing.

#include "session_test_support.hpp"
#include "zorvel/providers/session_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zorvel::providers {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using fakes::FakeWsPeer;
using testing::result_text;

// Every byte has the same value, so the first byte shown in a frame text tells which chunk the
// piece began with.
AudioChunk chunk_of(std::size_t bytes, std::uint8_t value, std::uint32_t rate = 16000) {
  return AudioChunk{make_shared_bytes(std::vector<std::uint8_t>(bytes, value)), rate};
}

// ---- Audio slot -------------------------------------------------------------------------------

TEST(AudioSlot, PushErrorsInOrder) {
  SessionAudioSlot slot;
  auto r = push_session_audio(slot, chunk_of(10, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError::protocol("provider audio writer not started"));

  // The test keeps the receiver and does not read from it, so the queue fills up after exactly
  // kAudioChannelCapacity pushes.
  auto [tx, rx] = base::channel<AudioChunk>(kAudioChannelCapacity);
  install_audio_writer(slot, std::move(tx));
  for (std::size_t i = 0; i < kAudioChannelCapacity; ++i) ASSERT_TRUE(push_session_audio(slot, chunk_of(10, 1))) << i;
  r = push_session_audio(slot, chunk_of(10, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError::network("provider audio input backlog exceeded"));
  // A push over capacity fails at once instead of waiting, and the refused chunk is not queued.
  EXPECT_EQ(rx.size(), kAudioChannelCapacity);

  slot.request_close();
  slot.request_close();
  // The queue is still full at this point, yet the error is "already closed": the close flag is
  // checked before the backlog. Closing twice makes no difference.
  EXPECT_EQ(result_text(push_session_audio(slot, chunk_of(10, 1))), "provider session already closed");
  EXPECT_EQ(push_session_audio(slot, chunk_of(10, 1)).error().kind(), base::EngineErrorKind::Protocol);

  // A new start re-arms the slot; the writer gone means the channel is closed.
  slot.rearm();
  // The slot has to be re-armed first, or the close flag would hide the channel's state. The queue
  // was full when the receiver went away, and the push reports the closed writer, not the backlog.
  rx.reset();
  r = push_session_audio(slot, chunk_of(10, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError::network("provider audio writer closed"));
}

// Installing a writer leaves the close flag alone; clearing it is the job of rearm(). If the
// install cleared it, a finish() made while connecting would be lost.
TEST(AudioSlot, InstallKeepsAFinishThatCameDuringTheStart) {
  SessionAudioSlot slot;
  slot.request_close();
  auto [tx, rx] = base::channel<AudioChunk>(kAudioChannelCapacity);
  install_audio_writer(slot, std::move(tx));
  EXPECT_TRUE(slot.close_requested());
  EXPECT_EQ(result_text(push_session_audio(slot, chunk_of(10, 1))), "provider session already closed");
}

// Every provider's session before its start: a chunk at another rate than its own is refused
// first, one at its own rate then finds no writer.
TEST(SessionBeforeStart, PushChecksTheRateThenTheWriter) {
  struct Case {
    ProviderKind kind;
    std::uint32_t rate;
    std::size_t bytes;
    std::uint32_t other_rate;
    std::string mismatch;
  };
  // The mismatch text puts the chunk's rate first and the session's second, so swapped arguments
  // would show up here.
  const Case cases[] = {
      {ProviderKind::OpenAiTranslate, 24000, 960, 16000, "sample rate 16000 != 24000"},
      {ProviderKind::GeminiLiveTranslate, 16000, 640, 24000, "sample rate 24000 != 16000"},
      {ProviderKind::DoubaoAst, 16000, 640, 24000, "sample rate 24000 != 16000"},
      {ProviderKind::QwenLiveTranslate, 16000, 2, 24000, "sample rate 24000 != 16000"},
      {ProviderKind::QwenLiveTranslate, 16000, 2, 48000, "sample rate 48000 != 16000"},
  };
  for (const Case& c : cases) {
    const std::string name(base::provider_kind_name(c.kind));
    // No key is given and a session is still created: a missing key is reported by start(), not at
    // creation.
    auto session = start_provider_session(c.kind, {}, {});
    ASSERT_NE(session, nullptr) << name;
    EXPECT_EQ(session->input_rate(), c.rate) << name;
    const auto pcm = make_shared_bytes(std::vector<std::uint8_t>(c.bytes, 0));
    const auto wrong = session->push_audio({pcm, c.other_rate});
    ASSERT_FALSE(wrong) << name;
    EXPECT_EQ(wrong.error(), EngineError::sample_rate_mismatch(c.other_rate, c.rate)) << name;
    EXPECT_EQ(wrong.error().text(), c.mismatch) << name;
    const auto early = session->push_audio({pcm, c.rate});
    ASSERT_FALSE(early) << name;
    EXPECT_EQ(early.error(), EngineError::protocol("provider audio writer not started")) << name;
    EXPECT_EQ(early.error().text(), "provider audio writer not started") << name;
  }
}

// The pacing is derived from the closing message. 3200 bytes per 100 ms is 32000 bytes a second,
// or 16000 two-byte samples; 9600 per 200 ms is 48000 bytes a second, or 24000 samples. An empty
// message takes the first pair.
TEST(Pacing, ClosingMessageChoosesPieceAndPeriod) {
  EXPECT_EQ(pacing_for(R"({"type":"session.finish"})"), (Pacing{3200, 100ms}));
  EXPECT_EQ(pacing_for(""), (Pacing{3200, 100ms}));
  EXPECT_EQ(pacing_for(R"({"type":"session.close"})"), (Pacing{9600, 200ms}));
  // A plain substring search, not a JSON parse: surrounding text does not matter, but the whole of
  // "session.close" must be there.
  EXPECT_TRUE(uses_session_close("xx session.close yy"));
  EXPECT_FALSE(uses_session_close("session.clos"));
}

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  EXPECT_EQ(utf8_lossy("plain"), "plain");
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xE4\xB8\xAD"), "\xE4\xB8\xAD");          // 中
  EXPECT_EQ(utf8_lossy("\xE4\xB8"), "\xEF\xBF\xBD");               // truncated: one replacement
  // C0 can start no valid sequence, so it is replaced alone, and the 80 after it is then a stray
  // byte with its own replacement.
  EXPECT_EQ(utf8_lossy("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");   // overlong
  // After ED the next byte may go up to 9F only. A0 breaks the sequence at once, which leaves
  // three bytes to replace one by one.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

// ---- Writer and reader against a WebSocket fake --------------------------------------------

// Messages of the test provider: "A<size>:<first byte>" per audio piece.
std::string test_audio_message(std::span<const std::uint8_t> piece) {
  // Guards the index for an empty piece, which is reported as "A0:0".
  return "A" + std::to_string(piece.size()) + ":" + std::to_string(piece.empty() ? 0 : piece[0]);
}

// Stands in for a provider's parser. "t:" and "n:" lose their prefix, while an "err:" text is
// passed on whole, as the real parser does with service errors.
ParsedServerMessage test_parse(std::string_view text) {
  if (text == "audio") return ParsedSpeechAudio{{1, 2, 3, 4}};
  if (text.starts_with("t:")) return ParsedTranscript{std::string(text.substr(2)), true, TranscriptStage::Final};
  if (text.starts_with("n:")) return ParsedNotice{std::string(text.substr(2))};
  if (text == "closed") return ParsedClosed{};
  if (text.starts_with("err:")) return ParsedError{std::string(text)};
  return ParsedIgnore{};
}

class RuntimeIo : public testing::SessionIoTest {
 protected:
  // Connects to the fake and starts the writer and the reader with `closing`.
  void start(std::string closing, std::string credential = "") {
    RuntimeSettings settings{&clock, 20s};
    // The sending end is moved into the session I/O and no copy stays in the test. That is why the
    // tests can see Closed on `events` once the reader has ended.
    auto [events_tx, events_rx] = base::channel<ProviderEvent>(kProviderEventCapacity);
    events = std::move(events_rx);
    // run() blocks until the coroutine has returned its sender, so capturing locals by reference
    // is sound and the temporary closure lives long enough. `mutable` allows events_tx to be moved
    // out.
    auto sender = runtime.run([&, events_tx = std::move(events_tx)]() mutable -> asio::awaitable<AudioSender> {
      // The connection takes its time limit from default settings; start() gives `clock` to the
      // session I/O alone.
      auto socket = co_await connect_provider_socket(server.url("/io"), {}, make_start_bound(RuntimeSettings{}));
      if (!socket) throw std::runtime_error(socket.error().text());
      ProviderHooks hooks{closing, test_audio_message, test_parse, credential};
      // The writer shares the slot's close flag, which is how request_close() reaches it without a
      // message through the audio channel.
      co_return start_session_io(co_await asio::this_coro::executor, *socket, std::move(events_tx),
                                 slot->close_flag(), std::move(hooks), settings);
    }());
    install_audio_writer(*slot, std::move(sender));
  }

  // One pacing period passes once the writer waits on the clock.
  void tick(std::chrono::milliseconds d = 100ms) { SessionIoTest::tick(d); }

  // The writer has re-armed its timer, so everything it would send for the last tick is out.
  void settle() { ASSERT_TRUE(clock.wait_for_pending(1)); }

  // Held by pointer so that a test can destroy the slot, and the audio sender in it, while the
  // writer is running.
  std::shared_ptr<SessionAudioSlot> slot = std::make_shared<SessionAudioSlot>();
};

TEST_F(RuntimeIo, PacesSilenceAudioPiecesAndBursts) {
  start(R"({"type":"session.finish"})");
  // Before the first chunk: one silent piece per period, not earlier.
  ASSERT_NO_FATAL_FAILURE(expect_next_after(99ms, 1ms, 0));
  tick();
  ASSERT_TRUE(server.wait_for_frames(2));
  EXPECT_THAT(frame_texts(), ::testing::ElementsAre("A3200:0", "A3200:0"));

  // A burst goes out at once, cut into whole pieces; the rest waits for more bytes.
  ASSERT_TRUE(push_session_audio(*slot, chunk_of(5000, 7)));
  // 5000 bytes give one piece of 3200 and leave 1800. The next 1400 bring the rest to exactly
  // 3200, and that piece still begins with a 7 from the first chunk. The 9600 after it make three
  // pieces, so seven frames in total.
  ASSERT_TRUE(server.wait_for_frames(3));
  ASSERT_TRUE(push_session_audio(*slot, chunk_of(1400, 8)));
  ASSERT_TRUE(server.wait_for_frames(4));
  ASSERT_TRUE(push_session_audio(*slot, chunk_of(3200 * 3, 9)));
  ASSERT_TRUE(server.wait_for_frames(7));
  EXPECT_THAT(frame_texts(), ::testing::ElementsAre("A3200:0", "A3200:0", "A3200:7", "A3200:7", "A3200:9",
                                                    "A3200:9", "A3200:9"));

  // After audio, the first idle period sends nothing, each further one a silent piece.
  tick();
  // To show that nothing was sent, the writer must first have handled the tick; without this wait
  // the count could be read too early.
  settle();
  EXPECT_EQ(server.frames().size(), 7u);
  tick();
  ASSERT_TRUE(server.wait_for_frames(8));
  tick();
  ASSERT_TRUE(server.wait_for_frames(9));
  EXPECT_EQ(frame_texts().back(), "A3200:0");

  // finish: pushes fail at once; the closing message goes at the next tick; the writer ends.
  slot->request_close();
  EXPECT_EQ(result_text(push_session_audio(*slot, chunk_of(3200, 1))), "provider session already closed");
  tick();
  ASSERT_TRUE(server.wait_for_frames(10));
  EXPECT_EQ(frame_texts().back(), R"({"type":"session.finish"})");
  EXPECT_TRUE(writer_ended());
  // The writer has ended, so even ten more periods add no frame.
  clock.advance(1s);
  EXPECT_EQ(server.frames().size(), 10u);
}

TEST_F(RuntimeIo, SessionCloseProvidersPace9600BytesPer200Ms) {
  start(R"({"type":"session.close"})");
  ASSERT_NO_FATAL_FAILURE(expect_next_after(199ms, 1ms, 0));
  // 9700 bytes make one piece of 9600 and leave 100 over. The next frame expected is the closing
  // message; the short rest is not sent as a piece of its own.
  ASSERT_TRUE(push_session_audio(*slot, chunk_of(9600 + 100, 5)));
  ASSERT_TRUE(server.wait_for_frames(2));
  EXPECT_THAT(frame_texts(), ::testing::ElementsAre("A9600:0", "A9600:5"));
  slot->request_close();
  tick(200ms);
  ASSERT_TRUE(server.wait_for_frames(3));
  EXPECT_EQ(frame_texts().back(), R"({"type":"session.close"})");
}

// An empty closing message means that nothing is sent at the end, yet the writer still has to stop
// at the tick.
TEST_F(RuntimeIo, EmptyClosingMessageEndsWithoutSending) {
  start("");
  slot->request_close();
  tick();
  EXPECT_TRUE(writer_ended());
  EXPECT_EQ(server.frames().size(), 0u);
}

TEST_F(RuntimeIo, WriterEndsWhenTheSessionIsDropped) {
  start(R"({"type":"session.finish"})");
  tick();
  ASSERT_TRUE(server.wait_for_frames(1));
  slot.reset();  // the session and its audio sender are gone, finish() was never called
  // No tick is made here: losing its last sender wakes the writer directly, whereas a finish()
  // waits for the pacing period. The closing message is sent all the same.
  ASSERT_TRUE(server.wait_for_frames(2));
  EXPECT_EQ(frame_texts().back(), R"({"type":"session.finish"})");
  EXPECT_TRUE(writer_ended());
}

TEST_F(RuntimeIo, WriterEndsWhenItsSenderIsReplaced) {
  start(R"({"type":"session.finish"})");
  auto [tx, rx] = base::channel<AudioChunk>(kAudioChannelCapacity);
  // Overwriting the slot's sender destroys the old one, which closes the first writer's channel.
  // Again it ends without a tick, so the closing message is the very first frame.
  install_audio_writer(*slot, std::move(tx));  // as a second start of the same session does
  ASSERT_TRUE(server.wait_for_frames(1));
  EXPECT_EQ(frame_texts().back(), R"({"type":"session.finish"})");
  EXPECT_TRUE(writer_ended());
}

TEST_F(RuntimeIo, ReaderTurnsMessagesIntoEventsAndEndsOnClosed) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    co_await peer.send_text("ignored");
    co_await peer.send_text("audio");
    co_await peer.send_text("t:hello");
    // Binary messages are read as text as well. The invalid byte becomes the replacement
    // character, and the rest of the message is kept.
    co_await peer.send_binary("n:bad\xFF" "byte");
    co_await peer.send_text("closed");
    co_await peer.send_text("t:after the end");
  });
  start(R"({"type":"session.finish"})");
  const auto got = drain_events();
  ASSERT_EQ(got.size(), 4u);
  // The parser supplies just the bytes; 24000 and 1 are added by the session I/O.
  EXPECT_EQ(got[0], ProviderEvent(ProviderAudio{make_shared_bytes({1, 2, 3, 4}), 24000, 1}));
  EXPECT_EQ(got[1], ProviderEvent(ProviderTranscript{"hello", true, TranscriptStage::Final}));
  EXPECT_EQ(got[2], ProviderEvent(ProviderNotice{"bad\xEF\xBF\xBD" "byte"}));
  // The fake sent one more transcript after "closed". The count of four events shows that reading
  // stopped there.
  EXPECT_EQ(got[3], ProviderEvent(ProviderClosed{}));

  // The reader has ended: the writer follows at its next tick instead of pacing silence on.
  tick();
  EXPECT_TRUE(writer_ended());
}

// Two kinds of secret are removed: the session's credential wherever it appears, and the value
// after "key=" up to the next "&". The error also ends the session, since the channel closes right
// after it.
TEST_F(RuntimeIo, ServiceErrorsAreCleanedOfTheCredential) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    co_await peer.send_text("err: token tok-123-secret rejected; retry with key=abc&x=1");
  });
  start("", "tok-123-secret");
  auto event = events.receive_blocking_for(5s);
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, ProviderEvent(ProviderError{"err: token <redacted> rejected; retry with key=<redacted>&x=1"}));
  EXPECT_EQ(events.receive_blocking_for(5s).error(), base::ReceiveError::Closed);
}

// A broken connection gives one fixed text without system detail, then the end of the channel. The
// writer notices at its next tick, as it does after a regular end.
TEST_F(RuntimeIo, ReadFailureGivesSocketReadFailed) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    peer.reset();
    co_return;
  });
  start(R"({"type":"session.finish"})");
  auto event = events.receive_blocking_for(5s);
  ASSERT_TRUE(event);
  ASSERT_TRUE(std::holds_alternative<ProviderError>(*event));
  EXPECT_EQ(std::get<ProviderError>(*event).message, "socket read failed");
  EXPECT_EQ(events.receive_blocking_for(5s).error(), base::ReceiveError::Closed);
  tick();
  EXPECT_TRUE(writer_ended());
}

TEST_F(RuntimeIo, AMessageOverTheLimitFailsTheReadAndOneAtTheLimitIsRead) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> {
    // The "t:" prefix counts: two characters plus kProviderMessageLimit - 2 is exactly the limit
    // and is read. The next message is one byte longer and fails the read, with the same error as
    // a broken connection.
    co_await peer.send_text("t:" + std::string(kProviderMessageLimit - 2, 'x'));
    co_await peer.send_text("t:" + std::string(kProviderMessageLimit - 1, 'y'));
  });
  start(R"({"type":"session.finish"})");
  auto first = events.receive_blocking_for(20s);
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<ProviderTranscript>(*first));
  EXPECT_EQ(std::get<ProviderTranscript>(*first).text.size(), kProviderMessageLimit - 2);
  auto second = events.receive_blocking_for(20s);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, ProviderEvent(ProviderError{"socket read failed"}));
  EXPECT_EQ(events.receive_blocking_for(5s).error(), base::ReceiveError::Closed);
}

// A close frame simply ends the channel, with neither ProviderClosed nor ProviderError. Consumers
// must therefore treat a channel that closes without a last event as an ending too.
TEST_F(RuntimeIo, CloseFrameEndsTheReaderWithoutAnEvent) {
  server.set_script([](FakeWsPeer& peer) -> asio::awaitable<void> { co_await peer.close(); });
  start(R"({"type":"session.finish"})");
  EXPECT_EQ(events.receive_blocking_for(5s).error(), base::ReceiveError::Closed);
}

}  // namespace
}  // namespace zorvel::providers
