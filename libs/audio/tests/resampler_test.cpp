#include "zorvel/audio/clip_resampler.hpp"
#include "zorvel/audio/resampler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <numeric>
#include <utility>
#include <vector>

namespace zorvel::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// ---- Signal helpers -------------------------------------------------------------------------

std::vector<float> sine(double frequency, std::uint32_t rate, std::size_t frames, double amplitude = 0.5) {
  std::vector<float> out(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    out[n] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(n) / rate));
  }
  return out;
}

// Whole-stream conversion with our resampler, aligned with libsoxr's output (which has no delay):
// the input starts 32 samples late to take out the filter's delay, then zeros follow until the
// output is floor(frames * out / in) long.
std::vector<float> ours(const std::vector<float>& input, std::uint32_t in_rate, std::uint32_t out_rate) {
  auto r = Resampler::create(in_rate, out_rate, 1);
  EXPECT_TRUE(r.has_value());
  const std::size_t block = r->block_frames();
  const auto expected = static_cast<std::size_t>(static_cast<unsigned long long>(input.size()) * out_rate / in_rate);
  std::vector<float> padded(input.begin() + Resampler::kSincLength / 2, input.end());
  padded.resize((input.size() / block + 1) * block, 0.0f);
  std::vector<float> out;
  for (std::size_t at = 0; out.size() < expected; at += block) {
    if (at >= padded.size()) padded.resize(padded.size() + block, 0.0f);
    EXPECT_TRUE(r->process_into(std::span<const float>(padded).subspan(at, block), out).has_value());
  }
  out.resize(expected);
  return out;
}

std::vector<float> soxr_reference(const std::vector<float>& input, std::uint32_t in_rate, std::uint32_t out_rate) {
  const auto expected = static_cast<std::size_t>(static_cast<unsigned long long>(input.size()) * out_rate / in_rate);
  std::vector<float> out(expected + 16);
  std::size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_error_t error =
      soxr_oneshot(in_rate, out_rate, 1, input.data(), input.size(), nullptr, out.data(), out.size(), &done, &io, &quality, nullptr);
  EXPECT_EQ(error, nullptr);
  out.resize(std::min(done, expected));
  return out;
}

struct Fit {
  double amplitude = 0;
  double residual_rms = 0;
};

