#include "stream_mixer.hpp"

#include <algorithm>
#include <cmath>

namespace zorvel::audio_host {

namespace {

// The fill control: the smoothed fill's error e (seconds) sets the rate 1 + drift + kGain * e,
// and the drift learns kDriftGain * e per second. Critically damped at 0.5 rad/s: a source
// 1 % off the mixing rate moves its fill by about 10 ms before the drift is learned (a few
// seconds), and the smoothing keeps the bursts of the deliveries out of the rate.
constexpr double kGain = 1.0;          // per second
constexpr double kDriftGain = 0.25;    // per second squared
constexpr double kSmoothing = 0.5;     // seconds: time constant of the fill's smoothing

}  // namespace

StreamMixer::StreamMixer(Config config) : config_(config) {
  if (config_.channels == 0) config_.channels = 1;
  if (config_.sample_rate == 0) config_.sample_rate = 48000;
  config_.start_frames = std::max<std::size_t>(config_.start_frames, 1);
  config_.max_frames = std::max(config_.max_frames, config_.start_frames);
}

void StreamMixer::Source::compact(std::size_t channels) {
  // Keeps the frame before `head`: the interpolation reads it.
  if (head > 1 && (head - 1) * 2 >= frames(channels)) {
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>((head - 1) * channels));
    head = 1;
  }
}

void StreamMixer::add_source(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  sources_.try_emplace(id);
}

void StreamMixer::remove_source(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  sources_.erase(id);
}

void StreamMixer::trim(Source& source) {
  const std::size_t channels = config_.channels;
  const std::size_t pending = source.frames(channels) - source.head;
  if (pending > config_.max_frames) {
    const std::size_t drop = pending - config_.start_frames;
    source.head += drop;
    source.smoothed_fill -= static_cast<double>(drop) / config_.sample_rate;
    trimmed_frames_ += drop;
  }
  source.compact(channels);
}

void StreamMixer::push(std::uint32_t id, std::span<const float> samples) {
  const std::size_t whole = samples.size() - samples.size() % config_.channels;
  std::lock_guard lock(mutex_);
  const auto found = sources_.find(id);
  if (found == sources_.end()) return;
  auto& queue = found->second.queue;
  queue.insert(queue.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(whole));
  trim(found->second);
}

void StreamMixer::push_silence(std::uint32_t id, std::size_t frames) {
  std::lock_guard lock(mutex_);
  const auto found = sources_.find(id);
  if (found == sources_.end()) return;
  found->second.queue.resize(found->second.queue.size() + frames * config_.channels, 0.0f);
  trim(found->second);
}

void StreamMixer::steer(Source& source, std::size_t frames) {
  const double rate = config_.sample_rate;
  const double pending = static_cast<double>(source.frames(config_.channels) - source.head);
  const double fill = (pending - source.phase) / rate;
  const double elapsed = static_cast<double>(frames) / rate;
  source.smoothed_fill += (fill - source.smoothed_fill) * std::min(1.0, elapsed / kSmoothing);
  const double error = source.smoothed_fill - static_cast<double>(config_.start_frames) / rate;
  source.drift = std::clamp(source.drift + kDriftGain * error * elapsed, -kMaxRateCorrection, kMaxRateCorrection);
  source.rate = 1.0 + std::clamp(source.drift + kGain * error, -kMaxRateCorrection, kMaxRateCorrection);
}

bool StreamMixer::play(Source& source, std::size_t frames, float* out) {
  const std::size_t channels = config_.channels;
  const std::size_t available = source.frames(channels);
  const float* data = source.queue.data();
  for (std::size_t i = 0; i < frames; ++i) {
    if (source.head >= available) return false;
    const std::size_t h = source.head;
    const float* x0 = data + h * channels;
    const float* xm1 = h > 0 ? x0 - channels : x0;
    const float* x1 = h + 1 < available ? x0 + channels : x0;
    const float* x2 = h + 2 < available ? x1 + channels : x1;
    const auto t = static_cast<float>(source.phase);
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float wm1 = 0.5f * (-t3 + 2.0f * t2 - t);
    const float w0 = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
    const float w1 = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
    const float w2 = 0.5f * (t3 - t2);
    float* frame = out + i * channels;
    for (std::size_t c = 0; c < channels; ++c) frame[c] += wm1 * xm1[c] + w0 * x0[c] + w1 * x1[c] + w2 * x2[c];
    source.phase += source.rate;
    const double step = std::floor(source.phase);
    source.head += static_cast<std::size_t>(step);
    source.phase -= step;
  }
  return true;
}

void StreamMixer::mix(std::size_t frames, std::vector<float>& out) {
  const std::size_t channels = config_.channels;
  out.assign(frames * channels, 0.0f);
  std::lock_guard lock(mutex_);
  for (auto& [id, source] : sources_) {
    const std::size_t pending = source.frames(channels) - std::min(source.head, source.frames(channels));
    if (!source.primed) {
      if (pending < config_.start_frames) continue;
      source.primed = true;
      source.smoothed_fill = (static_cast<double>(pending) - source.phase) / config_.sample_rate;
    }
    steer(source, frames);
    if (!play(source, frames, out.data())) {
      source.primed = false;  // ran dry: fill up again first
      source.head = std::min(source.head, source.frames(channels));
    }
    source.compact(channels);
  }
}

void StreamMixer::discard_buffered() {
  std::lock_guard lock(mutex_);
  for (auto& [id, source] : sources_) {
    source.queue.clear();
    source.head = 0;
    source.phase = 0.0;
    source.primed = false;
  }
}

std::size_t StreamMixer::source_count() const {
  std::lock_guard lock(mutex_);
  return sources_.size();
}

std::uint64_t StreamMixer::trimmed_frames() const {
  std::lock_guard lock(mutex_);
  return trimmed_frames_;
}

}  // namespace zorvel::audio_host
