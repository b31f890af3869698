/*
 * Drives the playback worker loop and the forwarding task on an io_context run by the test thread
 * itself, so the effect of a message can be checked as soon as the context has been polled.
 * Provider PCM goes in as PlaybackAudio, is resampled to the queue's output rate and lands in a
 * PlaybackQueue; a PlaybackFlush, or the feed closing, releases the tail the resampler still
 * holds. Messages carry a generation that is compared with a shared counter, and once that has
 * moved on, audio and tail are dropped. The forwarding tests cover the step before, where
 * translated audio gets its stamp.
 */
#include "zorvel/audio/playback_worker.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace zorvel::audio {
namespace {

// The amplitude of 12000 lies well inside int16_t, so the cast cannot overflow.
std::vector<std::int16_t> pcm(std::size_t n, double frequency = 440, std::uint32_t rate = 24000) {
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * frequency * i / rate)));
  }
  return out;
}

// A direction's queue with a mono output attached at `output_rate` (prebuffer off, so pulls read
// exactly what was queued), its generation counter and a worker fed through `feed`.
struct Worker {
  // The loop first runs with a send or close, so an output attached here is in place before a
  // message is handled. One million samples of capacity are far more than a test here queues, so
  // no write has to wait for space.
  explicit Worker(std::uint32_t output_rate, bool attach = true) : queue(playback_queue(1'000'000)) {
    if (attach) attach_output(output_rate);
    auto [tx, rx] = base::channel<PlaybackMessage>(kPlaybackFeedCapacity);
    feed = std::move(tx);
    boost::asio::co_spawn(io, playback_worker_loop(std::move(rx), PlaybackProducer(queue), direction),
                          boost::asio::detached);
  }
  void attach_output(std::uint32_t rate) {
    PlaybackConsumer(queue).set_output_format(rate, 1);
    queue->set_prebuffer(0);
  }
  // poll runs the loop until it waits for the next message, so the queue can be inspected on
  // return. restart comes first because a context stopped by an earlier poll would otherwise
  // return at once.
  void send(PlaybackMessage message) {
    ASSERT_EQ(feed.try_send(std::move(message)), base::SendStatus::Sent);
    io.restart();
    io.poll();
  }
  // Dropping the sender closes the feed, which ends the loop after a last drain; run returns when
  // that is done. Nothing can be sent afterwards.
  void close() {
    feed.reset();
    io.restart();
    io.run();
  }
  std::vector<float> played() {
    std::vector<float> out(queue->queued_samples());
    const auto taken = queue->pull(out.data(), out.size(), 1);
    out.resize(taken);
    return out;
  }

  boost::asio::io_context io;
  std::shared_ptr<PlaybackQueue> queue;
  std::shared_ptr<base::Generation> direction = std::make_shared<base::Generation>(5);
  base::Sender<PlaybackMessage> feed;
};

// Doubling the rate turns the 3917 input samples into 7834. Before the flush up to 240 input
// samples may be held back, 480 at the output rate, which with one to spare gives the tolerance of
// 481. The flush must bring the total to exactly twice the input.
TEST(PlaybackWorker, ProviderRateToOutputRateWithTheTailOnFlush) {
  Worker w(48000);
  std::size_t input = 0;
  for (std::size_t n : {1000u, 37u, 2400u, 480u}) {
    w.send(PlaybackAudio{pcm(n), 5, 24000});
    input += n;
    // Each message yields about twice its length (the resampler keeps a partial block back).
    EXPECT_NEAR(static_cast<double>(w.queue->queued_samples()), 2.0 * input, 2.0 * 240 + 1);
  }
  w.send(PlaybackFlush{5});
  EXPECT_EQ(w.queue->queued_samples(), 2 * input);
  w.close();
  EXPECT_EQ(w.queue->queued_samples(), 2 * input);  // nothing left to drain
}