// Least-squares fit of a sine of `frequency` to y[begin, end) and the RMS of what is left.
Fit fit_tone(const std::vector<float>& y, double frequency, std::uint32_t rate, std::size_t begin, std::size_t end) {
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (std::size_t n = begin; n < end; ++n) {
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(n) / rate;
    const double s = std::sin(phase), c = std::cos(phase);
    ss += s * s, cc += c * c, sc += s * c, ys += y[n] * s, yc += y[n] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double residual = 0;
  for (std::size_t n = begin; n < end; ++n) {
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(n) / rate;
    const double e = y[n] - (a * std::sin(phase) + b * std::cos(phase));
    residual += e * e;
  }
  return {std::hypot(a, b), std::sqrt(residual / static_cast<double>(end - begin))};
}

double rms(const std::vector<float>& y, std::size_t begin, std::size_t end) {
  double sum = 0;
  for (std::size_t n = begin; n < end; ++n) sum += static_cast<double>(y[n]) * y[n];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

double db(double ratio) { return 20 * std::log10(ratio); }

struct Quality {
  double snr_vs_soxr_db;      // multitone in the passband, ours against libsoxr's output
  double ripple_ours_db;      // peak-to-peak gain over the passband
  double ripple_soxr_db;
  double tone_snr_ours_db;    // 1 kHz tone against the ideal sine at the output rate
  double tone_snr_soxr_db;
  double rejection_ours_db;   // a tone that must not survive (alias or image), relative to the input
  double rejection_soxr_db;
};

Quality measure(std::uint32_t in_rate, std::uint32_t out_rate, double passband_edge) {
  const std::size_t frames = in_rate;  // one second
  const std::size_t begin = out_rate / 10, end = out_rate - out_rate / 10;
  Quality q{};

  // Multitone, compared sample by sample with libsoxr.
  std::vector<float> multi(frames, 0.0f);
  for (int k = 0; k < 12; ++k) {
    const double f = 150.0 * std::pow(passband_edge / 150.0, k / 11.0);
    const auto t = sine(f, in_rate, frames, 0.06);
    for (std::size_t n = 0; n < frames; ++n) multi[n] += t[n];
  }
  const auto a = ours(multi, in_rate, out_rate);
  const auto b = soxr_reference(multi, in_rate, out_rate);
  double signal = 0, noise = 0;
  for (std::size_t n = begin; n < end; ++n) {
    signal += static_cast<double>(b[n]) * b[n];
    noise += (static_cast<double>(a[n]) - b[n]) * (static_cast<double>(a[n]) - b[n]);
  }
  q.snr_vs_soxr_db = 10 * std::log10(signal / noise);

  // Passband gain.
  double lo_o = 1e9, hi_o = -1e9, lo_s = 1e9, hi_s = -1e9;
  for (int k = 0; k <= 20; ++k) {
    const double f = 50 + k * (passband_edge - 50) / 20;
    const auto x = sine(f, in_rate, frames);
    const double go = db(fit_tone(ours(x, in_rate, out_rate), f, out_rate, begin, end).amplitude / 0.5);
    const double gs = db(fit_tone(soxr_reference(x, in_rate, out_rate), f, out_rate, begin, end).amplitude / 0.5);
    lo_o = std::min(lo_o, go), hi_o = std::max(hi_o, go), lo_s = std::min(lo_s, gs), hi_s = std::max(hi_s, gs);
  }
  q.ripple_ours_db = hi_o - lo_o;
  q.ripple_soxr_db = hi_s - lo_s;

  // 1 kHz tone against the ideal sine.
  {
    const auto x = sine(1000, in_rate, frames);
    const auto fo = fit_tone(ours(x, in_rate, out_rate), 1000, out_rate, begin, end);
    const auto fs = fit_tone(soxr_reference(x, in_rate, out_rate), 1000, out_rate, begin, end);
    q.tone_snr_ours_db = db(0.5 / std::sqrt(2) / fo.residual_rms);
    q.tone_snr_soxr_db = db(0.5 / std::sqrt(2) / fs.residual_rms);
  }

  // A tone that must go: above the output's Nyquist frequency when converting down (it would
  // alias), or its image above the input's Nyquist frequency when converting up.
  if (out_rate < in_rate) {
    const double f = 0.75 * out_rate;  // 1.5 x the output Nyquist frequency
    const auto x = sine(f, in_rate, frames);
    q.rejection_ours_db = db(rms(ours(x, in_rate, out_rate), begin, end) / (0.5 / std::sqrt(2)));
    q.rejection_soxr_db = db(rms(soxr_reference(x, in_rate, out_rate), begin, end) / (0.5 / std::sqrt(2)));
  } else {
    const double f = 0.25 * in_rate;  // half the input Nyquist frequency; its image lies at 0.75 x in_rate
    const auto x = sine(f, in_rate, frames);
    q.rejection_ours_db = db(fit_tone(ours(x, in_rate, out_rate), f, out_rate, begin, end).residual_rms / (0.5 / std::sqrt(2)));
    q.rejection_soxr_db =
        db(fit_tone(soxr_reference(x, in_rate, out_rate), f, out_rate, begin, end).residual_rms / (0.5 / std::sqrt(2)));
  }
  return q;
}

// ---- Quality against libsoxr ----------------------------------------------------------------

// Passband: up to half the lower rate's Nyquist frequency (4 kHz for a 16 kHz side), the band
// speech needs; the gain at 0.75 of it shows where the 64-tap filter's transition begins.
TEST(ResamplerQuality, AgainstLibsoxr) {
  const std::pair<std::uint32_t, std::uint32_t> pairs[] = {{48000, 16000}, {44100, 16000}, {48000, 24000}, {24000, 48000}, {16000, 48000}};
  std::printf("| conversion | SNR vs soxr | ripple ours | ripple soxr | 1 kHz SNR ours | 1 kHz SNR soxr | "
              "rejection ours | rejection soxr | gain at 0.75 Nyquist |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& [in_rate, out_rate] : pairs) {
    SCOPED_TRACE(::testing::Message() << in_rate << " -> " << out_rate);
    const double lower_nyquist = std::min(in_rate, out_rate) / 2.0;
    const auto q = measure(in_rate, out_rate, 0.5 * lower_nyquist);
    const double f = 0.75 * lower_nyquist;
    const double gain = db(fit_tone(ours(sine(f, in_rate, in_rate), in_rate, out_rate), f, out_rate, out_rate / 10,
                                    out_rate - out_rate / 10).amplitude / 0.5);
    std::printf("| %u -> %u | %.1f dB | %.3f dB | %.3f dB | %.1f dB | %.1f dB | %.1f dB | %.1f dB | %.2f dB |\n", in_rate, out_rate,
                q.snr_vs_soxr_db, q.ripple_ours_db, q.ripple_soxr_db, q.tone_snr_ours_db, q.tone_snr_soxr_db,
                q.rejection_ours_db, q.rejection_soxr_db, gain);
    EXPECT_GT(q.snr_vs_soxr_db, 60.0);
    EXPECT_LT(q.ripple_ours_db, 0.05);
    EXPECT_GT(q.tone_snr_ours_db, 110.0);
    EXPECT_LT(q.rejection_ours_db, -95.0);
    EXPECT_GT(gain, -1.5);
  }
}

TEST(ResamplerQuality, RatesWithManyPhasesInterpolateTheTableAtRunTime) {
  // 47,999 Hz -> 16,000 Hz and 16,000 Hz -> 44,101 Hz have 16,000 and 44,101 output phases:
  // too many to precompute, so coefficients are interpolated per output sample.
  for (auto [in_rate, out_rate] : {std::pair{47999u, 16000u}, {16000u, 44101u}}) {
    SCOPED_TRACE(::testing::Message() << in_rate << " -> " << out_rate);
    const auto x = sine(1000, in_rate, in_rate);
    const auto fit = fit_tone(ours(x, in_rate, out_rate), 1000, out_rate, out_rate / 10, out_rate - out_rate / 10);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.001);
    EXPECT_GT(db(0.5 / std::sqrt(2) / fit.residual_rms), 100.0);
  }
}

// ---- The fast filter loops against the filter as defined --------------------------------------

// The filter written out plainly, in double precision: the 129-row table of the windowed sinc
// (Blackman-Harris squared, cutoff 0.9 of the lower Nyquist frequency, each row normalised to
// unit gain), each output phase's coefficients interpolated linearly between two rows in single
// precision, and output k = sum of coefficient i x input[floor(k * in / out) - 32 - 31 + i]
// with silence before the first input sample.
struct PlainFilter {
  std::uint64_t up, down;
  std::vector<float> rows;  // up x 64

  PlainFilter(std::uint32_t in_rate, std::uint32_t out_rate) {
    const std::uint64_t g = std::gcd(in_rate, out_rate);
    up = out_rate / g, down = in_rate / g;
    const double cutoff = 0.9 * std::min(1.0, static_cast<double>(out_rate) / in_rate);
    std::vector<float> table(129 * 64);
    for (std::size_t s = 0; s <= 128; ++s) {
      double row[64], sum = 0;
      for (std::size_t i = 0; i < 64; ++i) {
        const double t = static_cast<double>(s) / 128 + 31.0 - static_cast<double>(i);
        const double x = (t + 32) / 64;
        const double w = 0.35875 - 0.48829 * std::cos(2 * std::numbers::pi * x) + 0.14128 * std::cos(4 * std::numbers::pi * x) -
                         0.01168 * std::cos(6 * std::numbers::pi * x);
        const double a = cutoff * t;
        row[i] = cutoff * (a == 0 ? 1.0 : std::sin(std::numbers::pi * a) / (std::numbers::pi * a)) * w * w;
        sum += row[i];
      }
      for (std::size_t i = 0; i < 64; ++i) table[s * 64 + i] = static_cast<float>(row[i] / sum);
    }
    rows.resize(up * 64);
    for (std::uint64_t p = 0; p < up; ++p) {
      const double position = static_cast<double>(p) * 128 / static_cast<double>(up);
      const auto s = static_cast<std::size_t>(position);
      const auto weight = static_cast<float>(position - static_cast<double>(s));
      for (std::size_t i = 0; i < 64; ++i) {
        const float a = table[s * 64 + i], b = table[(s + 1) * 64 + i];
        rows[p * 64 + i] = a + weight * (b - a);
      }
    }
  }

  // The first `count` outputs for `input`.
  std::vector<double> run(const std::vector<float>& input, std::size_t count) const {
    std::vector<double> out(count);
    for (std::size_t k = 0; k < count; ++k) {
      const auto position = static_cast<std::int64_t>(k * down / up) - 32;
      const float* row = rows.data() + (k * down % up) * 64;
      double sum = 0;
      for (std::int64_t i = 0; i < 64; ++i) {
        const std::int64_t n = position - 31 + i;
        if (n >= 0 && n < static_cast<std::int64_t>(input.size())) sum += static_cast<double>(row[i]) * input[n];
      }
      out[k] = sum;
    }
    return out;
  }
};

// Tones across the band at nearly full scale plus a little noise, so every tap matters.
std::vector<float> busy_signal(std::uint32_t rate, std::size_t frames) {
  std::vector<float> out(frames);
  std::uint32_t noise = 12345;
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    noise = noise * 1664525u + 1013904223u;
    out[n] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * t) + 0.3 * std::sin(2 * std::numbers::pi * 3100 * t) +
                                0.15 * std::sin(2 * std::numbers::pi * 0.4 * rate * t) + 0.1 * (noise / 4294967296.0 - 0.5));
  }
  return out;
}

