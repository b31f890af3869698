/*
 * Records a reference clip from a chosen microphone and turns it into a 16-bit WAV clip. The
 * capture stream calls a sink that appends each live block to a shared state under a mutex: the
 * block is checked, mixed to mono, resampled and stored. Status queries read that state under the
 * same mutex and add faults seen on the stream itself. Finishing closes the stream first, so that
 * nothing else holds the state, then drains the resampler and encodes the result.
 */
#include "zorvel/audio/reference_recording.hpp"

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/audio/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zorvel::audio {
namespace {

// A stream without capture statistics counts as having lost nothing.
bool lost_frames(const AudioStream& stream) noexcept {
  const auto& stats = stream.capture_stats();
  return stats && (stats->dropped_frames.load() != 0 || stats->discontinuities.load() != 0);
}

// Meant for the state after a close, where having ended is normal, so only these three endings
// count as an interruption.
bool interrupted(StreamState state) noexcept {
  return state == StreamState::Error || state == StreamState::Drained || state == StreamState::DeviceChanged;
}

}  // namespace

void append_recording_block(RecordingState& state, std::span<const float> samples, std::uint16_t channels,
                            std::uint32_t rate) {
  // The first error sticks: later blocks are ignored and finishing returns that error.
  if (state.error) return;
  const std::uint64_t limit_frames = static_cast<std::uint64_t>(state.limit_rate()) * state.limit_seconds;
  // Once the limit is reached, blocks are dropped before they are checked, so a bad one can no
  // longer spoil a full recording.
  if (state.captured_frames >= limit_frames) return;

  // One NaN or infinity rejects the whole block. The PCM conversion would otherwise turn it into
  // silence or a full-scale sample unnoticed.
  const bool finite = std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); });
  if (channels < 1 || channels > kMaxRecordingChannels || rate < kMinReferenceRate || rate > kMaxReferenceRate ||
      samples.size() % channels != 0 || !finite ||
      (state.format_known && (channels != state.channels || rate != state.rate))) {
    state.error = ReferenceAudioError::InvalidCapture;
    return;
  }
  // Tested after the format check, so an empty block can still report a bad format but never sets
  // the format or resets the level.
  if (samples.empty()) return;
  state.format_known = true;
  state.channels = channels;
  state.rate = rate;

  const std::uint64_t room_frames = static_cast<std::uint64_t>(rate) * state.limit_seconds - state.captured_frames;
  // Cuts the block that crosses the limit. At 48000 Hz with a 60 s limit and 2879900 frames
  // captured, 100 frames are left, so a stereo block of 960 samples gives only its first 200.
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size(), room_frames * channels));
  const std::vector<float> mono = downmix_to_mono(samples.first(take), channels);
  // Counts frames at the capture rate, not the clip's, which the limit, the elapsed time and the
  // final length all rely on.
  state.captured_frames += mono.size();

  float largest = 0.0f;
  for (float s : mono) largest = std::max(largest, std::fabs(s));
  // The level is the peak of this block alone, taken after the mix, so opposite signals in two
  // channels cancel out.
  state.level = std::min(1.0f, largest);

  const std::vector<std::int16_t> pcm = f32_to_pcm16(mono);
  auto converted = state.resampler.push_pcm16(pcm, rate);
  if (!converted) {
    state.error = ReferenceAudioError::InvalidCapture;
    return;
  }
  const std::vector<std::int16_t> out = f32_to_pcm16(*converted);
  state.clip.insert(state.clip.end(), out.begin(), out.end());
}

RecordingStatus recording_state_status(const RecordingState& state) noexcept {
  const std::uint32_t rate = state.limit_rate();
  RecordingStatus status;
  // Rounds down to whole milliseconds: 24000 frames at 48000 Hz give 500. The rate must not be 0.
  status.elapsed_ms = state.captured_frames * 1000 / rate;
  status.level = state.level;
  status.error = state.error;
  status.limit_reached = state.captured_frames >= static_cast<std::uint64_t>(rate) * state.limit_seconds;
  return status;
}

BlockSink recording_block_sink(std::shared_ptr<RecordingShared> shared) {
  return [shared = std::move(shared)](CaptureBlock block) {
    if (!block.is_live()) return;
    // Held for the whole block, resampling included, so a status query sees a block either fully
    // added or not at all.
    std::lock_guard lock(shared->mutex);
    append_recording_block(shared->state, block.samples, block.channels, block.rate);
  };
}

std::expected<AudioStream, AudioError> open_recording_capture(AudioController& controller,
                                                              DeviceSelector selector,
                                                              std::shared_ptr<RecordingShared> shared) {
  return controller.open_stream(std::move(selector), DeviceDirection::Input,
                                recording_block_sink(std::move(shared)), std::nullopt);
}

