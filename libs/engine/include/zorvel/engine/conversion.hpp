#pragma once
// Capture-to-provider audio conversion: capture blocks of a translation direction become the
// provider's 16-bit little-endian mono PCM chunks of one fixed size, and silence keeps flowing
// when capture stalls. `DriveState` is the per-run state of a direction's drive loop.

#include "zorvel/audio/resampler.hpp"
#include "zorvel/base/engine_error.hpp"
#include "zorvel/engine/direction.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace zorvel::engine {

using base::EngineError;
using base::ProviderKind;

// One provider's input format.
struct ProviderAudioSpec {
  std::uint32_t rate;                      // Hz
  std::size_t chunk_bytes;                 // bytes per chunk pushed into the session
  std::chrono::milliseconds chunk_length;  // audio per chunk
  std::chrono::milliseconds silence_period;
};

// Doubao 16 kHz, 2,560 bytes, 80 ms; Gemini 16 kHz, 3,200 bytes, 100 ms; OpenAI 24 kHz, 9,600
// bytes, 200 ms; Qwen 16 kHz, 3,200 bytes, 100 ms. The silence period equals the chunk length.
ProviderAudioSpec provider_audio_spec(ProviderKind kind) noexcept;

using PcmChunk = std::vector<std::uint8_t>;

// Cuts a byte stream into chunks of one size.
class PcmChunker {
 public:
  explicit PcmChunker(std::size_t chunk_bytes) noexcept : chunk_bytes_(chunk_bytes == 0 ? 1 : chunk_bytes) {}

  // Appends the bytes and returns every complete chunk, in stream order; the rest stays pending.
  std::vector<PcmChunk> push(std::span<const std::uint8_t> bytes);
  // chunk_bytes() zero bytes; pending bytes are not touched.
  PcmChunk silent_chunk() const { return PcmChunk(chunk_bytes_, 0); }

  std::size_t chunk_bytes() const noexcept { return chunk_bytes_; }
  std::size_t pending_bytes() const noexcept { return pending_.size(); }

 private:
  std::vector<std::uint8_t> pending_;
  std::size_t chunk_bytes_;
};

// The state of one run of a direction's drive loop (or of one venue session, as Speak).
struct DriveState {
  DriveState(Direction direction, ProviderKind provider);

  Direction direction;
  ProviderKind provider;
  std::uint32_t provider_rate;
  PcmChunker chunker;
  audio::ResamplerSlot resampler;
  std::vector<float> pending_input;
  bool audio_since_expiry = false;  // a block for this direction was accepted since the last expiry
  bool finishing = false;           // the loop is stopping: no more conversion, no more silence
  bool go_away_seen = false;        // reconnection rules (event_rules.hpp)
  bool reconnected = false;
};

// Converts one capture block (interleaved f32 at its own rate and channel count) into complete
// provider chunks, possibly none. A block for the other direction, or any block once the state
// is finishing, is dropped and changes nothing. A sample rate outside 8,000..768,000 Hz is
// refused with a Resample error and changes nothing; the drive loop ends the direction with it
// (a device does not change its rate within a stream, so every further block would be refused
// too).
std::expected<std::vector<PcmChunk>, EngineError> convert_capture_block(DriveState& state, std::uint8_t source_tag,
                                                                        std::span<const float> samples,
                                                                        std::uint16_t channels,
                                                                        std::uint32_t sample_rate);

// Called when the silence timer expires: nothing when finishing; nothing (clearing the flag) when
// audio was accepted since the last expiry; otherwise one chunk of digital silence.
std::optional<PcmChunk> silent_chunk_if_idle(DriveState& state);

// Pairs of bytes, low byte first, as signed samples; a trailing odd byte is ignored.
std::vector<std::int16_t> pcm16_bytes_to_samples(std::span<const std::uint8_t> bytes);

}  // namespace zorvel::engine
