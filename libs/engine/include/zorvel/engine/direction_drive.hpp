#pragma once
// One run of a translation direction: the drive loop that starts the direction's provider
// session, turns capture blocks into provider chunks, keeps silence flowing, routes translated
// speech to playback and transcripts to the caption path, and ends on stop, on the service's
// end or on a failure. The direction task wraps the loop and reports a failure to the engine
// loop as one line of redacted text behind the direction's prefix.
//
// Also here: `DriveBlock` (the item of a direction's capture channel) and `CaptureSender`, the
// shared slot through which the Listen direction's capture sources deliver their blocks.

#include "zorvel/audio/playback_worker.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/generation.hpp"
#include "zorvel/base/watch.hpp"
#include "zorvel/engine/conversion.hpp"
#include "zorvel/engine/direction.hpp"
#include "zorvel/languages/language_pair.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvel::engine {

inline constexpr std::size_t kCaptureChannelCapacity = 128;
inline constexpr std::size_t kPlaybackChannelCapacity = 64;
inline constexpr std::size_t kTranscriptChannelCapacity = 64;
inline constexpr std::size_t kVenueTranscriptChannelCapacity = 128;
inline constexpr std::size_t kDirectionErrorCapacity = 8;

// One block of captured audio addressed to a direction (by its source tag).
struct DriveBlock {
  std::vector<float> samples;  // interleaved by frame
  std::uint16_t channels = 1;
  std::uint8_t source_tag = 0;  // 0 microphone, 1 meeting bus, 2 one application, 3 all system audio
  std::uint32_t sample_rate = 0;
};

enum class CaptureSendResult : std::uint8_t { Sent, Full, Closed, Stale };

// The Listen direction's capture slot, shared by every Listen source. Until the first reset
// every delivery reports Closed.
class CaptureSender {
 public:
  explicit CaptureSender(const base::Clock& clock = base::real_clock());

  // Never waits. Stale when `source_generation` no longer holds `source_started_at` or when
  // `captured_at` lies before the last reset; otherwise Sent, Full or Closed. The block is
  // dropped in every case but Sent.
  CaptureSendResult try_send(DriveBlock block, std::optional<base::Clock::time_point> captured_at = std::nullopt,
                             const base::Generation* source_generation = nullptr,
                             std::uint64_t source_started_at = 0);

  // A new capture channel: its sender replaces the old one, the reset time becomes now, and
  // its receiver is returned (for a new drive loop, or dropped at once to close the slot).
  base::Receiver<DriveBlock> reset();

 private:
  const base::Clock* clock_;
  std::mutex mutex_;
  base::Sender<DriveBlock> sender_;
  base::Clock::time_point reset_time_;
};

// What every start of a direction's session during one run asks for.
struct StartRequest {
  std::string target;
  std::optional<std::string> source;
  std::uint8_t flags = 0;
  ProviderKind provider = ProviderKind::QwenLiveTranslate;
  friend bool operator==(const StartRequest&, const StartRequest&) = default;
};

// The provider language codes of one direction of a pair: zh-en is zh to en, en-zh en to zh,
// any other pair its own source and target; Speak keeps the order, Listen swaps it; for Gemini
// a target "zh" becomes "zh-Hans" and "pt" becomes "pt-BR" (the source is never mapped).
StartRequest direction_language_codes(ProviderKind provider, Direction direction,
                                      const languages::LanguagePair& pair);

// Translated speech for the direction's playback task.
using TranslatedAudio = audio::TranslatedAudio;

// A caption update of a direction. Update kind: 0 append, 1 replace, 2 final.
struct TranscriptUpdate {
  Direction direction = Direction::Speak;
  std::string text;
  bool translated = false;
  std::uint8_t update_kind = 0;
  friend bool operator==(const TranscriptUpdate&, const TranscriptUpdate&) = default;
};

inline constexpr std::uint8_t kTranscriptFinal = 2;

// A failed run, reported to the engine loop.
struct DirectionErrorReport {
  std::uint64_t generation = 0;
  Direction direction = Direction::Speak;
  std::string text;
  friend bool operator==(const DirectionErrorReport&, const DirectionErrorReport&) = default;
};