std::expected<RecordingSession, ReferenceAudioError> RecordingSession::start(AudioController& controller,
                                                                             DeviceSelector selector,
                                                                             RecordingOptions options) {
  // Made before the stream opens because the sink needs somewhere to put its first block.
  auto shared = std::make_shared<RecordingShared>(options.limit_seconds);
  auto stream = open_recording_capture(controller, std::move(selector), shared);
  if (!stream) return std::unexpected(ReferenceAudioError::MicrophoneUnavailable);
  return RecordingSession(std::move(*stream), std::move(shared));
}

RecordingStatus RecordingSession::status() const {
  RecordingStatus status;
  {
    std::lock_guard lock(shared_->mutex);
    status = recording_state_status(shared_->state);
  }
  if (stream_.has_ended()) status.error = ReferenceAudioError::RecordingInterrupted;
  // Checked last, so lost audio takes precedence over an interruption and over any error in the
  // state.
  if (lost_frames(stream_)) status.error = ReferenceAudioError::AudioLost;
  return status;
}

std::expected<RecordingSession, ReferenceAudioError> start_reference_recording(AudioController& controller,
                                                                               std::string_view selection,
                                                                               RecordingOptions options) {
  auto inputs = list_input_devices(controller, ListingWait::ForAnswer);
  if (!inputs) return std::unexpected(ReferenceAudioError::MicrophoneUnavailable);
  const DeviceDescriptor* chosen = nullptr;
  // With the prefix, the rest must equal a device id: "uid:mic-1" looks for "mic-1". Anything else
  // must equal a device name.
  if (selection.size() >= 4 && selection.starts_with("uid:")) {
    const std::string_view id = selection.substr(4);
    for (const DeviceDescriptor& d : *inputs) {
      if (d.id == id) {
        chosen = &d;
        break;
      }
    }
  } else {
    for (const DeviceDescriptor& d : *inputs) {
      if (d.name != selection) continue;
      // Two devices with the same name are refused, as picking one could record from the wrong
      // microphone.
      if (chosen != nullptr) return std::unexpected(ReferenceAudioError::MicrophoneUnavailable);
      chosen = &d;
    }
  }
  if (chosen == nullptr) return std::unexpected(ReferenceAudioError::MicrophoneUnavailable);
  return RecordingSession::start(controller, DeviceSelector::by_id(chosen->id), options);
}

std::expected<RecordingSession, ReferenceAudioError> start_reference_recording(std::string_view selection) {
  auto controller = audio_controller();
  if (!controller) return std::unexpected(ReferenceAudioError::MicrophoneUnavailable);
  return start_reference_recording(**controller, selection);
}

std::expected<ReferenceClip, ReferenceAudioError> finish_reference_recording(RecordingSession session) {
  using E = ReferenceAudioError;
  const StreamStatus* status = session.stream_.status().get();
  // Read before the close, which ends the stream itself: a stream that had already ended by now
  // stopped on its own.
  const StreamState before = status ? status->current_state() : StreamState::Stopped;
  // The close returns after the capture worker has ended and released the sink.
  session.stream_.close();
  const StreamState after = status ? status->current_state() : StreamState::Stopped;
  if (is_terminal(before) || interrupted(after)) return std::unexpected(E::RecordingInterrupted);
  // Checked after the close so that losses in the last blocks count too.
  if (lost_frames(session.stream_)) return std::unexpected(E::AudioLost);

  std::shared_ptr<RecordingShared> shared = std::move(session.shared_);
  // The state is used below without its mutex, which is sound only if the sink has let go and this
  // is the sole owner.
  if (shared.use_count() != 1) return std::unexpected(E::RecordingInterrupted);
  return finish_recording_state(shared->state);
}

// Appends to the clip and drains the resampler in place, so call it once per recording.
std::expected<ReferenceClip, ReferenceAudioError> finish_recording_state(RecordingState& state) {
  using E = ReferenceAudioError;
  if (state.error) return std::unexpected(*state.error);
  // Concerns missing frames, not quiet ones. It also protects the division below, since only a
  // block with samples sets the rate.
  if (state.captured_frames == 0) return std::unexpected(E::Silent);

  auto tail = resampler_drain(state.resampler);
  if (!tail) return std::unexpected(E::ProcessingFailed);
  const std::vector<std::int16_t> pcm = f32_to_pcm16(*tail);
  state.clip.insert(state.clip.end(), pcm.begin(), pcm.end());

  // The clip must last as long as the capture: 96000 frames at 48000 Hz make 2 * kRecordingRate
  // samples. Extra samples from the drain are cut off, while too few are an error, because the
  // resize would pad them with silence.
  const std::uint64_t expected = state.captured_frames * kRecordingRate / state.rate;
  if (state.clip.size() < expected) return std::unexpected(E::ProcessingFailed);
  state.clip.resize(static_cast<std::size_t>(expected));
  return wav_pcm16_encode(kRecordingRate, state.clip);
}

}  // namespace zorvel::audio
