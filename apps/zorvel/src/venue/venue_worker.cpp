/*
 * Runs venue interpretation sessions one at a time on a thread of their own. send_venue_command
 * raises the generation and queues a start; venue_session_worker ends the previous session, opens
 * the devices and runs the new one. Captured audio goes through forward_venue_capture to the
 * pipeline, whose speech goes to the playback queue the speaker reads and whose transcripts go to
 * publish_venue_captions. All of them report through VenueWorkerCore, whose status is guarded by
 * one mutex. Each update carries its session's generation and is dropped once a newer one exists,
 * so an old session cannot overwrite the state of the next.
 */
#include "venue/venue_worker.hpp"

#include "archive/local_time.hpp"

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/audio/playback_worker.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/oneshot.hpp"
#include "zorvel/base/redaction.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/task.hpp"
#include "zorvel/engine/session_commands.hpp"
#include "zorvel/engine/venue_pipeline.hpp"
#include "zorvel/languages/ui_text.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cmath>

namespace zorvel::app {
namespace {

using boost::asio::awaitable;
using Outcome = std::optional<std::string>;

// A provider session whose successful start makes its generation Running.
class RunningMarkSession final : public providers::ProviderSession {
 public:
  RunningMarkSession(std::unique_ptr<providers::ProviderSession> inner, std::shared_ptr<VenueWorkerCore> core,
                     std::uint64_t generation)
      : inner_(std::move(inner)), core_(std::move(core)), generation_(generation) {}

  awaitable<StartResult> start(providers::SessionLanguages languages, providers::EventSender events) override {
    // Waits for the inner session first, so the stage stays at Connecting until the service has
    // accepted the start. A failed start is passed on unchanged and leaves the stage alone.
    StartResult started = co_await inner_->start(std::move(languages), std::move(events));
    if (started) core_->mark_running(generation_);
    co_return started;
  }
  std::expected<void, base::EngineError> push_audio(providers::AudioChunk chunk) override {
    return inner_->push_audio(std::move(chunk));
  }
  void finish() override { inner_->finish(); }
  std::uint32_t input_rate() const noexcept override { return inner_->input_rate(); }

 private:
  std::unique_ptr<providers::ProviderSession> inner_;
  std::shared_ptr<VenueWorkerCore> core_;
  std::uint64_t generation_;
};

// Measures each capture block and passes it on, until the capture channel ends or the pipeline no
// longer takes input.
awaitable<void> forward_venue_capture(base::Receiver<audio::CaptureBlock> blocks,
                                      base::Sender<engine::VenueCaptureBlock> pipeline,
                                      std::shared_ptr<VenueWorkerCore> core, std::uint64_t generation) {
  for (;;) {
    std::optional<audio::CaptureBlock> block = co_await blocks.receive();
    if (!block) co_return;
    // Such blocks are still taken off the channel, so it does not fill up with audio that nobody
    // will use.
    if (!block->is_live() || !core->generation->is_current(generation)) continue;
    double sum = 0.0;
    for (float sample : block->samples) sum += static_cast<double>(sample) * sample;
    const std::size_t count = block->samples.size();
    // The level is the root mean square of the block: samples 0.3 and -0.4 sum to 0.25 in squares,
    // halved is 0.125, and the root is about 0.35. Counting at least one sample makes an empty
    // block give 0 instead of dividing by zero.
    const auto level = static_cast<float>(std::sqrt(sum / static_cast<double>(std::max<std::size_t>(count, 1))));
    // Must come before the samples are moved out below. `count` covers all channels together;
    // record_capture turns it into frames.
    core->record_capture(generation, level, count, block->channels);
    engine::VenueCaptureBlock out{std::move(block->samples), block->rate, block->channels};
    if (co_await pipeline.send(std::move(out)) == base::SendStatus::Closed) co_return;
  }
}

// Puts a line break between rows even where a text is empty, so row i starts at the same place in
// the source text and in the translation when no row holds a line break itself.
std::string join_lines(const std::vector<CaptionListRow>& rows, bool translation) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += '\n';
    text += translation ? rows[i].translation : rows[i].source;
  }
  return text;
}

