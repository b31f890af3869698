/*
 * Plays a clip on an output device from a worker thread and reports how it went. Starting a
 * preview finds the device, opens a stream that reads from a sample queue, prepares the clip at
 * the stream's rate, then hands both to the loop. The loop fills the queue, publishes counts
 * through a mutex-guarded status and ends on a stop request, a failure, or once the last samples
 * have had time to sound. The returned handle shares the stop flag and status with the loop, and
 * stopping it joins the thread.
 */
#include "zorvel/audio/reference_preview.hpp"

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <utility>

namespace zorvel::audio {

std::string_view preview_error_name(PreviewError error) noexcept {
  switch (error) {
    case PreviewError::OutputUnavailable: return "OutputUnavailable";
    case PreviewError::LatencyUnavailable: return "LatencyUnavailable";
    case PreviewError::ClipUnplayable: return "ClipUnplayable";
    case PreviewError::OutputEnded: return "OutputEnded";
    case PreviewError::Stalled: return "Stalled";
    case PreviewError::WorkerUnavailable: return "WorkerUnavailable";
  }
  return "Unknown";
}

// Both counts change under one lock, so a reader holding the mutex never sees one from this pass
// and one from the last.
void ReferenceIoShared::update_counts(std::uint64_t played_frames, std::uint64_t pushed_samples) {
  std::lock_guard lock(mutex_);
  status_.played_frames = played_frames;
  status_.pushed_samples = pushed_samples;
}

// An empty result means the clip played out or was stopped on request; the status does not tell
// these two apart.
void ReferenceIoShared::end(std::optional<PreviewError> result) {
  std::lock_guard lock(mutex_);
  status_.result = result;
  status_.playing = false;
}

void PreviewStopFlag::raise() {
  {
    // The flag is set under the mutex although it is atomic: otherwise a waiter could test it,
    // miss the notification and then sleep until its deadline.
    std::lock_guard lock(mutex_);
    raised_.store(true);
  }
  wake_.notify_all();
}

// Returns at the deadline or as soon as the flag is raised, without saying which, so the caller
// must test the flag again.
void PreviewStopFlag::wait_until(const base::Clock& clock, base::Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (clock.real_time()) {
    wake_.wait_until(lock, deadline, [this] { return raised_.load(); });
    return;
  }
  // A test clock: the deadline is reached when someone advances the clock to it.
  lock.unlock();
  auto fired = std::make_shared<bool>(false);  // guarded by mutex_
  // Called with the mutex free because the callback locks it. The callback owns the flag object
  // and `fired`, so both outlive this wait if it runs late.
  const std::uint64_t call = clock.call_at(deadline, [self = shared_from_this(), fired] {
    {
      std::lock_guard inner(self->mutex_);
      *fired = true;
    }
    self->wake_.notify_all();
  });
  lock.lock();
  // The predicate also covers a callback that ran before the lock was taken back.
  wake_.wait(lock, [&] { return *fired || raised_.load(); });
  lock.unlock();
  if (call != 0) clock.cancel_call(call);
}

ReferencePreview& ReferencePreview::operator=(ReferencePreview&& other) noexcept {
  if (this != &other) {
    // The worker this object already owns is ended and joined before its handles are overwritten,
    // so no loop is left without an owner.
    stop();
    stop_ = std::move(other.stop_);
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

// Raises before joining, as the join would otherwise last until the clip ends. Does nothing on a
// moved-from or already joined preview.
void ReferencePreview::stop() noexcept {
  if (stop_) stop_->raise();
  if (thread_.joinable()) thread_.join();
}

void reference_preview_loop(AudioStream stream, ClipSource source, std::chrono::nanoseconds drain_wait,
                            std::shared_ptr<PreviewStopFlag> stop, PlaybackProducer queue,
                            std::shared_ptr<ReferenceIoShared> shared, const base::Clock& clock) {
  std::optional<PreviewError> result;
  auto last_progress = clock.now();
  std::uint64_t last_played = 0;
  std::optional<base::Clock::time_point> empty_since;
  for (;;) {
    if (stop->raised()) break;
    if (stream.has_ended()) {
      result = PreviewError::OutputEnded;
      break;
    }
    auto step = source.pump(queue);
    if (!step) {
      result = PreviewError::ClipUnplayable;
      break;
    }
    const std::uint64_t played = stream.status() ? stream.status()->played_frames.load() : 0;
    const auto now = clock.now();
    // Either side counts as progress: the device playing frames or the source filling the queue. A
    // stall is reported only when both have stood still for longer than kPreviewStallLimit.
    if (played != last_played || step->progress) {
      last_progress = now;
      last_played = played;
    }
    shared->update_counts(played, source.pushed_total());
    // An empty queue means the device has taken the samples, not that they have been heard, so the
    // loop stays for drain_wait from the first time it sees this.
    if (step->finished && queue.is_empty()) {
      if (!empty_since) empty_since = now;
      if (now - *empty_since >= drain_wait) break;
    } else if (now - last_progress > kPreviewStallLimit) {
      result = PreviewError::Stalled;
      break;
    }
    // Sleeps only when the pump had nothing to do; a stop request cuts the sleep short.
    if (!step->progress) stop->wait_until(clock, now + kPreviewRetry);
  }
  // The status is ended last, so whoever sees `playing` false knows the stream was closed first.
  stream.close();
  queue.clear();
  shared->end(result);
}

std::expected<ReferencePreview, PreviewError> play_reference_preview(AudioController& controller,
                                                                     std::shared_ptr<const ReferenceClip> clip,
                                                                     std::string_view preference,
                                                                     PreviewOptions options) {
  auto device = resolve_output_device(controller, preference, ListingWait::ForAnswer);
  if (!device) {
    base::diag_err("ZORVEL_PREVIEW output unavailable: {}", device.error());
    return std::unexpected(PreviewError::OutputUnavailable);
  }
  auto queue = playback_queue(kPreviewQueueCapacity);
  auto stream = open_output_stream(controller, device->id, PlaybackConsumer(queue));
  if (!stream) {
    base::diag_err("ZORVEL_PREVIEW output {} unavailable: {}", device->id, stream.error());
    return std::unexpected(PreviewError::OutputUnavailable);
  }
  queue->set_prebuffer(0);
  auto latency = stream->output_latency();
  if (!latency) return std::unexpected(PreviewError::LatencyUnavailable);
  // Latency in frames over the rate gives seconds: 480 frames at 48000 Hz is 10 ms, plus the
  // margin. Dividing as doubles keeps the fraction that integers would drop.
  const auto drain_wait =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(
          static_cast<double>(*latency) / static_cast<double>(stream->rate()))) +
      kPreviewDrainMargin;
  auto source = ClipSource::create(std::move(clip), stream->rate());
  if (!source) return std::unexpected(PreviewError::ClipUnplayable);

  auto stop = std::make_shared<PreviewStopFlag>();
  auto shared = std::make_shared<ReferenceIoShared>(stream->rate());
  // The thread keeps a reference to this clock, so a clock passed in the options must outlive the
  // preview.
  const base::Clock& clock = options.clock ? *options.clock : base::real_clock();
  // The thread body must be copyable; its move-only parts travel in one shared box.
  struct Box {
    AudioStream stream;
    ClipSource source;
  };
  auto box = std::make_shared<Box>(Box{std::move(*stream), std::move(*source)});
  std::function<void()> body = [box, drain_wait, stop, queue, shared, &clock] {
    // Moves the parts out of the box, so the body can be run only once.
    reference_preview_loop(std::move(box->stream), std::move(box->source), drain_wait, stop,
                           PlaybackProducer(queue), shared, clock);
  };
  auto thread = options.start_thread ? options.start_thread("reference-preview", std::move(body))
                                     : base::start_named_thread("reference-preview", std::move(body));
  // On failure the box is released with the body, which closes the stream.
  if (!thread) return std::unexpected(PreviewError::WorkerUnavailable);
  return ReferencePreview(std::move(stop), std::move(shared), std::move(*thread));
}

std::expected<ReferencePreview, PreviewError> play_reference_preview(std::shared_ptr<const ReferenceClip> clip,
                                                                     std::string_view preference) {
  auto controller = audio_controller();
  if (!controller) return std::unexpected(PreviewError::OutputUnavailable);
  return play_reference_preview(**controller, std::move(clip), preference);
}

}  // namespace zorvel::audio
