/*
 * Carries translated speech from a per-generation input channel to the playback queue. A
 * forwarding coroutine tags incoming audio with its generation and sends it to the feed; the
 * worker loop resamples what arrives to the current output format and pushes it. When the input
 * closes, a flush message makes the loop push out the samples still held in the resampler.
 * Generation checks along the way drop audio of a direction that has moved on.
 */
#include "zorvel/audio/playback_worker.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/task.hpp"

namespace zorvel::audio {

boost::asio::awaitable<void> drain_into_queue(std::optional<CurrentResampler>& current, const PlaybackProducer& producer,
                                              const base::Generation& direction, const base::Clock& clock) {
  // Emptied before the early returns below, so whatever the outcome, the next playable audio
  // message starts a new resampler.
  auto taken = std::exchange(current, std::nullopt);
  if (!taken) co_return;
  if (!direction.is_current(taken->generation)) co_return;
  const auto format = producer.output_format();
  // A tail resampled for a former output format is dropped, not converted again.
  if (!format || *format != taken->format) co_return;
  auto tail = resampler_drain(taken->clip);
  if (!tail) {
    base::diag_err("ZORVEL_PLAYBACK resampler drain failed: {}", tail.error().text());
    co_return;
  }
  if (tail->empty()) co_return;
  (void)co_await producer.push(*tail, direction, taken->generation, taken->format.generation, clock);
}

boost::asio::awaitable<void> playback_worker_loop(base::Receiver<PlaybackMessage> feed, PlaybackProducer producer,
                                                  std::shared_ptr<const base::Generation> direction,
                                                  const base::Clock& clock) {
  std::optional<CurrentResampler> current;
  // Refusals are logged at counts 1, 2, 4, 8 and so on, so a steady stream of unplayable audio
  // can't flood the diagnostics.
  std::uint64_t refused = 0;
  for (;;) {
    auto message = co_await feed.receive();
    if (!message) {
      co_await drain_into_queue(current, producer, *direction, clock);
      co_return;
    }
    if (auto* flush = std::get_if<PlaybackFlush>(&*message)) {
      // A late flush of generation 3 must not end the resampler that generation 4 already uses.
      if (current && current->generation == flush->generation) {
        co_await drain_into_queue(current, producer, *direction, clock);
      }
      continue;
    }
    auto& audio = std::get<PlaybackAudio>(*message);
    if (!direction->is_current(audio.generation)) continue;
    const auto format = producer.output_format();
    if (!format) continue;
    // One resampler serves consecutive messages; a new generation or output format replaces it,
    // and its undrained tail is lost.
    if (!current || current->generation != audio.generation || current->format != *format) {
      current.emplace(CurrentResampler{ClipResampler(format->rate), audio.generation, *format});
    }
    auto converted = current->clip.push_pcm16(audio.samples, audio.sample_rate);
    if (!converted) {
      // A rate outside 8,000..768,000 Hz: this audio cannot be played.
      if (base::is_power_of_two(++refused)) {
        base::diag_err("ZORVEL_PLAYBACK refused_messages={} last: {}", refused, converted.error().text());
      }
      continue;
    }
    // Conversion takes time, so the generation is checked again before queueing.
    if (!direction->is_current(audio.generation)) continue;
    if (converted->empty()) continue;
    (void)co_await producer.push(*converted, *direction, audio.generation, current->format.generation, clock);
  }
}

boost::asio::awaitable<void> forward_translated_audio(base::Receiver<TranslatedAudio> input,
                                                      base::Sender<PlaybackMessage> feed,
                                                      std::shared_ptr<const base::Generation> direction,
                                                      std::uint64_t generation) {
  for (;;) {
    auto audio = co_await input.receive();
    if (!audio) {
      if (direction->is_current(generation)) {
        PlaybackMessage flush = PlaybackFlush{generation};
        (void)co_await feed.send(std::move(flush));
      }
      co_return;
    }
    // Stale audio is skipped but receiving goes on, so the input is emptied until it closes.
    if (!direction->is_current(generation)) continue;
    // A named message: g++ 12 destroys a braced temporary inside a co_await expression twice.
    PlaybackMessage message = PlaybackAudio{std::move(audio->samples), generation, audio->sample_rate};
    const auto sent = co_await feed.send(std::move(message));
    if (sent == base::SendStatus::Closed) co_return;
  }
}

base::Sender<TranslatedAudio> spawn_playback_worker(const boost::asio::any_io_executor& executor,
                                                    base::Sender<PlaybackMessage> feed,
                                                    std::shared_ptr<const base::Generation> direction,
                                                    std::uint64_t generation) {
  auto [sender, receiver] = base::channel<TranslatedAudio>(kTranslatedAudioCapacity);
  (void)base::spawn(executor, forward_translated_audio(std::move(receiver), std::move(feed), std::move(direction),
                                                       generation));
  // A structured binding is not moved implicitly on return, hence std::move.
  return std::move(sender);
}

}  // namespace zorvel::audio