// Folds transcript updates into a chat log and publishes the whole caption state after each
// accepted update. The log lives in this coroutine, so every session starts with an empty one.
awaitable<void> publish_venue_captions(base::Receiver<engine::TranscriptUpdate> updates, std::string source_code,
                                       std::string target_code, std::shared_ptr<VenueWorkerCore> core,
                                       std::uint64_t generation, std::function<std::string()> time_text) {
  ChatLog log;
  for (;;) {
    std::optional<engine::TranscriptUpdate> update = co_await updates.receive();
    if (!update) co_return;
    // Kinds above 2 are treated as 2, so the cast gets nothing larger: an update_kind of 5 becomes
    // 2.
    const CaptionEvent event{update->text, update->translated ? CaptionSide::Translation : CaptionSide::Source,
                             static_cast<CaptionKind>(std::min<std::uint8_t>(update->update_kind, 2))};
    // An update the log does not take publishes nothing, so the caption version does not change.
    if (!start_venue_chat_row(log, source_code, target_code, event, time_text())) continue;
    auto [rows, times] = caption_list_rows(update_chat_rows(log.rows, log.rows.size(), true));
    // Both texts are joined before the rows are moved into the shared list below; afterwards
    // `rows` is empty.
    std::string source_text = join_lines(rows, false);
    std::string target_text = join_lines(rows, true);
    // The lists are handed over as shared, constant vectors, so copying the status copies pointers
    // and a reader keeps its list while newer ones are published.
    core->publish_captions(generation, std::move(source_text), std::move(target_text),
                           std::make_shared<const std::vector<CaptionListRow>>(std::move(rows)),
                           std::make_shared<const std::vector<std::string>>(std::move(times)),
                           std::make_shared<const std::vector<CaptionListRow>>(snapshot_chat_rows(log)));
  }
}

std::string task_error_text(const base::TaskError& error) {
  return error.kind == base::TaskError::Kind::Aborted ? std::string("cancelled") : error.message;
}

// What a session carries through its steps: the shared core, the generation its updates are tagged
// with, and the secrets to be removed from error texts before they are shown.
struct SessionContext {
  std::shared_ptr<VenueWorkerCore> core;
  std::shared_ptr<const VenueWorkerOptions> options;
  std::uint64_t generation = 0;
  std::vector<std::string> secrets;
};

// Opens the devices on a thread of its own (device work blocks) and waits for the result.
awaitable<std::expected<VenueStreams, std::string>> open_streams_off_runtime(const SessionContext& ctx,
                                                                             std::string capture_choice,
                                                                             std::string speaker_id,
                                                                             base::Sender<audio::CaptureBlock> sink) {
  auto [reply_tx, reply_rx] = base::oneshot<std::expected<VenueStreams, std::string>>();
  // The reply and the sink are moved out once, inside the thread. Holding them through shared
  // pointers keeps the closure itself copyable.
  auto reply_once = std::make_shared<decltype(reply_tx)>(std::move(reply_tx));
  auto sink_once = std::make_shared<base::Sender<audio::CaptureBlock>>(std::move(sink));
  auto opened = base::start_counted_thread(
      ctx.core->threads, "venue-open",
      [reply_once, core = ctx.core, options = ctx.options, generation = ctx.generation,
       capture_choice = std::move(capture_choice), speaker_id = std::move(speaker_id), sink_once]() mutable {
      // As locals, both are released when this body ends. A reply that was never sent then shows
      // up as the empty result handled after the wait.
      auto reply = std::move(*reply_once);
      auto sink = std::move(*sink_once);
      if (options->before_device_open) options->before_device_open();
      // A controller from the options takes precedence over the shared one, which is fetched on
      // this thread when none was given.
      std::shared_ptr<audio::AudioController> controller = options->controller;
      std::expected<VenueStreams, std::string> result = std::unexpected(std::string());
      if (!controller) {
        auto shared = audio::audio_controller();
        if (shared) controller = *shared;
        else result = std::unexpected(shared.error());
      }
      if (controller) {
        result = open_venue_streams(*controller, capture_choice, speaker_id, std::move(sink), *core, generation);
      }
      (void)reply.send(std::move(result));  // a session that is gone closes the streams here
      });
  // Without a thread nobody will ever reply, so this has to return before the wait.
  if (!opened) co_return std::unexpected(opened.error());
  auto reply = co_await reply_rx.receive();
  if (!reply) co_return std::unexpected(std::string("venue device opening ended without a result"));
  co_return std::move(*reply);
}