TEST(PlaybackWorker, EqualRatesPassThroughUnchanged) {
  Worker w(48000);
  const auto samples = pcm(777, 440, 48000);
  w.send(PlaybackAudio{samples, 5, 48000});
  w.send(PlaybackFlush{5});
  w.close();
  const auto played = w.played();
  ASSERT_EQ(played.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(played[i], samples[i] / 32768.0f);
}

TEST(PlaybackWorker, AudioOfAnOldGenerationNeverReachesTheQueue) {
  Worker w(48000);
  w.send(PlaybackAudio{pcm(480), 4, 24000});  // a restarted direction's leftovers
  EXPECT_TRUE(w.queue->is_empty());
  w.send(PlaybackAudio{pcm(480), 5, 24000});
  const auto queued = w.queue->queued_samples();
  EXPECT_GT(queued, 0u);
  w.direction->bump();  // restart: generation 6
  w.send(PlaybackAudio{pcm(480), 5, 24000});
  w.send(PlaybackFlush{5});
  w.close();  // the last drain finds generation 5 superseded too
  EXPECT_EQ(w.queue->queued_samples(), queued);
}

TEST(PlaybackWorker, NewOutputRateGetsAFreshResamplerAndTheOldTailIsNotPlayed) {
  Worker w(48000);
  w.send(PlaybackAudio{pcm(1000), 5, 24000});
  EXPECT_GT(w.queue->queued_samples(), 0u);
  w.attach_output(44100);  // the device changed: the queue discards what it held
  EXPECT_TRUE(w.queue->is_empty());
  w.send(PlaybackAudio{pcm(1200), 5, 24000});
  w.send(PlaybackFlush{5});
  // 1200 samples at 24 kHz become 2205 at 44.1 kHz. A tail left from the first 1000 samples would
  // make the count larger.
  EXPECT_EQ(w.queue->queued_samples(), 1200u * 44100 / 24000);
}

TEST(PlaybackWorker, AnotherGenerationsFlushDrainsNothing) {
  Worker w(48000);
  w.send(PlaybackAudio{pcm(1000), 5, 24000});
  const auto queued = w.queue->queued_samples();
  w.send(PlaybackFlush{4});
  EXPECT_EQ(w.queue->queued_samples(), queued);
  w.close();  // the feed closing drains the current resampler
  EXPECT_EQ(w.queue->queued_samples(), 2000u);
}

TEST(PlaybackWorker, NothingIsWrittenWithoutAnOutputOrAResampler) {
  Worker detached(48000, false);
  detached.send(PlaybackAudio{pcm(1000), 5, 24000});
  detached.close();
  EXPECT_EQ(detached.queue->written_total(), 0u);

  Worker idle(48000);
  idle.close();
  EXPECT_EQ(idle.queue->written_total(), 0u);
}

// A rejected rate must not end the loop: the 16 kHz audio sent afterwards still comes out, its
// 1000 samples tripled to 3000.
TEST(PlaybackWorker, UnsupportedProviderRatesAreDropped) {
  Worker w(48000);
  w.send(PlaybackAudio{pcm(1000), 5, 1});
  w.send(PlaybackAudio{pcm(1000), 5, 4'000'000'000u});
  EXPECT_TRUE(w.queue->is_empty());
  w.send(PlaybackAudio{pcm(1000), 5, 16000});
  w.send(PlaybackFlush{5});
  EXPECT_EQ(w.queue->queued_samples(), 3000u);
}

// The forwarding task stamps the session's audio with its generation while that is current.
TEST(ForwardTranslatedAudio, StampsForwardsAndFlushesWhileCurrent) {
  boost::asio::io_context io;
  auto direction = std::make_shared<base::Generation>(9);
  auto [feed_tx, feed_rx] = base::channel<PlaybackMessage>(kPlaybackFeedCapacity);
  auto input = spawn_playback_worker(io.get_executor(), feed_tx, direction, 9);
  // The task has its own sender, so the test gives up this one; while it lived, the feed would not
  // report Closed at the end.
  feed_tx.reset();

  ASSERT_EQ(input.try_send(TranslatedAudio{24000, {1, 2, 3}}), base::SendStatus::Sent);
  io.poll();
  auto first = feed_rx.try_receive();
  ASSERT_TRUE(first.has_value());
  const auto& audio = std::get<PlaybackAudio>(*first);
  EXPECT_EQ(audio.generation, 9u);
  EXPECT_EQ(audio.sample_rate, 24000u);
  EXPECT_EQ(audio.samples, (std::vector<std::int16_t>{1, 2, 3}));

  input.reset();  // the drive loop ended
  io.restart();
  io.run();
  auto flush = feed_rx.try_receive();
  ASSERT_TRUE(flush.has_value());
  EXPECT_EQ(std::get<PlaybackFlush>(*flush).generation, 9u);
  EXPECT_EQ(feed_rx.try_receive().error(), base::ReceiveError::Closed);  // the task ended
}

TEST(ForwardTranslatedAudio, DropsEverythingOnceTheGenerationMovedOn) {
  boost::asio::io_context io;
  auto direction = std::make_shared<base::Generation>(9);
  auto [feed_tx, feed_rx] = base::channel<PlaybackMessage>(kPlaybackFeedCapacity);
  auto input = spawn_playback_worker(io.get_executor(), std::move(feed_tx), direction, 9);
  direction->bump();
  ASSERT_EQ(input.try_send(TranslatedAudio{24000, {1, 2, 3}}), base::SendStatus::Sent);
  input.reset();
  io.run();
  EXPECT_EQ(feed_rx.try_receive().error(), base::ReceiveError::Closed);  // no audio, no Flush
}

TEST(ForwardTranslatedAudio, EndsWhenTheWorkerIsGone) {
  boost::asio::io_context io;
  auto direction = std::make_shared<base::Generation>(1);
  auto [feed_tx, feed_rx] = base::channel<PlaybackMessage>(kPlaybackFeedCapacity);
  auto input = spawn_playback_worker(io.get_executor(), std::move(feed_tx), direction, 1);
  feed_rx.reset();
  ASSERT_EQ(input.try_send(TranslatedAudio{24000, {1}}), base::SendStatus::Sent);
  io.run();  // the task ends on the closed feed, so the drive loop's next send fails
  // The test still holds input, so the channel can only be closed from the task's end.
  EXPECT_TRUE(input.is_closed());
}

}  // namespace
}  // namespace zorvel::audio
