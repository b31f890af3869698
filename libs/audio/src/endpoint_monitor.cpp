/*
 * Runs three background loops that keep a microphone, a virtual microphone and a translated output
 * open while devices come and go. Each spawn function builds the shared state, starts its thread
 * and waits for the first pass. A pass checks the open stream, drops it if it ended, stalled or is
 * no longer fed, tries to open a replacement, publishes the state and waits for a wake or the pass
 * interval. Microphone selections carry a generation number so that results for an outdated one
 * are ignored. Destructors set the stop flag, wake the loop and join it.
 */
#include "zorvel/audio/endpoint_monitor.hpp"

#include "zorvel/audio/capture_stall.hpp"
#include "zorvel/audio/device_lists.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace zorvel::audio {

// Holds at most one pending wake. A wake sent before the loop begins to wait is kept, so it is not
// lost.
FollowWaker::FollowWaker() {
  auto [tx, rx] = base::channel<std::monostate>(1);
  tx_ = std::move(tx);
  rx_ = std::move(rx);
}

// A full channel already holds a wake, so a failed send is ignored: five calls during one pass
// lead to one early return from wait().
void FollowWaker::wake() { (void)tx_.try_send(std::monostate{}); }

// Returns on a wake or at the timeout without saying which, so the loop must look at its flags
// again either way.
void FollowWaker::wait(std::chrono::milliseconds timeout, const base::Clock& clock) {
  (void)rx_.receive_blocking_for(timeout, clock);
}

