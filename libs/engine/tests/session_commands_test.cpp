/*
 * Checks the command channel between the senders of start and stop commands and the engine that
 * receives them. A send that takes effect raises its direction's generation, clears that
 * direction's playback queue, wakes the subscribers and queues the command stamped with the new
 * generation. The first three effects stand even if the channel is full or closed, whereas a
 * conditional send with an outdated expectation changes nothing. A receiver can therefore tell a
 * superseded command by comparing its stamp with the counter. The last test covers StopSignal,
 * which is independent of the channel.
 */
#include "zorvel/engine/session_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace zorvel::engine {
namespace {

using base::ReceiveError;

// The language pair is fixed, so two commands built with the same direction and provider compare
// equal.
StartCommand start(Direction direction, ProviderKind provider = ProviderKind::QwenLiveTranslate) {
  return StartCommand{languages::LanguagePair::zh_en(), direction, provider};
}

// Two playback queues with audio in them and a command channel of `capacity`.
struct CommandsFixture {
  // The capacity counts queued commands; tests pass 1 to fill the channel with a single send.
  explicit CommandsFixture(std::size_t capacity = 32)
      : speak_queue(audio::playback_queue(48000)),
        listen_queue(audio::playback_queue(48000)),
        channel(session_command_channel(capacity, audio::PlaybackProducer(speak_queue),
                                        audio::PlaybackProducer(listen_queue), clock)) {
    refill();
  }
  // A cleared queue can only be told from an untouched one if it held audio before, so tests call
  // this again after a send has emptied one.
  void refill() {
    const std::vector<float> audio(480, 0.25f);
    speak_queue->push_samples(audio);
    listen_queue->push_samples(audio);
  }
  std::uint64_t generation(Direction d) const { return channel.commands.generation(d)->current(); }

  // The channel is built from the clock and both queues, so they must stay declared before it:
  // members are initialised in declaration order, whatever the constructor's list says.
  base::ManualClock clock;
  std::shared_ptr<audio::PlaybackQueue> speak_queue;
  std::shared_ptr<audio::PlaybackQueue> listen_queue;
  SessionCommandChannel channel;
};

TEST(SessionCommands, SendStampsTheNewGenerationAndTheSendTime) {
  CommandsFixture f;
  auto changes = f.channel.commands.subscribe();
  // Moves the clock off its starting value, so that a send time not read from this clock at the
  // moment of sending would show up below.
  f.clock.advance(std::chrono::seconds(3));
  auto outcome = f.channel.commands.send(start(Direction::Listen, ProviderKind::OpenAiTranslate));
  EXPECT_EQ(outcome.result, CommandSendResult::Sent);
  EXPECT_FALSE(outcome.undelivered.has_value());
  EXPECT_EQ(outcome.generation, 1u);
  EXPECT_EQ(f.generation(Direction::Listen), 1u);
  EXPECT_EQ(f.generation(Direction::Speak), 0u);
  EXPECT_TRUE(f.listen_queue->is_empty());
  EXPECT_FALSE(f.speak_queue->is_empty());
  EXPECT_EQ(changes.try_receive().value(), 1u);

  auto item = f.channel.receiver.try_receive();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->generation, 1u);
  EXPECT_EQ(item->sent_at, f.clock.now());
  EXPECT_EQ(std::get<StartCommand>(item->command), start(Direction::Listen, ProviderKind::OpenAiTranslate));
}

TEST(SessionCommands, FullChannelStillMovesGenerationClearsQueueAndWakes) {
  CommandsFixture f;
  // The filling Stops all go to Listen, which leaves the Speak generation at 0 and the Speak audio
  // in place for the refused send to change.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(f.channel.commands.send(StopCommand{Direction::Listen}).result, CommandSendResult::Sent);
  // Subscribed only after the filling sends, so the change seen below comes from the refused one.
  auto changes = f.channel.commands.subscribe();
  auto outcome = f.channel.commands.send(start(Direction::Speak));
  EXPECT_EQ(outcome.result, CommandSendResult::Full);
  ASSERT_TRUE(outcome.undelivered.has_value());
  EXPECT_EQ(outcome.undelivered->generation, 1u);
  EXPECT_EQ(outcome.generation, 1u);
  EXPECT_EQ(std::get<StartCommand>(outcome.undelivered->command), start(Direction::Speak));
  EXPECT_EQ(f.generation(Direction::Speak), 1u);
  EXPECT_TRUE(f.speak_queue->is_empty());
  EXPECT_TRUE(changes.has_changed());
  EXPECT_EQ(f.channel.receiver.size(), 32u);
}

TEST(SessionCommands, ClosedChannelHandsTheCommandBack) {
  CommandsFixture f;
  // Dropping the only receiver is what closes the channel.
  f.channel.receiver.reset();
  auto outcome = f.channel.commands.send(StopCommand{Direction::Speak});
  EXPECT_EQ(outcome.result, CommandSendResult::Closed);
  ASSERT_TRUE(outcome.undelivered.has_value());
  EXPECT_EQ(f.generation(Direction::Speak), 1u);
  EXPECT_TRUE(f.speak_queue->is_empty());
  // The expectation 1 matches the counter left by the send above, so this is not stale: it steps
  // the counter to 2 and only then finds the channel closed.
  EXPECT_EQ(f.channel.commands.send_if_generation(StopCommand{Direction::Speak}, 1).result, CommandSendResult::Closed);
  EXPECT_EQ(f.generation(Direction::Speak), 2u);
}

