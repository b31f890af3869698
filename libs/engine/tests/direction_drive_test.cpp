#include "zorvel/engine/direction_drive.hpp"

#include "fake_provider_session.hpp"

#include "zorvel/base/redaction.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/engine/session_commands.hpp"

#include "zorvel/languages/ui_text.hpp"
#include "zorvel/providers/session_runtime.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <gtest/gtest.h>

#include <regex>

#include <cmath>

namespace zorvel::engine {
namespace {

using namespace std::chrono_literals;
using base::ManualClock;
using testing::eventually;
using testing::FakeProviderSession;
using testing::FakeSessionLog;

// ---- Capture slot -----------------------------------------------------------------------------

DriveBlock block(std::uint8_t tag = 1, std::size_t frames = 320, std::uint32_t rate = 16000, float value = 0.25f) {
  return DriveBlock{std::vector<float>(frames, value), 1, tag, rate};
}

TEST(CaptureSender, ClosedUntilFirstResetThenStaleForOldBlocksAndOldSources) {
  ManualClock clock;
  CaptureSender sender(clock);
  EXPECT_EQ(sender.try_send(block()), CaptureSendResult::Closed);

  const auto before_reset = clock.now();
  clock.advance(10ms);
  auto rx = sender.reset();
  base::Generation source_counter(5);

  EXPECT_EQ(sender.try_send(block(), before_reset), CaptureSendResult::Stale);
  EXPECT_EQ(sender.try_send(block(), clock.now()), CaptureSendResult::Sent);  // equal to the reset time passes
  EXPECT_EQ(sender.try_send(block(), std::nullopt, &source_counter, 5), CaptureSendResult::Sent);
  source_counter.bump();
  EXPECT_EQ(sender.try_send(block(), std::nullopt, &source_counter, 5), CaptureSendResult::Stale);
  EXPECT_EQ(rx.size(), 2u);

  rx.reset();  // the drive loop ended
  EXPECT_EQ(sender.try_send(block()), CaptureSendResult::Closed);
}

TEST(CaptureSender, FullAfter128QueuedBlocks) {
  CaptureSender sender;
  auto rx = sender.reset();
  for (std::size_t i = 0; i < kCaptureChannelCapacity; ++i) ASSERT_EQ(sender.try_send(block()), CaptureSendResult::Sent);
  EXPECT_EQ(sender.try_send(block()), CaptureSendResult::Full);
  // A new reset gives a fresh, empty channel; the old receiver no longer gets blocks.
  auto rx2 = sender.reset();
  EXPECT_EQ(sender.try_send(block()), CaptureSendResult::Sent);
  EXPECT_EQ(rx2.size(), 1u);
  EXPECT_EQ(rx.size(), kCaptureChannelCapacity);
}

TEST(DirectionLanguageCodes, PairsDirectionsAndGeminiTargets) {
  auto other = *languages::LanguagePair::from_codes("ja", "pt");
  struct Case {
    ProviderKind provider;
    Direction direction;
    languages::LanguagePair pair;
    std::string target;
    std::string source;
  };
  const std::vector<Case> cases = {
      {ProviderKind::QwenLiveTranslate, Direction::Speak, languages::LanguagePair::zh_en(), "en", "zh"},
      {ProviderKind::QwenLiveTranslate, Direction::Listen, languages::LanguagePair::zh_en(), "zh", "en"},
      {ProviderKind::OpenAiTranslate, Direction::Speak, languages::LanguagePair::en_zh(), "zh", "en"},
      {ProviderKind::GeminiLiveTranslate, Direction::Speak, languages::LanguagePair::en_zh(), "zh-Hans", "en"},
      {ProviderKind::GeminiLiveTranslate, Direction::Listen, languages::LanguagePair::en_zh(), "en", "zh"},
      {ProviderKind::GeminiLiveTranslate, Direction::Speak, other, "pt-BR", "ja"},
      {ProviderKind::GeminiLiveTranslate, Direction::Listen, other, "ja", "pt"},
      {ProviderKind::DoubaoAst, Direction::Speak, other, "pt", "ja"},
  };
  for (const auto& c : cases) {
    auto r = direction_language_codes(c.provider, c.direction, c.pair);
    EXPECT_EQ(r, (StartRequest{c.target, c.source, 0, c.provider}))
        << provider_kind_name(c.provider) << " " << direction_name(c.direction) << " " << c.pair.to_direction();
  }
}

TEST(TranscriptUpdateKind, StagesBecomeAppendReplaceAndFinal) {
  using providers::TranscriptStage;
  const std::pair<TranscriptStage, std::uint8_t> cases[] = {
      {TranscriptStage::Delta, 0}, {TranscriptStage::Interim, 1}, {TranscriptStage::Final, 2}};
  for (auto [stage, kind] : cases) {
    EXPECT_EQ(transcript_update_kind(stage), kind) << static_cast<int>(stage);
  }
}

// ---- Drive loop -------------------------------------------------------------------------------

// One drive loop on its own runtime thread, with every channel's other end held by the test.
struct Drive {
  explicit Drive(ProviderKind provider = ProviderKind::QwenLiveTranslate, Direction direction = Direction::Speak,
                 std::size_t playback_capacity = kPlaybackChannelCapacity,
                 std::size_t transcript_capacity = kTranscriptChannelCapacity)
      : provider(provider), direction(direction) {
    auto [ctx, crx] = base::channel<DriveBlock>(kCaptureChannelCapacity);
    capture = std::move(ctx);
    capture_rx = std::move(crx);
    auto [stop_signal, stop_rx] = StopSignal::create();
    stop.emplace(std::move(stop_signal));
    stop_rx_ = std::move(stop_rx);
    auto [ptx, prx] = base::channel<TranslatedAudio>(playback_capacity);
    playback_tx = std::move(ptx);
    playback = std::move(prx);
    auto [ttx, trx] = base::channel<TranscriptUpdate>(transcript_capacity);
    transcripts_tx = std::move(ttx);
    transcripts = std::move(trx);
    auto [etx, erx] = base::channel<DirectionErrorReport>(kDirectionErrorCapacity);
    errors_tx = std::move(etx);
    errors = std::move(erx);
    runtime = std::move(*base::RuntimeThread::start("drive-test"));
  }

