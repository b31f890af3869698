/*
 * Plays a reference clip by resampling it in short pieces into a playback queue. Each pump() call
 * either writes samples already converted or converts the next piece, so the caller repeats it
 * until the step's second value is true. `buffer_` and `written_` carry unwritten samples from
 * call to call, and `position_` counts the clip's converted bytes.
 */
#include "zorvel/audio/audition.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace zorvel::audio {

std::expected<ClipSource, AuditionError> ClipSource::create(std::shared_ptr<const ReferenceClip> clip,
                                                            std::uint32_t output_rate) {
  // A missing clip gets the same error as a rate outside the range.
  if (!clip || output_rate < kMinReferenceRate || output_rate > kMaxReferenceRate) {
    return std::unexpected(AuditionError::RateRefused);
  }
  return ClipSource(std::move(clip), output_rate);
}

std::expected<PumpStep, AuditionError> ClipSource::pump(PlaybackProducer& producer) {
  // 1. Write what is converted; nothing else in this step.
  if (written_ < buffer_.size()) {
    const std::span<const float> rest(buffer_.data() + written_, buffer_.size() - written_);
    const std::size_t accepted = rest.size() - producer.push_samples(rest);
    written_ += accepted;
    pushed_total_ += accepted;
    // The queue is full: the rest stays for the next call, and the step reports progress only if
    // something was accepted.
    if (written_ < buffer_.size()) return PumpStep{accepted > 0, false};
    buffer_.clear();
    written_ = 0;
    return PumpStep{accepted > 0, finished_};
  }

  const std::uint64_t data_bytes = clip_->samples * 2;
  if (position_ >= data_bytes) {
    // 2. The whole clip is converted: the resampler's tail once, then done.
    if (finished_) return PumpStep{false, true};
    auto tail = resampler_drain(resampler_);
    if (!tail) return std::unexpected(AuditionError::ConversionFailed);
    buffer_ = std::move(*tail);
    finished_ = true;
  } else {
    // 3. The next 20 ms of the clip.
    const std::uint64_t left = (data_bytes - position_) / 2;
    // At 24,000 Hz a piece is 480 samples, so 500 remaining samples go as 480 and then 20.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(clip_->rate / 50, 1u), left));
    std::vector<std::int16_t> piece(count);
    const std::uint64_t first = position_ / 2;
    for (std::size_t i = 0; i < count; ++i) piece[i] = clip_->sample(first + i);
    auto converted = resampler_.push_pcm16(piece, clip_->rate);
    if (!converted) return std::unexpected(AuditionError::ConversionFailed);
    buffer_ = std::move(*converted);
    position_ += static_cast<std::uint64_t>(count) * 2;
  }
  written_ = 0;
  // 4. Nothing that cannot be played reaches the queue.
  if (!std::all_of(buffer_.begin(), buffer_.end(), [](float s) { return std::isfinite(s); })) {
    return std::unexpected(AuditionError::NonFiniteSample);
  }
  // An empty tail ends playback here; otherwise the end is reported once the tail is written.
  return PumpStep{true, finished_ && buffer_.empty()};
}

}  // namespace zorvel::audio
