#pragma once
// The venue session worker: the thread "zorvel-venue-session" that runs one venue session at a
// time, from opening the capture device and the speaker to a drained end, and the handle through
// which the interface thread reaches it.
//
//   auto worker = start_venue_session_worker();                 // once, at start-up
//   auto generation = send_venue_command(*worker, std::move(start));   // Connecting
//   worker->stop();                                             // Stopped at once
//   auto status = worker->status_snapshot();                    // the page, every 150 ms
//
// Every start, stop and exit first advances the generation (under the status lock), clears the
// venue playback queue and writes the new stage. A session writes its status only while its
// generation is still current (checked under the same lock), so a session that is winding down
// can no longer change what the page shows, and its queued speech is discarded by the clear.
//
// The worker loop runs on the thread's own single-threaded runtime: for every command it first
// raises the running session's stop signal and waits for the session to end; a Start whose
// generation is no longer current (superseded while queued) is dropped.
//
// Exit: dropping the worker advances the generation, sends Shutdown and waits for the thread at
// most `exit_wait`; a thread still busy (a device opening that blocks, a provider connecting) is
// left to end on its own. It then holds only shared state of its own and the clock it was given.
//
// Locks: the status lock is the only lock here; it is taken with no other lock held and never
// across a wait.

#include "archive/caption_rows.hpp"
#include "venue/venue_choices.hpp"

#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/playback.hpp"
#include "zorvel/base/channel.hpp"
#include "zorvel/base/clock.hpp"
#include "zorvel/base/generation.hpp"
#include "zorvel/base/wait_group.hpp"
#include "zorvel/providers/provider_session.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace zorvel::app {

// The stage of the venue session as stored and shown (the window's venue_state).
enum class VenueStage : std::uint8_t { Idle = 0, Connecting = 1, Running = 2, Draining = 3, Stopped = 4, Failed = 5 };

// "Idle", "Connecting", "Running", "Draining", "Stopped", "Failed".
std::string_view venue_stage_name(VenueStage stage) noexcept;
constexpr bool venue_stage_active(VenueStage stage) noexcept {
  return stage == VenueStage::Connecting || stage == VenueStage::Running || stage == VenueStage::Draining;
}

inline constexpr std::string_view kVenueWorkerUnavailableText = "venue worker unavailable";
inline constexpr std::string_view kSessionSupersededText = "session superseded";
inline constexpr std::string_view kVenueSpeakerUnavailableText = "selected venue speaker is unavailable";
inline constexpr std::string_view kVenueCaptureInterruptedText = "venue capture device interrupted";
inline constexpr std::string_view kVenueSpeakerInterruptedText = "venue speaker interrupted";
inline constexpr std::string_view kVenueSpeakerInterruptedDrainingText = "venue speaker interrupted while draining";
inline constexpr std::string_view kVenueSpeakerNotDrainedText = "venue speaker did not drain translated speech";

// Which device a failed session lost (the window's venue_lost_device): none for every other
// failure (the service, a key, the worker).
enum class VenueFailureKind : std::uint8_t { None = 0, CaptureDevice = 1, Speaker = 2 };

// The device a session's own failure text (as it is made, before venue_failure_text) names:
// the capture device or the speaker interrupted, or the speaker missing at the start.
VenueFailureKind venue_failure_kind(std::string_view text) noexcept;

// A source language the service detects stands as "AUTO" in the chat rows and the archive.
inline constexpr std::string_view kVenueAutoSourceCode = "AUTO";

inline constexpr std::chrono::milliseconds kVenueSupervisionTick{100};
inline constexpr std::chrono::milliseconds kVenuePlaybackDrainPoll{50};
inline constexpr std::chrono::milliseconds kVenueQueueDrainPoll{20};
inline constexpr std::chrono::seconds kVenueDrainDeadline{125};
inline constexpr std::chrono::milliseconds kVenueExitWait{2000};

using CaptionRowsList = std::shared_ptr<const std::vector<CaptionListRow>>;
using TimeTextList = std::shared_ptr<const std::vector<std::string>>;

// The one shared status of the worker (a snapshot copies the texts and shares the lists).
struct VenueStatus {
  std::string message;
  std::string source_text;
  std::string target_text;
  std::string output_label;
  base::Clock::duration frozen_elapsed{0};
  std::optional<base::Clock::time_point> started_at;
  CaptionRowsList caption_rows = std::make_shared<const std::vector<CaptionListRow>>();
  TimeTextList time_texts = std::make_shared<const std::vector<std::string>>();
  CaptionRowsList archive_captions = std::make_shared<const std::vector<CaptionListRow>>();
  std::uint64_t generation = 0;
  std::uint64_t captured_frames = 0;
  std::uint64_t played_frames = 0;
  std::uint64_t caption_version = 0;
  float level = 0.0f;
  VenueStage stage = VenueStage::Idle;
  VenueFailureKind failure = VenueFailureKind::None;  // of a Failed stage; cleared by every new stage
};

// What one session needs, built by the start callback.
struct VenueStart {
  std::string capture_choice;  // "uid:" and the device id
  std::string speaker_id;
  VenueLanguages languages;
  std::unique_ptr<providers::ProviderSession> session;  // built, not started
  std::vector<std::string> secrets;                      // key texts kept out of every message
  std::string source_code;  // of the chat rows: the Doubao source, else "AUTO"
  std::string target_code;
};

