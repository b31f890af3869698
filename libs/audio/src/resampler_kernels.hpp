#pragma once
// The resampler's filter loops for precomputed phase rows, in three instruction sets chosen at
// run time: AVX-512 (16 lanes) or AVX2 with FMA (8 lanes) where the processor has them, SSE2
// (4 lanes, every x86-64) otherwise. All compute the same sums in the same order of taps; they
// differ by rounding only.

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

// A conversion up by a whole factor: every input position from x gives `up` outputs, one per
// phase row; output (t, p) goes to out[(t * up + p) * stride].
struct UpsampleRun {
  const float* x;
  const float* rows;
  unsigned long positions;
  unsigned long up;
  unsigned long stride;
};

// A conversion down by a whole factor (one phase, row 0): output k is the dot product of the
// 64 samples from x + k * down with `row`, written to out[k * stride]. `scratch` has room for
// decimate_scratch(count, down) floats.
struct DecimateRun {
  const float* x;
  const float* row;
  unsigned long count;
  unsigned long down;
  unsigned long stride;
  float* scratch;
};

constexpr unsigned long decimate_scratch(unsigned long count, unsigned long down) noexcept {
  return down * (count + (64 + down - 1) / down);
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