namespace {

// Starts `body(report)` on a named thread and waits for its first report (at most `wait` when
// given; the thread then keeps running). `report` is called once after the first pass, sets
// `initialised` and runs `notice`; a thread that ends without it gives `exited_text`.
template <typename Body>
std::expected<std::thread, std::string> start_follow_thread(std::string_view role, std::string_view error_prefix,
                                                            std::string_view exited_text,
                                                            std::shared_ptr<std::atomic<bool>> initialised,
                                                            const base::Clock& clock, FirstPassWait wait,
                                                            FirstPassNotice notice, Body body) {
  auto [report_tx, report_rx] = base::channel<std::monostate>(1);
  // Shared so that the report and the end of the thread can both close the channel. The resets
  // below act on the Sender itself; dropping one shared_ptr would not close it, as the caller
  // holds another.
  auto sender = std::make_shared<base::Sender<std::monostate>>(std::move(report_tx));
  auto thread = base::start_named_thread(role, [sender, initialised, notice = std::move(notice),
                                                body = std::move(body)]() mutable {
    // The report refers to notice inside the thread's own closure, so body may call it only while
    // it runs and must not keep it.
    body([sender, initialised, &notice] {
      // Set before the message is sent, so a caller woken by that message already finds the flag
      // true.
      initialised->store(true);
      (void)sender->try_send(std::monostate{});
      sender->reset();
      // The exchange empties notice before running it, so a second report would not run it again.
      // The waiting caller has been released by then and may already be further on.
      if (notice) std::exchange(notice, {})();
    });
    // Closes the channel when body returned without reporting, which ends the caller's wait with
    // an error other than Timeout.
    sender->reset();
  });
  if (!thread) return std::unexpected(fmt::format("{}: {}", error_prefix, thread.error()));
  // Left empty when no limit is given, and the wait then lasts until the report or the end of the
  // thread.
  std::optional<base::Clock::time_point> deadline;
  if (wait) deadline = clock.now() + *wait;
  auto first = report_rx.receive_blocking_until(clock, deadline);
  if (!first && first.error() != base::ReceiveError::Timeout) {
    // A std::thread destroyed while joinable ends the program, so the finished thread is detached
    // before the error is returned. A timeout does not come here: the thread is still working and
    // is handed to the caller.
    thread->detach();
    return std::unexpected(std::string(exited_text));
  }
  return std::move(*thread);
}

// h is the generation this loop works for, while generation_cell holds the newest one. They differ
// from the moment select() is called until its message is taken, and what is found out in between
// belongs to an outdated selection.
void microphone_follow_loop(AudioController& controller, std::optional<std::string> selection,
                            base::Sender<CaptureBlock>& blocks, const DirectionStopAction& stop_speak,
                            MicrophoneState::Cell& cell, const std::atomic<bool>& stop,
                            const std::atomic<std::uint64_t>& generation_cell,
                            base::Receiver<MicrophoneSelection>& selections, const base::Clock& clock,
                            const std::function<void()>& report) {
  std::optional<AudioStream> stream;
  std::uint64_t h = 0;
  bool reported = false;
  CaptureStallWatch stall;
  // Closes the old stream before the new selection is adopted, and forgets the stall so that the
  // new microphone does not inherit it.
  auto take = [&](MicrophoneSelection message) {
    stream.reset();
    stall.forget_stall();
    selection = std::move(message.selection);
    h = message.generation;
  };
  while (!stop.load()) {
    while (auto message = selections.try_receive()) take(std::move(*message));
    const auto now = clock.now();
    const bool server_paused = controller.sound_server().paused;
    // The ended stream is dropped here and the block for a missing stream below runs in the same
    // pass, so the microphone is opened again without waiting for the interval.
    if (stream && stream->has_ended()) {
      // Only the loss of the current selection's stream stops the direction.
      if (generation_cell.load() == h && stop_speak) stop_speak();
      stream.reset();
      stall.forget_stall();
      MicrophoneState::update(cell, generation_cell, h,
                              {selection, std::string(kMicrophoneInterruptedText), h, 0, 0, false}, 1);
    } else if (stream) {
      // Open but silent past the limit (a suspended device, a cut link): Speak waits for it and the
      // state says so (told once), and the microphone is opened again until a stream delivers,
      // which is the microphone back. The server's silence is not the microphone's.
      switch (stall.update(delivered_frames(*stream), now, server_paused)) {
        case CaptureStallEvent::Stalled:
          MicrophoneState::update(cell, generation_cell, h,
                                  {selection, std::string(kMicrophoneStalledText), h, 0, 0, true, true}, 0);
          stream.reset();
          break;
        // The stall has been told already, so only the stream is replaced and the published state
        // is left as it is.
        case CaptureStallEvent::StalledAgain: stream.reset(); break;
        case CaptureStallEvent::Delivering:
          MicrophoneState::update(cell, generation_cell, h, {selection, std::nullopt, h, 0, 0, true}, 0);
          break;
        case CaptureStallEvent::None: break;
      }
    }
    if (!stream) {
      if (!selection) {
        // No microphone chosen: the state is published without an error and nothing is opened.
        MicrophoneState::update(cell, generation_cell, h, {std::nullopt, std::nullopt, h, 0, 0, false}, 0);
      } else {
        auto opened = open_microphone(controller, *selection, blocks);
        // Opening can take long enough for the selection to change. In that case the new stream is
        // closed as opened leaves scope, and the waiting message is taken at the end of this pass.
        if (generation_cell.load() == h) {
          if (opened) {
            stream.emplace(std::move(*opened));
            // The clock is read again because now was taken before the opening, and the time spent
            // opening would count as silence.
            stall.start(delivered_frames(*stream), clock.now());
            // After a stall, the stream opened since is ready once it delivers.
            if (!stall.stall_told()) {
              MicrophoneState::update(cell, generation_cell, h, {selection, std::nullopt, h, 0, 0, true}, 0);
            }
          } else {
            // A microphone that stalled and cannot be opened again is lost: Speak, which waited
            // for it, stops.
            const bool waited = stall.stall_told();
            stall.forget_stall();
            if (waited && stop_speak) stop_speak();
            MicrophoneState::update(cell, generation_cell, h, {selection, opened.error(), h, 0, 0, false},
                                    waited ? 1 : 0);
          }
        }
      }
    }
    // Reported after the first attempt whether or not it succeeded, so the caller learns that a
    // state is there, not that the microphone works.
    if (!reported) {
      report();
      reported = true;
    }
    // A new selection ends the wait early and is applied at once. Closed means the monitor is
    // being destroyed, and the loop ends.
    auto next = selections.receive_blocking_for(kFollowPassInterval, clock);
    if (next) {
      take(std::move(*next));
    } else if (next.error() == base::ReceiveError::Closed) {
      break;
    }
  }
  stream.reset();
}

// Whether the open output `stream` is to be opened anew: the running sound server no longer asks
// it for frames, or a session start asked for fresh outputs (`fresh`) and this one has been asked
// nothing for the outputs' quiet limit while the server runs. Writes why on standard error.
bool output_unfed(OutputFeedWatch& feed, const AudioStream& stream, const AudioController& controller,
                  std::atomic<bool>& fresh, base::Clock::time_point now, std::string_view tag) {
  const SoundServerState server = controller.sound_server();
  // The request is taken on every call, before either test, so one request causes at most one
  // reopening and does not linger when the output turns out to be in use. While no stream is
  // checked here, it stays set.
  const bool asked_fresh = fresh.exchange(false);
  // Tested on each pass, not only on request, because the watch needs the current frame count and
  // time to notice that the count stands still.
  if (feed.unfed(asked_frames(stream), now, server.paused)) {
    base::diag_err("{} the sound server asks the output nothing; opening it anew", tag);
    return true;
  }
  if (asked_fresh && server.reachable && !server.paused && feed.asked_nothing_for(now, kOutputsQuietLimit)) {
    base::diag_err("{} the session starts on an output asked nothing; opening it anew", tag);
    return true;
  }
  return false;
}

void virtual_mic_follow_loop(AudioController& controller, PlaybackProducer& speak, const DirectionStopAction& stop_speak,
                             VirtualMicState::Cell& cell, const std::atomic<bool>& stop, std::atomic<bool>& fresh,
                             FollowWaker& waker, const base::Clock& clock, const std::function<void()>& report) {
  std::optional<AudioStream> stream;
  OutputFeedWatch feed;
  bool reported = false;
  while (!stop.load()) {
    if (stream && stream->has_ended()) {
      // A lost route stops Speak and clears the queue, so speech from before the loss is not
      // played on the next stream. The stream goes first, leaving nothing that reads the queue
      // while it is cleared.
      if (stop_speak) stop_speak();
      stream.reset();
      speak.clear();
      VirtualMicState::update(cell, {std::string(kVirtualMicLostText), 0, 0, 0, false}, 1);
    } else if (stream && output_unfed(feed, *stream, controller, fresh, clock.now(), "ZORVEL_VIRTUAL_MIC")) {
      stream.reset();  // the speech queued stays for the stream opened below
    }
    if (!stream) {
      // Each new stream gets a fresh consumer over the same queue, which is how queued speech
      // passes from one stream to the next. A failed opening is tried again on the next pass.
      auto opened = open_virtual_mic_route(controller, PlaybackConsumer(speak.shared()));
      if (opened) {
        // Read before the move below, which empties opened.
        const std::uint32_t rate = opened->rate();
        stream.emplace(std::move(*opened));
        feed.start(asked_frames(*stream), clock.now());
        VirtualMicState::update(cell, {std::nullopt, 0, 0, rate, true}, 0);
      } else {
        VirtualMicState::update(cell, {opened.error(), 0, 0, 0, false}, 0);
      }
    }
    if (!reported) {
      report();
      reported = true;
    }
    waker.wait(kFollowPassInterval, clock);
  }
  stream.reset();  // released before the join returns
}

void translated_output_worker(AudioController& controller, PlaybackProducer& listen,
                              const DirectionStopAction& stop_listen, OutputDeviceState::Cell& cell,
                              ListenOutputControl& control, const std::atomic<bool>& stop, std::atomic<bool>& fresh,
                              const base::Clock& clock, const std::function<void()>& report) {
  std::optional<AudioStream> stream;
  OutputFeedWatch feed;
  std::string last_applied;
  bool reported = false;
  while (!stop.load()) {
    const std::string preference = control.preference();
    // Resolved on every pass, not only when the preference changes, so that a new default device
    // or a changed format is noticed.
    auto resolved = resolve_output_device(controller, preference, ListingWait::ForAnswer);
    // A server that does not answer lists nothing: the open stream stays as it is and plays on
    // once the server runs again.
    const bool unanswered = !resolved && resolved.error().kind == AudioError::Kind::server_not_responding;
    // The stream is kept only if preference, device, rate and channels all still match. A stream
    // at 48000 Hz is replaced when its device now reports 44100, but kept when it reports 0, which
    // means the rate is not known. While the server does not answer, only the preference and the
    // stream itself count.
    const bool healthy = preference == last_applied && stream && !stream->has_ended() &&
                         (unanswered || (resolved && stream->device().id == resolved->id &&
                                         (resolved->rate == 0 || resolved->rate == stream->rate()) &&
                                         resolved->channels == stream->channels()));
    // Needs a resolved device to open again, so an output is not replaced while the server gives
    // no answer.
    if (healthy && resolved && output_unfed(feed, *stream, controller, fresh, clock.now(), "ZORVEL_OUTPUT")) {
      // The same device anew: the speech queued stays, Listen goes on.
      stream.reset();
      auto opened = open_output_stream(controller, resolved->id, PlaybackConsumer(listen.shared()));
      if (opened) {
        stream.emplace(std::move(*opened));
        feed.start(asked_frames(*stream), clock.now());
        OutputDeviceState::update(cell, {preference, resolved->id, resolved->label, std::nullopt, 0, stream->rate(), true});
      } else {
        // Without a stream nobody plays the queue, so Listen is stopped and the queue cleared. The
        // next pass finds no stream and tries again through the branch below.
        if (stop_listen) stop_listen();
        listen.clear();
        OutputDeviceState::update(
            cell, {preference, std::string(), std::string(kOutputNotFoundLabel), opened.error(), 0, 0, false});
      }
    } else if (!healthy) {
      // Recorded even if the opening below fails; the missing stream is then what makes the next
      // pass try again.
      last_applied = preference;
      // Taken before the stream is reset below, since a failed opening stops Listen only if
      // something was playing.
      const bool had_stream = stream.has_value();
      bool stop_sent = false;
      // Only an ended stream or an unresolved device stops Listen here. Moving from one working
      // device to another leaves the queue alone, and the speech in it goes on at the new device.
      if (stream && (stream->has_ended() || !resolved)) {
        if (stop_listen) stop_listen();
        listen.clear();
        stop_sent = true;
      }
      stream.reset();
      std::optional<AudioError> error;
      if (resolved) {
        auto opened = open_output_stream(controller, resolved->id, PlaybackConsumer(listen.shared()));
        if (opened) {
          stream.emplace(std::move(*opened));
          feed.start(asked_frames(*stream), clock.now());
        } else {
          error = opened.error();
          // Sends the stop once per failure. If a working stream was to be replaced and the new
          // device fails, it is sent here; if the old stream had ended, it was sent above and
          // stop_sent holds this one back.
          if (had_stream && !stop_sent && stop_listen) stop_listen();
        }
      } else {
        error = resolved.error();
      }
      if (stream) {
        OutputDeviceState::update(cell, {preference, resolved->id, resolved->label, std::nullopt, 0, stream->rate(), true});
      } else {
        // Also covers the passes where no stream was open before, so that speech does not pile up
        // and play late once a device appears.
        listen.clear();
        OutputDeviceState::update(
            cell, {preference, std::string(), std::string(kOutputNotFoundLabel), std::move(error), 0, 0, false});
      }
    }
    if (!reported) {
      report();
      reported = true;
    }
    // A changed preference or a wake ends the wait early; otherwise the devices are looked at
    // again after the interval.
    control.wait_for_change(kFollowPassInterval, clock);
  }
  stream.reset();
}

}  // namespace

