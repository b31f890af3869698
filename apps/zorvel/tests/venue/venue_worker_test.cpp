// The venue session worker over the fake audio system and a provider session the test drives,
// on a manual clock.

#include "venue/venue_worker.hpp"

#include "venue_test_support.hpp"

#include "zorvel/base/clock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::in_english;
using testing::ScriptedProvider;
using testing::ScriptedSession;

// Runs a real session worker against fake audio and a manual clock, so time passes for it only
// when a test advances the clock. The options receive the clock by address and share the audio
// controller, and the worker is declared after both so that it goes first on destruction.
class VenueWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FakeAudio leaves its controller null when the control thread fails to start; stopping here
    // keeps the worker from being built without one.
    ASSERT_TRUE(audio.controller);
    VenueWorkerOptions options;
    options.controller = audio.controller;
    options.clock = &clock;
    // A fixed time text lets a caption's time be compared exactly.
    options.time_text = [] { return std::string("10:42:07"); };
    auto started = start_venue_session_worker(std::move(options));
    ASSERT_TRUE(started) << started.error();
    worker = *started;
  }
  // Drops the fixture's hold on the worker while the clock and the audio system still exist.
  void TearDown() override { worker.reset(); }

  // Builds a start for the fake microphone and, by default, the fake speaker. The session moves
  // into the command, but the script behind it stays shared, so the test can steer and watch the
  // provider after the command has been sent.
  VenueStart start_with(std::shared_ptr<ScriptedProvider> script, std::string speaker = "spk",
                        std::vector<std::string> secrets = {}) {
    VenueStart start;
    start.capture_choice = "uid:mic";
    start.speaker_id = std::move(speaker);
    start.languages = VenueLanguages{"en", std::nullopt, 0, base::ProviderKind::QwenLiveTranslate};
    start.session = std::make_unique<ScriptedSession>(std::move(script));
    start.secrets = std::move(secrets);
    start.source_code = "AUTO";
    start.target_code = "en";
    return start;
  }

  // Each call takes a new snapshot, and the worker may write between two calls. Checks that must
  // agree with one another should use one saved copy.
  VenueStatus status() const { return worker->status_snapshot(); }
  bool stage_is(VenueStage stage) const { return status().stage == stage; }

  testing::FakeAudio audio;
  base::ManualClock clock;
  std::shared_ptr<VenueWorker> worker;
};

TEST_F(VenueWorkerTest, ASecondQuickStartSupersedesTheFirstWhichNeverWritesAgain) {
  auto first = std::make_shared<ScriptedProvider>();
  // Must be set before the command goes out, because the session reads it as soon as its start
  // runs.
  first->hold_start = true;
  auto a = send_venue_command(*worker, start_with(first));
  ASSERT_TRUE(a);
  // Waits until the first session is inside its start, so the second command really interrupts a
  // connection in progress.
  ASSERT_TRUE(eventually([&] { return first->start_called(); }));
  EXPECT_EQ(status().stage, VenueStage::Connecting);

  auto second = std::make_shared<ScriptedProvider>();
  auto b = send_venue_command(*worker, start_with(second));
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, *a + 1);
  // Both conditions are needed: the provider keeps its event sender just before its start returns,
  // while the worker publishes Running separately. Events can be sent only once the sender is
  // there.
  ASSERT_TRUE(eventually([&] { return second->started() && stage_is(VenueStage::Running); }));
  EXPECT_EQ(status().generation, *b);

  // The first session's start completes late and its service speaks: nothing of it shows.
  first->release();
  (void)first->send_event(providers::ProviderTranscript{"late", true, providers::TranscriptStage::Final});
  // This caption also serves as a marker: once it has been counted, the version must be 1, and the
  // text must be that of the second session. The false flag puts the words in the source text, so
  // the target text stays empty.
  ASSERT_TRUE(second->send_event(providers::ProviderTranscript{"hello", false, providers::TranscriptStage::Final}) ==
              base::SendStatus::Sent);
  ASSERT_TRUE(eventually([&] { return status().caption_version == 1; }));
  const VenueStatus now = status();
  EXPECT_EQ(now.generation, *b);
  EXPECT_EQ(now.stage, VenueStage::Running);
  EXPECT_EQ(now.source_text, "hello");
  EXPECT_EQ(now.target_text, "");
  ASSERT_EQ(now.caption_rows->size(), 1u);
  EXPECT_EQ(now.time_texts->front(), "10:42:07");
  // The script gets its event sender only after the gate opens and the start goes on, so an empty
  // sender shows that the replaced start never got that far.
  EXPECT_FALSE(first->started());
}

