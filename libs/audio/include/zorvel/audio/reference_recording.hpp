#pragma once
// Recording a reference clip from the selected microphone.
//
// The microphone is opened as an input stream whose block sink converts every 20 ms block to
// mono 24,000 Hz PCM16 as it arrives, so finishing only drains the resampler tail and encodes.
// A recording holds at most 60 seconds; blocks after that are ignored and the status reports
// the limit reached.
//
//   auto session = zorvel::audio::start_reference_recording("uid:" + id);   // or a label
//   ... session->status().elapsed_ms, .level, .error, .limit_reached ...     // any thread
//   auto clip = zorvel::audio::finish_reference_recording(std::move(*session));
//
// Losses are never papered over: a stream that ends, loses frames on the way or delivers an
// unusable block turns the status to an error at once, and finishing refuses the recording.
// Dropping a session without finishing closes the stream and discards what was recorded.

#include "zorvel/audio/capture.hpp"
#include "zorvel/audio/clip_resampler.hpp"
#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/device.hpp"
#include "zorvel/audio/wav.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zorvel::audio {

inline constexpr std::uint32_t kRecordingRate = 24'000;
inline constexpr std::uint32_t kRecordingLimitSeconds = 60;
inline constexpr std::uint16_t kMaxRecordingChannels = 32;

struct RecordingStatus {
  std::uint64_t elapsed_ms = 0;
  float level = 0.0f;  // peak of the latest block, 0..1
  std::optional<ReferenceAudioError> error;
  bool limit_reached = false;
  friend bool operator==(const RecordingStatus&, const RecordingStatus&) = default;
};

// What the sink builds; guarded by RecordingShared::mutex while a session runs.
struct RecordingState {
  explicit RecordingState(std::uint32_t limit_seconds = kRecordingLimitSeconds) noexcept
      : limit_seconds(limit_seconds) {}

  ClipResampler resampler{kRecordingRate};
  std::vector<std::int16_t> clip;    // at 24,000 Hz
  std::uint64_t captured_frames = 0;  // mono frames at the capture rate
  bool format_known = false;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  float level = 0.0f;
  std::optional<ReferenceAudioError> error;  // only InvalidCapture is ever recorded
  std::uint32_t limit_seconds = kRecordingLimitSeconds;

  // The capture rate once known, else 24,000: the rate elapsed time and the limit count in.
  std::uint32_t limit_rate() const noexcept { return format_known ? rate : kRecordingRate; }
};

// Adds one block of interleaved samples: ignored after a recorded error or once full; records
// InvalidCapture for 0 or more than 32 channels, a rate outside 8,000..192,000 Hz, a partial
// frame, a NaN or infinite sample, or a format other than the first block's.
void append_recording_block(RecordingState& state, std::span<const float> samples, std::uint16_t channels,
                            std::uint32_t rate);

// Elapsed time, level, recorded error and limit of a state (the stream is not consulted).
RecordingStatus recording_state_status(const RecordingState& state) noexcept;

struct RecordingShared {
  explicit RecordingShared(std::uint32_t limit_seconds = kRecordingLimitSeconds) : state(limit_seconds) {}
  std::mutex mutex;
  RecordingState state;
};

// The block sink of a recording: drops blocks of an ended stream, appends every other one.
BlockSink recording_block_sink(std::shared_ptr<RecordingShared> shared);

// An input stream on `selector` whose blocks go to the recording.
std::expected<AudioStream, AudioError> open_recording_capture(AudioController& controller,
                                                              DeviceSelector selector,
                                                              std::shared_ptr<RecordingShared> shared);

struct RecordingOptions {
  // The recording's length limit (shorter ones let tests reach it quickly).
  std::uint32_t limit_seconds = kRecordingLimitSeconds;
};

class RecordingSession {
 public:
  // Opens the capture stream on `selector`; any open failure is MicrophoneUnavailable.
  static std::expected<RecordingSession, ReferenceAudioError> start(AudioController& controller,
                                                                    DeviceSelector selector,
                                                                    RecordingOptions options = {});

  RecordingSession(RecordingSession&&) noexcept = default;
  RecordingSession& operator=(RecordingSession&&) noexcept = default;

  // Any thread. An ended stream reports RecordingInterrupted, lost frames AudioLost (which wins).
  RecordingStatus status() const;

  const AudioStream& stream() const noexcept { return stream_; }

 private:
  friend std::expected<ReferenceClip, ReferenceAudioError> finish_reference_recording(RecordingSession session);
  RecordingSession(AudioStream stream, std::shared_ptr<RecordingShared> shared)
      : stream_(std::move(stream)), shared_(std::move(shared)) {}

  AudioStream stream_;
  std::shared_ptr<RecordingShared> shared_;
};

// Resolves `selection` among the physical inputs ("uid:" + an id, or a label that exactly one
// input carries) and starts recording from it; every failure is MicrophoneUnavailable.
std::expected<RecordingSession, ReferenceAudioError> start_reference_recording(std::string_view selection);
std::expected<RecordingSession, ReferenceAudioError> start_reference_recording(AudioController& controller,
                                                                               std::string_view selection,
                                                                               RecordingOptions options = {});

// The recording's end once its stream is closed: the recorded error, Silent without frames,
// ProcessingFailed when the resampler tail fails or the clip is shorter than the captured
// frames at 24,000 Hz (a longer one is cut to that length), then the encoded clip.
std::expected<ReferenceClip, ReferenceAudioError> finish_recording_state(RecordingState& state);

// Closes the stream and turns the recording into a 24,000 Hz clip.
std::expected<ReferenceClip, ReferenceAudioError> finish_reference_recording(RecordingSession session);

}  // namespace zorvel::audio