  void start_task(std::uint64_t generation = 7,
                  languages::LanguagePair pair = languages::LanguagePair::zh_en()) {
    DirectionTaskInputs in{pair,
                           direction,
                           provider,
                           generation,
                           std::move(capture_rx),
                           std::move(stop_rx_),
                           std::move(playback_tx),
                           std::move(transcripts_tx),
                           std::move(errors_tx),
                           std::make_unique<FakeProviderSession>(log),
                           &clock};
    task = runtime->spawn(run_direction_task(std::move(in)));
  }

  // Waits until the loop is started and idle in its select (its silence timer registered).
  void wait_running() {
    ASSERT_TRUE(eventually([&] { return log->has_started(); }));
    ASSERT_TRUE(clock.wait_for_pending(1));
  }

  DriveResult join() {
    auto r = task.join_blocking_for(5s);
    EXPECT_TRUE(r.has_value()) << "the drive loop did not end";
    EXPECT_TRUE(r && r->has_value()) << "the task failed";
    return std::move(**r);
  }

  ProviderKind provider;
  Direction direction;
  ManualClock clock;
  std::shared_ptr<FakeSessionLog> log = std::make_shared<FakeSessionLog>();
  base::Sender<DriveBlock> capture;
  base::Receiver<DriveBlock> capture_rx;
  std::optional<StopSignal> stop;
  base::WatchReceiver<bool> stop_rx_;
  base::Sender<TranslatedAudio> playback_tx;
  base::Receiver<TranslatedAudio> playback;
  base::Sender<TranscriptUpdate> transcripts_tx;
  base::Receiver<TranscriptUpdate> transcripts;
  base::Sender<DirectionErrorReport> errors_tx;
  base::Receiver<DirectionErrorReport> errors;
  std::unique_ptr<base::RuntimeThread> runtime;
  base::TaskHandle<DriveResult> task;
};

TEST(DriveLoop, CaptureBecomesProviderChunksAndStopEndsNormally) {
  Drive d;
  d.start_task();
  d.wait_running();
  {
    std::lock_guard l(d.log->mutex);
    ASSERT_EQ(d.log->starts.size(), 1u);
    EXPECT_EQ(d.log->starts[0].target, "en");
    EXPECT_EQ(d.log->starts[0].source, "zh");
  }
  // Five 20 ms microphone blocks at 16 kHz are one 100 ms Qwen chunk; a meeting-bus block is
  // for the other direction and changes nothing.
  ASSERT_EQ(d.capture.try_send(block(1)), base::SendStatus::Sent);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(d.capture.try_send(block(0)), base::SendStatus::Sent);
  ASSERT_TRUE(eventually([&] { return d.log->push_count() == 1; }));
  auto chunk = d.log->pushed().at(0);
  EXPECT_EQ(chunk.sample_rate, 16000u);
  ASSERT_EQ(chunk.pcm->size(), 3200u);
  const std::int16_t first = static_cast<std::int16_t>((*chunk.pcm)[0] | ((*chunk.pcm)[1] << 8));
  EXPECT_EQ(first, static_cast<std::int16_t>(0.25f * 32767));

  d.stop->raise();
  auto result = d.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->finishing);
  EXPECT_EQ(d.log->finish_count(), 1);
  EXPECT_FALSE(d.errors.try_receive().has_value());  // a normal end reports nothing
  // The loop let go of its capture channel.
  EXPECT_EQ(d.capture.try_send(block(0)), base::SendStatus::Closed);
}

TEST(DriveLoop, SpeechGoesToPlaybackAndTranscriptsToCaptions) {
  Drive d(ProviderKind::QwenLiveTranslate, Direction::Listen);
  d.start_task();
  d.wait_running();
  ASSERT_EQ(d.log->emit(providers::ProviderAudio{providers::make_shared_bytes({0x01, 0x00, 0xff, 0x7f, 0x00, 0x80}), 24000, 1}),
            base::SendStatus::Sent);
  ASSERT_EQ(d.log->emit(providers::ProviderTranscript{"hola", true, providers::TranscriptStage::Interim}),
            base::SendStatus::Sent);
  auto audio = d.playback.receive_blocking_for(5s);
  ASSERT_TRUE(audio.has_value());
  EXPECT_EQ(audio->sample_rate, 24000u);
  EXPECT_EQ(audio->samples, (std::vector<std::int16_t>{1, 32767, -32768}));
  auto update = d.transcripts.receive_blocking_for(5s);
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(*update, (TranscriptUpdate{Direction::Listen, "hola", true, 1}));
  d.stop->raise();
  EXPECT_TRUE(d.join().has_value());
}

TEST(DriveLoop, FailingStartIsReportedWithPrefixGenerationAndRedaction) {
  Drive d(ProviderKind::OpenAiTranslate, Direction::Listen);
  const std::string raw = "handshake refused: Authorization: Bearer sk-live-0123456789abcdef";
  d.log->start_results.push_back(std::unexpected(base::EngineError::network(raw)));
  d.start_task(42);
  auto result = d.join();
  ASSERT_FALSE(result.has_value());
  auto report = d.errors.receive_blocking_for(5s);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->generation, 42u);
  EXPECT_EQ(report->direction, Direction::Listen);
  EXPECT_EQ(report->text, "我听：" + base::redact_secrets(raw));
  EXPECT_EQ(report->text.find("sk-live-0123456789abcdef"), std::string::npos);
}

