/*
 * Sends start and stop commands to the engine loop, each stamped with a time and a generation. The
 * direction's counter is raised first, which outdates earlier work at once; deliver then clears
 * queued playback, signals the change and queues the command. The conditional sends do this only
 * if the counter still holds the expected number.
 */
#include "zorvel/engine/session_commands.hpp"

#include <cstdlib>

namespace zorvel::engine {

Direction command_direction(const SessionCommand& command) noexcept {
  return std::visit([](const auto& c) { return c.direction; }, command);
}

std::pair<StopSignal, base::WatchReceiver<bool>> StopSignal::create() {
  auto [sender, receiver] = base::watch(false);
  return {StopSignal(std::move(sender)), std::move(receiver)};
}

bool StopSignal::raise() const { return sender_.send(true); }

CommandSendOutcome SessionCommands::deliver(SessionCommand command, Direction direction,
                                            std::uint64_t generation) const {
  if (const auto& producer = producers_[direction_index(direction)]) producer.queue().clear();
  // Signalled before the queue is tried, so watchers learn of the new generation even when the
  // queue is full and the command is not accepted.
  change_signal_.modify([](std::uint64_t& sends) { ++sends; });
  StampedCommand stamped{std::move(command), clock_->now(), generation};
  switch (commands_.try_send(std::move(stamped))) {
    case base::SendStatus::Sent: return {CommandSendResult::Sent, std::nullopt, generation};
    case base::SendStatus::Full: return {CommandSendResult::Full, std::move(stamped), generation};
    case base::SendStatus::Closed: return {CommandSendResult::Closed, std::move(stamped), generation};
  }
  return {CommandSendResult::Closed, std::move(stamped), generation};
}

CommandSendOutcome SessionCommands::send(SessionCommand command) const {
  const Direction direction = command_direction(command);
  const std::uint64_t generation = generations_[direction_index(direction)]->bump();
  return deliver(std::move(command), direction, generation);
}

ConditionalSendOutcome SessionCommands::send_if_generation(SessionCommand command, std::uint64_t expected) const {
  const Direction direction = command_direction(command);
  // Comparing and raising is one step on the counter. With expected 4, a counter at 4 becomes 5
  // and the command goes out as 5; a counter already at 5 gives Stale, and playback is left alone.
  if (!generations_[direction_index(direction)]->bump_if(expected)) {
    return {CommandSendResult::Stale, expected + 1};
  }
  return {deliver(std::move(command), direction, expected + 1).result, expected + 1};
}

std::optional<std::uint64_t> SessionCommands::stop_listen_if_current(const base::Generation& request_counter,
                                                                     std::uint64_t request_number) const {
  auto& listen = *generations_[direction_index(Direction::Listen)];
  // The Listen number is read before the request is checked. If another command raises it in
  // between, bump_if fails and the newer session is not stopped.
  const std::uint64_t g = listen.current();
  if (!request_counter.is_current(request_number)) return std::nullopt;
  if (!listen.bump_if(g)) return std::nullopt;
  (void)deliver(StopCommand{Direction::Listen}, Direction::Listen, g + 1);
  return g + 1;
}

SessionCommandChannel session_command_channel(std::size_t capacity, audio::PlaybackProducer speak,
                                              audio::PlaybackProducer listen, const base::Clock& clock) {
  auto [sender, receiver] = base::channel<StampedCommand>(capacity);  // 0 ends the program
  SessionCommands commands;
  commands.commands_ = std::move(sender);
  {
    auto [signal, first_receiver] = base::watch<std::uint64_t>(0);
    commands.change_signal_ = std::move(signal);
    // The first receiver is dropped at once: receivers come from subscribe().
  }
  commands.generations_ = {std::make_shared<base::Generation>(0), std::make_shared<base::Generation>(0)};
  commands.producers_ = {std::move(speak), std::move(listen)};
  // Only the address is kept, so the clock must outlive the commands object.
  commands.clock_ = &clock;
  return {std::move(commands), std::move(receiver)};
}

}  // namespace zorvel::engine