// Every conversion the program makes, on every instruction set the processor has, fed whole blocks and fed
// through resample_mono in odd pieces: the output equals the filter as defined within 1e-6. The last five
// reach the loops' other branches: blocks of 110 outputs or positions (not whole vectors of them), a factor
// of 6 up (symmetric phases, then the rest in groups) and factors 6 and 12 down.
TEST(ResamplerKernels, OutputEqualsThePlainFilter) {
  const std::pair<std::uint32_t, std::uint32_t> pairs[] = {{48000, 16000}, {44100, 16000}, {48000, 24000},
                                                           {24000, 48000}, {16000, 48000}, {44100, 48000},
                                                           {16000, 24000}, {48000, 48000}, {11025, 22050},
                                                           {22050, 11025}, {8000, 48000},  {48000, 8000},
                                                           {96000, 8000}};
  for (const auto& [in_rate, out_rate] : pairs) {
    const PlainFilter plain(in_rate, out_rate);
    const auto input = busy_signal(in_rate, in_rate / 2 + 777);
    std::size_t block_outputs = 0;
    for (ResamplerIsa isa : {ResamplerIsa::Best, ResamplerIsa::Avx2, ResamplerIsa::Baseline}) {
      auto r = Resampler::create(in_rate, out_rate, 1, isa);
      ASSERT_TRUE(r.has_value());
      SCOPED_TRACE(::testing::Message() << in_rate << " -> " << out_rate << " on " << r->isa_name());
      std::vector<float> out;
      const std::size_t block = r->block_frames();
      for (std::size_t at = 0; at + block <= input.size(); at += block) {
        ASSERT_TRUE(r->process_into(std::span<const float>(input).subspan(at, block), out).has_value());
      }
      const auto expected = plain.run(input, out.size());
      double worst = 0;
      for (std::size_t k = 0; k < out.size(); ++k) worst = std::max(worst, std::abs(out[k] - expected[k]));
      EXPECT_LT(worst, 1e-6);
      EXPECT_GT(out.size(), static_cast<std::size_t>(out_rate / 3));
      block_outputs = out.size();
    }
    SCOPED_TRACE(::testing::Message() << in_rate << " -> " << out_rate << " in odd pieces");
    ResamplerSlot slot;
    std::vector<float> pending, out;
    const std::size_t pieces[] = {1, 7, 333, 1001, 479, 2, 4799};
    for (std::size_t at = 0, i = 0; at < input.size(); at += pieces[i++ % std::size(pieces)]) {
      const std::size_t n = std::min(pieces[i % std::size(pieces)], input.size() - at);
      auto piece = resample_mono(slot, pending, std::span<const float>(input).subspan(at, n), in_rate, out_rate);
      ASSERT_TRUE(piece.has_value());
      out.insert(out.end(), piece->begin(), piece->end());
    }
    if (in_rate == out_rate) {
      EXPECT_EQ(out, input);  // equal rates pass through
      continue;
    }
    const auto expected = plain.run(input, out.size());
    double worst = 0;
    for (std::size_t k = 0; k < out.size(); ++k) worst = std::max(worst, std::abs(out[k] - expected[k]));
    EXPECT_LT(worst, 1e-6);
    EXPECT_EQ(out.size(), block_outputs);  // the same whole blocks were converted
  }
}

