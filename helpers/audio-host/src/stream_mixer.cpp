#include "stream_mixer.hpp"

#include <algorithm>
#include <cmath>

namespace zorvel::audio_host {

namespace {

// The fill control: the smoothed fill's error e (seconds) beyond a dead band of kBand sets the
// rate 1 + drift + kGain * e, and the drift learns kDriftGain * e per second. Critically damped
// at 0.5 rad/s: a source 1 % off the mixing rate moves its fill by about 10 ms beyond the band
// before the drift is learned (a few seconds). Within the band nothing changes: a recording on
// the caller's own clock is read at exactly its rate, sample for sample, and the smoothing keeps
// the bursts of the deliveries out of the rate.
constexpr double kGain = 1.0;          // per second
constexpr double kDriftGain = 0.25;    // per second squared
constexpr double kBand = 0.008;        // seconds
constexpr double kSmoothing = 0.5;     // seconds: time constant of the fill's smoothing
// The most the fill's error moves the rate at once (the learned drift aside): half a percent,
// so a correction never bends the pitch audibly. A queue that runs further ahead than
// kSlackSeconds beyond its fill (a burst, a stalled caller; more than the bursts of a sound
// server's deliveries) loses its oldest frames instead.
constexpr double kMaxErrorCorrection = 0.005;
constexpr double kSlackSeconds = 0.08;
// The most of the error the drift learns from per second (a burst being played off is no drift).
constexpr double kMaxDriftError = 0.01;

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
  sources_.try_emplace(id).first->second.fill = config_.start_frames;
}

void StreamMixer::remove_source(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  const auto found = sources_.find(id);
  if (found == sources_.end()) return;
  if (found->second.frames(config_.channels) > found->second.head) removed_.push_back(std::move(found->second));
  sources_.erase(found);
}

void StreamMixer::trim(Source& source) {
  const std::size_t channels = config_.channels;
  const std::size_t pending = source.frames(channels) - source.head;
  const auto slack = static_cast<std::size_t>(kSlackSeconds * config_.sample_rate);
  if (pending > std::min(config_.max_frames, source.fill + slack)) {
    const std::size_t drop = pending - source.fill;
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
  const double off = source.smoothed_fill - static_cast<double>(source.fill) / rate;
  const double error = off > kBand ? off - kBand : (off < -kBand ? off + kBand : 0.0);
  source.drift = std::clamp(source.drift + kDriftGain * std::clamp(error, -kMaxDriftError, kMaxDriftError) * elapsed,
                            -kMaxRateCorrection, kMaxRateCorrection);
  source.rate = 1.0 + std::clamp(source.drift + std::clamp(kGain * error, -kMaxErrorCorrection, kMaxErrorCorrection),
                                 -kMaxRateCorrection, kMaxRateCorrection);
}

namespace {

// The interpolation loop; `Channels` 0 reads the count at run time (the recordings are stereo).
template <std::size_t Channels>
std::size_t interpolate(const float* data, std::size_t available, std::size_t runtime_channels, double rate,
                        std::size_t& head_io, double& phase_io, std::size_t frames, float* out) {
  const std::size_t channels = Channels != 0 ? Channels : runtime_channels;
  std::size_t head = head_io;
  double phase = phase_io;
  std::size_t i = 0;
  // A position past the last frame needs the next one, which has not come yet.
  for (; i < frames && (head + 1 < available || (head < available && phase == 0.0)); ++i) {
    const float* x0 = data + head * channels;
    const float* xm1 = head > 0 ? x0 - channels : x0;
    const float* x1 = head + 1 < available ? x0 + channels : x0;
    const float* x2 = head + 2 < available ? x1 + channels : x1;
    const auto t = static_cast<float>(phase);
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float wm1 = 0.5f * (-t3 + 2.0f * t2 - t);
    const float w0 = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
    const float w1 = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
    const float w2 = 0.5f * (t3 - t2);
    float* frame = out + i * channels;
    for (std::size_t c = 0; c < channels; ++c) frame[c] += wm1 * xm1[c] + w0 * x0[c] + w1 * x1[c] + w2 * x2[c];
    phase += rate;
    const auto step = static_cast<std::size_t>(phase);  // phase >= 0
    head += step;
    phase -= static_cast<double>(step);
  }
  head_io = head;
  phase_io = phase;
  return i;
}

}  // namespace

std::size_t StreamMixer::play(Source& source, std::size_t frames, float* out) {
  const std::size_t channels = config_.channels;
  const std::size_t available = source.frames(channels);
  if (channels == 2)
    return interpolate<2>(source.queue.data(), available, 2, source.rate, source.head, source.phase, frames, out);
  return interpolate<0>(source.queue.data(), available, channels, source.rate, source.head, source.phase, frames, out);
}

void StreamMixer::mix(std::size_t frames, std::vector<float>& out) {
  const std::size_t channels = config_.channels;
  out.assign(frames * channels, 0.0f);
  std::lock_guard lock(mutex_);
  // What a removed source has left, from where it stands (or from its newest fill, when it never
  // started: a first burst is not played late), at the rate it learned; then it is gone.
  std::erase_if(removed_, [&](Source& source) {
    if (!source.primed) {
      const std::size_t pending = source.frames(channels) - source.head;
      if (pending > source.fill) source.head += pending - source.fill;
      source.phase = 0.0;
      source.primed = true;
    }
    return play(source, frames, out.data()) < frames;
  });
  for (auto& [id, source] : sources_) {
    const std::size_t pending = source.frames(channels) - std::min(source.head, source.frames(channels));
    if (!source.primed) {
      if (source.played && !source.raised && pending >= source.fill && source.silent <= config_.max_frames) {
        // Its deliveries stalled longer than its fill lasted: hold it fuller from now on, by
        // the hole, one mixing step and 40 ms for the bursts around a stall, and start again
        // once it is that full. (A longer hole is a recording that paused, not a stall.)
        source.fill = std::min(source.fill + source.silent + frames + config_.sample_rate / 25, config_.max_frames / 2);
        source.fill = std::max(source.fill, config_.start_frames);
        source.raised = true;
      }
      if (pending < source.fill) {
        if (source.played && !source.raised) source.silent += frames;
        continue;
      }
      // Start from what plays now: what came beyond the fill (a burst) is not played late.
      if (pending > source.fill) {
        source.head += pending - source.fill;
        source.phase = 0.0;
      }
      source.primed = true;
      source.played = true;
      source.raised = false;
      source.silent = 0;
      source.smoothed_fill = (static_cast<double>(source.fill) - source.phase) / config_.sample_rate;
    }
    steer(source, frames);
    const std::size_t given = play(source, frames, out.data());
    if (given < frames) {
      source.primed = false;  // ran dry: fill up again first
      source.silent = frames - given;
      source.head = std::min(source.head, source.frames(channels));
    }
    source.compact(channels);
  }
}

void StreamMixer::discard_buffered() {
  std::lock_guard lock(mutex_);
  removed_.clear();
  for (auto& [id, source] : sources_) {
    source.queue.clear();
    source.head = 0;
    source.phase = 0.0;
    source.primed = false;
    source.played = false;
    source.raised = false;
    source.fill = config_.start_frames;
    source.silent = 0;
  }
}

bool StreamMixer::playing_out() const {
  std::lock_guard lock(mutex_);
  return !removed_.empty();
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
