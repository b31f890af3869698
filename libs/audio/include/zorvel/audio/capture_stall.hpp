#pragma once
// Whether an open capture stream still delivers. A stream can stay open and never end while its
// sound server has stopped feeding it (a session manager that lost its links): the follow
// monitors look at its frame counters on each pass and treat a stream that has delivered no
// frame for `kCaptureStallLimit` (a fresh one: for that and `kFirstDeliveryAllowance`) as lost,
// with its own reason, and open it again; the stream opened then counts as back once it
// delivers. The counters move in the library's data callback: a slow audio control thread does
// not hold them back.
//
// A sound server that stops as a whole (its process stopped, a hung server) silences every stream
// at once: that is not a lost device. While `SoundServerPause` says the server has stopped, a
// watch holds (its limit counts again from then on), the stream stays open and nothing is told:
// the stream goes on by itself once the server runs again.

#include "zorvel/audio/controller.hpp"
#include "zorvel/base/clock.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace zorvel::audio {

inline constexpr std::chrono::milliseconds kCaptureStallLimit{3000};
// A capture opened on the monitor of an idle sink hears nothing until the sink renders its next
// block, up to two seconds later (an idle null sink, which is what the virtual cables are,
// renders in two-second blocks): a stream that has delivered nothing yet gets this much more.
inline constexpr std::chrono::milliseconds kFirstDeliveryAllowance{2000};
inline constexpr std::string_view kMicrophoneStalledText = "selected microphone delivers no audio; reconnecting";
inline constexpr std::string_view kMeetingBusStalledText = "meeting bus delivers no audio; reconnecting";

// The frames a capture stream has delivered so far, kept or dropped (0 for an output stream).
inline std::uint64_t delivered_frames(const AudioStream& stream) {
  const auto& stats = stream.capture_stats();
  return stats ? stats->accepted_frames.load() + stats->dropped_frames.load() : 0;
}

// What one look at a watched stream found.
enum class CaptureStallEvent {
  None,          // nothing to tell
  Stalled,       // it has delivered nothing for the limit: tell it lost, then open it again
  StalledAgain,  // the stream opened since a stall was told is silent too: open it again, telling nothing
  Delivering,    // the stream opened since a stall was told delivers: tell it back
};

// One stream's watch, used on the monitor's thread with the monitor's clock. It keeps whether a
// stall was told: a stream that stalls is told lost once, however often the ones opened after it
// stall again, and told back once one of them delivers.
class CaptureStallWatch {
 public:
  explicit CaptureStallWatch(std::chrono::milliseconds limit = kCaptureStallLimit,
                             std::chrono::milliseconds first_delivery_allowance = kFirstDeliveryAllowance)
      : limit_(limit), first_delivery_allowance_(first_delivery_allowance) {}

  // A stream was opened whose counters read `frames` at `now`.
  void start(std::uint64_t frames, base::Clock::time_point now) {
    first_ = last_ = frames;
    since_ = now;
  }
  // One look at the open stream whose counters read `frames` at `now`. While the sound server
  // has stopped (`server_paused`) the silence is the server's: the limit counts again from `now`
  // and nothing is told. Else the stream has stalled once its counters have not moved for the
  // limit (and, before its first frame, the allowance too).
  CaptureStallEvent update(std::uint64_t frames, base::Clock::time_point now, bool server_paused = false) {
    if (server_paused || frames != last_) {
      last_ = frames;
      since_ = now;
      if (server_paused) return CaptureStallEvent::None;
    } else if (now - since_ >= (delivered() ? limit_ : limit_ + first_delivery_allowance_)) {
      if (stall_told_) return CaptureStallEvent::StalledAgain;
      stall_told_ = true;
      return CaptureStallEvent::Stalled;
    }
    if (stall_told_ && delivered()) {
      stall_told_ = false;
      return CaptureStallEvent::Delivering;
    }
    return CaptureStallEvent::None;
  }
  // The stream is gone for another reason (it ended, none could be opened, another device was
  // chosen): a stall told before is over, and nothing is told of it.
  void forget_stall() { stall_told_ = false; }
  // Whether a stall was told and no stream opened since has delivered yet.
  bool stall_told() const { return stall_told_; }
  // Whether the stream has delivered anything since it was opened (as of the last look).
  bool delivered() const { return last_ != first_; }

 private:
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds first_delivery_allowance_;
  std::uint64_t first_ = 0;
  std::uint64_t last_ = 0;
  base::Clock::time_point since_{};
  bool stall_told_ = false;
};

// How long open output streams may go unasked before the server counts as stopped: they are
// asked for frames every few tens of milliseconds while the server runs.
inline constexpr std::chrono::milliseconds kOutputsQuietLimit{1000};

// Whether the sound server as a whole has stopped, as one watcher sees it over its looks: it
// leaves questions unanswered (a stopped PulseAudio), it stopped answering since the last look,
// or it has asked none of the open output streams for a frame for `kOutputsQuietLimit` (a stopped
// PipeWire graph, whose pulse server still answers from what it knows). The outputs count once
// they flow: seen moving at two looks since the open outputs last changed (a stream opened on an
// idle PulseAudio null sink is asked for its first frames, then for nothing until the sink has
// rendered its idle block, up to two seconds later).
class SoundServerPause {
 public:
  explicit SoundServerPause(std::chrono::milliseconds outputs_quiet_limit = kOutputsQuietLimit)
      : outputs_quiet_limit_(outputs_quiet_limit) {}

  bool paused(const SoundServerState& server, const OutputActivity& outputs, base::Clock::time_point now) {
    const bool missed = seen_ && server.unanswered != unanswered_;
    unanswered_ = server.unanswered;
    if (!seen_ || outputs.open != open_) {
      open_ = outputs.open;
      moving_looks_ = 0;
      output_frames_ = outputs.frames;
      outputs_moved_ = now;
    } else if (outputs.frames != output_frames_) {
      output_frames_ = outputs.frames;
      outputs_moved_ = now;
      if (moving_looks_ < 2) ++moving_looks_;
    }
    seen_ = true;
    const bool outputs_quiet = open_ > 0 && moving_looks_ >= 2 && now - outputs_moved_ >= outputs_quiet_limit_;
    return !server.answering || missed || outputs_quiet;
  }
  bool paused(const AudioController& controller, base::Clock::time_point now) {
    return paused(controller.sound_server(), controller.output_activity(), now);
  }

 private:
  std::chrono::milliseconds outputs_quiet_limit_;
  bool seen_ = false;
  std::uint64_t unanswered_ = 0;
  std::uint64_t output_frames_ = 0;
  std::uint32_t open_ = 0;
  int moving_looks_ = 0;  // looks that saw the outputs move since `open_` changed (up to 2)
  base::Clock::time_point outputs_moved_{};
};

}  // namespace zorvel::audio