TEST(DriveLoop, StopWhileSpeechWaitsForRoomEndsNormallyAndDropsTheSpeech) {
  Drive d(ProviderKind::QwenLiveTranslate, Direction::Speak, /*playback_capacity=*/1);
  for (int i = 0; i < 2; ++i) {
    d.log->initial_events.push_back(providers::ProviderAudio{providers::make_shared_bytes({1, 0}), 24000, 1});
  }
  d.log->initial_events.push_back(providers::ProviderTranscript{"x", false, providers::TranscriptStage::Delta});
  d.start_task();
  // The first fills the playback channel; the second waits for room.
  ASSERT_TRUE(eventually([&] { return d.playback.size() == 1; }));
  d.stop->raise();
  EXPECT_TRUE(d.join().has_value());
  EXPECT_EQ(d.playback.size(), 1u);
  EXPECT_EQ(d.transcripts.size(), 0u);  // nothing after the waiting speech was handled
}

TEST(DriveLoop, ClosedPlaybackChannelFailsTheDirection) {
  Drive d;
  d.start_task();
  d.wait_running();
  d.playback.reset();
  ASSERT_EQ(d.log->emit(providers::ProviderAudio{providers::make_shared_bytes({1, 0}), 24000, 1}),
            base::SendStatus::Sent);
  EXPECT_FALSE(d.join().has_value());
  auto report = d.errors.receive_blocking_for(5s);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->text, "我说：译声播放线程已关闭");  // "playback worker closed", as the window shows it
}