// The helper tasks of one session. Assigning an empty ScopedTask lets go of the task held until
// then, and leaving run_streams does the same for those that remain.
struct SessionTasks {
  base::ScopedTask<void> forward;
  base::ScopedTask<void> playback;
  base::ScopedTask<void> captions;
  void abort_all() {
    forward = {};
    playback = {};
    captions = {};
  }
};

// Connects the streams to the pipeline, watches over them and, if the service ends the session by
// itself, plays out the remaining speech. Returns an error text, or none when the session ended
// normally, was stopped or was superseded.
awaitable<Outcome> run_streams(SessionContext& ctx, VenueStart& start, VenueStreams& streams,
                               base::Receiver<audio::CaptureBlock> capture_rx, base::WatchReceiver<bool> stop) {
  const base::Clock& clock = *ctx.core->clock;
  const std::uint64_t g = ctx.generation;
  auto executor = co_await boost::asio::this_coro::executor;
  auto redact = [&](std::string_view text) { return redact_known_secrets(text, ctx.secrets); };

  ctx.core->set_output_label(g, streams.speaker.device().label);
  SessionTasks tasks;
  // The receiving end goes to the pipeline and the sending end to the forward task, so the two run
  // at their own pace up to the channel's capacity.
  auto [input_tx, input_rx] = base::channel<engine::VenueCaptureBlock>(engine::kVenueCaptureCapacity);
  tasks.forward = base::spawn(executor, forward_venue_capture(std::move(capture_rx), std::move(input_tx), ctx.core, g));
  auto [feed_tx, feed_rx] = base::channel<audio::PlaybackMessage>(audio::kPlaybackFeedCapacity);
  tasks.playback = base::spawn(executor, audio::playback_worker_loop(std::move(feed_rx), ctx.core->playback,
                                                                     ctx.core->generation, clock));
  // The feed's sender is moved in here and the returned sender into the pipeline. No sender is
  // kept in this function, which matters for the drain: it waits for the playback loop to end.
  base::Sender<audio::TranslatedAudio> translated =
      audio::spawn_playback_worker(executor, std::move(feed_tx), ctx.core->generation, g);
  auto [caption_tx, caption_rx] = base::channel<engine::TranscriptUpdate>(engine::kVenueTranscriptChannelCapacity);
  std::function<std::string()> time_text = ctx.options->time_text;
  if (!time_text) time_text = [] { return local_time_of_day_text(); };
  tasks.captions = base::spawn(executor, publish_venue_captions(std::move(caption_rx), start.source_code,
                                                                start.target_code, ctx.core, g, std::move(time_text)));

  // The target language comes before the source here. The provider session, the channel ends and
  // the translated audio sender are moved in, so this VenueStart cannot be used for a second run.
  engine::VenuePipelineInputs inputs{
      providers::SessionLanguages{start.languages.target, start.languages.source},
      start.languages.flag,
      start.languages.kind,
      std::make_unique<RunningMarkSession>(std::move(start.session), ctx.core, g),
      std::move(input_rx),
      stop,
      std::move(translated),
      std::move(caption_tx),
      &clock,
  };
  base::ScopedTask<std::expected<bool, base::EngineError>> pipeline =
      base::spawn(executor, engine::run_venue_pipeline(std::move(inputs)));
  // The queue belongs to the core and its read total runs on across sessions, so progress is the
  // difference: with a total of 48000 at the start and 52800 now, this session has played 4800.
  const std::uint64_t read_base = ctx.core->playback.queue().read_total();
  auto publish_progress = [&] { ctx.core->set_played_frames(g, ctx.core->playback.queue().read_total() - read_base); };

  Outcome outcome;
  bool stopped = false;
  for (;;) {
    // Returns early if the pipeline ends; otherwise an empty result after one tick gives the loop
    // a chance to publish progress and check the devices.
    auto ended = co_await pipeline->join_until(clock, clock.now() + kVenueSupervisionTick);
    if (ended) {
      // The result has three layers: the task itself failed, the pipeline returned an engine
      // error, or it returned a flag that is true when the session was stopped and false when the
      // service ended it.
      if (!*ended) outcome = redact("venue pipeline: " + task_error_text(ended->error()));
      else if (!**ended) outcome = redact((**ended).error().text());
      else stopped = ***ended;
      break;
    }
    publish_progress();
    // A lost device does not end the pipeline here, so it is looked for on each tick. The fixed
    // text is used as it stands because venue_failure_kind recognises it by exact comparison.
    if (streams.capture.has_ended()) {
      outcome = std::string(kVenueCaptureInterruptedText);
      break;
    }
    if (streams.speaker.has_ended()) {
      outcome = std::string(kVenueSpeakerInterruptedText);
      break;
    }
  }
  // After a device loss the pipeline is still running, so it is let go before the outcome is
  // handled. Capture is of no more use in any case, drain included.
  pipeline = {};
  tasks.forward = {};
  // An error, a stop or a newer generation throws the queued speech away at once. What remains is
  // the case where the service ended the session, which goes on to the drain.
  if (outcome || stopped || !ctx.core->generation->is_current(g)) {
    ctx.core->playback.clear();
    tasks.abort_all();
    publish_progress();
    co_return outcome;
  }

  // The service ended the session: play out what it said. However the drain ends, the last
  // progress update counts what was played.
  ctx.core->mark_draining(g);
  // Publishes the final progress before reporting, so the played count is right on the failing
  // paths too.
  auto drain_failed = [&](std::string text) {
    publish_progress();
    return Outcome(std::move(text));
  };
  // First part of the drain: the playback loop moves the rest of its feed into the queue. The
  // queue can still hold audio when the loop is done, which the second part waits for.
  for (;;) {
    auto ended = co_await tasks.playback->join_until(clock, clock.now() + kVenuePlaybackDrainPoll);
    if (ended) {
      // Just a task that failed is an error; one that was aborted counts as ended.
      if (!*ended && ended->error().kind == base::TaskError::Kind::Failed) {
        tasks.abort_all();
        co_return drain_failed(redact(ended->error().message));
      }
      break;
    }
    if (streams.speaker.has_ended()) {
      tasks.abort_all();
      co_return drain_failed(std::string(kVenueSpeakerInterruptedDrainingText));
    }
  }
  (void)co_await tasks.captions->join();
  // Taken after the playback and caption tasks have ended, so the limit applies to emptying the
  // queue and not to the time those took.
  const auto deadline = clock.now() + kVenueDrainDeadline;
  for (;;) {
    // A newer generation ends the wait as well, since bump_generation has emptied the queue and no
    // one waits for this session's speech.
    if (ctx.core->playback.is_empty() || !ctx.core->generation->is_current(g)) break;
    if (streams.speaker.has_ended()) co_return drain_failed(std::string(kVenueSpeakerInterruptedDrainingText));
    if (clock.now() >= deadline) co_return drain_failed(std::string(kVenueSpeakerNotDrainedText));
    publish_progress();
    co_await base::sleep_for(clock, kVenueQueueDrainPoll);
  }
  // An empty queue means the device has taken the last frames, not that they have been heard.
  // Closing the stream now would cut off the end, so this waits for the device's latency: 960
  // frames at 48000 per second are 0.02 s.
  if (ctx.core->generation->is_current(g)) {
    const std::uint32_t latency = streams.speaker.output_latency().value_or(0);
    // At least 1, so a rate of 0 cannot cause a division by zero.
    const std::uint32_t rate = std::max<std::uint32_t>(streams.speaker.rate(), 1);
    if (latency > 0) {
      co_await base::sleep_for(clock, std::chrono::duration_cast<base::Clock::duration>(
                                          std::chrono::duration<double>(static_cast<double>(latency) / rate)));
    }
  }
  publish_progress();
  co_return std::nullopt;
}