struct VenueStartCommand {
  VenueStart start;
  std::uint64_t generation = 0;
};
struct VenueStopCommand {};
struct VenueShutdownCommand {};
using VenueCommand = std::variant<VenueStartCommand, VenueStopCommand, VenueShutdownCommand>;

struct VenueWorkerOptions {
  // The audio control thread the streams are opened through; none: the process-wide one.
  std::shared_ptr<audio::AudioController> controller;
  // Waits, ticks, the drain deadline and the running time. Must outlive the worker thread.
  const base::Clock* clock = &base::real_clock();
  // The "%H:%M:%S" text of a caption's first words; empty: local time now.
  std::function<std::string()> time_text;
  // Runs on the device-opening thread before anything is opened (tests hold the opening here).
  std::function<void()> before_device_open;
  std::chrono::milliseconds exit_wait = kVenueExitWait;
};

// The state shared by the handle, the worker thread and its sessions.
struct VenueWorkerCore {
  explicit VenueWorkerCore(const base::Clock& clock_in);

  const base::Clock* clock;
  std::shared_ptr<base::Generation> generation = std::make_shared<base::Generation>();
  audio::PlaybackProducer playback;  // the venue playback queue
  mutable std::mutex status_mutex;
  VenueStatus status;
  // The device-opening threads (device work blocks, so a session opens its streams on a thread
  // of its own), counted for the exit (VenueController::wait_at_exit). One ends once the audio
  // control thread has answered or given up (after the exit's shut-down, at once); a session
  // that has gone by then closes the streams it opened there. It touches only the audio control
  // thread, this core and the capture channel.
  base::WaitGroup threads;

  std::uint64_t bump_generation(VenueStage stage);
  VenueStatus snapshot() const;

  // Status writes of one generation; each does nothing once the generation is overtaken.
  void set_output_label(std::uint64_t generation, std::string text);
  void mark_running(std::uint64_t generation);
  void mark_draining(std::uint64_t generation);
  void set_played_frames(std::uint64_t generation, std::uint64_t frames);
  void record_capture(std::uint64_t generation, float level, std::size_t samples, std::uint16_t channels);
  void publish_captions(std::uint64_t generation, std::string source_text, std::string target_text,
                        CaptionRowsList rows, TimeTextList times, CaptionRowsList archive);
  // Stopped, or Failed with the error as venue_failure_text gives it and the device it names.
  void finish(std::uint64_t generation, std::optional<std::string> error);

 private:
  void freeze_elapsed_locked();
};

class VenueWorker {
 public:
  ~VenueWorker();
  VenueWorker(const VenueWorker&) = delete;
  VenueWorker& operator=(const VenueWorker&) = delete;

  // Advances the generation: the queue cleared, the status moved to `stage` with level 0 and no
  // message or failure, the running time frozen. Returns the new generation.
  std::uint64_t bump_generation(VenueStage stage) { return core_->bump_generation(stage); }
  VenueStatus status_snapshot() const { return core_->snapshot(); }
  // The stop of the venue callbacks and the exit: Stopped at once, then Stop unless the channel
  // is closed.
  void stop();
  // Sends a command as it is (no generation step); false when the channel is closed.
  bool send(VenueCommand command);
  // True once the worker thread has ended.
  bool ended() const;

  const base::Clock& clock() const noexcept { return *core_->clock; }
  const std::shared_ptr<VenueWorkerCore>& core() const noexcept { return core_; }

  VenueWorker(std::shared_ptr<VenueWorkerCore> core, base::Sender<VenueCommand> commands, std::thread thread,
              std::shared_future<void> done, std::chrono::milliseconds exit_wait);

 private:
  std::shared_ptr<VenueWorkerCore> core_;
  base::Sender<VenueCommand> commands_;
  std::thread thread_;
  std::shared_future<void> done_;
  std::chrono::milliseconds exit_wait_;
};

// Starts "zorvel-venue-session"; the system's error text when the thread cannot be started.
std::expected<std::shared_ptr<VenueWorker>, std::string> start_venue_session_worker(VenueWorkerOptions options = {});

// Sends a start: Connecting under a new generation (fresh status), then Start stamped with it.
// A closed channel: Failed with "venue worker unavailable", and that error (both in the form of
// venue_failure_text).
std::expected<std::uint64_t, std::string> send_venue_command(VenueWorker& worker, VenueStart start);

// The device streams of one session.
struct VenueStreams {
  audio::AudioStream capture;
  audio::AudioStream speaker;
};

// Opens the capture stream (blocks go to `capture_sink`) and the speaker stream (fed by the venue
// playback queue), giving up with "session superseded" once `generation` is overtaken. Blocking.
std::expected<VenueStreams, std::string> open_venue_streams(audio::AudioController& controller,
                                                            const std::string& capture_choice,
                                                            const std::string& speaker_id,
                                                            base::Sender<audio::CaptureBlock> capture_sink,
                                                            const VenueWorkerCore& core, std::uint64_t generation);

// base::redact_secrets with the session's keys as the known secrets.
std::string redact_known_secrets(std::string_view text, const std::vector<std::string>& secrets);

// Why a venue session failed or cannot start, as the page is given it: the session's own texts,
// the device layer's and the provider's (English where they are made) in their Chinese form from
// the interface text pairs, which the English interface reads back in English. A text no pair
// knows stays as it is. Give it texts whose secrets are already redacted.
std::string venue_failure_text(std::string_view text);

}  // namespace zorvel::app
