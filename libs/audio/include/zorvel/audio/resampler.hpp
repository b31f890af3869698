#pragma once
// Sample-rate conversion and sample-format helpers of the engine and the audio layer.
//
// `Resampler` converts between two fixed rates with a windowed-sinc filter that consumes blocks
// of 10 ms of input (input rate / 100 frames). `resample_mono` keeps one for a stream of mono
// audio that arrives in pieces of any length and rebuilds it only when the rate pair changes.
//
// Filter: 64 taps at the input rate; cutoff 0.9 of the Nyquist frequency of the lower of the two
// rates; the windowed sinc is tabulated at 128 points per tap and linearly interpolated between
// neighbouring table points; the window is Blackman-Harris, squared. The filter reaches 32 input
// samples ahead, and the output carries that as a fixed delay: output sample k lies at input
// time k * input_rate / output_rate - 32 (integer phase arithmetic, no drift), so every block
// yields block_frames * output_rate / input_rate samples on average from the first block on,
// beginning with the filter's run-in from silence.
//
// For a ratio with at most 1,024 output phases (every conversion the program makes, 44.1 kHz
// included) the coefficients of each phase are interpolated from the table once, at creation,
// so each output is one 64-tap dot product; a whole-number conversion up or down computes many
// outputs at once, one coefficient against several input samples, and adds the two samples of a
// pair of mirrored outer taps before multiplying where a phase's coefficients are symmetric (to
// the last bit: the same filter). The dot products run on
// AVX-512 or AVX2 with FMA where the processor has them and on SSE2 otherwise (chosen at
// creation); they differ by rounding only. Other ratios interpolate the table per output sample.
//
// Every sample rate that enters conversion must lie in 8,000..768,000 Hz; anything else is
// refused with an error rather than sizing buffers from it.

#include "zorvel/base/engine_error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorvel::audio {

namespace detail {
struct ResamplerKernels;
enum class Symmetry : unsigned char;

// Storage aligned to a cache line: the filter loops read each coefficient row with vector loads,
// which cost twice as much where they cross a line.
template <typename T>
struct LineAligned {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  LineAligned() = default;
  template <typename U>
  LineAligned(const LineAligned<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t n) noexcept { ::operator delete(p, n * sizeof(T), kAlignment); }
  template <typename U>
  bool operator==(const LineAligned<U>&) const noexcept {
    return true;
  }
};
}  // namespace detail

inline constexpr std::uint32_t kMinSampleRate = 8'000;
inline constexpr std::uint32_t kMaxSampleRate = 768'000;

// Resample error "unsupported sample rate {} Hz (allowed 8000 to 768000 Hz)" for a rate
// outside the range.
std::expected<void, base::EngineError> check_sample_rate(std::uint32_t rate);

// The instruction set of the filter loops: the best the processor has (AVX-512, else AVX2 with
// FMA), AVX2 with FMA at most, or the SSE2 baseline that every x86-64 runs (tests compare them).
enum class ResamplerIsa { Best, Avx2, Baseline };

class Resampler {
 public:
  static constexpr std::size_t kSincLength = 64;
  static constexpr std::size_t kOversampling = 128;
  static constexpr double kCutoff = 0.9;

  // Fails when a rate or the channel count is 0, or a rate lies outside 8,000..768,000 Hz.
  static std::expected<Resampler, std::string> create(std::uint32_t input_rate, std::uint32_t output_rate,
                                                      std::uint16_t channels, ResamplerIsa isa = ResamplerIsa::Best);

  // Converts exactly one block (block_frames() x channels() interleaved samples) and returns the
  // interleaved output frames it completes; their number varies by one from block to block and
  // averages block_frames() * output_rate / input_rate. Any other input length fails with
  // Resample "expected {} frames x {} channels, got {} samples".
  std::expected<std::vector<float>, base::EngineError> process(std::span<const float> input);
  // The same, appending to `out`.
  std::expected<void, base::EngineError> process_into(std::span<const float> input, std::vector<float>& out);

  std::uint32_t input_rate() const noexcept { return input_rate_; }
  std::uint32_t output_rate() const noexcept { return output_rate_; }
  std::uint16_t channels() const noexcept { return channels_; }
  std::size_t block_frames() const noexcept { return block_frames_; }
  // "avx512f", "avx2+fma" or "sse2": the instruction set the dot products run on; "table" when the ratio
  // has too many phases to precompute and coefficients are interpolated per output.
  const char* isa_name() const noexcept;
  // The most samples one block can produce (all channels); `process_into` never appends more.
  std::size_t max_block_output() const noexcept { return (max_outputs_per_block() + 1) * channels_; }

 private:
  struct Table;
  Resampler() = default;
  std::size_t max_outputs_per_block() const noexcept {
    return static_cast<std::size_t>((block_frames_ * up_) / down_ + 2);
  }
  // The outputs this block completes: those whose input position is at most `last`.
  std::size_t outputs_until(std::int64_t last) const noexcept;

  std::uint32_t input_rate_ = 0;
  std::uint32_t output_rate_ = 0;
  std::uint16_t channels_ = 0;
  std::size_t block_frames_ = 0;
  std::uint64_t up_ = 1;    // output rate / gcd
  std::uint64_t down_ = 1;  // input rate / gcd
  std::int64_t step_whole_ = 1;       // down_ / up_: whole input samples per output
  std::uint64_t step_fraction_ = 0;   // down_ % up_
  std::shared_ptr<const Table> table_;
  // Interpolated coefficients per output phase when there are at most kMaxPhaseRows phases.
  static constexpr std::uint64_t kMaxPhaseRows = 1024;
  std::vector<float, detail::LineAligned<float>> phase_rows_;
  const detail::ResamplerKernels* kernels_ = nullptr;  // the filter loops chosen at creation
  std::vector<detail::Symmetry> symmetry_;  // per phase row
  std::vector<float> scratch_;  // a conversion up or down by a whole factor: the block in lanes
  // Per channel: the last kSincLength input samples, then room for one block.
  std::vector<float> buffers_;
  // Next output: index of the input sample at or before its time, relative to the current
  // block's first sample, and the fraction past it in units of 1/up_. The first output lies 32
  // samples before the first input sample (the filter's delay).
  std::int64_t next_index_ = -static_cast<std::int64_t>(kSincLength / 2);
  std::uint64_t phase_ = 0;
};

// The resampler of one stream, empty at first; owned together with its pending input.
using ResamplerSlot = std::optional<Resampler>;

// Converts a piece of a mono stream. Equal rates return a copy of the input and empty the slot
// and the pending list. Otherwise the slot's resampler is kept when it serves exactly this rate
// pair, else rebuilt (the pending list is cleared); the input is appended to `pending` and
// every whole block is converted; fewer than a block's samples wait in `pending`. A rate outside
// 8,000..768,000 Hz is refused (slot and pending list untouched).
std::expected<std::vector<float>, base::EngineError> resample_mono(ResamplerSlot& slot, std::vector<float>& pending,
                                                                   std::span<const float> input,
                                                                   std::uint32_t input_rate,
                                                                   std::uint32_t output_rate);

// Per sample: clamp to [-1, 1], times 32767, truncated toward zero; NaN gives 0, so full scale
// gives +-32767.
std::vector<std::int16_t> f32_to_pcm16(std::span<const float> samples);

// Mean of each frame of `channels` interleaved samples; a trailing partial frame is summed as far
// as it goes and still divided by `channels`. 0 or 1 channels copy the input.
std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint16_t channels);

}  // namespace zorvel::audio