TEST(SessionCommands, LaterSendMakesTheEarlierCommandStale) {
  CommandsFixture f;
  f.channel.commands.send(start(Direction::Speak, ProviderKind::DoubaoAst));
  f.channel.commands.send(start(Direction::Speak, ProviderKind::GeminiLiveTranslate));
  auto first = f.channel.receiver.try_receive();
  auto second = f.channel.receiver.try_receive();
  ASSERT_TRUE(first && second);
  // The engine carries out a command only while the counter equals its generation.
  EXPECT_FALSE(f.channel.commands.generation(Direction::Speak)->is_current(first->generation));
  EXPECT_TRUE(f.channel.commands.generation(Direction::Speak)->is_current(second->generation));
  EXPECT_EQ(std::get<StartCommand>(second->command).provider, ProviderKind::GeminiLiveTranslate);
}

TEST(SessionCommands, ConditionalSend) {
  CommandsFixture f;
  f.channel.commands.send(start(Direction::Speak));  // Speak generation 1
  ASSERT_TRUE(f.channel.receiver.try_receive().has_value());
  // The first send emptied the Speak queue; without new audio the check that a stale send clears
  // nothing could not hold.
  f.refill();
  auto changes = f.channel.commands.subscribe();

  // An outdated expectation: nothing changes, the answer is still expectation + 1.
  auto stale = f.channel.commands.send_if_generation(StopCommand{Direction::Speak}, 0);
  EXPECT_EQ(stale.result, CommandSendResult::Stale);
  // This is 0 + 1 from the expectation, not a sign of a step; it equals the counter here only
  // because that already stood at 1.
  EXPECT_EQ(stale.generation, 1u);
  EXPECT_EQ(f.generation(Direction::Speak), 1u);
  EXPECT_FALSE(f.speak_queue->is_empty());
  EXPECT_EQ(f.channel.receiver.size(), 0u);
  EXPECT_FALSE(changes.has_changed());

  // The current expectation: sent with expectation + 1.
  auto sent = f.channel.commands.send_if_generation(start(Direction::Speak), 1);
  EXPECT_EQ(sent.result, CommandSendResult::Sent);
  EXPECT_EQ(sent.generation, 2u);
  EXPECT_TRUE(f.speak_queue->is_empty());
  EXPECT_TRUE(changes.has_changed());
  auto item = f.channel.receiver.try_receive();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->generation, 2u);

  // Full: the caller holds the generation it produced and can retry with it.
  CommandsFixture g(1);
  // Takes the only slot, and on Listen, so the Speak counter still matches the expectation 0
  // below.
  g.channel.commands.send(StopCommand{Direction::Listen});
  auto full = g.channel.commands.send_if_generation(start(Direction::Speak), 0);
  EXPECT_EQ(full.result, CommandSendResult::Full);
  EXPECT_EQ(full.generation, 1u);
  ASSERT_TRUE(g.channel.receiver.try_receive().has_value());
  // The refused send had already moved the counter from 0 to 1, so a retry must expect 1, not 0.
  // It goes out as generation 2.
  EXPECT_EQ(g.channel.commands.send_if_generation(start(Direction::Speak), full.generation).result, CommandSendResult::Sent);
}

TEST(SessionCommands, StopListenOnlyForTheCurrentSource) {
  CommandsFixture f;
  // A counter of source requests, separate from the generations of the directions: it decides
  // whether the Stop applies, but the value returned is the Listen generation, hence 1 below and
  // not 7 or 8.
  base::Generation requests(7);
  auto changes = f.channel.commands.subscribe();

  EXPECT_EQ(f.channel.commands.stop_listen_if_current(requests, 6), std::nullopt);  // an older source
  EXPECT_EQ(f.generation(Direction::Listen), 0u);
  EXPECT_FALSE(f.listen_queue->is_empty());
  EXPECT_EQ(f.channel.receiver.size(), 0u);
  EXPECT_FALSE(changes.has_changed());

  EXPECT_EQ(f.channel.commands.stop_listen_if_current(requests, 7), 1u);  // the current one: its generation
  EXPECT_EQ(f.generation(Direction::Listen), 1u);
  EXPECT_EQ(f.generation(Direction::Speak), 0u);
  EXPECT_TRUE(f.listen_queue->is_empty());
  EXPECT_TRUE(changes.has_changed());
  auto item = f.channel.receiver.try_receive();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->generation, 1u);
  EXPECT_EQ(std::get<StopCommand>(item->command).direction, Direction::Listen);

  // A full channel drops the Stop silently; the generation step stands.
  CommandsFixture g(1);
  g.channel.commands.send(StopCommand{Direction::Speak});
  EXPECT_EQ(g.channel.commands.stop_listen_if_current(requests, 7), 1u);
  EXPECT_EQ(g.generation(Direction::Listen), 1u);
  // The one queued item is the Speak Stop that filled the channel.
  EXPECT_EQ(g.channel.receiver.size(), 1u);

  // Through the action, any number of times.
  ListenSourceLostAction lost(f.channel.commands, std::make_shared<base::Generation>(3), 3);
  // The action leaves the request counter at 3, so the second call still matches and stops again.
  // Listen stood at 1 from the earlier Stop, and the two calls take it to 3.
  lost();
  lost();
  EXPECT_EQ(f.generation(Direction::Listen), 3u);
  EXPECT_EQ(f.channel.receiver.size(), 2u);
}

