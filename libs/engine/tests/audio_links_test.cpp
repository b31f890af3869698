#include "zorvel/engine/audio_links.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace zorvel::engine {
namespace {

using namespace std::chrono_literals;

audio::ListenBlock listen_block(float value, std::uint8_t tag = 2) {
  return audio::ListenBlock{.samples = std::vector<float>(4, value), .channels = 2, .source_tag = tag,
                            .sample_rate = 48000};
}

// A capture slot and a command channel, as start-up builds them.
struct Fixture {
  Fixture()
      : speak_queue(audio::playback_queue(48000)),
        listen_queue(audio::playback_queue(48000)),
        channel(session_command_channel(4, audio::PlaybackProducer(speak_queue), audio::PlaybackProducer(listen_queue),
                                        clock)),
        slot(std::make_shared<CaptureSender>(clock)) {}
  std::uint64_t listen_generation() const { return channel.commands.generation(Direction::Listen)->current(); }

  base::ManualClock clock;
  std::shared_ptr<audio::PlaybackQueue> speak_queue;
  std::shared_ptr<audio::PlaybackQueue> listen_queue;
  SessionCommandChannel channel;
  std::shared_ptr<CaptureSender> slot;
};

TEST(AudioLinks, BlocksReachTheSlotsCurrentChannelWithTheirFields) {
  Fixture f;
  auto links = listen_capture_links(f.slot, f.channel.commands, {});
  base::Generation source_counter(3);

  // Before the Listen direction's first start the slot is closed.
  EXPECT_EQ(links.sender->try_send(listen_block(0.1f), std::nullopt, &source_counter, 3), audio::ListenSendResult::Closed);

  auto first = f.slot->reset();
  ASSERT_EQ(links.sender->try_send(listen_block(0.5f, 3), f.clock.now(), &source_counter, 3),
            audio::ListenSendResult::Sent);
  auto got = first.try_receive();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->samples, std::vector<float>(4, 0.5f));
  EXPECT_EQ(got->channels, 2u);
  EXPECT_EQ(got->source_tag, 3u);
  EXPECT_EQ(got->sample_rate, 48000u);

  // A restart of Listen replaces the channel: later blocks go to the new one only.
  f.clock.advance(10ms);
  auto second = f.slot->reset();
  ASSERT_EQ(links.sender->try_send(listen_block(0.25f), std::nullopt, &source_counter, 3), audio::ListenSendResult::Sent);
  EXPECT_EQ(second.size(), 1u);
  EXPECT_EQ(first.size(), 0u);
}

TEST(AudioLinks, SendResultsMapOneToOne) {
  Fixture f;
  auto links = listen_capture_links(f.slot, f.channel.commands, {});
  auto rx = f.slot->reset();
  const auto reset_time = f.clock.now();
  f.clock.advance(5ms);
  base::Generation source_counter(7);

  // Captured before the reset, or by an overtaken source: Stale, and nothing is queued.
  EXPECT_EQ(links.sender->try_send(listen_block(1), reset_time - 1ms, nullptr, 0), audio::ListenSendResult::Stale);
  EXPECT_EQ(links.sender->try_send(listen_block(1), std::nullopt, &source_counter, 6), audio::ListenSendResult::Stale);
  EXPECT_EQ(rx.size(), 0u);

  for (std::size_t i = 0; i < kCaptureChannelCapacity; ++i)
    ASSERT_EQ(links.sender->try_send(listen_block(1), std::nullopt, &source_counter, 7), audio::ListenSendResult::Sent);
  EXPECT_EQ(links.sender->try_send(listen_block(1), std::nullopt, &source_counter, 7), audio::ListenSendResult::Full);

  rx.reset();
  EXPECT_EQ(links.sender->try_send(listen_block(1), std::nullopt, &source_counter, 7), audio::ListenSendResult::Closed);

  // A sender without a slot answers Closed instead of failing.
  CaptureSlotSender orphan(nullptr);
  EXPECT_EQ(orphan.try_send(listen_block(1), std::nullopt, nullptr, 0), audio::ListenSendResult::Closed);
}

TEST(AudioLinks, StopListenOnlyForTheCurrentRequest) {
  Fixture f;
  auto links = listen_capture_links(f.slot, f.channel.commands, {});
  base::Generation request_counter(4);

  // An older request's loss changes nothing: no generation step, no command, playback kept.
  f.listen_queue->push_samples(std::vector<float>(480, 0.5f));
  links.stop_listen_if_current(request_counter, 3);
  EXPECT_EQ(f.listen_generation(), 0u);
  EXPECT_EQ(f.channel.receiver.size(), 0u);
  EXPECT_FALSE(f.listen_queue->is_empty());

  // The current request's loss stops Listen (and only Listen).
  links.stop_listen_if_current(request_counter, 4);
  EXPECT_EQ(f.listen_generation(), 1u);
  EXPECT_EQ(f.channel.commands.generation(Direction::Speak)->current(), 0u);
  EXPECT_TRUE(f.listen_queue->is_empty());
  auto item = f.channel.receiver.try_receive();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(std::get<StopCommand>(item->command), StopCommand{Direction::Listen});
  EXPECT_EQ(item->generation, 1u);
}

TEST(AudioLinks, NoticesGoToThePosterAndAnEmptyPosterDropsThem) {
  Fixture f;
  std::vector<std::pair<audio::CaptureNotice, std::uint64_t>> posted;
  auto links = listen_capture_links(f.slot, f.channel.commands, [&](audio::CaptureNotice notice, std::uint64_t request) {
    posted.emplace_back(notice, request);
  });
  links.post_notice(audio::CaptureNotice::Interrupted, 9);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, audio::CaptureNotice::Interrupted);
  EXPECT_EQ(posted[0].second, 9u);

  auto silent = listen_capture_links(f.slot, f.channel.commands, {});
  ASSERT_TRUE(static_cast<bool>(silent.post_notice));
  silent.post_notice(audio::CaptureNotice::Failed, 1);  // no effect, no crash
}

TEST(AudioLinks, DirectionStopActionSendsStopForItsDirectionEachCall) {
  Fixture f;
  audio::DirectionStopAction stop_speak = direction_stop_action(f.channel.commands, Direction::Speak);
  stop_speak();
  stop_speak();
  EXPECT_EQ(f.channel.commands.generation(Direction::Speak)->current(), 2u);
  EXPECT_EQ(f.listen_generation(), 0u);
  for (std::uint64_t expected = 1; expected <= 2; ++expected) {
    auto item = f.channel.receiver.try_receive();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(std::get<StopCommand>(item->command), StopCommand{Direction::Speak});
    EXPECT_EQ(item->generation, expected);
  }
  // A closed command channel is ignored; the generation still moves.
  f.channel.receiver.reset();
  stop_speak();
  EXPECT_EQ(f.channel.commands.generation(Direction::Speak)->current(), 3u);
}

}  // namespace
}  // namespace zorvel::engine
