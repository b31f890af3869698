#include "zorvel/engine/venue_pipeline.hpp"

#include "fake_provider_session.hpp"

#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/engine/session_commands.hpp"

#include <gtest/gtest.h>

namespace zorvel::engine {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeProviderSession;
using testing::FakeSessionLog;

TEST(FinishOnceSession, OneFinishPerStartAndOneFromTheDrop) {
  auto rt = std::move(*base::RuntimeThread::start("venue-test"));
  auto log = std::make_shared<FakeSessionLog>();
  {
    FinishOnceSession session(std::make_unique<FakeProviderSession>(log));
    session.finish();
    session.finish();
    EXPECT_EQ(log->finish_count(), 1);
    auto [tx, rx] = base::channel<providers::ProviderEvent>(4);
    auto started = rt->spawn(session.start({"en", std::nullopt}, std::move(tx)));
    ASSERT_TRUE(started.join_blocking_for(5s).has_value());
    session.finish();  // a new start: passed on again
    EXPECT_EQ(log->finish_count(), 2);
  }
  EXPECT_EQ(log->finish_count(), 2);  // already finished in this start: the drop adds none
  EXPECT_TRUE(log->read_destroyed());

  auto never_started = std::make_shared<FakeSessionLog>();
  { FinishOnceSession session(std::make_unique<FakeProviderSession>(never_started)); }
  EXPECT_EQ(never_started->finish_count(), 1);
}

struct Venue {
  explicit Venue(std::string target = "en", bool with_sink = true, std::size_t sink_capacity = 128) : target(std::move(target)) {
    auto [ctx, crx] = base::channel<VenueCaptureBlock>(kVenueCaptureCapacity);
    capture = std::move(ctx);
    capture_rx = std::move(crx);
    auto [stop_tx, stop_rx] = base::watch(false);
    stop = std::move(stop_tx);
    stop_rx_ = std::move(stop_rx);
    auto [ptx, prx] = base::channel<TranslatedAudio>(64);
    playback_tx = std::move(ptx);
    playback = std::move(prx);
    if (with_sink) {
      auto [ttx, trx] = base::channel<TranscriptUpdate>(sink_capacity);
      sink_tx = std::move(ttx);
      sink = std::move(trx);
    }
    runtime = std::move(*base::RuntimeThread::start("venue-test"));
  }
  void run() {
    VenuePipelineInputs in{{target, std::nullopt},
                           0,
                           ProviderKind::QwenLiveTranslate,
                           std::make_unique<FakeProviderSession>(log),
                           std::move(capture_rx),
                           std::move(stop_rx_),
                           std::move(playback_tx),
                           sink_tx ? std::optional(std::move(sink_tx)) : std::nullopt,
                           &clock};
    task = runtime->spawn(run_venue_pipeline(std::move(in)));
  }
  std::expected<bool, EngineError> result() {
    auto r = task.join_blocking_for(5s);
    EXPECT_TRUE(r && *r);
    return (r && *r) ? std::move(**r) : std::unexpected(EngineError::protocol("no result"));
  }
  void wait_running() {
    ASSERT_TRUE(eventually([&] { return log->has_started(); }));
  }

  std::string target;
  base::ManualClock clock;
  std::shared_ptr<FakeSessionLog> log = std::make_shared<FakeSessionLog>();
  base::Sender<VenueCaptureBlock> capture;
  base::Receiver<VenueCaptureBlock> capture_rx;
  base::WatchSender<bool> stop;
  base::WatchReceiver<bool> stop_rx_;
  base::Sender<TranslatedAudio> playback_tx;
  base::Receiver<TranslatedAudio> playback;
  base::Sender<TranscriptUpdate> sink_tx;
  base::Receiver<TranscriptUpdate> sink;
  std::unique_ptr<base::RuntimeThread> runtime;
  base::TaskHandle<std::expected<bool, EngineError>> task;
};

TEST(VenuePipeline, EntryChecks) {
  {
    SCOPED_TRACE("blank target, stop raised too");
    Venue v(" \u3000 ");
    v.stop.set(true);
    v.run();
    auto r = v.result();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), kVenueTargetMissingText);
    EXPECT_EQ(v.log->finish_count(), 1);
    EXPECT_TRUE(v.log->read_destroyed());
    EXPECT_EQ(v.log->start_count(), 0);
  }
  {
    SCOPED_TRACE("stop raised on entry");
    Venue v;
    v.stop.set(true);
    v.run();
    EXPECT_EQ(v.result(), true);
    EXPECT_EQ(v.log->start_count(), 0);
    EXPECT_EQ(v.log->finish_count(), 1);
    EXPECT_TRUE(v.log->read_destroyed());
  }
}