using DriveResult = std::expected<DriveState, EngineError>;

// The text of a session that closed without being asked (and without a reconnect to follow):
// the program's own sentence, in Chinese like every text it writes into the window; the
// interface text pairs give its English.
inline constexpr std::string_view kSessionClosedText = "翻译服务已断开连接";
inline constexpr std::string_view kPlaybackClosedText = "playback worker closed";

// The update kind of a provider transcript's stage: Delta 0 append, Interim 1 replace, Final 2
// final.
constexpr std::uint8_t transcript_update_kind(providers::TranscriptStage stage) noexcept {
  return static_cast<std::uint8_t>(stage);
}

// Hands one chunk to the session (24,000 Hz for OpenAI, 16,000 Hz otherwise).
std::expected<void, EngineError> push_provider_chunk(providers::ProviderSession& session, ProviderKind provider,
                                                     PcmChunk chunk);

enum class PlaybackStepResult : std::uint8_t { Sent, Stopped };

// Waits for room in the playback channel or for the stop signal, whichever comes first. On
// stop the audio is dropped. A closed playback channel is Protocol "playback worker closed".
boost::asio::awaitable<std::expected<PlaybackStepResult, EngineError>> playback_step(
    TranslatedAudio audio, base::Sender<TranslatedAudio>& playback, base::WatchReceiver<bool>& stop);

struct DriveInputs {
  DriveState state;
  StartRequest request;
  base::Receiver<DriveBlock> capture;
  base::WatchReceiver<bool> stop;  // the direction's stop signal
  std::optional<base::Sender<TranslatedAudio>> playback;
  std::optional<base::Sender<TranscriptUpdate>> transcripts;
  std::unique_ptr<providers::ProviderSession> session;
  const base::Clock* clock = &base::real_clock();  // the silence timer's clock
  // Two-way directions: a session that closes unasked fails the run. The venue pipeline
  // passes false and reads the loop's normal end as the provider's end.
  bool unasked_close_fails = true;
};

// Runs the direction until it stops (normal end, the state is returned) or fails.
//
// Behaviour worth knowing beyond the obvious routing:
// - a session that closes without being asked fails the run with kSessionClosedText (the
//   single Gemini reconnect after a go-away notice is the exception) unless
//   `unasked_close_fails` is false;
// - a final transcript update waits for room in the transcript channel (or for the stop
//   signal); other updates are dropped when the channel is full;
// - the stop signal is not watched while the session starts (its own start bound applies).
boost::asio::awaitable<DriveResult> drive_direction(DriveInputs inputs);

struct DirectionTaskInputs {
  languages::LanguagePair languages;
  Direction direction = Direction::Speak;
  ProviderKind provider = ProviderKind::QwenLiveTranslate;
  std::uint64_t generation = 0;
  base::Receiver<DriveBlock> capture;
  base::WatchReceiver<bool> stop;
  std::optional<base::Sender<TranslatedAudio>> playback;
  std::optional<base::Sender<TranscriptUpdate>> transcripts;
  base::Sender<DirectionErrorReport> errors;
  std::unique_ptr<providers::ProviderSession> session;
  const base::Clock* clock = &base::real_clock();
};

// "我说：" for Speak, "我听：" for Listen.
std::string_view direction_error_prefix(Direction direction) noexcept;

// A direction's failure as the window shows it after the prefix: the error's text without
// credentials, in Chinese where the interface text pairs know it, like every text the program
// writes into the window (the window's translator reads the English back from the same pairs).
// A text the pairs do not know, such as a service's own message, stays as it came.
std::string direction_failure_text(const EngineError& error);

// The body of a direction task: runs the drive loop; a failure is reported on the error
// channel as {generation, direction, prefix + direction_failure_text} (waiting for room,
// dropped when the channel is closed). Ends with the loop's result.
boost::asio::awaitable<DriveResult> run_direction_task(DirectionTaskInputs inputs);

}  // namespace zorvel::engine
