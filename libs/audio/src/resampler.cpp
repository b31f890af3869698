#include "zorvel/audio/resampler.hpp"

#include "resampler_kernels.hpp"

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
                                                        std::uint16_t channels, ResamplerIsa isa) {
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
    r.kernels_ = &detail::resampler_kernels(isa == ResamplerIsa::Best   ? detail::KernelLevel::Avx512
                                            : isa == ResamplerIsa::Avx2 ? detail::KernelLevel::Avx2
                                                                        : detail::KernelLevel::Sse2);
  }
  if (r.kernels_ != nullptr) {
    for (std::uint64_t p = 0; p < r.up_; ++p) r.symmetry_.push_back(detail::symmetry_of(r.phase_rows_.data() + p * kSincLength));
    if (r.up_ == 1 && r.down_ > 1) {
      r.scratch_.resize(detail::decimate_scratch(r.max_outputs_per_block(), r.down_));
    } else if (r.down_ == 1) {
      r.scratch_.resize(detail::upsample_scratch(r.max_outputs_per_block() / r.up_ + 1, r.up_));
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
  if (channels == 1) {
    std::copy(input.begin(), input.end(), buffers_.begin() + kSincLength);
  } else {
    for (std::size_t c = 0; c < channels; ++c) {
      float* buffer = buffers_.data() + c * stride + kSincLength;
      for (std::size_t f = 0; f < block_frames_; ++f) buffer[f] = input[f * channels + c];
    }
  }

  // An output can be made once the 32 input samples after its time are here.
  const auto last = static_cast<std::int64_t>(block_frames_) - static_cast<std::int64_t>(kHalf) - 1;
  const std::size_t count = outputs_until(last);
  const std::size_t first_out = out.size();
  out.resize(first_out + count * channels);
  float* write = out.data() + first_out;
  // Buffer index of the sample 31 before the one at or before an output's time, less that
  // sample's index in the block.
  constexpr std::size_t kWindowStart = kSincLength - kHalf + 1;
  if (kernels_ != nullptr) {
    for (std::size_t c = 0; c < channels; ++c) {
      const float* x = buffers_.data() + c * stride + kWindowStart;
      if (down_ == 1 && phase_ == 0) {
        const detail::UpsampleRun run{x + next_index_, phase_rows_.data(), symmetry_.data(), count / up_, up_, channels,
                                      scratch_.data()};
        kernels_->upsample(run, write + c);
      } else if (up_ == 1 && count > 0 && symmetry_[0] == detail::Symmetry::AboutTap) {
        const detail::DecimateRun run{x + next_index_, phase_rows_.data(), count, down_, channels, scratch_.data()};
        kernels_->decimate(run, write + c);
      } else {
        const detail::PolyphaseRun run{x, phase_rows_.data(), next_index_, phase_, count, up_,
                                       step_whole_, step_fraction_, channels};
        kernels_->polyphase(run, write + c);
      }
    }
  } else {
    const double table_scale = static_cast<double>(kOversampling) / static_cast<double>(up_);
    std::int64_t index = next_index_;
    std::uint64_t phase = phase_;
    for (std::size_t k = 0; k < count; ++k) {
      const auto offset = static_cast<std::size_t>(index + static_cast<std::int64_t>(kWindowStart));
      const double position = static_cast<double>(phase) * table_scale;
      const auto s = static_cast<std::size_t>(position);
      const auto weight = static_cast<float>(position - static_cast<double>(s));
      const float* a = table_->row(s);
      const float* b = table_->row(s + 1);
      for (std::size_t c = 0; c < channels; ++c) {
        float sa = 0, sb = 0;
        dot2(buffers_.data() + c * stride + offset, a, b, sa, sb);
        *write++ = sa + weight * (sb - sa);
      }
      phase += step_fraction_;
      index += step_whole_;
      if (phase >= up_) {
        phase -= up_;
        ++index;
      }
    }
  }
  // Past the outputs made: phase_ + count * down_ in units of 1 / up_.
  const std::uint64_t advanced = phase_ + static_cast<std::uint64_t>(count) * down_;
  next_index_ += static_cast<std::int64_t>(advanced / up_);
  phase_ = advanced % up_;

  // Keep the last 64 input samples as history for the next block.
  for (std::size_t c = 0; c < channels; ++c) {
    float* buffer = buffers_.data() + c * stride;
    std::copy(buffer + block_frames_, buffer + block_frames_ + kSincLength, buffer);
  }
  next_index_ -= static_cast<std::int64_t>(block_frames_);
  return {};
}

std::size_t Resampler::outputs_until(std::int64_t last) const noexcept {
  if (last < next_index_) return 0;
  // Output k lies at position next_index_ + floor((phase_ + k * down_) / up_); count the k for
  // which that is at most `last`.
  const auto span = static_cast<std::uint64_t>(last - next_index_) + 1;
  return static_cast<std::size_t>((span * up_ - phase_ + down_ - 1) / down_);
}

const char* Resampler::isa_name() const noexcept { return kernels_ != nullptr ? kernels_->name : "table"; }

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

  // Whole blocks are converted straight from the input; only a partial block waits in
  // `pending` (which therefore never holds a whole block between calls).
  const std::size_t block = slot->block_frames();
  const std::size_t blocks = (pending.size() + input.size()) / block;
  std::vector<float> result;
  result.reserve(blocks * slot->max_block_output());
  auto convert = [&](std::span<const float> whole) {
    const std::size_t before = result.size();
    if (!slot->process_into(whole, result)) result.resize(before);  // that block's output is lost
  };
  std::size_t taken = 0;
  if (!pending.empty()) {
    // Complete the waiting block first; what stays short means the input is used up.
    taken = std::min((block - pending.size() % block) % block, input.size());
    pending.insert(pending.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(taken));
    std::size_t done = 0;
    for (; pending.size() - done >= block; done += block) convert(std::span<const float>(pending).subspan(done, block));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    if (!pending.empty()) return result;
  }
  for (; input.size() - taken >= block; taken += block) convert(input.subspan(taken, block));
  pending.insert(pending.end(), input.begin() + static_cast<std::ptrdiff_t>(taken), input.end());
  return result;
}

std::vector<std::int16_t> f32_to_pcm16(std::span<const float> samples) {
  std::vector<std::int16_t> out(samples.size());
  // Written without branches so the loop runs on vectors: NaN becomes 0, the rest is clamped.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float x = samples[i];
    const float finite_or_zero = x == x ? x : 0.0f;
    const float clamped = std::min(std::max(finite_or_zero, -1.0f), 1.0f);
    out[i] = static_cast<std::int16_t>(clamped * 32767.0f);  // conversion truncates toward zero
  }
  return out;
}

std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint16_t channels) {
  if (channels <= 1) return std::vector<float>(samples.begin(), samples.end());
  const std::size_t frames = (samples.size() + channels - 1) / channels;
  std::vector<float> out(frames);
  const std::size_t whole = samples.size() / channels;
  const auto divisor = static_cast<float>(channels);
  if (channels == 2) {
    // The common case, with the same additions as below in a loop the compiler vectorises.
    for (std::size_t f = 0; f < whole; ++f) out[f] = (0.0f + samples[2 * f] + samples[2 * f + 1]) / divisor;
  } else {
    for (std::size_t f = 0; f < whole; ++f) {
      float sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
      out[f] = sum / divisor;
    }
  }
  if (whole < frames) {
    float sum = 0;
    for (std::size_t i = whole * channels; i < samples.size(); ++i) sum += samples[i];
    out[whole] = sum / divisor;
  }
  return out;
}

}  // namespace zorvel::audio
