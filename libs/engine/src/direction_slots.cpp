/*
 * Supplies the small coroutines that wind down a direction's task and carry its transcripts. A
 * replaced task gets a grace period to end by itself before reap_direction_task aborts it and
 * waits for it again. Forwarding runs as its own task, tagging updates with their generation until
 * either channel closes.
 */
#include "zorvel/engine/direction_slots.hpp"

namespace zorvel::engine {

boost::asio::awaitable<DriveResult> idle_direction_task(Direction direction) {
  co_return DriveState(direction, ProviderKind::QwenLiveTranslate);
}

boost::asio::awaitable<void> reap_direction_task(DirectionTask task, const base::Clock& clock) {
  std::optional<base::Clock::time_point> deadline;
  const auto now = clock.now();
  // Near the clock's maximum the sum would overflow, so the deadline stays empty there.
  if (now <= base::Clock::time_point::max() - kReapGrace) deadline = now + kReapGrace;
  auto ended = co_await task.join_until(clock, deadline);
  if (ended) co_return;
  task.abort();
  (void)co_await task.join();
}

boost::asio::awaitable<void> forward_transcripts(base::Receiver<TranscriptUpdate> updates,
                                                 std::shared_ptr<const base::Generation> counter,
                                                 std::uint64_t generation, base::Sender<TaggedTranscript> captions) {
  for (;;) {
    auto update = co_await updates.receive();
    if (!update) co_return;
    // Updates of an outdated generation are dropped, but reading goes on, so the channel keeps
    // draining.
    if (!counter->is_current(generation)) continue;
    TaggedTranscript tagged{generation, std::move(*update)};
    const auto sent = co_await captions.send(std::move(tagged));
    if (sent == base::SendStatus::Closed) co_return;
  }
}

base::Sender<TranscriptUpdate> spawn_forward_task(const boost::asio::any_io_executor& executor,
                                                  base::Sender<TaggedTranscript> captions,
                                                  std::shared_ptr<const base::Generation> counter,
                                                  std::uint64_t generation) {
  auto [tx, rx] = base::channel<TranscriptUpdate>(kTranscriptChannelCapacity);
  (void)base::spawn(executor, forward_transcripts(std::move(rx), std::move(counter), generation, std::move(captions)));
  return std::move(tx);
}

}  // namespace zorvel::engine