// ---- Block arithmetic and rebuilding --------------------------------------------------------

TEST(Resampler, BlockIsTenMillisecondsOfInput) {
  for (auto [rate, block] : {std::pair{48000u, 480u}, {44100u, 441u}, {16000u, 160u}, {8000u, 80u}}) {
    auto r = Resampler::create(rate, 24000, 1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->block_frames(), block);
  }
}

TEST(Resampler, WrongBlockLengthIsRefused) {
  auto r = Resampler::create(48000, 16000, 1);
  ASSERT_TRUE(r.has_value());
  const std::vector<float> short_block(479, 0.0f);
  const auto out = r->process(short_block);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind(), base::EngineErrorKind::Resample);
  EXPECT_EQ(out.error().text(), "expected 480 frames x 1 channels, got 479 samples");
}

TEST(Resampler, OutputCountAveragesTheRatioWithoutDrift) {
  // 44.1 kHz -> 16 kHz: 441 frames give 160 outputs on average; after 1,000 blocks the total is
  // exact.
  auto r = Resampler::create(44100, 16000, 1);
  ASSERT_TRUE(r.has_value());
  const std::vector<float> block(441, 0.1f);
  std::size_t total = 0, smallest = 1000, largest = 0;
  for (int i = 0; i < 1000; ++i) {
    auto out = r->process(block);
    ASSERT_TRUE(out.has_value());
    if (i > 0) smallest = std::min(smallest, out->size()), largest = std::max(largest, out->size());
    total += out->size();
  }
  EXPECT_GE(smallest, 159u);
  EXPECT_LE(largest, 161u);
  const double exact = 441000.0 * 16000 / 44100;
  EXPECT_EQ(static_cast<double>(total), exact);
}