MicrophoneMonitor::~MicrophoneMonitor() {
  // Without a stop flag there is no thread to end: the spawn function drops the flag when starting
  // fails.
  if (!stop_) return;
  // The generation is raised first, so a pass still under way counts as outdated: it discards a
  // microphone it has just opened and does not stop Speak for a stream that ends now. Joining then
  // waits for that pass to finish.
  generation_->fetch_add(1);
  stop_->store(true);
  selections_.reset();  // wakes the monitor's wait
  if (thread_.joinable()) thread_.join();
}

std::expected<std::uint64_t, std::string> MicrophoneMonitor::select(std::optional<std::string> selection) {
  // The generation is raised before the message is sent, so from here on the loop's results for
  // the old selection no longer count. The first call returns 1; 0 belongs to the selection given
  // at the start.
  const std::uint64_t g = generation_->fetch_add(1) + 1;
  // Published from the caller's thread, so readers see the new selection as not ready before the
  // loop has taken it. The selection is copied here because the next statement moves it.
  MicrophoneState::update(*cell_, *generation_, g, {selection, std::nullopt, g, 0, 0, false}, 0);
  // The channel has no size limit, so a failed send means that the loop has ended and closed its
  // side.
  if (selections_.try_send(MicrophoneSelection{std::move(selection), g}) != base::SendStatus::Sent) {
    return std::unexpected(std::string("microphone monitor closed"));
  }
  return g;
}

