#pragma once
// Whether the capture's recordings still deliver. The mixer writes silence whatever its sources
// deliver, so a recording that the sound server stopped feeding would only sound silent: the
// capture looks at what its recordings have delivered every so often and tells, once, when the
// recordings of the streams that play have delivered nothing for the capture-stall limit (a
// recording that has delivered nothing yet: that and the first-delivery allowance), and once when
// they deliver again. It tells their first delivery too, once: a capture started anew while the
// one before it stalled says so as soon as its recordings are fed (a capture whose recordings
// deliver says nothing else). A stream that is paused (corked) is not expected to deliver; while
// no stream plays there is nothing to tell, and a stall told before is over.

#include "zorvel/audio/capture_host_client.hpp"
#include "zorvel/audio/capture_stall.hpp"
#include "zorvel/platform/process_audio.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace zorvel::audio_host {

using platform::RecordingDelivery;

inline constexpr std::chrono::milliseconds kDeliveryLookInterval = audio::kHostDeliveryLookInterval;

class DeliveryWatch {
 public:
  // One look; the event line to write (stalled_line or delivering_line), or an empty text.
  std::string look(const RecordingDelivery& delivery, std::chrono::steady_clock::time_point now);

 private:
  audio::CaptureStallWatch stall_;
  std::size_t playing_ = 0;
  std::uint64_t stalled_at_ = 0;  // the frames when the stall was told
  bool delivering_told_ = false;
};

}  // namespace zorvel::audio_host