// One venue session from device opening to its outcome (none: ended normally or superseded).
awaitable<Outcome> run_venue_session(VenueStart start, SessionContext ctx, base::WatchReceiver<bool> stop) {
  // The order is fixed: open, run, close the devices, then report. Every path reaches finish,
  // including the one where an exception ends the run.
  const std::uint64_t g = ctx.generation;
  auto [capture_tx, capture_rx] = base::channel<audio::CaptureBlock>(audio::kMicrophoneChannelCapacity);
  auto opened = co_await open_streams_off_runtime(ctx, start.capture_choice, start.speaker_id, std::move(capture_tx));
  // Stays empty when the session was superseded or stopped while the devices were opening. The run
  // is then skipped, but the opened streams still have to be closed below.
  Outcome outcome;
  if (!opened) {
    outcome = redact_known_secrets(opened.error(), ctx.secrets);
  } else if (ctx.core->generation->is_current(g) && !stop.is_closed() && !stop.get()) {
    try {
      outcome = co_await run_streams(ctx, start, *opened, std::move(capture_rx), stop);
    } catch (const std::exception& e) {
      outcome = redact_known_secrets(e.what(), ctx.secrets);
    }
  }
  // Closed before finish, so by the time the status says Stopped or Failed the devices have been
  // told to close.
  if (opened) {
    opened->capture.close();
    opened->speaker.close();
  }
  if (outcome) ctx.core->playback.clear();
  // Has no effect on the status if a newer generation has taken over in the meantime.
  ctx.core->finish(g, outcome);
  co_return outcome;
}