TEST(SessionCommands, DirectionStopActionTwiceLeavesOnlyTheLastCurrent) {
  CommandsFixture f;
  DirectionStopAction stop(f.channel.commands, Direction::Speak);
  // Both Stops are queued, stamped 1 and 2; the second call makes the first one stale.
  stop();
  stop();
  EXPECT_EQ(f.generation(Direction::Speak), 2u);
  EXPECT_TRUE(f.speak_queue->is_empty());  // a Stop for a direction that is not running still clears
  auto first = f.channel.receiver.try_receive();
  auto second = f.channel.receiver.try_receive();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(f.channel.commands.generation(Direction::Speak)->is_current(first->generation));
  EXPECT_TRUE(f.channel.commands.generation(Direction::Speak)->is_current(second->generation));
}

TEST(SessionCommands, ConcurrentSendersGetDistinctGenerations) {
  constexpr int kThreads = 6, kSends = 400;
  // At most 6 * 400 = 2400 commands are sent and there is room for 4800, so Full cannot occur and
  // a conditional send must end as Sent or Stale.
  CommandsFixture f(kThreads * kSends * 2);
  std::atomic<int> conditional_sent{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Three threads share each direction, so they compete for the same counter.
      const Direction direction = t % 2 == 0 ? Direction::Speak : Direction::Listen;
      for (int i = 0; i < kSends; ++i) {
        if (i % 2 == 0) {
          EXPECT_EQ(f.channel.commands.send(StopCommand{direction}).result, CommandSendResult::Sent);
        } else {
          // Conditional sends race with the plain sends of the other threads.
          const auto seen = f.channel.commands.generation(direction)->current();
          // Another thread may have moved the counter since it was read. The answer is seen + 1
          // either way; only the result tells whether the command went out.
          const auto outcome = f.channel.commands.send_if_generation(start(direction), seen);
          EXPECT_EQ(outcome.generation, seen + 1);
          if (outcome.result == CommandSendResult::Sent) conditional_sent.fetch_add(1);
          else EXPECT_EQ(outcome.result, CommandSendResult::Stale);
        }
        f.refill();
      }
    });
  }
  // The audio of a clear may race with refills; only the counters matter here.
  for (auto& thread : threads) thread.join();

  std::set<std::uint64_t> seen[2];
  // All senders have been joined, so an empty channel means that every command has been taken out.
  while (auto item = f.channel.receiver.try_receive()) {
    const auto d = direction_index(command_direction(item->command));
    EXPECT_TRUE(seen[d].insert(item->generation).second) << "generation handed out twice";
  }
  // Even values of i are the plain sends: 200 in each of 6 threads, 1200 in all. Stale sends queue
  // nothing, so only the conditional ones counted as Sent are added.
  const auto plain = static_cast<std::size_t>(kThreads * kSends / 2);
  EXPECT_EQ(seen[0].size() + seen[1].size(), plain + static_cast<std::size_t>(conditional_sent.load()));
  for (std::size_t d = 0; d < 2; ++d) {
    // Every delivered generation is distinct and the counter ends at the number of effective sends.
    EXPECT_EQ(f.channel.commands.generation(static_cast<Direction>(d))->current(), seen[d].size());
    // With n distinct generations counted up from 1, a largest value of n means that none was
    // skipped. The set is never empty here, as each direction gets at least 600 plain sends.
    EXPECT_EQ(*seen[d].rbegin(), seen[d].size());
  }
}

TEST(StopSignal, RaiseAndObserve) {
  auto [signal, receiver] = StopSignal::create();
  auto before = receiver.observe();
  EXPECT_FALSE(before.value);
  EXPECT_FALSE(before.changed);
  EXPECT_TRUE(signal.raise());
  auto after = receiver.observe();
  EXPECT_TRUE(after.value);
  EXPECT_TRUE(after.changed);
  // Observing marks the value as seen, so a second look reports no change although the signal
  // stays raised.
  EXPECT_FALSE(receiver.observe().changed);

  // Without its only receiver the signal has no listener, which makes the next raise return false.
  receiver.reset();
  EXPECT_FALSE(signal.raise());  // nobody listens: nothing stored
  auto late = signal.subscribe();
  // A new subscriber sees the raise made before it subscribed, so a late listener does not miss a
  // stop.
  EXPECT_TRUE(late.get());  // the earlier raise stands
}

}  // namespace
}  // namespace zorvel::engine
