#pragma once
// The small tasks around a direction's task slot in the two-way engine:
//   idle_direction_task   occupies a slot while no session runs in that direction;
//   reap_direction_task   disposes of a replaced direction task in the background: 3 seconds
//                         of grace after its stop signal, then abort;
//   forward_transcripts   passes a direction's transcript updates to the engine loop's
//                         caption channel, tagged with the generation of its start, and drops
//                         them once the direction was restarted or stopped.
// All of them run on the engine thread's runtime; the engine loop never waits for a direction
// task to end.

#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/generation.hpp"
#include "zorvel/base/task.hpp"
#include "zorvel/engine/direction_drive.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

namespace zorvel::engine {

using DirectionTask = base::TaskHandle<DriveResult>;

inline constexpr std::chrono::seconds kReapGrace{3};
inline constexpr std::size_t kCaptionChannelCapacity = 128;

// Completes at once with a successful result (never read).
boost::asio::awaitable<DriveResult> idle_direction_task(Direction direction);

// Waits up to 3 seconds on `clock` for the task's end (the end wins at a wake-up); then aborts
// it and waits without limit. The result is dropped either way.
boost::asio::awaitable<void> reap_direction_task(DirectionTask task, const base::Clock& clock = base::real_clock());

// A transcript update and the generation of the start that produced it.
struct TaggedTranscript {
  std::uint64_t generation = 0;
  TranscriptUpdate update;
  friend bool operator==(const TaggedTranscript&, const TaggedTranscript&) = default;
};

// Until `updates` is closed and empty: an update taken while `counter` holds `generation` is
// sent on `captions` (waiting for room, nothing is lost); others are dropped silently. Ends
// when the caption receiver is gone.
boost::asio::awaitable<void> forward_transcripts(base::Receiver<TranscriptUpdate> updates,
                                                 std::shared_ptr<const base::Generation> counter,
                                                 std::uint64_t generation, base::Sender<TaggedTranscript> captions);

// Makes a transcript channel of 64, spawns forward_transcripts on `executor` (detached) and
// returns the channel's sender, which goes to the direction's drive loop.
base::Sender<TranscriptUpdate> spawn_forward_task(const boost::asio::any_io_executor& executor,
                                                  base::Sender<TaggedTranscript> captions,
                                                  std::shared_ptr<const base::Generation> counter,
                                                  std::uint64_t generation);

}  // namespace zorvel::engine