TEST(Resampler, ChannelsAreConvertedIndependently) {
  // One conversion per form of the filter loop: up by a whole factor, down by one, any ratio.
  for (auto [in_rate, out_rate] : {std::pair{24000u, 48000u}, {48000u, 24000u}, {44100u, 16000u}}) {
    SCOPED_TRACE(::testing::Message() << in_rate << " -> " << out_rate);
    auto stereo = Resampler::create(in_rate, out_rate, 2);
    auto left = Resampler::create(in_rate, out_rate, 1);
    auto right = Resampler::create(in_rate, out_rate, 1);
    ASSERT_TRUE(stereo && left && right);
    const std::size_t block = stereo->block_frames();
    const auto l = sine(440, in_rate, block * 3), rr = sine(3000, in_rate, block * 3, 0.2);
    for (std::size_t b = 0; b < 3; ++b) {
      std::vector<float> interleaved;
      for (std::size_t f = 0; f < block; ++f) interleaved.push_back(l[b * block + f]), interleaved.push_back(rr[b * block + f]);
      auto s = stereo->process(interleaved);
      auto a = left->process(std::span<const float>(l).subspan(b * block, block));
      auto c = right->process(std::span<const float>(rr).subspan(b * block, block));
      ASSERT_TRUE(s && a && c);
      ASSERT_EQ(s->size(), 2 * a->size());
      for (std::size_t f = 0; f < a->size(); ++f) {
        EXPECT_EQ((*s)[2 * f], (*a)[f]);
        EXPECT_EQ((*s)[2 * f + 1], (*c)[f]);
      }
    }
  }
}

