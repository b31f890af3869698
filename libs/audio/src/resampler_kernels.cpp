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
  static constexpr unsigned long kPlainPhases = 3;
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
  // Square blocks of 8 x 8 floats, for copying into and out of lanes.
  struct Block {
    static constexpr unsigned long kSize = 8;
    // dst[j * dst_stride + i] = src[i * src_stride + j] for i, j < 8.
    [[gnu::always_inline]] static void transpose(const float* src, unsigned long src_stride, float* dst,
                                                 unsigned long dst_stride) {
      const reg r0 = _mm256_loadu_ps(src), r1 = _mm256_loadu_ps(src + src_stride);
      const reg r2 = _mm256_loadu_ps(src + 2 * src_stride), r3 = _mm256_loadu_ps(src + 3 * src_stride);
      const reg r4 = _mm256_loadu_ps(src + 4 * src_stride), r5 = _mm256_loadu_ps(src + 5 * src_stride);
      const reg r6 = _mm256_loadu_ps(src + 6 * src_stride), r7 = _mm256_loadu_ps(src + 7 * src_stride);
      // Per 128-bit half: t0 = r0[0] r1[0] r0[1] r1[1], t1 = r0[2] r1[2] r0[3] r1[3], ...
      const reg t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
      const reg t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
      const reg t4 = _mm256_unpacklo_ps(r4, r5), t5 = _mm256_unpackhi_ps(r4, r5);
      const reg t6 = _mm256_unpacklo_ps(r6, r7), t7 = _mm256_unpackhi_ps(r6, r7);
      // Per half: u0 = column 0 of rows 0 .. 3 (and column 4 in the upper half), u1 column 1, ...
      const reg u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
      const reg u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
      const reg u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xee);
      const reg u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xee);
      _mm256_storeu_ps(dst, _mm256_permute2f128_ps(u0, u4, 0x20));
      _mm256_storeu_ps(dst + dst_stride, _mm256_permute2f128_ps(u1, u5, 0x20));
      _mm256_storeu_ps(dst + 2 * dst_stride, _mm256_permute2f128_ps(u2, u6, 0x20));
      _mm256_storeu_ps(dst + 3 * dst_stride, _mm256_permute2f128_ps(u3, u7, 0x20));
      _mm256_storeu_ps(dst + 4 * dst_stride, _mm256_permute2f128_ps(u0, u4, 0x31));
      _mm256_storeu_ps(dst + 5 * dst_stride, _mm256_permute2f128_ps(u1, u5, 0x31));
      _mm256_storeu_ps(dst + 6 * dst_stride, _mm256_permute2f128_ps(u2, u6, 0x31));
      _mm256_storeu_ps(dst + 7 * dst_stride, _mm256_permute2f128_ps(u3, u7, 0x31));
    }
    // a[0] b[0] a[1] b[1] ... a[7] b[7] into out[0 .. 16).
    [[gnu::always_inline]] static void interleave2(float* out, const float* a, const float* b) {
      store_interleaved(out, _mm256_loadu_ps(a), _mm256_loadu_ps(b));
    }
    // a[0] b[0] c[0] a[1] b[1] c[1] ... c[7] into out[0 .. 24): each input is permuted so that
    // its samples for the three output vectors sit in their lanes, then the three are blended.
    [[gnu::always_inline]] static void interleave3(float* out, const float* a, const float* b, const float* c) {
      const reg pa = _mm256_permutevar8x32_ps(_mm256_loadu_ps(a), _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
      const reg pb = _mm256_permutevar8x32_ps(_mm256_loadu_ps(b), _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2));
      const reg pc = _mm256_permutevar8x32_ps(_mm256_loadu_ps(c), _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
      constexpr int kFirst = 0x49, kSecond = 0x92, kThird = 0x24;  // lanes 0 3 6, 1 4 7, 2 5
      _mm256_storeu_ps(out, _mm256_blend_ps(_mm256_blend_ps(pa, pb, kSecond), pc, kThird));
      _mm256_storeu_ps(out + 8, _mm256_blend_ps(_mm256_blend_ps(pa, pb, kThird), pc, kFirst));
      _mm256_storeu_ps(out + 16, _mm256_blend_ps(_mm256_blend_ps(pa, pb, kFirst), pc, kSecond));
    }
  };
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
  static constexpr unsigned long kPlainPhases = 3;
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
  // The blocks of AVX2 (8 x 8): copying into and out of lanes is a small part of the work.
  using Block = avx2::V::Block;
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
  static constexpr unsigned long kPlainPhases = 2;  // two-operand instructions need more registers
  static reg zero() { return _mm_setzero_ps(); }
  static reg load(const float* p) { return _mm_loadu_ps(p); }
  static reg splat(const float* p) { return _mm_load1_ps(p); }
  // The empty asm keeps each sum where the loop puts it: without it the compiler builds every
  // chain of products and sums into one expression, computes the chains one after the other and
  // keeps the whole tile's samples and coefficients on the stack meanwhile.
  static reg madd(reg a, reg b, reg acc) {
    reg sum = _mm_add_ps(_mm_mul_ps(a, b), acc);
    asm("" : "+x"(sum));
    return sum;
  }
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
  struct Block {
    static constexpr unsigned long kSize = 4;
    [[gnu::always_inline]] static void transpose(const float* src, unsigned long src_stride, float* dst,
                                                 unsigned long dst_stride) {
      reg r0 = _mm_loadu_ps(src), r1 = _mm_loadu_ps(src + src_stride);
      reg r2 = _mm_loadu_ps(src + 2 * src_stride), r3 = _mm_loadu_ps(src + 3 * src_stride);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      _mm_storeu_ps(dst, r0);
      _mm_storeu_ps(dst + dst_stride, r1);
      _mm_storeu_ps(dst + 2 * dst_stride, r2);
      _mm_storeu_ps(dst + 3 * dst_stride, r3);
    }
    [[gnu::always_inline]] static void interleave2(float* out, const float* a, const float* b) {
      store_interleaved(out, _mm_loadu_ps(a), _mm_loadu_ps(b));
    }
    [[gnu::always_inline]] static void interleave3(float* out, const float* a, const float* b, const float* c) {
      const reg va = _mm_loadu_ps(a), vb = _mm_loadu_ps(b), vc = _mm_loadu_ps(c);
      const reg ab_lo = _mm_unpacklo_ps(va, vb), ab_hi = _mm_unpackhi_ps(va, vb);  // a0 b0 a1 b1, a2 b2 a3 b3
      const reg c0_a1 = _mm_shuffle_ps(vc, ab_lo, _MM_SHUFFLE(2, 2, 0, 0));            // c0 c0 a1 a1
      const reg b1_c1 = _mm_shuffle_ps(ab_lo, vc, _MM_SHUFFLE(1, 1, 3, 3));            // b1 b1 c1 c1
      const reg c2_a3 = _mm_shuffle_ps(vc, ab_hi, _MM_SHUFFLE(2, 2, 2, 2));            // c2 c2 a3 a3
      const reg b3_c3 = _mm_shuffle_ps(ab_hi, vc, _MM_SHUFFLE(3, 3, 3, 3));            // b3 b3 c3 c3
      _mm_storeu_ps(out, _mm_shuffle_ps(ab_lo, c0_a1, _MM_SHUFFLE(2, 0, 1, 0)));       // a0 b0 c0 a1
      _mm_storeu_ps(out + 4, _mm_shuffle_ps(b1_c1, ab_hi, _MM_SHUFFLE(1, 0, 2, 0)));   // b1 c1 a2 b2
      _mm_storeu_ps(out + 8, _mm_shuffle_ps(c2_a3, b3_c3, _MM_SHUFFLE(2, 0, 2, 0)));   // c2 a3 b3 c3
    }
  };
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

Symmetry symmetry_of(const float* row) noexcept {
  bool about_tap = true, between_taps = true;
  for (unsigned long i = 0; i < 63; ++i) about_tap = about_tap && row[i] == row[62 - i];
  for (unsigned long i = 0; i < 64; ++i) between_taps = between_taps && row[i] == row[63 - i];
  return about_tap ? Symmetry::AboutTap : between_taps ? Symmetry::BetweenTaps : Symmetry::None;
}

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
