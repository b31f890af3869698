#pragma once
// Whether an open capture stream still delivers. A stream can stay open and never end while its
// sound server has stopped feeding it (a suspended device, a session manager that lost its
// links): the follow monitors look at its frame counters on each pass and treat a stream that has
// delivered no frame for `kCaptureStallLimit` (a fresh one: for that and
// `kFirstDeliveryAllowance`) as stalled, with its own reason: its direction waits for it, and the
// monitor opens it again until a stream delivers, which counts as back and the direction goes on.
// The counters move in the library's data callback: a slow audio control thread does not hold
// them back.
//
// A sound server that stops as a whole (its process stopped, a hung server) silences every stream
// at once: that is not a lost device. While the audio control thread judges the server stopped
// (`SoundServerState::paused`, see `SoundServerPause`), a watch holds (its limit counts again from
// then on), the stream stays open and nothing is told: the stream goes on by itself once the
// server runs again.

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
inline constexpr std::string_view kMicrophoneStalledText = "selected microphone delivers no audio; waiting for it";
inline constexpr std::string_view kMeetingBusStalledText = "meeting bus delivers no audio; waiting for it";

// The frames a capture stream has delivered so far, kept or dropped (0 for an output stream).
inline std::uint64_t delivered_frames(const AudioStream& stream) {
  const auto& stats = stream.capture_stats();
  return stats ? stats->accepted_frames.load() + stats->dropped_frames.load() : 0;
}

// What one look at a watched stream found.
enum class CaptureStallEvent {
  None,          // nothing to tell
  Stalled,       // it has delivered nothing for the limit: tell it stalled, then open it again
  StalledAgain,  // the stream opened since a stall was told is silent too: open it again, telling nothing
  Delivering,    // the stream opened since a stall was told delivers: tell it back
};

// One stream's watch, used on the monitor's thread with the monitor's clock. It keeps whether a
// stall was told: a stream that stalls is told stalled once, however often the ones opened after
// it stall again, and told back once one of them delivers.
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

// The frames the sound server has asked of an open output stream so far.
inline std::uint64_t asked_frames(const AudioStream& stream) {
  return stream.status() ? stream.status()->requested_frames.load() : 0;
}

// Whether the sound server still feeds an open output stream. A server that runs asks an output
// for frames every few tens of milliseconds (silence while nothing is queued), but after its graph
// stood still for long PipeWire's pulse server (0.3.65) never again asks the outputs that were
// open meanwhile, while it feeds those opened since. An output that has been asked nothing while
// the server ran (not judged stopped) for the capture-stall limit in all (a fresh one: that and
// the first-delivery allowance) is unfed: its monitor opens it anew, keeping what is queued for it,
// and tells nothing. The time the server is judged stopped does not count, and does not start the
// count again either: with no microphone open, the server shows that it runs only while the other
// side's sound comes through the capture host, a few seconds at a time.
class OutputFeedWatch {
 public:
  // A stream was opened whose counter reads `frames` at `now`.
  void start(std::uint64_t frames, base::Clock::time_point now) {
    first_ = frames_ = frames;
    moved_at_ = looked_at_ = now;
    unasked_running_ = {};
  }
  // One look at the open stream: true when it is to be opened anew.
  bool unfed(std::uint64_t frames, base::Clock::time_point now, bool server_paused) {
    const base::Clock::duration since_look = now - looked_at_;
    looked_at_ = now;
    if (frames != frames_) {
      frames_ = frames;
      moved_at_ = now;
      unasked_running_ = {};
      return false;
    }
    if (!server_paused) unasked_running_ += since_look;
    const auto limit = frames_ != first_ ? kCaptureStallLimit : kCaptureStallLimit + kFirstDeliveryAllowance;
    if (unasked_running_ < limit) return false;
    unasked_running_ = {};
    return true;
  }
  // Whether the stream has been asked nothing for `quiet` (as of the last look), whatever the
  // server did meanwhile.
  bool asked_nothing_for(base::Clock::time_point now, base::Clock::duration quiet) const {
    return now - moved_at_ >= quiet;
  }