TEST(DriveLoop, PushErrorFailsTheDirection) {
  Drive d;
  d.log->push_error = base::EngineError::protocol("input backlog");
  d.start_task();
  d.wait_running();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(d.capture.try_send(block(0)), base::SendStatus::Sent);
  EXPECT_FALSE(d.join().has_value());
  auto report = d.errors.receive_blocking_for(5s);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->text, "我说：input backlog");
}

TEST(DriveLoop, SilenceTimerSkipsThePeriodAfterAudioThenSendsSilentChunks) {
  Drive d;
  d.start_task();
  d.wait_running();
  // 100 ms of microphone audio: one chunk, and the loop has taken the last block.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(d.capture.try_send(block(0)), base::SendStatus::Sent);
  ASSERT_TRUE(eventually([&] { return d.log->push_count() == 1; }));
  ASSERT_TRUE(d.clock.wait_for_pending(1));
  d.clock.advance(100ms);  // the first period after audio: nothing
  ASSERT_TRUE(d.clock.wait_for_pending(1));
  EXPECT_EQ(d.log->push_count(), 1u);
  for (std::size_t expected = 2; expected <= 3; ++expected) {
    d.clock.advance(99ms);  // not a whole period yet
    ASSERT_TRUE(d.clock.wait_for_pending(1));
    d.clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return d.log->push_count() == expected; }));
    ASSERT_TRUE(d.clock.wait_for_pending(1));
  }
  for (std::size_t i = 1; i < 3; ++i) {
    auto chunk = d.log->pushed().at(i);
    EXPECT_EQ(*chunk.pcm, std::vector<std::uint8_t>(3200, 0));
    EXPECT_EQ(chunk.sample_rate, 16000u);
  }
  d.stop->raise();
  EXPECT_TRUE(d.join().has_value());
}

TEST(DriveLoop, GeminiReconnectsOnceAfterGoAwayKeepingItsCaptureChannel) {
  Drive d(ProviderKind::GeminiLiveTranslate, Direction::Speak);
  d.log->gate_starts = true;
  d.log->release_start();
  d.start_task();
  d.wait_running();
  ASSERT_EQ(d.log->emit(providers::ProviderNotice{"goAway"}), base::SendStatus::Sent);
  ASSERT_EQ(d.log->emit(providers::ProviderClosed{}), base::SendStatus::Sent);
  ASSERT_TRUE(eventually([&] { return d.log->start_count() == 2; }));
  EXPECT_EQ(d.log->finish_count(), 1);  // finished before starting again
  // Blocks queued while the new start is pending are converted afterwards (Gemini: 100 ms).
  for (int i = 0; i < 5; ++i) ASSERT_EQ(d.capture.try_send(block(0)), base::SendStatus::Sent);
  EXPECT_EQ(d.log->push_count(), 0u);
  d.log->release_start();
  ASSERT_TRUE(eventually([&] { return d.log->push_count() == 1; }));
  {
    std::lock_guard l(d.log->mutex);
    EXPECT_EQ(d.log->starts[0].target, d.log->starts[1].target);
    EXPECT_EQ(d.log->starts[0].source, d.log->starts[1].source);
  }
  // A second go-away and close: no second reconnect.
  ASSERT_EQ(d.log->emit(providers::ProviderNotice{"goAway"}), base::SendStatus::Sent);
  ASSERT_EQ(d.log->emit(providers::ProviderClosed{}), base::SendStatus::Sent);
  EXPECT_FALSE(d.join().has_value());
  EXPECT_EQ(d.log->start_count(), 2);
  auto report = d.errors.receive_blocking_for(5s);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->text, "我说：Gemini 重新连接后会话已结束");  // "gemini reconnect ended", as shown
}

