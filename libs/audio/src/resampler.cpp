#include "zorvel/audio/resampler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>

namespace zorvel::audio {

using base::EngineError;

// Coefficients for every table point: row s holds the 64 taps for the fraction s / 128 past the
// input sample at or before the output time (row 128 is fraction 1, so interpolation never
// wraps). Tap i multiplies the input sample at offset i - 31 from that sample.
struct Resampler::Table {
  static constexpr std::size_t kRows = kOversampling + 1;
  alignas(64) std::array<float, kRows * kSincLength> taps{};
  const float* row(std::size_t s) const noexcept { return taps.data() + s * kSincLength; }
};

namespace {

constexpr std::size_t kHalf = Resampler::kSincLength / 2;  // 32

double blackman_harris_squared(double x) {  // x in [0, 1]
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double w = a0 - a1 * std::cos(2 * std::numbers::pi * x) + a2 * std::cos(4 * std::numbers::pi * x) -
                   a3 * std::cos(6 * std::numbers::pi * x);
  return w * w;
}

double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

// Dot products of 64 samples with two coefficient rows, in eight lanes the compiler can keep in
// vector registers.
inline void dot2(const float* x, const float* a, const float* b, float& sa, float& sb) noexcept {
  float la[8] = {}, lb[8] = {};
  for (std::size_t i = 0; i < Resampler::kSincLength; i += 8) {
    for (std::size_t k = 0; k < 8; ++k) {
      la[k] += x[i + k] * a[i + k];
      lb[k] += x[i + k] * b[i + k];
    }
  }
  sa = ((la[0] + la[1]) + (la[2] + la[3])) + ((la[4] + la[5]) + (la[6] + la[7]));
  sb = ((lb[0] + lb[1]) + (lb[2] + lb[3])) + ((lb[4] + lb[5]) + (lb[6] + lb[7]));
}

inline float dot(const float* x, const float* a) noexcept {
  float la[8] = {};
  for (std::size_t i = 0; i < Resampler::kSincLength; i += 8) {
    for (std::size_t k = 0; k < 8; ++k) la[k] += x[i + k] * a[i + k];
  }
  return ((la[0] + la[1]) + (la[2] + la[3])) + ((la[4] + la[5]) + (la[6] + la[7]));
}

}  // namespace

std::expected<void, EngineError> check_sample_rate(std::uint32_t rate) {
  if (rate < kMinSampleRate || rate > kMaxSampleRate) {
    return std::unexpected(
        EngineError::resample(fmt::format("unsupported sample rate {} Hz (allowed {} to {} Hz)", rate, kMinSampleRate,
                                          kMaxSampleRate)));
  }
  return {};
}

std::expected<Resampler, std::string> Resampler::create(std::uint32_t input_rate, std::uint32_t output_rate,
                                                        std::uint16_t channels) {
  if (input_rate == 0 || output_rate == 0 || channels == 0) {
    return std::unexpected(
        fmt::format("invalid resampler parameters: {} Hz -> {} Hz, {} channels", input_rate, output_rate, channels));
  }
  for (auto rate : {input_rate, output_rate}) {
    if (auto ok = check_sample_rate(rate); !ok) return std::unexpected(ok.error().text());
  }

  Resampler r;
  r.input_rate_ = input_rate;
  r.output_rate_ = output_rate;
  r.channels_ = channels;
  r.block_frames_ = std::max<std::size_t>(input_rate / 100, 1);
  const std::uint64_t g = std::gcd(input_rate, output_rate);
  r.up_ = output_rate / g;
  r.down_ = input_rate / g;
  r.step_whole_ = static_cast<std::int64_t>(r.down_ / r.up_);
  r.step_fraction_ = r.down_ % r.up_;

  // Low-pass at 0.9 of the lower rate's Nyquist frequency, as a fraction of the input's.
  const double ratio = static_cast<double>(output_rate) / input_rate;
  const double cutoff = kCutoff * std::min(1.0, ratio);
  auto table = std::make_shared<Table>();
  for (std::size_t s = 0; s < Table::kRows; ++s) {
    std::array<double, kSincLength> row{};
    double sum = 0;
    for (std::size_t i = 0; i < kSincLength; ++i) {
      // Distance in input samples from the tap to the output time.
      const double t = static_cast<double>(s) / kOversampling + static_cast<double>(kHalf - 1) - static_cast<double>(i);
      const double window = blackman_harris_squared((t + kHalf) / kSincLength);
      row[i] = cutoff * sinc(cutoff * t) * window;
      sum += row[i];
    }
    // Unit gain at 0 Hz for every fraction.
    for (std::size_t i = 0; i < kSincLength; ++i) {
      table->taps[s * kSincLength + i] = static_cast<float>(row[i] / sum);
    }
  }
  // With few distinct output phases, interpolate each phase's coefficients once: the same
  // filter, one dot product per output instead of two.
  if (r.up_ <= kMaxPhaseRows) {
    r.phase_rows_.resize(r.up_ * kSincLength);
    for (std::uint64_t p = 0; p < r.up_; ++p) {
      const double position = static_cast<double>(p) * kOversampling / static_cast<double>(r.up_);
      const auto s = static_cast<std::size_t>(position);
      const auto weight = static_cast<float>(position - static_cast<double>(s));
      const float* a = table->row(s);
      const float* b = table->row(s + 1);
      for (std::size_t i = 0; i < kSincLength; ++i) {
        r.phase_rows_[p * kSincLength + i] = a[i] + weight * (b[i] - a[i]);
      }
    }
  }
  r.table_ = std::move(table);
  r.buffers_.assign(static_cast<std::size_t>(channels) * (kSincLength + r.block_frames_), 0.0f);
  return r;
}

std::expected<std::vector<float>, EngineError> Resampler::process(std::span<const float> input) {
  std::vector<float> out;
  if (auto ok = process_into(input, out); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}

std::expected<void, EngineError> Resampler::process_into(std::span<const float> input, std::vector<float>& out) {
  const std::size_t channels = channels_;
  if (input.size() != block_frames_ * channels) {
    return std::unexpected(EngineError::resample(
        fmt::format("expected {} frames x {} channels, got {} samples", block_frames_, channels, input.size())));
  }
  const std::size_t stride = kSincLength + block_frames_;
  for (std::size_t c = 0; c < channels; ++c) {
    float* buffer = buffers_.data() + c * stride + kSincLength;
    for (std::size_t f = 0; f < block_frames_; ++f) buffer[f] = input[f * channels + c];
  }

  // An output can be made once the 32 input samples after its time are here.
  const auto last = static_cast<std::int64_t>(block_frames_) - static_cast<std::int64_t>(kHalf) - 1;
  const std::size_t first_out = out.size();
  const auto estimate = static_cast<std::size_t>((block_frames_ * up_) / down_ + 2);
  out.resize(first_out + estimate * channels);
  float* write = out.data() + first_out;
  const double table_scale = static_cast<double>(kOversampling) / static_cast<double>(up_);
  while (next_index_ <= last) {
    // Buffer index of the sample 31 before the one at or before the output time.
    const auto offset = static_cast<std::size_t>(next_index_ + static_cast<std::int64_t>(kSincLength - kHalf + 1));
    if (!phase_rows_.empty()) {
      const float* row = phase_rows_.data() + phase_ * kSincLength;
      for (std::size_t c = 0; c < channels; ++c) *write++ = dot(buffers_.data() + c * stride + offset, row);
    } else {
      const double position = static_cast<double>(phase_) * table_scale;
      const auto s = static_cast<std::size_t>(position);
      const auto weight = static_cast<float>(position - static_cast<double>(s));
      const float* a = table_->row(s);
      const float* b = table_->row(s + 1);
      for (std::size_t c = 0; c < channels; ++c) {
        float sa = 0, sb = 0;
        dot2(buffers_.data() + c * stride + offset, a, b, sa, sb);
        *write++ = sa + weight * (sb - sa);
      }
    }
    phase_ += step_fraction_;
    next_index_ += step_whole_;
    if (phase_ >= up_) {
      phase_ -= up_;
      ++next_index_;
    }
  }
  out.resize(static_cast<std::size_t>(write - out.data()));

  // Keep the last 64 input samples as history for the next block.
  for (std::size_t c = 0; c < channels; ++c) {
    float* buffer = buffers_.data() + c * stride;
    std::copy(buffer + block_frames_, buffer + block_frames_ + kSincLength, buffer);
  }
  next_index_ -= static_cast<std::int64_t>(block_frames_);
  return {};
}

std::expected<std::vector<float>, EngineError> resample_mono(ResamplerSlot& slot, std::vector<float>& pending,
                                                             std::span<const float> input, std::uint32_t input_rate,
                                                             std::uint32_t output_rate) {
  if (auto ok = check_sample_rate(input_rate); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = check_sample_rate(output_rate); !ok) return std::unexpected(std::move(ok.error()));

  if (input_rate == output_rate) {
    slot.reset();
    pending.clear();
    return std::vector<float>(input.begin(), input.end());
  }
  if (!slot || slot->input_rate() != input_rate || slot->output_rate() != output_rate) {
    slot.reset();
    pending.clear();
    auto made = Resampler::create(input_rate, output_rate, 1);
    if (!made) return std::vector<float>{};
    slot.emplace(std::move(*made));
  }

  pending.insert(pending.end(), input.begin(), input.end());
  const std::size_t block = slot->block_frames();
  std::vector<float> result;
  std::size_t taken = 0;
  while (pending.size() - taken >= block) {
    const std::size_t before = result.size();
    if (!slot->process_into(std::span<const float>(pending).subspan(taken, block), result)) {
      result.resize(before);  // that block's output is lost
    }
    taken += block;
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
  return result;
}

std::vector<std::int16_t> f32_to_pcm16(std::span<const float> samples) {
  std::vector<std::int16_t> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float x = samples[i];
    if (std::isnan(x)) {
      out[i] = 0;
      continue;
    }
    const float scaled = std::clamp(std::clamp(x, -1.0f, 1.0f) * 32767.0f, -32768.0f, 32767.0f);
    out[i] = static_cast<std::int16_t>(scaled);  // conversion truncates toward zero
  }
  return out;
}

std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint16_t channels) {
  if (channels <= 1) return std::vector<float>(samples.begin(), samples.end());
  const std::size_t frames = (samples.size() + channels - 1) / channels;
  std::vector<float> out(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0;
    const std::size_t begin = f * channels;
    const std::size_t end = std::min(begin + channels, samples.size());
    for (std::size_t i = begin; i < end; ++i) sum += samples[i];
    out[f] = sum / static_cast<float>(channels);
  }
  return out;
}

}  // namespace zorvel::audio
