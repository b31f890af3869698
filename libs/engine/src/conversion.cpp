/*
 * Turns captured float blocks into the fixed-size PCM chunks a provider session takes, and
 * provider PCM bytes back into samples. The resampler input, the chunker's leftover bytes and the
 * idle flag live in DriveState, so blocks of one direction must go through the same state in
 * capture order.
 */
#include "zorvel/engine/conversion.hpp"

namespace zorvel::engine {

// Chunk bytes are rate times two bytes times duration: 16,000 * 2 * 0.08 s = 2,560, and 24,000 * 2
// * 0.2 s = 9,600. Change them together.
ProviderAudioSpec provider_audio_spec(ProviderKind kind) noexcept {
  using std::chrono::milliseconds;
  switch (kind) {
    case ProviderKind::DoubaoAst: return {16'000, 2'560, milliseconds(80), milliseconds(80)};
    case ProviderKind::GeminiLiveTranslate: return {16'000, 3'200, milliseconds(100), milliseconds(100)};
    case ProviderKind::OpenAiTranslate: return {24'000, 9'600, milliseconds(200), milliseconds(200)};
    case ProviderKind::QwenLiveTranslate: return {16'000, 3'200, milliseconds(100), milliseconds(100)};
  }
  return {16'000, 3'200, milliseconds(100), milliseconds(100)};
}

std::vector<PcmChunk> PcmChunker::push(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::vector<PcmChunk> chunks;
  std::size_t taken = 0;
  // With 3,200-byte chunks, 1,000 pending bytes plus 6,000 new ones give two chunks and leave 600
  // for the next push.
  while (pending_.size() - taken >= chunk_bytes_) {
    chunks.emplace_back(pending_.begin() + static_cast<std::ptrdiff_t>(taken),
                        pending_.begin() + static_cast<std::ptrdiff_t>(taken + chunk_bytes_));
    taken += chunk_bytes_;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
  return chunks;
}

DriveState::DriveState(Direction direction_, ProviderKind provider_)
    : direction(direction_),
      provider(provider_),
      provider_rate(provider_audio_spec(provider_).rate),
      chunker(provider_audio_spec(provider_).chunk_bytes) {}

std::expected<std::vector<PcmChunk>, EngineError> convert_capture_block(DriveState& state, std::uint8_t source_tag,
                                                                        std::span<const float> samples,
                                                                        std::uint16_t channels,
                                                                        std::uint32_t sample_rate) {
  if (state.finishing) return std::vector<PcmChunk>{};
  // A block of the other direction is ignored before the idle flag is touched, so it cannot hold
  // back silence.
  if (direction_for_source_tag(source_tag) != state.direction) return std::vector<PcmChunk>{};
  if (auto ok = audio::check_sample_rate(sample_rate); !ok) return std::unexpected(std::move(ok.error()));

  std::vector<float> mono;
  std::span<const float> mono_view = samples;
  if (channels > 1) {
    mono = audio::downmix_to_mono(samples, channels);
    mono_view = mono;
  }
  state.audio_since_expiry = true;

  auto resampled = audio::resample_mono(state.resampler, state.pending_input, mono_view, sample_rate, state.provider_rate);
  if (!resampled) return std::unexpected(std::move(resampled.error()));
  const auto pcm = audio::f32_to_pcm16(*resampled);
  std::vector<std::uint8_t> bytes(pcm.size() * 2);
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    // Going through unsigned keeps the shift free of sign bits; -2 becomes 0xFFFE and is stored
    // low byte first as FE FF.
    const auto value = static_cast<std::uint16_t>(pcm[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(value & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return state.chunker.push(bytes);
}

std::optional<PcmChunk> silent_chunk_if_idle(DriveState& state) {
  if (state.finishing) return std::nullopt;
  // The first expiry after audio only clears the flag; silence starts at the next one if no audio
  // came between.
  if (state.audio_since_expiry) {
    state.audio_since_expiry = false;
    return std::nullopt;
  }
  return state.chunker.silent_chunk();
}

std::vector<std::int16_t> pcm16_bytes_to_samples(std::span<const std::uint8_t> bytes) {
  // Halving rounds down, so an odd trailing byte is dropped.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return samples;
}

}  // namespace zorvel::engine