// The one session that may be running, with the means to ask it to stop and to wait for its end.
struct RunningSession {
  engine::StopSignal stop;
  base::TaskHandle<Outcome> task;
};

// Handles commands strictly one after another. Since the running session is joined before a new
// one is spawned, two sessions do not hold the devices or the playback queue at once.
awaitable<void> venue_session_worker(base::Receiver<VenueCommand> commands, std::shared_ptr<VenueWorkerCore> core,
                                     std::shared_ptr<const VenueWorkerOptions> options) {
  auto executor = co_await boost::asio::this_coro::executor;
  std::optional<RunningSession> running;
  for (;;) {
    std::optional<VenueCommand> command = co_await commands.receive();
    if (!command) break;  // every sender gone: the running session is let go without waiting
    // Any command ends the running session first, a new start included. The wait can last as long
    // as a device opening in progress.
    if (running) {
      (void)running->stop.raise();
      (void)co_await running->task.join();  // a failed or cancelled session is ignored
      running.reset();
    }
    if (std::holds_alternative<VenueShutdownCommand>(*command)) break;
    auto* start = std::get_if<VenueStartCommand>(&*command);
    // A stop needs nothing beyond the steps above. A start that was overtaken in the queue is
    // skipped: if it carries generation 4 and a stop has since raised the count to 5, no device is
    // opened for it.
    if (start == nullptr || !core->generation->is_current(start->generation)) continue;
    auto [signal, receiver] = engine::StopSignal::create();
    // Copies the secrets before the start is moved into the session on the next statement.
    SessionContext ctx{core, options, start->generation, start->start.secrets};
    running.emplace(RunningSession{std::move(signal), base::spawn(executor, run_venue_session(std::move(start->start),
                                                                                              std::move(ctx),
                                                                                              std::move(receiver)))});
  }
  commands.close();
  running.reset();  // a session let go ends on its closed stop signal; the runtime ends with it
}

}  // namespace

std::string_view venue_stage_name(VenueStage stage) noexcept {
  switch (stage) {
    case VenueStage::Idle: return "Idle";
    case VenueStage::Connecting: return "Connecting";
    case VenueStage::Running: return "Running";
    case VenueStage::Draining: return "Draining";
    case VenueStage::Stopped: return "Stopped";
    case VenueStage::Failed: return "Failed";
  }
  // Reached for a value outside the enum; the switch has no default, so a compiler can warn about
  // a stage left out.
  return "Idle";
}