TEST_F(VenueWorkerTest, AStopWhileConnectingIsStoppedAtOnceAndLaterWritesAreIgnored) {
  auto script = std::make_shared<ScriptedProvider>();
  script->hold_start = true;
  auto g = send_venue_command(*worker, start_with(script));
  ASSERT_TRUE(g);
  ASSERT_TRUE(eventually([&] { return script->start_called(); }));
  // The status is read straight after this call, without polling: stop must publish Stopped before
  // it returns, even though the provider's start is still held. It also takes a generation of its
  // own, one above that of the start.
  worker->stop();
  VenueStatus stopped = status();
  EXPECT_EQ(stopped.stage, VenueStage::Stopped);
  EXPECT_EQ(stopped.generation, *g + 1);

  script->release();
  (void)script->send_event(providers::ProviderTranscript{"late", false, providers::TranscriptStage::Final});
  // The session ends (its devices closed) without a word on the status.
  ASSERT_TRUE(eventually([&] { return audio.system->live_streams() == 0; }));
  // Read only after the live stream count has dropped to zero, so the old session has had its
  // chance to write while closing.
  const VenueStatus after = status();
  EXPECT_EQ(after.stage, VenueStage::Stopped);
  EXPECT_EQ(after.generation, *g + 1);
  EXPECT_EQ(after.caption_version, 0u);
  EXPECT_EQ(after.message, "");
  EXPECT_FALSE(after.started_at.has_value());
}

