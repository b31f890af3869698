#include "delivery_watch.hpp"

#include "protocol.hpp"

namespace zorvel::audio_host {

std::string DeliveryWatch::look(const RecordingDelivery& delivery, std::chrono::steady_clock::time_point now) {
  if (delivery.playing != playing_) {
    // A stream began or stopped playing: the limit counts from now (a new recording's first audio
    // may come late).
    playing_ = delivery.playing;
    stall_.start(delivery.frames, now);
  }
  if (stall_.stall_told() && (playing_ == 0 || delivery.frames != stalled_at_)) {
    stall_.forget_stall();
    stall_.start(delivery.frames, now);
    delivering_told_ = true;
    return delivering_line();
  }
  if (playing_ == 0 || stall_.stall_told()) return {};
  if (stall_.update(delivery.frames, now) == audio::CaptureStallEvent::Stalled) {
    stalled_at_ = delivery.frames;
    return stalled_line();
  }
  if (!delivering_told_ && stall_.delivered()) {
    delivering_told_ = true;
    return delivering_line();
  }
  return {};
}

}  // namespace zorvel::audio_host