std::expected<MicrophoneMonitor, std::string> spawn_microphone_follow(std::shared_ptr<AudioController> controller,
                                                                     std::optional<std::string> selection,
                                                                     base::Sender<CaptureBlock> blocks,
                                                                     DirectionStopAction stop_speak,
                                                                     const base::Clock& clock,
                                                                     FirstPassWait first_pass_wait,
                                                                     FirstPassNotice on_first_pass) {
  MicrophoneMonitor monitor;
  monitor.cell_ = std::make_shared<MicrophoneState::Cell>();
  monitor.stop_ = std::make_shared<std::atomic<bool>>(false);
  monitor.generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto [tx, rx] = base::unbounded_channel<MicrophoneSelection>();
  monitor.selections_ = std::move(tx);
  auto receiver = std::make_shared<base::Receiver<MicrophoneSelection>>(std::move(rx));
  // The thread holds shared pointers to all it uses except the clock, which it keeps by reference:
  // the clock must outlive the monitor and its thread.
  auto thread = start_follow_thread(
      "microphone-follow", "microphone monitor", "microphone monitor exited during initialization",
      monitor.initialised_, clock, first_pass_wait, std::move(on_first_pass), [controller, selection, blocks, stop_speak, receiver, cell = monitor.cell_, stop = monitor.stop_,
       generation = monitor.generation_, &clock](const std::function<void()>& report) mutable {
        microphone_follow_loop(*controller, selection, blocks, stop_speak, *cell, *stop, *generation, *receiver, clock,
                               report);
        // Closes the receiving side when the loop ends, so that a later select() returns an error
        // instead of queueing a message nobody reads.
        receiver->reset();
      });
  if (!thread) {
    monitor.stop_.reset();
    return std::unexpected(thread.error());
  }
  monitor.thread_ = std::move(*thread);
  return monitor;
}