TEST(VenuePipeline, StopWhileTheSessionStartsAbandonsTheStart) {
  Venue v;
  v.log->gate_starts = true;
  v.run();
  ASSERT_TRUE(eventually([&] { return v.log->start_count() == 1; }));
  v.stop.set(true);
  EXPECT_EQ(v.result(), true);
  EXPECT_EQ(v.log->finish_count(), 1);
  EXPECT_TRUE(v.log->read_destroyed());
}

TEST(VenuePipeline, StopSenderGoneCountsAsStop) {
  Venue v;
  v.run();
  v.wait_running();
  v.stop.reset();
  EXPECT_EQ(v.result(), true);
  EXPECT_EQ(v.log->finish_count(), 1);
}

TEST(VenuePipeline, ProviderEndDrainsEveryQueuedCaptionFirst) {
  Venue v("en", /*with_sink=*/true, /*sink_capacity=*/1);
  for (int i = 0; i < 6; ++i) {
    // Built in place: moving a whole event in makes g++ 12 at -O2 warn, falsely, that the speech
    // buffer of the other alternative may be uninitialized.
    v.log->initial_events.emplace_back(
        providers::ProviderTranscript{std::to_string(i), true, providers::TranscriptStage::Delta});
  }
  v.log->initial_events.push_back(providers::ProviderClosed{});
  v.run();
  // The sink holds one at a time: the pipeline must wait for the rest before it ends.
  ASSERT_TRUE(eventually([&] { return v.sink.size() == 1; }));
  EXPECT_FALSE(v.task.is_finished());
  for (int i = 0; i < 6; ++i) {
    auto u = v.sink.receive_blocking_for(5s);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->text, std::to_string(i));
    EXPECT_EQ(u->direction, Direction::Speak);
  }
  EXPECT_EQ(v.result(), false);
  EXPECT_EQ(v.log->finish_count(), 1);
}

TEST(VenuePipeline, WithoutACaptionSinkTheProviderEndIsStillANormalEnd) {
  Venue v("en", /*with_sink=*/false);
  v.log->initial_events.push_back(providers::ProviderTranscript{"x", true, providers::TranscriptStage::Final});
  v.log->initial_events.push_back(providers::ProviderClosed{});
  v.run();
  EXPECT_EQ(v.result(), false);
}

TEST(VenuePipeline, CaptureIsRelayedAsSpeakAndItsEndIsNoError) {
  Venue v;
  v.run();
  v.wait_running();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(v.capture.try_send(VenueCaptureBlock{std::vector<float>(640, 0.1f), 16000, 2}), base::SendStatus::Sent);
  }
  ASSERT_TRUE(eventually([&] { return v.log->push_count() == 1; }));
  v.capture.reset();  // the venue capture ended: the pipeline runs on
  ASSERT_TRUE(v.clock.wait_for_pending(1));
  v.clock.advance(100ms);
  ASSERT_TRUE(v.clock.wait_for_pending(1));
  EXPECT_FALSE(v.task.is_finished());
  v.stop.set(true);
  EXPECT_EQ(v.result(), true);
}

TEST(VenuePipeline, PlaybackWorkerGoneFails) {
  Venue v;
  v.playback.reset();
  v.log->initial_events.push_back(providers::ProviderAudio{providers::make_shared_bytes({1, 0}), 24000, 1});
  v.run();
  auto r = v.result();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "playback worker closed");
  EXPECT_EQ(v.log->finish_count(), 1);
}

}  // namespace
}  // namespace zorvel::engine
