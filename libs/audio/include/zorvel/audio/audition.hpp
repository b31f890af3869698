#pragma once
// Feeding one reference clip into a playback queue, 20 ms of clip at a time, converted to the
// output rate. Each `pump` step either writes what is already converted or converts the next
// piece, never both, so a caller that pumps in a loop fills the queue progressively and can
// stop between any two steps.
//
//   auto source = zorvel::audio::ClipSource::create(clip, output_rate);
//   while (!stopped) {
//     auto step = source->pump(producer);
//     if (!step) break;                        // drain failure or a non-finite sample
//     if (step->finished) break;               // everything written
//     if (!step->progress) wait_a_little();   // the queue is full
//   }

#include "zorvel/audio/clip_resampler.hpp"
#include "zorvel/audio/playback.hpp"
#include "zorvel/audio/wav.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace zorvel::audio {

struct PumpStep {
  bool progress = false;  // samples were written or clip data was converted
  bool finished = false;  // the whole clip, tail included, is in the queue
  friend bool operator==(const PumpStep&, const PumpStep&) = default;
};

// Why a pump failed.
enum class AuditionError : std::uint8_t { RateRefused, ConversionFailed, NonFiniteSample };

class ClipSource {
 public:
  // Refused (RateRefused) when `output_rate` lies outside 8,000..192,000 Hz.
  static std::expected<ClipSource, AuditionError> create(std::shared_ptr<const ReferenceClip> clip,
                                                         std::uint32_t output_rate);

  std::expected<PumpStep, AuditionError> pump(PlaybackProducer& producer);

  std::uint64_t pushed_total() const noexcept { return pushed_total_; }
  std::uint32_t output_rate() const noexcept { return resampler_.target_rate(); }
  bool finished() const noexcept { return finished_; }

 private:
  ClipSource(std::shared_ptr<const ReferenceClip> clip, std::uint32_t output_rate)
      : resampler_(output_rate), clip_(std::move(clip)) {}

  ClipResampler resampler_;
  std::vector<float> buffer_;
  std::size_t written_ = 0;  // of buffer_
  std::shared_ptr<const ReferenceClip> clip_;
  std::uint64_t position_ = 0;  // bytes of the clip's data converted
  std::uint64_t pushed_total_ = 0;
  bool finished_ = false;
};

}  // namespace zorvel::audio