// The views point into `secrets`, so they are valid for the duration of this call and no longer.
std::string redact_known_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  const std::vector<std::string_view> known(secrets.begin(), secrets.end());
  return base::redact_secrets(text, known);
}

// Compares whole texts, so it has to see the original wording: a translated text, or one with a
// prefix, gives None.
VenueFailureKind venue_failure_kind(std::string_view text) noexcept {
  if (text == kVenueCaptureInterruptedText) return VenueFailureKind::CaptureDevice;
  if (text == kVenueSpeakerInterruptedText || text == kVenueSpeakerInterruptedDrainingText ||
      text == kVenueSpeakerUnavailableText) {
    return VenueFailureKind::Speaker;
  }
  return VenueFailureKind::None;
}

std::string venue_failure_text(std::string_view text) {
  return languages::translate_runtime_text(text, /*to_english=*/false);
}

// ---- VenueWorkerCore ------------------------------------------------------------------------

VenueWorkerCore::VenueWorkerCore(const base::Clock& clock_in)
    : clock(&clock_in), playback(audio::playback_queue(audio::kDirectionQueueCapacity)) {}

// The caller holds status_mutex. Clearing started_at makes a second call do nothing, so the first
// frozen time is kept: started at 10 s and frozen at 25 s stays 15 s.
void VenueWorkerCore::freeze_elapsed_locked() {
  if (status.started_at) {
    status.frozen_elapsed = clock->now() - *status.started_at;
    status.started_at.reset();
  }
}

// Makes all earlier sessions stale. The count and the status change under the same lock the
// session updates take, so an old update lands either before the reset or not at all. Captions and
// frame counts are left in place and can still be shown after a stop.
std::uint64_t VenueWorkerCore::bump_generation(VenueStage stage) {
  std::lock_guard lock(status_mutex);
  const std::uint64_t g = generation->bump();
  playback.clear();
  status.generation = g;
  status.stage = stage;
  status.level = 0.0f;
  status.message.clear();
  status.failure = VenueFailureKind::None;
  freeze_elapsed_locked();
  return g;
}

// Returns a copy made under the lock, so its fields belong together.
VenueStatus VenueWorkerCore::snapshot() const {
  std::lock_guard lock(status_mutex);
  return status;
}

// Must be a macro: the lock has to live until the end of the calling method, and the return has to
// leave that method. Checking the generation under the lock keeps it from changing between the
// check and the write.
#define VENUE_CURRENT_OR_RETURN(g)       \
  std::lock_guard lock(status_mutex);    \
  if (!generation->is_current(g)) return

void VenueWorkerCore::set_output_label(std::uint64_t g, std::string text) {
  VENUE_CURRENT_OR_RETURN(g);
  status.output_label = std::move(text);
}

void VenueWorkerCore::mark_running(std::uint64_t g) {
  VENUE_CURRENT_OR_RETURN(g);
  status.stage = VenueStage::Running;
  // Keeps the first start time if the session is marked as running again.
  if (!status.started_at) status.started_at = clock->now();
}

void VenueWorkerCore::mark_draining(std::uint64_t g) {
  VENUE_CURRENT_OR_RETURN(g);
  status.stage = VenueStage::Draining;
  status.level = 0.0f;
}

// Replaces the count rather than adding to it; the caller passes the session's total.
void VenueWorkerCore::set_played_frames(std::uint64_t g, std::uint64_t frames) {
  VENUE_CURRENT_OR_RETURN(g);
  status.played_frames = frames;
}

void VenueWorkerCore::record_capture(std::uint64_t g, float level, std::size_t samples, std::uint16_t channels) {
  VENUE_CURRENT_OR_RETURN(g);
  status.level = level;
  // Samples are counted over all channels, so 960 samples in 2 channels add 480 frames. A channel
  // count of 0 is treated as 1.
  status.captured_frames += samples / std::max<std::uint16_t>(channels, 1);
}

