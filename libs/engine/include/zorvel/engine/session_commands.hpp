#pragma once
// Session commands: the steering handle of the two-way engine and the per-direction generation
// counters that tell current work from overtaken work.
//
// Every holder of a `SessionCommands` clone (start/stop callbacks, device workers, follow
// monitors, listen-source readers) may send; the engine loop alone receives. A send advances the
// direction's generation, clears its playback queue and wakes the engine before it tries the
// channel, so even an undelivered command stops the old work of the direction. Anything a
// started direction produces carries the generation of its start and is dropped once the
// counter holds another value.

#include "zorvel/audio/playback.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/engine_error.hpp"
#include "zorvel/base/generation.hpp"
#include "zorvel/base/watch.hpp"
#include "zorvel/engine/direction.hpp"
#include "zorvel/languages/language_pair.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace zorvel::engine {

using base::ProviderKind;

// Start this direction with this language pair on this service, replacing what runs in it.
struct StartCommand {
  languages::LanguagePair languages;
  Direction direction;
  ProviderKind provider;
  friend bool operator==(const StartCommand&, const StartCommand&) = default;
};

// Stop this direction.
struct StopCommand {
  Direction direction;
  friend bool operator==(const StopCommand&, const StopCommand&) = default;
};

using SessionCommand = std::variant<StartCommand, StopCommand>;

// The direction a command addresses.
Direction command_direction(const SessionCommand& command) noexcept;

// The item on the command channel.
struct StampedCommand {
  SessionCommand command;
  base::Clock::time_point sent_at;  // monotonic time of the send
  std::uint64_t generation = 0;     // the direction's generation this send produced
};

enum class CommandSendResult : std::uint8_t { Sent, Stale, Full, Closed };

// Outcome of SessionCommands::send: Sent, or Full/Closed with the command handed back, and the
// direction's generation this send produced (whatever the channel did).
struct CommandSendOutcome {
  CommandSendResult result = CommandSendResult::Sent;
  std::optional<StampedCommand> undelivered;
  std::uint64_t generation = 0;
};

// Outcome of SessionCommands::send_if_generation: the result and always expected + 1.
struct ConditionalSendOutcome {
  CommandSendResult result = CommandSendResult::Stale;
  std::uint64_t generation = 0;
};

// The stop flag of a running direction: a watch cell holding a boolean, false at creation.
class StopSignal {
 public:
  // A new cell and its first receiver.
  static std::pair<StopSignal, base::WatchReceiver<bool>> create();

  // Sets the cell to true and wakes every receiver. With no receiver left nothing is stored and
  // the answer is false (callers ignore it).
  bool raise() const;
  base::WatchReceiver<bool> subscribe() const { return sender_.subscribe(); }

 private:
  explicit StopSignal(base::WatchSender<bool> sender) : sender_(std::move(sender)) {}
  mutable base::WatchSender<bool> sender_;
};

struct SessionCommandChannel;

class SessionCommands {
 public:
  // Advances the direction's generation, clears its playback queue, wakes the engine, then puts
  // the stamped command on the channel without waiting: Sent, or Full / Closed with the command
  // handed back. The first three steps stand whatever the channel does.
  CommandSendOutcome send(SessionCommand command) const;

  // Only when the direction's generation still holds `expected`: advances it to expected + 1
  // (compare-and-swap), then as send (the command is not handed back). Otherwise Stale and
  // nothing changes. The generation answered is always expected + 1, so a caller whose send was
  // Full can retry with the generation it has just produced.
  ConditionalSendOutcome send_if_generation(SessionCommand command, std::uint64_t expected) const;

  // Stops Listen for a listen source, but only while `request_counter` still equals
  // `request_number` and no one else moves the Listen generation meanwhile; a full or closed
  // channel drops the Stop silently (the generation step, the clear and the wake stand).
  // Answers the Listen generation this stop produced, or none when it sent nothing.
  std::optional<std::uint64_t> stop_listen_if_current(const base::Generation& request_counter,
                                                      std::uint64_t request_number) const;

  // The direction's generation counter (shared; only SessionCommands and the engine loop's
  // failure handling write it).
  const std::shared_ptr<base::Generation>& generation(Direction direction) const noexcept {
    return generations_[direction_index(direction)];
  }
  const audio::PlaybackProducer& producer(Direction direction) const noexcept {
    return producers_[direction_index(direction)];
  }
  // A receiver of the change signal (the number of sends so far), having seen its current value.
  base::WatchReceiver<std::uint64_t> subscribe() const { return change_signal_.subscribe(); }

 private:
  friend SessionCommandChannel session_command_channel(std::size_t, audio::PlaybackProducer, audio::PlaybackProducer,
                                                       const base::Clock&);
  SessionCommands() = default;

  // Steps 3 to 6 of a send once the generation has moved to `generation`.
  CommandSendOutcome deliver(SessionCommand command, Direction direction, std::uint64_t generation) const;

  // Shared handles: sending through a const SessionCommands is fine.
  mutable base::Sender<StampedCommand> commands_;
  mutable base::WatchSender<std::uint64_t> change_signal_;
  std::array<std::shared_ptr<base::Generation>, kDirectionCount> generations_;
  std::array<audio::PlaybackProducer, kDirectionCount> producers_;
  const base::Clock* clock_ = &base::real_clock();
};

struct SessionCommandChannel {
  SessionCommands commands;
  base::Receiver<StampedCommand> receiver;
};

// The handle and the receiver of a new command channel. A capacity of 0 is a programming error
// and ends the program; start-up passes 32. `clock` stamps the sends.
SessionCommandChannel session_command_channel(std::size_t capacity, audio::PlaybackProducer speak,
                                              audio::PlaybackProducer listen,
                                              const base::Clock& clock = base::real_clock());

// Sends Stop for one direction with `send` each time it is called, ignoring the result (the
// follow monitors hold one).
class DirectionStopAction {
 public:
  DirectionStopAction(SessionCommands commands, Direction direction)
      : commands_(std::move(commands)), direction_(direction) {}
  void operator()() const { (void)commands_.send(StopCommand{direction_}); }

 private:
  SessionCommands commands_;
  Direction direction_;
};

// Runs stop_listen_if_current for one listen source each time it is called (the meeting-bus
// monitor holds one).
class ListenSourceLostAction {
 public:
  ListenSourceLostAction(SessionCommands commands, std::shared_ptr<const base::Generation> request_counter,
                         std::uint64_t request_number)
      : commands_(std::move(commands)), request_counter_(std::move(request_counter)), request_number_(request_number) {}
  void operator()() const { (void)commands_.stop_listen_if_current(*request_counter_, request_number_); }

 private:
  SessionCommands commands_;
  std::shared_ptr<const base::Generation> request_counter_;
  std::uint64_t request_number_;
};

}  // namespace zorvel::engine
