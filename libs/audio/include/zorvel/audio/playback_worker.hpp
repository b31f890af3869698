#pragma once
// Playback worker: translated speech (PCM16 at the provider's rate, in pieces of any length)
// becomes f32 at the output rate in a direction's playback queue, and speech of a superseded
// generation never reaches the queue.
//
// Two tasks on one single-threaded runtime (the engine's, or a venue session's):
//   - playback_worker_loop, one per direction for as long as the engine runs: owns the clip
//     resampler and writes into the queue;
//   - forward_translated_audio, one per provider session (spawn_playback_worker starts it): stamps
//     the session's audio with the generation it was started under and passes it on only while
//     that generation is current, then a Flush when the session's audio ends.

#include "zorvel/audio/clip_resampler.hpp"
#include "zorvel/audio/playback.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/generation.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace zorvel::audio {

// Translated speech from a drive loop to its playback path.
struct TranslatedAudio {
  std::uint32_t sample_rate = 0;
  std::vector<std::int16_t> samples;
};

// An item of a worker's feed.
struct PlaybackAudio {
  std::vector<std::int16_t> samples;
  std::uint64_t generation = 0;  // of the session that produced them
  std::uint32_t sample_rate = 0;
};
struct PlaybackFlush {
  std::uint64_t generation = 0;  // the translated audio of this generation has ended
};
using PlaybackMessage = std::variant<PlaybackAudio, PlaybackFlush>;

inline constexpr std::size_t kPlaybackFeedCapacity = 64;
inline constexpr std::size_t kTranslatedAudioCapacity = 64;

// The worker's current resampler: the generation of the audio it serves and the output format it
// was made for.
struct CurrentResampler {
  ClipResampler clip;
  std::uint64_t generation = 0;
  OutputFormat format;
};

// The worker task; ends when every sender of `feed` is gone, after a last drain. `direction` is
// the direction's generation counter, only read here. `clock` paces the waits of a full queue.
boost::asio::awaitable<void> playback_worker_loop(base::Receiver<PlaybackMessage> feed, PlaybackProducer producer,
                                                  std::shared_ptr<const base::Generation> direction,
                                                  const base::Clock& clock = base::real_clock());

// Takes the resampler out of `current` (leaving none) and flushes its tail into the queue, unless its generation or the queue's output format
// has moved on. A failing drain writes "ZORVEL_PLAYBACK resampler drain failed: {}" to standard
// error and loses the tail.
boost::asio::awaitable<void> drain_into_queue(std::optional<CurrentResampler>& current, const PlaybackProducer& producer,
                                              const base::Generation& direction,
                                              const base::Clock& clock = base::real_clock());

// The forwarding task of one session started under `generation`.
boost::asio::awaitable<void> forward_translated_audio(base::Receiver<TranslatedAudio> input,
                                                      base::Sender<PlaybackMessage> feed,
                                                      std::shared_ptr<const base::Generation> direction,
                                                      std::uint64_t generation);

// Creates the session's translated-audio channel (64), starts forward_translated_audio on
// `executor` (the runtime the caller runs on) and returns the channel's sender for the drive loop.
base::Sender<TranslatedAudio> spawn_playback_worker(const boost::asio::any_io_executor& executor,
                                                    base::Sender<PlaybackMessage> feed,
                                                    std::shared_ptr<const base::Generation> direction,
                                                    std::uint64_t generation);

}  // namespace zorvel::audio
