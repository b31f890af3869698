#pragma once
// Mixes the audio of several recorded streams, each arriving in its own pieces and at its own
// pace, into one stream of frames paced by the caller's clock.
//
// Each source keeps a queue. A source contributes only once its queue held `start_frames`
// (so the jitter of its deliveries does not cut its audio into pieces); when it runs dry it
// contributes what it has and waits to fill up again. A queue that grows beyond `max_frames`
// (the source runs ahead of the clock, or nobody mixed for a while) loses its oldest frames
// down to `start_frames`, which keeps the delay bounded. Frames no source covers are silence.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

namespace zorvel::audio_host {

class StreamMixer {
 public:
  struct Config {
    std::uint16_t channels = 2;
    std::size_t start_frames = 1920;  // 40 ms at 48 kHz
    std::size_t max_frames = 9600;    // 200 ms
  };

  explicit StreamMixer(Config config);

  void add_source(std::uint32_t id);
  void remove_source(std::uint32_t id);
  // Appends interleaved samples (whole frames; a partial last frame is ignored). Unknown ids
  // are ignored.
  void push(std::uint32_t id, std::span<const float> samples);
  void push_silence(std::uint32_t id, std::size_t frames);

  // Replaces `out` with `frames` mixed frames (interleaved).
  void mix(std::size_t frames, std::vector<float>& out);

  // Empties every queue (the sources stay).
  void discard_buffered();

  std::size_t source_count() const;
  std::uint64_t trimmed_frames() const;  // frames lost to the delay bound

 private:
  struct Source {
    std::vector<float> queue;  // samples from `head` on are pending
    std::size_t head = 0;
    bool primed = false;
    void compact();
  };
  void trim(Source& source);

  Config config_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Source> sources_;
  std::uint64_t trimmed_frames_ = 0;
};

}  // namespace zorvel::audio_host
