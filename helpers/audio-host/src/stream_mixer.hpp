#pragma once
// Mixes the audio of several recorded streams, each arriving in its own pieces and at its own
// pace, into one stream of frames paced by the caller's clock.
//
// A sound server's clock is not the caller's: a recording can deliver a percent more or less
// than the nominal rate against the steady clock, and in bursts tens of milliseconds apart. So
// each source keeps a queue that is played at its own rate: a source starts once its queue held
// `start_frames` (from its newest `start_frames`: a first burst is not played late), and from
// then on its queue is read at a rate that keeps it about that full. The rate follows a
// smoothed measure of the fill (a proportional-integral control on about a second's view, with
// a dead band of 8 ms, so the bursts of the deliveries do not move it and a recording on the
// caller's own clock is read sample for sample, while a drift between the clocks is learned and
// absorbed); the queue is read at that rate by cubic (Catmull-Rom) interpolation, so the audio
// is stretched or squeezed by a fraction of a percent and never cut.
//
// A source that runs dry anyway (its deliveries stalled longer than its fill lasts) contributes
// what it has and waits to fill up again, keeping the rate it learned; from then on it is held
// fuller, by the hole, one mixing step and 40 ms more (up to half of `max_frames`), and it
// starts again once it is that full, so a stall as long as that one is bridged the next time (a
// hole longer than `max_frames` is a recording that paused, and changes nothing). A queue that
// runs more than 80 ms beyond its fill, or beyond `max_frames` (a burst, nobody mixed for a
// while), loses its oldest frames down to its fill: the delay stays bounded, and a correction
// never bends the pitch by more than half a percent beyond the learned drift. Frames no source
// covers are silence.
//
// A source that is removed (its recording ended: the stream was removed or moved) is played out:
// what it delivered is mixed to its end at the rate it learned, whatever its fill, and then it is
// gone. A removed source never takes a pushed frame again.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "zorvel/platform/process_audio.hpp"

namespace zorvel::audio_host {

// Receives a capture's recordings (one source for each recorded stream).
class StreamMixer final : public platform::RecordingReceiver {
 public:
  struct Config {
    std::uint16_t channels = 2;
    // The fill each source starts at and is held about. Above the longest pause between a
    // recording's deliveries (seen up to 35 ms) plus one mixing step.
    std::size_t start_frames = 2880;  // 60 ms at 48 kHz
    std::size_t max_frames = 19200;   // 400 ms
    std::uint32_t sample_rate = 48000;  // the mixing rate: sets the control's time scale
  };

  // The most the reading rate departs from the nominal one (the clocks of sound servers seen
  // differ by about 1 %).
  static constexpr double kMaxRateCorrection = 0.02;

  explicit StreamMixer(Config config);

  void add_source(std::uint32_t id) override;
  void remove_source(std::uint32_t id) override;
  // Appends interleaved samples (whole frames; a partial last frame is ignored). Unknown ids
  // are ignored.
  void push(std::uint32_t id, std::span<const float> samples) override;
  void push_silence(std::uint32_t id, std::size_t frames) override;

  // Replaces `out` with `frames` mixed frames (interleaved).
  void mix(std::size_t frames, std::vector<float>& out);

  // Empties every queue (the sources stay, the removed ones go).
  void discard_buffered();

  // Whether a removed source still has frames to be mixed.
  bool playing_out() const;

  std::size_t source_count() const;  // the sources added and not removed
  std::uint64_t trimmed_frames() const;  // frames lost to the delay bound

 private:
  struct Source {
    std::vector<float> queue;  // interleaved; frame `head` is the next one read, `head - 1` the one before
    std::size_t head = 0;      // in frames
    double phase = 0.0;        // the reading position past frame `head`, in [0, 1)
    bool primed = false;
    bool played = false;       // primed at least once since it was added or discarded
    std::size_t fill = 0;      // the fill it is held about (start_frames at first)
    std::size_t silent = 0;    // output frames since it ran dry
    bool raised = false;       // its fill was raised after that hole; waiting to reach it
    double rate = 1.0;         // input frames per output frame
    double drift = 0.0;        // the learned part of `rate - 1`
    double smoothed_fill = 0.0;  // seconds; valid while primed
    std::size_t frames(std::size_t channels) const { return queue.size() / channels; }
    void compact(std::size_t channels);
  };
  void trim(Source& source);
  void steer(Source& source, std::size_t frames);
  // Adds up to `frames` frames of `source` to `out`; returns how many (fewer: it ran dry).
  std::size_t play(Source& source, std::size_t frames, float* out);

  Config config_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Source> sources_;
  std::vector<Source> removed_;  // played out, then dropped
  std::uint64_t trimmed_frames_ = 0;
};

}  // namespace zorvel::audio_host
