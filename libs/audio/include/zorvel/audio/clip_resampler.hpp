#pragma once
// Resampler state for one stream of 16-bit clips (translated speech, recordings, previews):
// PCM16 at any input rate in, f32 at one target rate out, and a drain that flushes the filter
// tail so the whole output is exactly as long as the input at the target rate (the resampler's
// fixed delay of 32 input samples shifts it; the last 32 input samples' worth is the part that
// does not fit).

#include "zorvel/audio/resampler.hpp"
#include "zorvel/base/engine_error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace zorvel::audio {

class ClipResampler {
 public:
  // A target of 0 is taken as 1 (and then refused by every push: rates must lie in
  // 8,000..768,000 Hz).
  explicit ClipResampler(std::uint32_t target_rate) noexcept;

  // Converts samples (times 2^-15) and resamples them to the target rate. A rate other than the
  // one fed so far restarts the filter and the counters. A rate outside 8,000..768,000 Hz (input
  // or target) is refused and changes nothing.
  std::expected<std::vector<float>, base::EngineError> push_pcm16(std::span<const std::int16_t> samples,
                                                                  std::uint32_t input_rate);

  std::uint32_t target_rate() const noexcept { return target_rate_; }
  std::optional<std::uint32_t> input_rate() const noexcept { return input_rate_; }
  std::uint64_t input_frames() const noexcept { return input_frames_; }
  std::uint64_t output_frames() const noexcept { return output_frames_; }

 private:
  friend std::expected<std::vector<float>, base::EngineError> resampler_drain(ClipResampler& clip);

  ResamplerSlot slot_;
  std::vector<float> pending_;
  std::vector<float> converted_;  // the pushed samples as f32, reused from push to push
  std::optional<std::uint32_t> input_rate_;
  std::uint64_t input_frames_ = 0;
  std::uint64_t output_frames_ = 0;
  std::uint32_t target_rate_ = 1;
};

// Returns the rest of the output: as many samples as make the total output since the input rate
// was set floor(input frames x target / input rate) long. Leaves the resampler as new. Nothing
// when nothing was fed or the rates were equal. Errors (Resample): "finite output duration
// overflow", "pending resampler input exceeds a partial block", "resampler made no progress
// while draining".
std::expected<std::vector<float>, base::EngineError> resampler_drain(ClipResampler& clip);

}  // namespace zorvel::audio