 private:
  std::uint64_t first_ = 0;
  std::uint64_t frames_ = 0;
  base::Clock::time_point moved_at_{};
  base::Clock::time_point looked_at_{};
  base::Clock::duration unasked_running_{};
};

// How long open output streams may go unasked before the server counts as stopped: they are
// asked for frames every few tens of milliseconds while the server runs. Captures that delivered
// within it show a server that runs.
inline constexpr std::chrono::milliseconds kOutputsQuietLimit{1000};

// Whether the sound server as a whole has stopped, judged by the one who watches it (the audio
// control thread) over its looks: it leaves questions unanswered (a stopped PulseAudio), it
// stopped answering since the last look, or it has asked none of the open output streams for a
// frame for `kOutputsQuietLimit` and the captures that delivered have delivered nothing for as
// long (a stopped PipeWire graph, whose pulse server still answers from what it knows). Outputs
// that go unasked while captures deliver are not a stopped server: the server runs and has
// stopped feeding those outputs (their monitors open them again); nor are outputs that go
// unasked while no capture has delivered (none open, or the capture host's recordings of a
// silent other side): nothing then shows a stopped server rather than outputs whose links a
// session manager lost, and their monitors open them anew, which a stopped graph leaves
// unanswered (the control thread's turns, controller.hpp). The captures are the control thread's
// and the capture host's recordings (`SoundServerCell::other_capture_begins`, whose sound counts):
// a recording begun since the last look is another capture even where the one before it ended
// meanwhile, so a new recording of a silent other side is not taken for the one that delivered. The
// outputs count once they flow: seen moving at two looks since the open outputs last changed (a
// stream opened on an idle PulseAudio null sink is asked for its first frames, then for nothing
// until the sink has rendered its idle block, up to two seconds later).
class SoundServerPause {
 public:
  explicit SoundServerPause(std::chrono::milliseconds quiet_limit = kOutputsQuietLimit) : quiet_limit_(quiet_limit) {}

  // One look at the server and its streams at `now`; the judgement follows it.
  void look(const SoundServerState& server, const StreamActivity& streams, base::Clock::time_point now) {
    const bool missed = seen_ && server.unanswered != unanswered_;
    unanswered_ = server.unanswered;
    seen_ = true;
    outputs_.look(streams.outputs_open, 0, streams.output_frames, now);
    captures_.look(streams.captures_open, streams.captures_begun, streams.capture_frames, now);
    const bool outputs_quiet = outputs_.flowed() && now - outputs_.moved_at >= quiet_limit_;
    const bool captures_quiet = captures_.moved() && now - captures_.moved_at >= quiet_limit_;
    paused_ = !server.answering || missed || (outputs_quiet && captures_quiet);
  }
  // The judgement of the last look (false before the first).
  bool paused() const noexcept { return paused_; }

 private:
  // One kind of stream over the looks: how many are open, how many have begun, and what they have
  // moved.
  struct Flow {
    std::uint32_t open = 0;
    std::uint64_t begun = 0;
    std::uint64_t frames = 0;
    int moving_looks = 0;  // looks that saw the frames move since the open streams changed (up to 2)
    base::Clock::time_point moved_at{};
    bool seen = false;

    void look(std::uint32_t now_open, std::uint64_t now_begun, std::uint64_t now_frames, base::Clock::time_point now) {
      if (!seen || now_open != open || now_begun != begun) {
        seen = true;
        open = now_open;
        begun = now_begun;
        frames = now_frames;
        moving_looks = 0;
        moved_at = now;
      } else if (now_frames != frames) {
        frames = now_frames;
        moved_at = now;
        if (moving_looks < 2) ++moving_looks;
      }
    }
    // Seen moving since the open streams last changed (one ended or began): once (they deliver),
    // twice (they flow).
    bool moved() const noexcept { return open > 0 && moving_looks >= 1; }
    bool flowed() const noexcept { return open > 0 && moving_looks >= 2; }
  };

  std::chrono::milliseconds quiet_limit_;
  bool seen_ = false;
  std::uint64_t unanswered_ = 0;
  Flow outputs_;
  Flow captures_;
  bool paused_ = false;
};

}  // namespace zorvel::audio
