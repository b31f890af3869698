// Playback queue: prebuffer policy, underruns, frame fill, generations across clears and format
// changes, the lock-free level, and a threaded stress run (also under ThreadSanitizer).

#include "zorvel/audio/playback.hpp"

#include "zorvel/base/clock.hpp"
#include "zorvel/base/generation.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <future>

#include <atomic>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace zorvel::audio {
namespace {

// Consecutive values make each sample name its own position, so a lost, repeated or reordered one
// shows up as a wrong number. Starting at 1 keeps audio apart from the 0 the queue writes as
// silence.
std::vector<float> ramp(std::size_t n, float start = 1.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

// The buffer starts out as -99, so a slot the queue leaves unwritten fails the comparison instead
// of passing for silence. count is in interleaved slots, while taken counts mono queue samples: 6
// slots at 2 channels take 3 samples.
std::vector<float> pull(PlaybackQueue& q, std::size_t count, std::uint16_t channels,
                        std::size_t* taken = nullptr) {
  std::vector<float> out(count, -99.0f);
  const std::size_t t = q.pull(out.data(), count, channels);
  if (taken) *taken = t;
  return out;
}

// The default threshold is one second of mono samples at the output rate, so 48000 here although
// the output has two channels. One sample short, a pull takes nothing yet still fills its whole
// buffer with zeros; the 48000th sample releases playback from the very first one.
TEST(PlaybackQueue, StartsAfterAFullThresholdIsQueued) {
  auto q = playback_queue(kDirectionQueueCapacity);
  q->set_output_format(48000, 2);
  EXPECT_EQ(q->prebuffer_threshold(), 48000u);
  PlaybackProducer producer{q};
  const OutputFormat format = *producer.output_format();

  ASSERT_EQ(producer.push_if_generation(ramp(47999), format.generation), 47999u);
  std::size_t taken = 1;
  auto out = pull(*q, 960, 2, &taken);  // 480 frames: held back, 47999 < 48000
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(out, std::vector<float>(960, 0.0f));

  ASSERT_EQ(producer.push_if_generation(ramp(1, 48000.0f), format.generation), 1u);
  out = pull(*q, 6, 2, &taken);
  EXPECT_EQ(taken, 3u);
  EXPECT_EQ(out, (std::vector<float>{1, 1, 2, 2, 3, 3}));  // each sample on both channels
  EXPECT_TRUE(q->primed());
}

// Audio shorter than the threshold still has to play, so frames pulled while something is queued
// count towards it as well. The 200 empty pulls, 96,000 frames, must not count, or the first pull
// after the push would already play. The 100 pulls that bring the wait to 48,000 stay silent, and
// the next one plays.
TEST(PlaybackQueue, StartsAfterQueuedAudioHasWaitedAThreshold) {
  auto q = playback_queue(kDirectionQueueCapacity);
  q->set_output_format(48000, 2);
  PlaybackProducer producer{q};

  // Nothing queued: the wait is not counted.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(q->pull(std::vector<float>(960).data(), 960, 2), 0u);

  producer.push_samples(ramp(1000));
  std::size_t taken = 0;
  for (int i = 0; i < 100; ++i) {  // 100 × 480 frames = 48,000 frames waited
    pull(*q, 960, 2, &taken);
    ASSERT_EQ(taken, 0u) << "pull " << i;
  }
  auto out = pull(*q, 960, 2, &taken);
  EXPECT_EQ(taken, 480u);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[959], 480.0f);
}

TEST(PlaybackQueue, RunningDryCountsUnderrunAndPrebuffersAgain) {
  auto q = playback_queue(kDirectionQueueCapacity);
  q->set_output_format(48000, 2);
  // Has to follow set_output_format, which puts the threshold back to its default. With 0 the
  // first pull plays whatever is queued.
  q->set_prebuffer(0);
  PlaybackProducer producer{q};
  producer.push_samples(ramp(300));

  std::size_t taken = 0;
  auto out = pull(*q, 1024, 2, &taken);
  EXPECT_EQ(taken, 300u);
  EXPECT_EQ(out[598], 300.0f);
  EXPECT_EQ(out[599], 300.0f);
  EXPECT_EQ(out[600], 0.0f);
  EXPECT_EQ(out[1023], 0.0f);
  EXPECT_EQ(q->underrun_frames(), 212u);
  EXPECT_FALSE(q->primed());

  // Empty and not primed: no more underrun is counted.
  pull(*q, 1024, 2);
  EXPECT_EQ(q->underrun_frames(), 212u);
}

// Emptying the queue is not yet an underrun: a pull that gets all it asked for leaves primed set
// and the count at 0. The next pull finds nothing, counts all its 64 frames and clears primed.
TEST(PlaybackQueue, EmptyWhilePrimedCountsTheWholeBuffer) {
  auto q = playback_queue(100);
  q->set_output_format(48000, 1);
  q->set_prebuffer(0);
  q->push_samples(ramp(10));
  pull(*q, 10, 1);  // exactly drained: primed stays
  EXPECT_TRUE(q->primed());
  EXPECT_EQ(q->underrun_frames(), 0u);
  pull(*q, 64, 1);
  EXPECT_EQ(q->underrun_frames(), 64u);
  EXPECT_FALSE(q->primed());
}

// Seven slots at two channels are three whole frames and one slot over. The fourth sample goes
// into that slot and counts as taken, so the next pull goes on with 5 rather than repeating 4 on
// the second channel.
TEST(PlaybackQueue, PartialLastFrameGetsFewerSlots) {
  auto q = playback_queue(100);
  q->set_output_format(48000, 2);
  q->set_prebuffer(0);
  q->push_samples(ramp(10));
  std::size_t taken = 0;
  auto out = pull(*q, 7, 2, &taken);
  EXPECT_EQ(taken, 4u);
  EXPECT_EQ(out, (std::vector<float>{1, 1, 2, 2, 3, 3, 4}));
  out = pull(*q, 2, 2, &taken);
  EXPECT_EQ(out, (std::vector<float>{5, 5}));
}

TEST(PlaybackQueue, WrapsAroundTheRingInOrder) {
  auto q = playback_queue(8);
  q->set_output_format(48000, 1);
  q->set_prebuffer(0);
  float next_in = 1.0f, next_out = 1.0f;
  for (int round = 0; round < 20; ++round) {
    const std::size_t n = 3 + round % 5;
    std::vector<float> in(n);
    for (auto& v : in) v = next_in++;
    // push_samples returns how many samples did not fit, the opposite of push_if_generation, which
    // returns how many did. Taking that number off next_in makes the next round send the refused
    // values again, so the expected sequence has no gaps.
    const std::size_t left = q->push_samples(in);
    next_in -= static_cast<float>(left);
    std::vector<float> out(5);
    const std::size_t taken = q->pull(out.data(), out.size(), 1);
    for (std::size_t i = 0; i < taken; ++i) ASSERT_EQ(out[i], next_out++) << "round " << round;
  }
}

// A session plays translated speech in bursts that drain between utterances: the ring's storage
// in use stays as large as the longest burst, instead of the written total walking through the
// whole 120 s ring (23 MB per direction made resident over the first minutes of a session).
TEST(PlaybackQueue, DrainedBurstsReuseTheStartOfTheRing) {
  auto q = playback_queue(kDirectionQueueCapacity);
  q->set_output_format(48000, 1);
  q->set_prebuffer(0);
  std::vector<float> burst(48000);
  std::vector<float> out(480);
  float next_in = 1.0f, next_out = 1.0f;
  for (int round = 0; round < 130; ++round) {  // more than the ring's 120 s
    const std::size_t n = round % 2 == 0 ? 48000 : 24000 + 480 * static_cast<std::size_t>(round % 7);
    for (std::size_t i = 0; i < n; ++i) burst[i] = next_in++;
    ASSERT_EQ(q->push_samples(std::span(burst).first(n)), 0u);
    while (!q->is_empty()) {
      const std::size_t taken = q->pull(out.data(), out.size(), 1);
      for (std::size_t i = 0; i < taken; ++i) ASSERT_EQ(out[i], next_out++) << "round " << round;
    }
    // Start a burst while the last one plays: the ring goes on in order from where it is.
    if (round == 64) {
      // Leaves 520 samples queued when round 65 pushes its 24,960, so that burst has to join audio
      // still waiting and cannot begin at the start of the ring.
      ASSERT_EQ(q->push_samples(ramp(1000, next_in)), 0u);
      next_in += 1000;
      const std::size_t taken = q->pull(out.data(), out.size(), 1);
      for (std::size_t i = 0; i < taken; ++i) ASSERT_EQ(out[i], next_out++);
    }
  }
  EXPECT_LE(q->touched_samples(), 48000u + 1000u);
}

// A push that does not fit is cut, not refused: of the second 7 samples, 3 go into the 10 places.
// A return of 0 means full, while a stale generation gives nullopt, so a writer can tell waiting
// from giving up.
TEST(PlaybackQueue, FullRingWritesWhatFits) {
  auto q = playback_queue(0);  // taken as 1
  EXPECT_EQ(q->capacity(), 1u);

  auto small = playback_queue(10);
  small->set_output_format(16000, 1);
  const auto format = *PlaybackProducer{small}.output_format();
  EXPECT_EQ(small->push_if_generation(ramp(7), format.generation), 7u);
  EXPECT_EQ(small->push_if_generation(ramp(7), format.generation), 3u);
  EXPECT_EQ(small->push_if_generation(ramp(7), format.generation), 0u);
  EXPECT_EQ(small->push_samples(ramp(4)), 4u);
  EXPECT_EQ(small->queued_samples(), 10u);
}

// A clear moves the generation on by 2 even when there is nothing to discard, because a writer may
// still hold samples made before it. Such a writer gets nullopt until it reads the format again.
TEST(PlaybackQueue, ClearDiscardsAndRefusesOlderWriters) {
  for (bool holding_audio : {true, false}) {
    SCOPED_TRACE(holding_audio ? "holding audio" : "empty");
    auto q = playback_queue(kDirectionQueueCapacity);
    q->set_output_format(48000, 2);
    PlaybackProducer producer{q};
    const OutputFormat before = *producer.output_format();
    if (holding_audio) producer.push_samples(ramp(5000));

    producer.clear();
    EXPECT_TRUE(producer.is_empty());
    EXPECT_EQ(q->generation(), before.generation + 2);
    EXPECT_EQ(q->read_total(), q->written_total());
    EXPECT_EQ(producer.push_if_generation(ramp(10), before.generation), std::nullopt);
    const OutputFormat after = *producer.output_format();
    EXPECT_EQ(after.generation, before.generation + 2);
    EXPECT_EQ(producer.push_if_generation(ramp(10), after.generation), 10u);
  }
}

TEST(PlaybackQueue, ClearedAudioNeverPlays) {
  auto q = playback_queue(1000);
  q->set_output_format(48000, 1);
  q->set_prebuffer(0);
  q->push_samples(std::vector<float>(600, 0.5f));
  pull(*q, 100, 1);
  q->clear();
  q->push_samples(std::vector<float>(600, 0.25f));  // wraps the ring over the cleared samples
  std::size_t taken = 0;
  auto out = pull(*q, 700, 1, &taken);
  EXPECT_EQ(taken, 600u);
  for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ(out[i], 0.25f) << i;
  for (std::size_t i = 600; i < 700; ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

// OutputFormat holds generation, rate and channels in that order. The first format brings the
// generation to 2, and each real change adds 2 and empties the queue. Repeating the same format
// keeps both but resets the threshold.
TEST(PlaybackQueue, OutputFormatChanges) {
  auto q = playback_queue(kDirectionQueueCapacity);
  PlaybackProducer producer{q};
  EXPECT_EQ(producer.output_format(), std::nullopt);
  EXPECT_EQ(q->queued_ms(), std::nullopt);

  q->set_output_format(48000, 2);
  EXPECT_EQ(producer.output_format(), (OutputFormat{2, 48000, 2}));
  producer.push_samples(ramp(24000));
  EXPECT_EQ(q->queued_ms(), 500u);

  q->set_prebuffer(0);
  q->set_output_format(48000, 2);  // same format: keeps audio and generation, threshold back
  EXPECT_EQ(q->generation(), 2u);
  EXPECT_EQ(q->queued_samples(), 24000u);
  EXPECT_EQ(q->prebuffer_threshold(), 48000u);

  q->set_output_format(44100, 2);  // new rate: discards
  EXPECT_EQ(q->generation(), 4u);
  EXPECT_TRUE(q->is_empty());
  EXPECT_EQ(producer.output_format(), (OutputFormat{4, 44100, 2}));
  EXPECT_EQ(q->prebuffer_threshold(), 44100u);

  q->set_output_format(44100, 1);  // new channel count: discards too
  EXPECT_EQ(q->generation(), 6u);

  auto preview = playback_queue(kPreviewQueueCapacity);
  preview->set_output_format(0, 0);  // taken as 1 Hz, 1 channel
  EXPECT_EQ(preview->output_format(), (OutputFormat{2, 1, 1}));
  EXPECT_EQ(preview->prebuffer_threshold(), 1u);
}

TEST(PlaybackQueue, PreviewWithoutThresholdPlaysTheFirstSample) {
  auto q = playback_queue(kPreviewQueueCapacity);
  q->set_output_format(48000, 2);
  q->set_prebuffer(0);
  q->push_samples(std::vector<float>{0.75f});
  std::size_t taken = 0;
  auto out = pull(*q, 4, 2, &taken);
  EXPECT_EQ(taken, 1u);
  EXPECT_EQ(out, (std::vector<float>{0.75f, 0.75f, 0, 0}));
}

TEST(PlaybackQueue, TypedPullMatchesGenericPull) {
  auto a = playback_queue(64);
  auto b = playback_queue(64);
  for (auto* q : {a.get(), b.get()}) {
    q->set_output_format(48000, 6);
    q->set_prebuffer(0);
    q->push_samples(ramp(20));
  }
  std::vector<float> generic(60), typed(60);
  EXPECT_EQ(a->pull(generic.data(), 60, 6), 10u);
  EXPECT_EQ(b->pull_frames<6>(typed.data(), 10), 10u);
  EXPECT_EQ(generic, typed);
}

// The waiting push of the playback worker: a full queue is retried every 5 ms of the clock;
// a moved direction generation or a clear ends it with false.
class PlaybackPush : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = playback_queue(10);
    queue->set_output_format(48000, 1);
    queue->set_prebuffer(0);
  }
  // Reads the queue's generation before the coroutine starts, so a clear after this call makes the
  // push stale. The push runs on the runner thread, whose io.run returns once it has finished; the
  // future brings its result or exception back.
  std::future<bool> start(const std::vector<float>& samples, std::uint64_t expected) {
    auto promise = std::make_shared<std::promise<bool>>();
    auto result = promise->get_future();
    const auto format = *PlaybackProducer{queue}.output_format();
    boost::asio::co_spawn(
        io, PlaybackProducer{queue}.push(samples, direction, expected, format.generation, clock),
        [promise](std::exception_ptr e, bool ok) {
          if (e) promise->set_exception(e);
          else promise->set_value(ok);
        });
    runner = std::thread([this] { io.run(); });
    return result;
  }
  void TearDown() override {
    if (runner.joinable()) runner.join();
  }
  std::shared_ptr<PlaybackQueue> queue;
  base::Generation direction{3};
  base::ManualClock clock;
  boost::asio::io_context io;
  std::thread runner;
};

TEST_F(PlaybackPush, RetriesAFullQueueUntilEverythingIsWritten) {
  const auto samples = ramp(25);
  auto done = start(samples, 3);
  std::vector<float> played;
  for (int round = 0; round < 2; ++round) {
    // Waits until the push sleeps on the clock. Pulling earlier could find fewer than 10 samples,
    // and advancing earlier could pass before the timer exists. Of the 25 samples, 10 go in at
    // once, 10 after the first advance and 5 after the second.
    ASSERT_TRUE(clock.wait_for_pending(1));
    std::vector<float> out(10);
    ASSERT_EQ(queue->pull(out.data(), 10, 1), 10u);
    played.insert(played.end(), out.begin(), out.end());
    clock.advance(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(done.get());
  std::vector<float> out(5);
  queue->pull(out.data(), 5, 1);
  played.insert(played.end(), out.begin(), out.end());
  EXPECT_EQ(played, samples);
}

TEST_F(PlaybackPush, GivesUpWhenTheDirectionOrTheQueueMovesOn) {
  for (bool clear_queue : {false, true}) {
    SCOPED_TRACE(clear_queue ? "queue cleared" : "direction restarted");
    SetUp();
    // The previous run left the io_context stopped, and without restart the next run would return
    // at once. The runner has been joined by then, as restart must not overlap a run.
    io.restart();
    if (runner.joinable()) runner.join();
    const auto samples = ramp(25);
    // The expected value is read afresh because the first case has moved direction from 3 to 4; a
    // fixed 3 would end the second push for the wrong reason.
    auto done = start(samples, direction.current());
    ASSERT_TRUE(clock.wait_for_pending(1));
    if (clear_queue) queue->clear();
    else direction.bump();
    clock.advance(std::chrono::milliseconds(5));
    EXPECT_FALSE(done.get());
    runner.join();
  }
}

// Producer, a consumer pulling at callback cadence and a thread clearing at random moments.
// Each writer sample carries the queue generation it was written under (+1, so 0 stays
// silence). After a clear returns, no pull that starts later may play an older sample, and
// played samples never go back to an older generation.
TEST(PlaybackQueueStress, NoSampleOfAnOlderGenerationPlaysAfterAClear) {
  auto q = playback_queue(4096);
  q->set_output_format(48000, 2);
  q->set_prebuffer(256);
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> cleared_generation{0};
  std::atomic<std::uint64_t> played{0};

  std::thread producer([&] {
    PlaybackProducer p{q};
    std::vector<float> chunk(300);
    while (!done.load()) {
      const auto format = p.output_format();
      std::fill(chunk.begin(), chunk.end(), static_cast<float>(format->generation + 1));
      std::size_t written = 0;
      while (written < chunk.size() && !done.load()) {
        // A refused write means a clear came in between, so the rest of the chunk is dropped and
        // the next one carries the new generation's value. A full ring returns 0, and the same
        // remainder is tried again after a yield.
        const auto n = p.push_if_generation(std::span(chunk).subspan(written), format->generation);
        if (!n) break;
        written += *n;
        if (*n == 0) std::this_thread::yield();
      }
    }
  });
  std::thread consumer([&] {
    PlaybackConsumer c{q};
    std::vector<float> out(2 * 480);
    float last = 0.0f;
    while (!done.load()) {
      // This load has to come before the pull. A clear that finishes while the pull runs may raise
      // the generation after older samples were rightly taken, and a floor read afterwards would
      // report them as a failure.
      const auto floor = static_cast<float>(cleared_generation.load() + 1);
      const std::size_t taken = c.pull_frames<2>(out.data(), 480);
      played += taken;
      for (float v : out) {
        if (v == 0.0f) continue;
        ASSERT_GE(v, floor) << "a sample written before a finished clear played after it";
        ASSERT_GE(v, last) << "an older generation played after a newer one";
        last = v;
      }
    }
  });
  std::mt19937 random(7);
  for (int i = 0; i < 400; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
    q->clear();
    // Stored only once clear has returned, which is what makes the floor stand for a finished
    // clear. No other thread clears, so generation() is still the value this clear set. From 2,
    // 400 clears end at 802, which a float holds exactly.
    cleared_generation.store(q->generation());
  }
  done = true;
  producer.join();
  consumer.join();
  EXPECT_GT(played.load(), 0u);
}

}  // namespace
}  // namespace zorvel::audio
