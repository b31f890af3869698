#pragma once
// Small signal helpers for tests that play and measure audio.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace zorvel::testing {

// A sine of `frequency` Hz at `amplitude` (0..1 of full scale) as 16-bit samples, `channels` interleaved.
inline std::vector<int16_t> sine_s16(double frequency, int rate, double seconds, double amplitude,
                                     int channels = 1) {
  const auto frames = static_cast<size_t>(rate * seconds);
  std::vector<int16_t> out(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
    for (int c = 0; c < channels; ++c) out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(std::lround(v * 32767.0));
  }
  return out;
}

// Root-mean-square level of mono samples, 0..1 of full scale.
inline double rms(std::span<const float> samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Power of one frequency in mono samples (Goertzel), normalised so a full-scale sine gives about 0.5.
inline double tone_power(std::span<const float> samples, double frequency, int rate) {
  if (samples.empty()) return 0.0;
  const double w = 2.0 * std::numbers::pi * frequency / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (float x : samples) {
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  const double n = static_cast<double>(samples.size());
  return 2.0 * power / (n * n);
}

// The frequency among `candidates` with the most power.
inline double dominant_of(std::span<const float> samples, std::span<const double> candidates, int rate) {
  double best = 0.0, best_power = -1.0;
  for (double f : candidates) {
    const double p = tone_power(samples, f, rate);
    if (p > best_power) best_power = p, best = f;
  }
  return best;
}

inline std::vector<float> s16_to_float(std::span<const int16_t> in) {
  std::vector<float> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
  return out;
}

}  // namespace zorvel::testing