TEST(ResampleMono, EqualRatesPassThroughAndEmptyTheSlot) {
  ResamplerSlot slot;
  std::vector<float> pending;
  ASSERT_TRUE(resample_mono(slot, pending, std::vector<float>(100, 0.25f), 48000, 16000).has_value());
  ASSERT_TRUE(slot.has_value());
  ASSERT_EQ(pending.size(), 100u);
  const std::vector<float> input = {0.1f, -0.7f, 1.5f, std::numeric_limits<float>::denorm_min()};
  auto out = resample_mono(slot, pending, input, 16000, 16000);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, input);
  EXPECT_FALSE(slot.has_value());
  EXPECT_TRUE(pending.empty());
}

TEST(ResampleMono, WholeBlocksAreConvertedAndTheRestWaits) {
  ResamplerSlot slot;
  std::vector<float> pending;
  // One 20 ms block: two resampler blocks of 480, 160 samples each.
  auto first = resample_mono(slot, pending, std::vector<float>(960, 0.1f), 48000, 16000);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), 320u);
  EXPECT_TRUE(pending.empty());
  auto second = resample_mono(slot, pending, std::vector<float>(960, 0.1f), 48000, 16000);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->size(), 320u);
  // Less than a block: nothing yet, kept for the next call.
  auto third = resample_mono(slot, pending, std::vector<float>(300, 0.1f), 48000, 16000);
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->empty());
  EXPECT_EQ(pending.size(), 300u);
  auto fourth = resample_mono(slot, pending, std::vector<float>(180, 0.1f), 48000, 16000);
  ASSERT_TRUE(fourth.has_value());
  EXPECT_EQ(fourth->size(), 160u);
  EXPECT_TRUE(pending.empty());
}

TEST(ResampleMono, RateChangeRebuildsAndDropsPendingInput) {
  ResamplerSlot slot;
  std::vector<float> pending;
  ASSERT_TRUE(resample_mono(slot, pending, std::vector<float>(1000, 0.1f), 48000, 16000).has_value());
  EXPECT_EQ(pending.size(), 40u);
  auto out = resample_mono(slot, pending, std::vector<float>(400, 0.1f), 44100, 16000);
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->input_rate(), 44100u);
  EXPECT_EQ(slot->block_frames(), 441u);
  EXPECT_TRUE(out->empty());          // the 40 old samples were dropped, so 400 < 441
  EXPECT_EQ(pending.size(), 400u);
  // A change of the output rate rebuilds too.
  ASSERT_TRUE(resample_mono(slot, pending, std::vector<float>(10, 0.1f), 44100, 24000).has_value());
  EXPECT_EQ(slot->output_rate(), 24000u);
  EXPECT_EQ(pending.size(), 10u);
}