// A session that closes without being asked is a failure of its direction, whether it says
// so with a Closed event or just lets go of its event channel.
TEST(DriveLoop, SessionClosingUnaskedFailsTheDirection) {
  struct Case {
    ProviderKind provider;
    bool drop_channel;
  };
  for (const Case c : {Case{ProviderKind::QwenLiveTranslate, false}, Case{ProviderKind::QwenLiveTranslate, true},
                       Case{ProviderKind::GeminiLiveTranslate, false}, Case{ProviderKind::OpenAiTranslate, true}}) {
    SCOPED_TRACE(std::string(provider_kind_name(c.provider)) + (c.drop_channel ? " channel dropped" : " closed"));
    Drive d(c.provider, Direction::Listen);
    d.start_task();
    d.wait_running();
    if (c.drop_channel) {
      d.log->drop_events();
    } else {
      ASSERT_EQ(d.log->emit(providers::ProviderClosed{}), base::SendStatus::Sent);
    }
    auto result = d.join();
    ASSERT_FALSE(result.has_value());
    auto report = d.errors.receive_blocking_for(5s);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->text, "我听：" + std::string(kSessionClosedText));
    EXPECT_EQ(d.log->start_count(), 1);
  }
}

// What a direction reports when it stops for a reason of the program's own, of the connection
// or of the system, reads in Chinese, and the window's translator gives all of it back in English.
TEST(DriveLoop, FailuresOfTheProgramAndTheConnectionReadInBothInterfaceLanguages) {
  using providers::ProviderEvent;
  struct Case {
    const char* name;
    std::optional<EngineError> start_failure;  // else the session starts and sends `event`
    std::optional<ProviderEvent> event;
  };
  const auto system_text = [](boost::system::error_code code) { return EngineError::network(code.message()); };
  const Case cases[] = {
      {"the service closes the session", std::nullopt, ProviderEvent{providers::ProviderClosed{}}},
      {"the service stops answering", std::nullopt,
       ProviderEvent{providers::ProviderError{std::string(providers::kServiceSilentText)}}},
      {"connection refused", system_text(boost::asio::error::connection_refused), std::nullopt},
      {"connection reset", system_text(boost::asio::error::connection_reset), std::nullopt},
      {"connection closed by the service", system_text(boost::asio::error::eof), std::nullopt},
      {"host not found", system_text(boost::asio::error::host_not_found), std::nullopt},
      {"upgrade declined", system_text(boost::beast::websocket::error::upgrade_declined), std::nullopt},
      {"start timed out", EngineError::network(std::string(providers::kStartTimeoutText)), std::nullopt},
      {"proxy timed out", EngineError::network(std::string(providers::kProxyTimeoutText)), std::nullopt},
      {"missing key", EngineError::missing_key(ProviderKind::QwenLiveTranslate), std::nullopt},
      {"sample rate", EngineError::sample_rate_mismatch(48000, 16000), std::nullopt},
      {"playback gone", EngineError::protocol(std::string(kPlaybackClosedText)), std::nullopt},
  };
  // Names that stay as they are in a Chinese text.
  const std::regex names("QwenLiveTranslate|WebSocket|Zorvel|Gemini|OpenAI|HTTPS?|CONNECT|TLS|VPN|API|Hz");
  const std::regex latin("[A-Za-z]");
  const std::regex cjk("[\xE4-\xE9][\x80-\xBF][\x80-\xBF]");  // U+4000..U+9FFF
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d(ProviderKind::QwenLiveTranslate, Direction::Speak);
    if (c.start_failure) d.log->start_results.push_back(std::unexpected(*c.start_failure));
    d.start_task();
    if (c.event) {
      d.wait_running();
      ASSERT_EQ(d.log->emit(*c.event), base::SendStatus::Sent);
    }
    ASSERT_FALSE(d.join().has_value());
    auto report = d.errors.receive_blocking_for(5s);
    ASSERT_TRUE(report.has_value());
    const std::string chinese = report->text;
    EXPECT_FALSE(std::regex_search(std::regex_replace(chinese, names, ""), latin)) << chinese;
    const std::string english = languages::translate_runtime_text(chinese, true);
    EXPECT_TRUE(english.starts_with("Speaking: ")) << english;
    EXPECT_FALSE(std::regex_search(english, cjk)) << english;
  }
}

