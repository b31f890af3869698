#include "stream_mixer.hpp"

#include <algorithm>

namespace zorvel::audio_host {

StreamMixer::StreamMixer(Config config) : config_(config) {
  if (config_.channels == 0) config_.channels = 1;
  config_.max_frames = std::max(config_.max_frames, config_.start_frames);
}

void StreamMixer::Source::compact() {
  if (head > 0 && head * 2 >= queue.size()) {
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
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
  const std::size_t pending = (source.queue.size() - source.head) / channels;
  if (pending > config_.max_frames) {
    const std::size_t drop = pending - config_.start_frames;
    source.head += drop * channels;
    trimmed_frames_ += drop;
  }
  source.compact();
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

void StreamMixer::mix(std::size_t frames, std::vector<float>& out) {
  const std::size_t channels = config_.channels;
  out.assign(frames * channels, 0.0f);
  std::lock_guard lock(mutex_);
  for (auto& [id, source] : sources_) {
    const std::size_t pending = (source.queue.size() - source.head) / channels;
    if (!source.primed) {
      if (pending < config_.start_frames) continue;
      source.primed = true;
    }
    const std::size_t take = std::min(frames, pending);
    const float* from = source.queue.data() + source.head;
    for (std::size_t i = 0; i < take * channels; ++i) out[i] += from[i];
    source.head += take * channels;
    if (take < frames) source.primed = false;  // ran dry: fill up again first
    source.compact();
  }
}

void StreamMixer::discard_buffered() {
  std::lock_guard lock(mutex_);
  for (auto& [id, source] : sources_) {
    source.queue.clear();
    source.head = 0;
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
