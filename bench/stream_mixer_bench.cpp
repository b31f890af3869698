// The capture helper's mixing step per 10 ms of 48 kHz stereo: each recording's 480 frames
// pushed, then 480 frames mixed, with 1 and 4 recordings. The mixer reads each queue at a rate
// of its own (cubic interpolation); as the reference, the same step of the mixer it replaced,
// which copied each queue's frames as they came (kept here as it was).

#include "stream_mixer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace {

using zorvel::audio_host::StreamMixer;

// The former mixer: a fixed start fill, frames copied as they came, silence when dry.
class CopyingMixer {
 public:
  explicit CopyingMixer(std::uint16_t channels) : channels_(channels) {}
  void add_source(std::uint32_t id) { sources_.try_emplace(id); }
  void push(std::uint32_t id, std::span<const float> samples) {
    auto& source = sources_.at(id);
    source.queue.insert(source.queue.end(), samples.begin(), samples.end());
    const std::size_t pending = (source.queue.size() - source.head) / channels_;
    if (pending > kMaxFrames) source.head += (pending - kStartFrames) * channels_;
    source.compact();
  }
  void mix(std::size_t frames, std::vector<float>& out) {
    out.assign(frames * channels_, 0.0f);
    for (auto& [id, source] : sources_) {
      const std::size_t pending = (source.queue.size() - source.head) / channels_;
      if (!source.primed) {
        if (pending < kStartFrames) continue;
        source.primed = true;
      }
      const std::size_t take = std::min(frames, pending);
      const float* from = source.queue.data() + source.head;
      for (std::size_t i = 0; i < take * channels_; ++i) out[i] += from[i];
      source.head += take * channels_;
      if (take < frames) source.primed = false;
      source.compact();
    }
  }

 private:
  static constexpr std::size_t kStartFrames = 1920;
  static constexpr std::size_t kMaxFrames = 9600;
  struct Source {
    std::vector<float> queue;
    std::size_t head = 0;
    bool primed = false;
    void compact() {
      if (head > 0 && head * 2 >= queue.size()) {
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
      }
    }
  };
  std::uint16_t channels_;
  std::map<std::uint32_t, Source> sources_;
};

constexpr std::size_t kTickFrames = 480;  // 10 ms
constexpr std::uint16_t kChannels = 2;

std::vector<float> tone_piece(std::size_t frames) {
  std::vector<float> samples(frames * kChannels);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.5f * static_cast<float>(std::sin(static_cast<double>(i) * 0.029));
  return samples;
}

template <typename Mixer>
void run_ticks(benchmark::State& state, Mixer& mixer) {
  const auto sources = static_cast<std::uint32_t>(state.range(0));
  for (std::uint32_t id = 0; id < sources; ++id) mixer.add_source(id);
  const std::vector<float> start = tone_piece(2880);  // 60 ms: both mixers are playing from here on
  for (std::uint32_t id = 0; id < sources; ++id) mixer.push(id, start);
  const std::vector<float> piece = tone_piece(kTickFrames);
  std::vector<float> out;
  for (auto _ : state) {
    for (std::uint32_t id = 0; id < sources; ++id) mixer.push(id, piece);
    mixer.mix(kTickFrames, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::to_string(sources) + " recording(s), 480 stereo frames");
}

void BM_MixTick(benchmark::State& state) {
  StreamMixer mixer({.channels = kChannels});
  run_ticks(state, mixer);
}
BENCHMARK(BM_MixTick)->Arg(1)->Arg(4);

void BM_MixTickCopyingReference(benchmark::State& state) {
  CopyingMixer mixer(kChannels);
  run_ticks(state, mixer);
}
BENCHMARK(BM_MixTickCopyingReference)->Arg(1)->Arg(4);

}  // namespace
