#include "zorvel/audio/clip_resampler.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace zorvel::audio {

using base::EngineError;

namespace {
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
}  // namespace

ClipResampler::ClipResampler(std::uint32_t target_rate) noexcept : target_rate_(std::max<std::uint32_t>(target_rate, 1)) {}

std::expected<std::vector<float>, EngineError> ClipResampler::push_pcm16(std::span<const std::int16_t> samples,
                                                                         std::uint32_t input_rate) {
  if (auto ok = check_sample_rate(input_rate); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = check_sample_rate(target_rate_); !ok) return std::unexpected(std::move(ok.error()));

  if (input_rate_ == input_rate) {
    input_frames_ = saturating_add(input_frames_, samples.size());
  } else {
    slot_.reset();
    pending_.clear();
    output_frames_ = 0;
    input_rate_ = input_rate;
    input_frames_ = samples.size();
  }
  converted_.resize(samples.size());
  std::transform(samples.begin(), samples.end(), converted_.begin(),
                 [](std::int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); });
  auto out = resample_mono(slot_, pending_, converted_, input_rate, target_rate_);
  if (!out) return out;
  output_frames_ = saturating_add(output_frames_, out->size());
  return out;
}

std::expected<std::vector<float>, EngineError> resampler_drain(ClipResampler& clip) {
  const auto input_rate = std::exchange(clip.input_rate_, std::nullopt);
  const auto input_frames = std::exchange(clip.input_frames_, 0);
  const auto output_frames = std::exchange(clip.output_frames_, 0);
  ResamplerSlot slot = std::exchange(clip.slot_, std::nullopt);
  std::vector<float> pending = std::exchange(clip.pending_, {});

  if (!input_rate || !slot) return std::vector<float>{};
  const unsigned __int128 wide =
      static_cast<unsigned __int128>(input_frames) * clip.target_rate_ / static_cast<unsigned __int128>(*input_rate);
  if (wide > std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(EngineError::resample("finite output duration overflow"));
  }
  const auto expected = static_cast<std::uint64_t>(wide);
  if (output_frames >= expected) return std::vector<float>{};
  const std::uint64_t need = expected - output_frames;

  const std::size_t block = slot->block_frames();
  if (pending.size() >= block) {
    return std::unexpected(EngineError::resample("pending resampler input exceeds a partial block"));
  }
  pending.resize(block, 0.0f);
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(need));
  std::vector<float> produced;
  while (out.size() < need) {
    produced.clear();
    if (auto ok = slot->process_into(pending, produced); !ok) return std::unexpected(std::move(ok.error()));
    if (produced.empty()) return std::unexpected(EngineError::resample("resampler made no progress while draining"));
    const std::size_t take = std::min<std::size_t>(produced.size(), static_cast<std::size_t>(need) - out.size());
    out.insert(out.end(), produced.begin(), produced.begin() + static_cast<std::ptrdiff_t>(take));
    std::fill(pending.begin(), pending.end(), 0.0f);
  }
  return out;
}

}  // namespace zorvel::audio