TEST(ResampleMono, RatesOutsideTheSupportedRangeAreRefused) {
  struct Case {
    std::uint32_t in, out;
    bool accepted;
  };
  const Case cases[] = {{0, 16000, false},      {1, 16000, false},      {7999, 16000, false}, {16000, 768001, false},
                        {4000000000u, 16000, false}, {48000, 0, false}, {8000, 16000, true},  {768000, 16000, true},
                        {16000, 768000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in << " -> " << c.out);
    ResamplerSlot slot;
    std::vector<float> pending = {0.5f};
    auto out = resample_mono(slot, pending, std::vector<float>(16, 0.1f), c.in, c.out);
    EXPECT_EQ(out.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(out.error().kind(), base::EngineErrorKind::Resample);
      EXPECT_THAT(out.error().text(), ::testing::StartsWith("unsupported sample rate "));
      EXPECT_FALSE(slot.has_value());
      EXPECT_EQ(pending.size(), 1u);
    }
    EXPECT_EQ(Resampler::create(c.in, c.out, 1).has_value(), c.accepted);
  }
  EXPECT_FALSE(Resampler::create(48000, 16000, 0).has_value());
}

// ---- Sample formats -------------------------------------------------------------------------

TEST(SampleFormat, F32ToPcm16) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in = {1.0f, -1.0f, 0.5f, 2.0f, std::nanf(""), inf, -inf, -0.99999f, 1.0f / 32767, -1.9f / 32767};
  EXPECT_THAT(f32_to_pcm16(in), ElementsAre(32767, -32767, 16383, 32767, 0, 32767, -32767, -32766, 1, -1));
  EXPECT_TRUE(f32_to_pcm16({}).empty());
}

TEST(SampleFormat, DownmixToMono) {
  EXPECT_THAT(downmix_to_mono(std::vector<float>{1, 3, 5}, 2), ElementsAre(2.0f, 2.5f));
  EXPECT_THAT(downmix_to_mono(std::vector<float>{1, 2, 3, 4, 5, 6}, 3), ElementsAre(2.0f, 5.0f));
  EXPECT_THAT(downmix_to_mono(std::vector<float>{0.5f, -1}, 1), ElementsAre(0.5f, -1.0f));
  EXPECT_THAT(downmix_to_mono(std::vector<float>{0.5f, -1}, 0), ElementsAre(0.5f, -1.0f));
  EXPECT_THAT(downmix_to_mono(std::vector<float>(7, 1.0f), 6), SizeIs(2));
}

// ---- Clip resampler -------------------------------------------------------------------------

std::vector<std::int16_t> pcm_tone(double frequency, std::uint32_t rate, std::size_t frames) {
  std::vector<std::int16_t> out(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    out[n] = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * frequency * n / rate)));
  }
  return out;
}

TEST(ClipResampler, DrainMakesTheOutputExactlyAsLongAsTheInput) {
  struct Case {
    std::uint32_t in, target;
    std::vector<std::size_t> pieces;
    std::size_t total;
  };
  const Case cases[] = {
      {24000, 48000, {480, 480, 480}, 2880},
      {24000, 48000, {1, 239, 7, 5000}, 2 * 5247},
      {24000, 48000, {100}, 200},  // shorter than one block
      {16000, 48000, {333, 1000}, 3 * 1333},
      {16000, 44100, {1600}, 4410},
      {24000, 44100, {1001}, 1001 * 44100 / 24000},
      {48000, 16000, {959}, 959 / 3},
      {16000, 48000, {0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in << " -> " << c.target << ", total " << c.total);
    ClipResampler clip(c.target);
    std::size_t produced = 0;
    for (auto n : c.pieces) {
      auto out = clip.push_pcm16(pcm_tone(500, c.in, n), c.in);
      ASSERT_TRUE(out.has_value());
      produced += out->size();
    }
    auto tail = resampler_drain(clip);
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(produced + tail->size(), c.total);
    EXPECT_FALSE(clip.input_rate().has_value());
    auto again = resampler_drain(clip);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->empty());
  }
}

