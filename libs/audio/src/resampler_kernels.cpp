// The resampler's filter loops compiled for three instruction sets. The loops themselves are in
// resampler_kernels.inc; this file gives each set its vector type and includes them once per
// set. The AVX-512 and AVX2 copies sit in target regions of their own, so only these functions
// use those instructions and the program still runs on any x86-64.

#include "resampler_kernels.hpp"

#include <immintrin.h>

namespace zorvel::audio::detail {

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace {
namespace avx2 {

struct V {
  using reg = __m256;
  static constexpr unsigned long kWidth = 8;
  static reg zero() { return _mm256_setzero_ps(); }
  static reg load(const float* p) { return _mm256_loadu_ps(p); }
  static reg splat(const float* p) { return _mm256_broadcast_ss(p); }
  static reg madd(reg a, reg b, reg acc) { return _mm256_fmadd_ps(a, b, acc); }
  static reg add(reg a, reg b) { return _mm256_add_ps(a, b); }
  static void store(float* p, reg v) { _mm256_storeu_ps(p, v); }
  static float sum(reg v) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
  }
  static void sum4(reg a, reg b, reg c, reg d, float* out) {
    const reg ab = _mm256_hadd_ps(a, b), cd = _mm256_hadd_ps(c, d);
    const reg abcd = _mm256_hadd_ps(ab, cd);
    _mm_storeu_ps(out, _mm_add_ps(_mm256_castps256_ps128(abcd), _mm256_extractf128_ps(abcd, 1)));
  }
  static void store_interleaved(float* out, reg a, reg b) {
    const reg lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  // in[0 .. 16) to its even samples in `even` and odd ones in `odd`.
  static void deinterleave2(const float* in, float* even, float* odd) {
    const reg a = _mm256_loadu_ps(in), b = _mm256_loadu_ps(in + 8);
    const reg e = _mm256_shuffle_ps(a, b, 0x88), o = _mm256_shuffle_ps(a, b, 0xdd);  // per half: a0 a2 b0 b2
    _mm256_storeu_ps(even, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(e), 0xd8)));
    _mm256_storeu_ps(odd, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(o), 0xd8)));
  }
};

#include "resampler_kernels.inc"

}  // namespace avx2
}  // namespace
#pragma GCC pop_options


#pragma GCC push_options
#pragma GCC target("avx512f,avx2,fma")
namespace {
namespace avx512 {

struct V {
  using reg = __m512;
  static constexpr unsigned long kWidth = 16;
  static reg zero() { return _mm512_setzero_ps(); }
  static reg load(const float* p) { return _mm512_loadu_ps(p); }
  static reg splat(const float* p) { return _mm512_set1_ps(*p); }
  static reg madd(reg a, reg b, reg acc) { return _mm512_fmadd_ps(a, b, acc); }
  static reg add(reg a, reg b) { return _mm512_add_ps(a, b); }
  static void store(float* p, reg v) { _mm512_storeu_ps(p, v); }
  // The two halves added, as 8 lanes. (Through memory: GCC 12's 512-to-256-bit casts and
  // extracts warn of an undefined value.)
  static __m256 fold(reg v) {
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, v);
    return _mm256_add_ps(_mm256_load_ps(lanes), _mm256_load_ps(lanes + 8));
  }
  static float sum(reg v) {
    const __m256 h = fold(v);
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
  }
  static void sum4(reg a, reg b, reg c, reg d, float* out) {
    const __m256 ab = _mm256_hadd_ps(fold(a), fold(b)), cd = _mm256_hadd_ps(fold(c), fold(d));
    const __m256 abcd = _mm256_hadd_ps(ab, cd);
    _mm_storeu_ps(out, _mm_add_ps(_mm256_castps256_ps128(abcd), _mm256_extractf128_ps(abcd, 1)));
  }
  static void store_interleaved(float* out, reg a, reg b) {
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    _mm512_storeu_ps(out, _mm512_permutex2var_ps(a, low, b));
    _mm512_storeu_ps(out + 16, _mm512_permutex2var_ps(a, high, b));
  }
  static void deinterleave2(const float* in, float* even, float* odd) {
    const reg a = _mm512_loadu_ps(in), b = _mm512_loadu_ps(in + 16);
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    _mm512_storeu_ps(even, _mm512_permutex2var_ps(a, evens, b));
    _mm512_storeu_ps(odd, _mm512_permutex2var_ps(a, odds, b));
  }
};

#include "resampler_kernels.inc"

}  // namespace avx512
}  // namespace
#pragma GCC pop_options

namespace {
namespace sse2 {

struct V {
  using reg = __m128;
  static constexpr unsigned long kWidth = 4;
  static reg zero() { return _mm_setzero_ps(); }
  static reg load(const float* p) { return _mm_loadu_ps(p); }
  static reg splat(const float* p) { return _mm_load1_ps(p); }
  static reg madd(reg a, reg b, reg acc) { return _mm_add_ps(_mm_mul_ps(a, b), acc); }
  static reg add(reg a, reg b) { return _mm_add_ps(a, b); }
  static void store(float* p, reg v) { _mm_storeu_ps(p, v); }
  static float sum(reg v) {
    reg s = _mm_add_ps(v, _mm_movehl_ps(v, v));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
  }
  static void sum4(reg a, reg b, reg c, reg d, float* out) {
    // Transpose, then add the four rows: out[j] = sum of the j-th argument.
    reg t0 = a, t1 = b, t2 = c, t3 = d;
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
    _mm_storeu_ps(out, _mm_add_ps(_mm_add_ps(t0, t1), _mm_add_ps(t2, t3)));
  }
  static void store_interleaved(float* out, reg a, reg b) {
    _mm_storeu_ps(out, _mm_unpacklo_ps(a, b));
    _mm_storeu_ps(out + 4, _mm_unpackhi_ps(a, b));
  }
  static void deinterleave2(const float* in, float* even, float* odd) {
    const reg a = _mm_loadu_ps(in), b = _mm_loadu_ps(in + 4);
    _mm_storeu_ps(even, _mm_shuffle_ps(a, b, 0x88));
    _mm_storeu_ps(odd, _mm_shuffle_ps(a, b, 0xdd));
  }
};

#include "resampler_kernels.inc"

}  // namespace sse2
}  // namespace

namespace {
struct Present {
  bool avx2_fma = false;
  bool avx512 = false;
};
Present present() noexcept {
  __builtin_cpu_init();
  Present p;
  p.avx2_fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  p.avx512 = p.avx2_fma && __builtin_cpu_supports("avx512f");
  return p;
}
}  // namespace

const ResamplerKernels& resampler_kernels(KernelLevel highest) noexcept {
  static const ResamplerKernels kAvx512{"avx512f", &avx512::polyphase, &avx512::upsample, &avx512::decimate};
  static const ResamplerKernels kAvx2{"avx2+fma", &avx2::polyphase, &avx2::upsample, &avx2::decimate};
  static const ResamplerKernels kSse2{"sse2", &sse2::polyphase, &sse2::upsample, &sse2::decimate};
  static const Present cpu = present();
  if (highest == KernelLevel::Avx512 && cpu.avx512) return kAvx512;
  if (highest != KernelLevel::Sse2 && cpu.avx2_fma) return kAvx2;
  return kSse2;
}

}  // namespace zorvel::audio::detail