// Replaces texts, rows and times in one step and then raises the version, so a reader can tell
// from that number alone whether the captions have changed.
void VenueWorkerCore::publish_captions(std::uint64_t g, std::string source_text, std::string target_text,
                                       CaptionRowsList rows, TimeTextList times, CaptionRowsList archive) {
  VENUE_CURRENT_OR_RETURN(g);
  status.source_text = std::move(source_text);
  status.target_text = std::move(target_text);
  status.caption_rows = std::move(rows);
  status.time_texts = std::move(times);
  status.archive_captions = std::move(archive);
  status.caption_version += 1;
}

void VenueWorkerCore::finish(std::uint64_t g, std::optional<std::string> error) {
  // Has to be worked out before the text is translated on the next line, because the kinds are
  // recognised by the original wording.
  const VenueFailureKind failure = error ? venue_failure_kind(*error) : VenueFailureKind::None;
  if (error) error = venue_failure_text(*error);  // before the lock: the pairs' look-up takes a while
  VENUE_CURRENT_OR_RETURN(g);
  status.level = 0.0f;
  freeze_elapsed_locked();
  status.failure = failure;
  // Without an error the message is left as it was, and the stage tells a normal end from a
  // failure.
  if (error) {
    status.stage = VenueStage::Failed;
    status.message = std::move(*error);
  } else {
    status.stage = VenueStage::Stopped;
  }
}

#undef VENUE_CURRENT_OR_RETURN

// ---- VenueWorker ----------------------------------------------------------------------------

VenueWorker::VenueWorker(std::shared_ptr<VenueWorkerCore> core, base::Sender<VenueCommand> commands,
                         std::thread thread, std::shared_future<void> done, std::chrono::milliseconds exit_wait)
    : core_(std::move(core)),
      commands_(std::move(commands)),
      thread_(std::move(thread)),
      done_(std::move(done)),
      exit_wait_(exit_wait) {}

// Waits for the session thread, but not longer than exit_wait_. Raising the generation first makes
// running work stale; the shutdown command and the dropped sender then both lead the worker out of
// its loop.
VenueWorker::~VenueWorker() {
  core_->bump_generation(VenueStage::Stopped);
  (void)commands_.try_send(VenueCommand{VenueShutdownCommand{}});
  commands_.reset();
  if (!thread_.joinable()) return;
  if (done_.wait_for(exit_wait_) == std::future_status::ready) {
    // `done_` is set as the thread's last step, so this join is short.
    thread_.join();
  } else {
    base::diag_err("ZORVEL_VENUE session worker still busy after {} ms; exit goes on without it",
                   exit_wait_.count());
    // A thread that is still joinable when destroyed would terminate the program. The detached
    // thread shares ownership of the core and the options, so those stay alive for it.
    thread_.detach();
  }
}

// Raises the generation before sending, so the status reads Stopped and queued speech is gone at
// once, while the worker closes the devices in its own time.
void VenueWorker::stop() {
  core_->bump_generation(VenueStage::Stopped);
  (void)send(VenueCommand{VenueStopCommand{}});
}

// Does not wait. False means the command was not queued, for example because the worker has closed
// its channel.
bool VenueWorker::send(VenueCommand command) {
  return commands_.try_send(std::move(command)) == base::SendStatus::Sent;
}

