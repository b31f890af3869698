#pragma once
// The audio server side of the host: the playback streams (sink inputs) of the PulseAudio
// server and the recording of chosen ones.
//
// Each chosen playback stream is recorded by its own record stream on the monitor of the
// stream's sink, limited to that one playback stream (pa_stream_set_monitor_stream), as 32-bit
// float stereo at 48 kHz. Streams that start later are followed through the server's change
// notifications, and a recording that the server ends (the stream moved to another sink) is
// opened again on the new sink.
//
// Such a recording only gets what the sink mixes once it is in place, and PulseAudio mixes a
// sink's streams ahead of time: up to two seconds ahead while no client asks for a shorter
// latency (a null sink or a timer-scheduled sound card that is not suspended). A stream that
// started then had its first two seconds mixed within milliseconds of its start, before its
// recording could be opened, and they were never delivered. So the capture keeps a paused
// recording on each sink's monitor that asks for the recordings' short latency: while it runs,
// every sink mixes in blocks that short, and a new stream is recorded from its first blocks. A
// paused recording delivers nothing, and does not keep its sink from being suspended.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream_mixer.hpp"
#include "zorvel/platform/process.hpp"

namespace zorvel::audio_host {

using platform::ProcessId;

struct SinkInput {
  std::uint32_t index = 0;
  std::uint32_t sink = 0;
  std::optional<ProcessId> owner;  // the process that plays it, when it is known and local
};

// The owner named by a stream's application.process.id, unless application.process.host names
// another machine than `local_host` (its process ids mean nothing here).
std::optional<ProcessId> stream_owner(const char* process_id, const char* process_host,
                                      std::string_view local_host);

// The server's playback streams now. The error is the server's text ("Connection refused").
std::expected<std::vector<SinkInput>, std::string> list_sink_inputs(
    std::chrono::milliseconds timeout = std::chrono::seconds(3));

// What the recordings have delivered: frames so far (holes the server marks included), and how
// many recordings run on a stream that plays (a paused stream's recording delivers nothing).
struct RecordingDelivery {
  std::uint64_t frames = 0;
  std::size_t playing = 0;
};

class PulseCapture {
 public:
  // Whether a playback stream of this owner (nothing when unknown) is to be recorded.
  using Selector = std::function<bool(std::optional<ProcessId> owner)>;

  // Connects, subscribes to playback-stream changes and starts recording every chosen stream
  // into `mixer` (one mixer source per playback stream, named by its index). Returns once the
  // recordings of the streams present now are running. Errors: "connect to audio server: ..."
  // and "follow audio streams: ...". `mixer` must outlive the capture.
  static std::expected<std::unique_ptr<PulseCapture>, std::string> open(
      Selector selector, StreamMixer& mixer,
      std::chrono::milliseconds timeout = std::chrono::seconds(5));

  ~PulseCapture();
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;

  // Set once the server connection is lost: "audio server connection lost: ...".
  std::optional<std::string> failure() const;
  // Playback streams being recorded now.
  std::size_t recording_count() const;
  // Takes the loop's lock for a moment: not from the server's callbacks.
  RecordingDelivery delivery() const;

  struct Impl;

 private:
  explicit PulseCapture(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvel::audio_host