TEST(ClipResampler, TheTailCarriesTheEndOfTheClip) {
  // 1 kHz at 24 kHz to 48 kHz: the drained output ends with the tone at full level.
  const auto input = pcm_tone(1000, 24000, 2400);
  ClipResampler clip(48000);
  auto out = clip.push_pcm16(input, 24000);
  ASSERT_TRUE(out.has_value());
  auto tail = resampler_drain(clip);
  ASSERT_TRUE(tail.has_value());
  out->insert(out->end(), tail->begin(), tail->end());
  ASSERT_EQ(out->size(), 4800u);
  const auto fit = fit_tone(*out, 1000, 48000, 4800 - 480, 4800 - 64);
  EXPECT_NEAR(fit.amplitude, 16000.0 / 32768, 0.01);
  EXPECT_LT(fit.residual_rms, 0.01);
  // Sample k of the output lies at input time k / 2 - 32: even samples reproduce input samples.
  EXPECT_NEAR((*out)[4000], input[2000 - 32] / 32768.0, 1e-3);
  EXPECT_NEAR((*out)[4001], (input[2000 - 32] + input[2001 - 32]) / 2 / 32768.0, 2e-3);
}

TEST(ClipResampler, EqualRatesPassThroughAndDrainNothing) {
  ClipResampler clip(48000);
  const std::vector<std::int16_t> in = {-32768, -1, 0, 1, 32767};
  auto out = clip.push_pcm16(in, 48000);
  ASSERT_TRUE(out.has_value());
  EXPECT_THAT(*out, ElementsAre(-1.0f, -1.0f / 32768, 0.0f, 1.0f / 32768, 32767.0f / 32768));
  auto tail = resampler_drain(clip);
  ASSERT_TRUE(tail.has_value());
  EXPECT_TRUE(tail->empty());
}

TEST(ClipResampler, NothingFedDrainsNothing) {
  ClipResampler clip(48000);
  auto tail = resampler_drain(clip);
  ASSERT_TRUE(tail.has_value());
  EXPECT_TRUE(tail->empty());
}

TEST(ClipResampler, AnotherInputRateRestartsFilterAndCounters) {
  ClipResampler clip(48000);
  ASSERT_TRUE(clip.push_pcm16(pcm_tone(500, 24000, 1000), 24000).has_value());
  EXPECT_EQ(clip.input_frames(), 1000u);
  auto out = clip.push_pcm16(pcm_tone(500, 16000, 100), 16000);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->empty());  // 100 < one 160-frame block of the new filter
  EXPECT_EQ(clip.input_rate(), 16000u);
  EXPECT_EQ(clip.input_frames(), 100u);
  EXPECT_EQ(clip.output_frames(), 0u);
  auto tail = resampler_drain(clip);
  ASSERT_TRUE(tail.has_value());
  EXPECT_EQ(tail->size(), 300u);  // only the 16 kHz part counts
}

TEST(ClipResampler, UnsupportedRatesAreRefusedWithoutChangingState) {
  ClipResampler clip(48000);
  ASSERT_TRUE(clip.push_pcm16(pcm_tone(500, 24000, 300), 24000).has_value());
  for (std::uint32_t rate : {0u, 1u, 7999u, 768001u, 4000000000u}) {
    auto out = clip.push_pcm16(pcm_tone(500, 24000, 10), rate);
    ASSERT_FALSE(out.has_value());
    EXPECT_THAT(out.error().text(), ::testing::StartsWith("unsupported sample rate"));
  }
  EXPECT_EQ(clip.input_rate(), 24000u);
  EXPECT_EQ(clip.input_frames(), 300u);
  ClipResampler silly_target(1);
  EXPECT_FALSE(silly_target.push_pcm16(pcm_tone(500, 24000, 10), 24000).has_value());
}

}  // namespace
}  // namespace zorvel::audio