// A wait of zero just polls. A worker without a valid future counts as not ended.
bool VenueWorker::ended() const {
  return done_.valid() && done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::expected<std::shared_ptr<VenueWorker>, std::string> start_venue_session_worker(VenueWorkerOptions options) {
  // Read before the options are moved below. The core keeps a pointer to this clock, so a clock
  // passed in must outlive the worker and its thread.
  const base::Clock& clock = options.clock != nullptr ? *options.clock : base::real_clock();
  auto core = std::make_shared<VenueWorkerCore>(clock);
  auto [commands_tx, commands_rx] = base::unbounded_channel<VenueCommand>();
  auto shared_options = std::make_shared<const VenueWorkerOptions>(std::move(options));
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> finished = done->get_future().share();
  auto thread = base::start_named_thread(
      "venue-session", [core, options = shared_options, done, rx = std::make_shared<base::Receiver<VenueCommand>>(
                                                                 std::move(commands_rx))]() mutable {
        try {
          // The worker, the sessions and their helper tasks share this one thread, so they need no
          // locks among themselves. run returns when no work is left.
          boost::asio::io_context io(1);
          boost::asio::co_spawn(io, venue_session_worker(std::move(*rx), core, options), boost::asio::detached);
          io.run();
        } catch (const std::exception& e) {
          base::diag_err("ZORVEL_VENUE venue runtime: {}", e.what());
        }
        rx.reset();
        // Also reached after an exception was logged above, so the destructor does not sit out its
        // full wait for a thread that has already failed.
        done->set_value();
      });
  if (!thread) return std::unexpected(thread.error());
  return std::make_shared<VenueWorker>(std::move(core), std::move(commands_tx), std::move(*thread), std::move(finished),
                                       shared_options->exit_wait);
}

// Returns the new session's generation once the start is queued; whether it connects shows up
// later in the status. The generation is raised before queueing, since the worker skips a start
// that is not current.
std::expected<std::uint64_t, std::string> send_venue_command(VenueWorker& worker, VenueStart start) {
  const std::shared_ptr<VenueWorkerCore>& core = worker.core();
  const std::uint64_t g = core->bump_generation(VenueStage::Connecting);
  {
    std::lock_guard lock(core->status_mutex);
    // The lock was released after the bump, so another caller may have raised the generation
    // since; its status must not be overwritten. The full reset also removes the previous
    // session's captions and frame counts.
    if (core->generation->is_current(g)) {
      core->status = VenueStatus{};
      core->status.generation = g;
      core->status.stage = VenueStage::Connecting;
    }
  }
  // The worker will not report on a start it did not get, so the failure is written to the status
  // here as well as returned.
  if (!worker.send(VenueCommand{VenueStartCommand{std::move(start), g}})) {
    std::string text = venue_failure_text(kVenueWorkerUnavailableText);
    std::lock_guard lock(core->status_mutex);
    if (core->generation->is_current(g)) {
      core->status.stage = VenueStage::Failed;
      core->status.message = text;
    }
    return std::unexpected(std::move(text));
  }
  return g;
}

// Opens the microphone and then the speaker, blocking the calling thread. Either both streams are
// returned or none stays open.
std::expected<VenueStreams, std::string> open_venue_streams(audio::AudioController& controller,
                                                            const std::string& capture_choice,
                                                            const std::string& speaker_id,
                                                            base::Sender<audio::CaptureBlock> capture_sink,
                                                            const VenueWorkerCore& core, std::uint64_t generation) {
  if (!core.generation->is_current(generation)) return std::unexpected(std::string(kSessionSupersededText));
  auto outputs = audio::list_output_devices(controller, audio::ListingWait::ForAnswer);
  if (!outputs) return std::unexpected(std::move(outputs.error().text));
  // Checked before the microphone is opened, so a missing speaker is reported under its own text
  // without touching the capture device.
  const bool present = std::any_of(outputs->begin(), outputs->end(),
                                   [&](const audio::DeviceDescriptor& device) { return device.id == speaker_id; });
  if (!present) return std::unexpected(std::string(kVenueSpeakerUnavailableText));
  auto capture = audio::open_microphone(controller, capture_choice, std::move(capture_sink));
  if (!capture) return std::unexpected(std::move(capture.error().text));
  // Opening the microphone can take a while, and the session may have been superseded meanwhile;
  // the speaker is then not opened at all.
  if (!core.generation->is_current(generation)) {
    capture->close();
    return std::unexpected(std::string(kSessionSupersededText));
  }
  // The stream reads from the core's own playback queue, the one the session's playback task fills
  // and bump_generation clears.
  auto speaker = audio::open_output_stream(controller, speaker_id, audio::PlaybackConsumer(core.playback.shared()));
  if (!speaker) {
    capture->close();
    return std::unexpected(std::move(speaker.error().text));
  }
  return VenueStreams{std::move(*capture), std::move(*speaker)};
}

}  // namespace zorvel::app
