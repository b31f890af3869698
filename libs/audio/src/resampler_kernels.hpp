#pragma once
// The resampler's filter loops for precomputed phase rows, in three instruction sets chosen at
// run time: AVX-512 (16 lanes) or AVX2 with FMA (8 lanes) where the processor has them, SSE2
// (4 lanes, every x86-64) otherwise. All compute the same sums; they differ by rounding only.

namespace zorvel::audio::detail {

// `count` outputs of any rational ratio: output j is the dot product of the 64 samples from
// x + index_j with rows + phase_j * 64; index and phase start at `index` and `phase` and
// advance by step_whole + step_fraction / up per output. Output j goes to out[j * stride].
struct PolyphaseRun {
  const float* x;
  const float* rows;
  long index;
  unsigned long phase;
  unsigned long count;
  unsigned long up;
  long step_whole;
  unsigned long step_fraction;
  unsigned long stride;
};

// How a row of 64 coefficients mirrors: about tap 31 (c[i] == c[62 - i] for i <= 62; tap 63 has
// no mirror), as the row of an output at an input sample; about the point between taps 31 and 32
// (c[i] == c[63 - i]), as the row of an output halfway between two; or not at all. Exact
// equality: a loop that adds mirrored samples first computes the same filter.
enum class Symmetry : unsigned char { None, AboutTap, BetweenTaps };

Symmetry symmetry_of(const float* row) noexcept;

// The widest vector of the loops, in floats, and room for the scratch areas' alignment.
constexpr unsigned long kMaxLanes = 16;
constexpr unsigned long kScratchSlack = 64;

// A conversion up by a whole factor: every input position from x gives `up` outputs, one per
// phase row; output (t, p) goes to out[(t * up + p) * stride]. symmetry[p] is that of row p;
// `scratch` has room for upsample_scratch(positions, up) floats.
struct UpsampleRun {
  const float* x;
  const float* rows;
  const Symmetry* symmetry;
  unsigned long positions;
  unsigned long up;
  unsigned long stride;
  float* scratch;
};

constexpr unsigned long upsample_scratch(unsigned long positions, unsigned long up) noexcept {
  return positions + 63 * kMaxLanes + up * positions + kScratchSlack;
}

// A conversion down by a whole factor (one phase, row 0, symmetric about tap 31): output k is the
// dot product of the 64 samples from x + k * down with `row`, written to out[k * stride].
// `scratch` has room for decimate_scratch(count, down) floats.
struct DecimateRun {
  const float* x;
  const float* row;
  unsigned long count;
  unsigned long down;
  unsigned long stride;
  float* scratch;
};

constexpr unsigned long decimate_scratch(unsigned long count, unsigned long down) noexcept {
  return down * count + 64 * kMaxLanes + count + kScratchSlack;
}

struct ResamplerKernels {
  const char* name;
  void (*polyphase)(const PolyphaseRun& run, float* out);
  void (*upsample)(const UpsampleRun& run, float* out);
  void (*decimate)(const DecimateRun& run, float* out);
};

enum class KernelLevel { Sse2, Avx2, Avx512 };

// The highest instruction set up to `highest` that the processor has.
const ResamplerKernels& resampler_kernels(KernelLevel highest) noexcept;

}  // namespace zorvel::audio::detail