TEST(DriveLoop, ProviderErrorFailsWithItsText) {
  Drive d(ProviderKind::OpenAiTranslate, Direction::Speak);
  d.start_task();
  d.wait_running();
  ASSERT_EQ(d.log->emit(providers::ProviderError{"rate limited"}), base::SendStatus::Sent);
  EXPECT_FALSE(d.join().has_value());
  auto report = d.errors.receive_blocking_for(5s);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->text, "我说：rate limited");
}

TEST(DriveLoop, FinalTranscriptWaitsForRoomWhileOthersAreDroppedWhenFull) {
  Drive d(ProviderKind::QwenLiveTranslate, Direction::Speak, kPlaybackChannelCapacity, /*transcript_capacity=*/1);
  using providers::TranscriptStage;
  auto speech = [] { return providers::ProviderAudio{providers::make_shared_bytes({1, 0}), 24000, 1}; };
  // "a" fills the channel and "b" finds it full: dropped. The speech after them shows the loop
  // is past both.
  d.log->initial_events = {providers::ProviderTranscript{"a", true, TranscriptStage::Delta},
                           providers::ProviderTranscript{"b", true, TranscriptStage::Delta}, speech()};
  d.start_task();
  ASSERT_TRUE(eventually([&] { return d.playback.size() == 1; }));
  EXPECT_EQ(d.transcripts.size(), 1u);
  // Two finals while the channel is still full: both wait for room, in order, and the speech
  // behind them waits too.
  ASSERT_EQ(d.log->emit(providers::ProviderTranscript{"ab.", true, TranscriptStage::Final}), base::SendStatus::Sent);
  ASSERT_EQ(d.log->emit(providers::ProviderTranscript{"c.", true, TranscriptStage::Final}), base::SendStatus::Sent);
  ASSERT_EQ(d.log->emit(speech()), base::SendStatus::Sent);
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) {
    auto u = d.transcripts.receive_blocking_for(5s);
    ASSERT_TRUE(u.has_value());
    got.push_back(u->text);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", "ab.", "c."}));
  ASSERT_TRUE(eventually([&] { return d.playback.size() == 2; }));
  d.stop->raise();
  EXPECT_TRUE(d.join().has_value());
}

TEST(DriveLoop, StopWhileAFinalTranscriptWaitsEndsNormally) {
  Drive d(ProviderKind::QwenLiveTranslate, Direction::Speak, kPlaybackChannelCapacity, /*transcript_capacity=*/1);
  // Built in place: moving a whole event in makes g++ 12 at -O2 warn, falsely, that the speech
  // buffer of the other alternative may be uninitialized.
  d.log->initial_events.emplace_back(providers::ProviderTranscript{"a", true, providers::TranscriptStage::Final});
  d.log->initial_events.emplace_back(providers::ProviderTranscript{"b", true, providers::TranscriptStage::Final});
  d.start_task();
  ASSERT_TRUE(eventually([&] { return d.transcripts.size() == 1; }));
  d.stop->raise();
  EXPECT_TRUE(d.join().has_value());
}

TEST(DriveLoop, CaptureSlotFillsWhileTheSessionStarts) {
  Drive d(ProviderKind::QwenLiveTranslate, Direction::Listen);
  CaptureSender sender;
  d.capture_rx = sender.reset();
  d.capture.reset();
  d.log->gate_starts = true;
  d.start_task();
  ASSERT_TRUE(eventually([&] { return d.log->start_count() == 1; }));
  for (std::size_t i = 0; i < kCaptureChannelCapacity; ++i) ASSERT_EQ(sender.try_send(block(1)), CaptureSendResult::Sent);
  EXPECT_EQ(sender.try_send(block(1)), CaptureSendResult::Full);
  d.log->release_start();
  // 128 blocks of 20 ms are 25 chunks of 100 ms (and 60 ms pending).
  ASSERT_TRUE(eventually([&] { return d.log->push_count() == 25; }));
  d.stop->raise();
  EXPECT_TRUE(d.join().has_value());
  EXPECT_EQ(sender.try_send(block(1)), CaptureSendResult::Closed);
}

}  // namespace
}  // namespace zorvel::engine