VirtualMicFollow::~VirtualMicFollow() {
  if (!stop_) return;
  // Set before the wake, or the loop could wake, see no stop and wait for another whole interval
  // before the join ends.
  stop_->store(true);
  waker_->wake();
  if (thread_.joinable()) thread_.join();
}

std::expected<VirtualMicFollow, std::string> spawn_virtual_mic_follow(std::shared_ptr<AudioController> controller,
                                                                      PlaybackProducer speak,
                                                                      DirectionStopAction stop_speak,
                                                                      const base::Clock& clock,
                                                                      FirstPassWait first_pass_wait,
                                                                      FirstPassNotice on_first_pass) {
  VirtualMicFollow follow;
  follow.cell_ = std::make_shared<VirtualMicState::Cell>();
  follow.stop_ = std::make_shared<std::atomic<bool>>(false);
  follow.waker_ = std::make_shared<FollowWaker>();
  auto thread = start_follow_thread(
      "virtual-mic-follow", "virtual microphone monitor", "virtual microphone monitor exited during initialization",
      follow.initialised_, clock, first_pass_wait, std::move(on_first_pass), [controller, speak, stop_speak, cell = follow.cell_, stop = follow.stop_,
       fresh = follow.fresh_, waker = follow.waker_, &clock](const std::function<void()>& report) mutable {
        virtual_mic_follow_loop(*controller, speak, stop_speak, *cell, *stop, *fresh, *waker, clock, report);
      });
  // The local follow is destroyed on this return; its destructor finds no thread to join.
  if (!thread) return std::unexpected(thread.error());
  follow.thread_ = std::move(*thread);
  return follow;
}

// The flag is set before the wake so that the woken pass finds it. The output is only replaced if
// output_unfed() agrees, so calling this on an output in use changes nothing.
void VirtualMicFollow::freshen() {
  fresh_->store(true);
  waker_->wake();
}

// Works like the virtual microphone's version, but wakes the loop through the control object it
// also waits on for preference changes.
void OutputFollow::freshen() {
  fresh_->store(true);
  control_->wake();
}

OutputFollow::~OutputFollow() {
  if (!stop_) return;
  stop_->store(true);
  control_->wake();  // wakes the parked pass
  if (thread_.joinable()) thread_.join();
}

std::expected<OutputFollow, std::string> spawn_output_follow(std::shared_ptr<AudioController> controller,
                                                             PlaybackProducer listen, std::string preference,
                                                             DirectionStopAction stop_listen,
                                                             const base::Clock& clock,
                                                             FirstPassWait first_pass_wait,
                                                             FirstPassNotice on_first_pass) {
  // Refused before any state or thread exists, so the worker starts with a preference that passed
  // the check.
  if (!validate_listen_output_preference(preference)) {
    return std::unexpected(std::string("invalid listen output preference"));
  }
  OutputFollow follow;
  follow.cell_ = std::make_shared<OutputDeviceState::Cell>(OutputDeviceState::make());
  follow.control_ = std::make_shared<ListenOutputControl>(std::move(preference));
  follow.stop_ = std::make_shared<std::atomic<bool>>(false);
  auto thread = start_follow_thread(
      "output-follow", "output monitor", "output monitor exited during initialization",
      follow.initialised_, clock, first_pass_wait, std::move(on_first_pass), [controller, listen, stop_listen, cell = follow.cell_, control = follow.control_,
       stop = follow.stop_, fresh = follow.fresh_, &clock](const std::function<void()>& report) mutable {
        translated_output_worker(*controller, listen, stop_listen, *cell, *control, *stop, *fresh, clock, report);
      });
  if (!thread) return std::unexpected(thread.error());
  follow.thread_ = std::move(*thread);
  return follow;
}

}  // namespace zorvel::audio