// A failure ends the session with its redacted text and the device it lost, if any; the next
// stage forgets that device.
TEST_F(VenueWorkerTest, FailuresEndTheSessionWithTheirRedactedTextAndLostDevice) {
  // One failing start: what goes wrong, the secrets to hide, and the text and lost device expected
  // in the status.
  struct Case {
    const char* name;
    std::string speaker;
    std::optional<base::EngineError> start_error;
    std::vector<std::string> secrets;
    std::string message;
    VenueFailureKind failure;
  };
  // The first row fails on the speaker lookup with no provider error set, so it names the speaker
  // as lost. The second fails in the provider's start: the listed key is cut out of the message,
  // the words around it stay, and no device is blamed.
  const Case cases[] = {
      {"speaker gone since the check", "gone", std::nullopt, {}, "selected venue speaker is unavailable",
       VenueFailureKind::Speaker},
      {"key inside a provider error", "spk",
       base::EngineError::network("handshake refused for sk-venue-4242 (retry later)"),
       {"", "sk-venue-4242"},
       "handshake refused for <redacted> (retry later)",
       VenueFailureKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = std::make_shared<ScriptedProvider>();
    script->start_error = c.start_error;
    auto g = send_venue_command(*worker, start_with(script, c.speaker, c.secrets));
    ASSERT_TRUE(g);
    ASSERT_TRUE(eventually([&] { return stage_is(VenueStage::Failed); })) << status().message;
    EXPECT_EQ(in_english(status().message), c.message);
    EXPECT_EQ(status().failure, c.failure);
    EXPECT_EQ(status().generation, *g);
    // Clears the lost device at once, so the next row, which runs on the same worker, does not
    // inherit it.
    worker->stop();
    EXPECT_EQ(status().failure, VenueFailureKind::None);
  }
}

TEST_F(VenueWorkerTest, AStartAfterTheWorkerEndedIsRefused) {
  ASSERT_TRUE(worker->send(VenueCommand{VenueShutdownCommand{}}));
  // Sending the shutdown only queues it; the refusal can be tested once the worker reports that it
  // has ended.
  ASSERT_TRUE(eventually([&] { return worker->ended(); }));
  auto script = std::make_shared<ScriptedProvider>();
  auto sent = send_venue_command(*worker, start_with(script));
  // The refusal reaches the caller as an error and the status as a Failed stage, with the same
  // text in both.
  ASSERT_FALSE(sent);
  EXPECT_EQ(in_english(sent.error()), "venue worker unavailable");
  EXPECT_EQ(status().stage, VenueStage::Failed);
  EXPECT_EQ(in_english(status().message), "venue worker unavailable");
}

TEST_F(VenueWorkerTest, TranslatedSpeechThatNeverPlaysFailsTheDrainAfter125Seconds) {
  auto script = std::make_shared<ScriptedProvider>();
  auto g = send_venue_command(*worker, start_with(script));
  ASSERT_TRUE(g);
  ASSERT_TRUE(eventually([&] { return script->started() && stage_is(VenueStage::Running); }));
  ASSERT_EQ(script->send_event(testing::provider_speech()), base::SendStatus::Sent);
  ASSERT_EQ(script->send_event(providers::ProviderTranscript{"好", true, providers::TranscriptStage::Final}),
            base::SendStatus::Sent);
  // The speech reaches the queue; the speaker never asks for it (nobody runs its callback).
  ASSERT_TRUE(eventually([&] { return !worker->core()->playback.is_empty(); }));
  // Closing the provider with speech still queued leads to Draining rather than straight to an
  // end.
  ASSERT_EQ(script->send_event(providers::ProviderClosed{}), base::SendStatus::Sent);
  ASSERT_TRUE(eventually([&] { return stage_is(VenueStage::Draining); }));

  // 124 s later it still waits; past 125 s it gives up.
  for (int second = 0; second < 124; ++second) {
    // The worker must have its next timer set before the clock moves; otherwise that timer would
    // start from the later time and the count of seconds would slip.
    ASSERT_TRUE(clock.wait_for_pending(1));
    clock.advance(1s);
  }
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_EQ(status().stage, VenueStage::Draining);
  // 124 steps of one second plus these two make 126 s, just past the limit.
  clock.advance(2s);
  ASSERT_TRUE(eventually([&] { return stage_is(VenueStage::Failed); }));
  EXPECT_EQ(in_english(status().message), "venue speaker did not drain translated speech");
  EXPECT_TRUE(worker->core()->playback.is_empty());  // a failed session leaves nothing to play
  EXPECT_EQ(status().target_text, "好");
}

// The speaker is unplugged while the last sentence plays: the session fails, and its progress
// counts the frames that were played after the last tick.
TEST_F(VenueWorkerTest, AnInterruptedDrainStillReportsTheFramesPlayed) {
  auto script = std::make_shared<ScriptedProvider>();
  auto g = send_venue_command(*worker, start_with(script));
  ASSERT_TRUE(g);
  ASSERT_TRUE(eventually([&] { return script->started() && stage_is(VenueStage::Running); }));
  ASSERT_EQ(script->send_event(testing::provider_speech()), base::SendStatus::Sent);
  ASSERT_TRUE(eventually([&] { return !worker->core()->playback.is_empty(); }));
  ASSERT_EQ(script->send_event(providers::ProviderClosed{}), base::SendStatus::Sent);
  ASSERT_TRUE(eventually([&] { return stage_is(VenueStage::Draining); }));
  // Looks for the speaker stream that is still open, since the fake system's records also cover
  // destroyed streams.
  std::optional<std::size_t> speaker;
  for (std::size_t i = 0; i < audio.system->stream_count(); ++i) {
    const audio::FakeStreamRecord record = audio.system->stream(i);
    if (record.device_id == "spk" && !record.destroyed) speaker = i;
  }
  ASSERT_TRUE(speaker);

  // Waiting on the queue between two checks: a block is played, then the speaker goes.
  ASSERT_TRUE(clock.wait_for_pending(1));
  // Taken before the block is played, while the worker waits on its timer, so the later comparison
  // covers just this block.
  const std::uint64_t before = status().played_frames;
  std::vector<float> out(480 * 2);
  // Plays 480 stereo frames, 10 ms at 48 kHz, out of one second of queued speech, so the drain is
  // far from done when the speaker fails.
  ASSERT_EQ(audio.system->run_output(*speaker, out.data(), 480), 480);
  ASSERT_TRUE(audio.system->report_state(*speaker, audio::BackendStreamState::Error));
  clock.advance(60ms);  // past the next check of either drain wait
  ASSERT_TRUE(eventually([&] { return stage_is(VenueStage::Failed); }));
  EXPECT_EQ(in_english(status().message), "venue speaker interrupted while draining");
  EXPECT_EQ(status().failure, VenueFailureKind::Speaker);
  EXPECT_GT(status().played_frames, before) << "the last progress update counts the block played";
}

}  // namespace
}  // namespace zorvel::app
