#pragma once
// The audio that processes play: the playback streams of the sound server, each with the process
// that plays it, and the recording of chosen ones (the capture of one process tree's output, or
// of everything but one tree's).
//
// On Linux the streams are the sink inputs of the user's PulseAudio (or PipeWire pulse) server.
// Each chosen stream is recorded by its own record stream on the monitor of the stream's sink,
// limited to that one stream (pa_stream_set_monitor_stream), as 32-bit float stereo at 48 kHz.
// Streams that start later are followed through the server's change notifications, and a
// recording that the server ends (the stream moved to another sink) is opened again on the new
// sink.
//
// Such a recording only gets what the sink mixes once it is in place, and PulseAudio mixes a
// sink's streams ahead of time: up to two seconds ahead while no client asks for a shorter
// latency (a null sink or a timer-scheduled sound card that is not suspended). A stream that
// started then had its first two seconds mixed within milliseconds of its start, before its
// recording could be opened, and they were never delivered. So on PulseAudio the capture keeps a
// paused recording on each sink's monitor that asks for the recordings' short latency: while it
// runs, every sink mixes in blocks that short, and a new stream is recorded from its first
// blocks. A paused recording delivers nothing, and does not keep its sink from being suspended.
// PipeWire's pulse server mixes its graph in short steps anyway (a new stream's start was
// recorded whole without them); there, such recordings would only be more nodes of the host's
// name, each linked to a sink's monitor, and a stream relinked to the host by that name could
// end up on one of them instead of on its own recording, so none is made.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zorvel/platform/process.hpp"

namespace zorvel::platform {

struct PlaybackStream {
  std::uint32_t index = 0;
  std::uint32_t sink = 0;          // the output it plays on
  std::optional<ProcessId> owner;  // the process that plays it, when it is known and local
};

// The server's playback streams now. The error is the server's text ("Connection refused").
std::expected<std::vector<PlaybackStream>, std::string> list_playback_streams(
    std::chrono::milliseconds timeout = std::chrono::seconds(3));

// What the recordings deliver: 32-bit float, interleaved stereo, at 48 kHz.
inline constexpr std::uint32_t kRecordingRateHz = 48000;
inline constexpr std::uint16_t kRecordingChannels = 2;

// Where a capture's recordings go: one source for each recorded playback stream, named by the
// stream's index. Called on the capture's own thread.
class RecordingReceiver {
 public:
  virtual void add_source(std::uint32_t id) = 0;
  virtual void remove_source(std::uint32_t id) = 0;
  virtual void push(std::uint32_t id, std::span<const float> samples) = 0;
  // Frames the server marks as a hole in the recording.
  virtual void push_silence(std::uint32_t id, std::size_t frames) = 0;

 protected:
  ~RecordingReceiver() = default;
};

// What the recordings have delivered: frames so far (holes the server marks included), and how
// many recordings run on a stream that plays (a paused stream's recording delivers nothing).
struct RecordingDelivery {
  std::uint64_t frames = 0;
  std::size_t playing = 0;
};

// The most `ProcessAudioCapture::open` waits for each of its two answers by default.
inline constexpr std::chrono::milliseconds kCaptureOpenWait{5000};

class ProcessAudioCapture {
 public:
  // Whether a playback stream of this owner (nothing when unknown) is to be recorded.
  using Selector = std::function<bool(std::optional<ProcessId> owner)>;

  // Connects, follows the playback streams and starts recording every chosen one into
  // `receiver`. Returns once the recordings of the streams present now are running: it waits at
  // most `timeout` for the connection, then as long for the streams. Errors: "connect to audio
  // server: ..." and "follow audio streams: ...". `receiver` must outlive the capture.
  static std::expected<std::unique_ptr<ProcessAudioCapture>, std::string> open(
      Selector selector, RecordingReceiver& receiver, std::chrono::milliseconds timeout = kCaptureOpenWait);

  ~ProcessAudioCapture();
  ProcessAudioCapture(const ProcessAudioCapture&) = delete;
  ProcessAudioCapture& operator=(const ProcessAudioCapture&) = delete;

  // Set once the server connection is lost: "audio server connection lost: ...".
  std::optional<std::string> failure() const;
  // Playback streams being recorded now.
  std::size_t recording_count() const;
  // Those of them that `owner` plays. A process that ended has its streams removed by the server
  // once it has seen the end, and their recordings end once they delivered what it played.
  // Takes the capture thread's lock for a moment: not from the receiver's calls.
  std::size_t recording_count_of(ProcessId owner) const;
  // Takes the capture thread's lock for a moment: not from the receiver's calls.
  RecordingDelivery delivery() const;

  struct Impl;

 private:
  explicit ProcessAudioCapture(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvel::platform
