#include "zorvel/audio/listen_source.hpp"

#include "zorvel/audio/capture_stall.hpp"

#include "zorvel/base/quoted_text.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <fmt/format.h>

#include <utility>

namespace zorvel::audio {

using base::optional_text;

bool SourceState::publish(SourceStateRecord update) {
  std::lock_guard lock(mutex_);
  if (!counter_->is_current(update.request_id)) return false;
  if (update.request_id == stored_.request_id && update.ready == stored_.ready &&
      update.interruptions == stored_.interruptions && update.source == stored_.source &&
      update.error == stored_.error && update.stalled == stored_.stalled) {
    return false;
  }
  update.version = stored_.version + 1;
  base::diag_err("ZORVEL_SOURCE_STATE selection={} source={} ready={} error={}", update.request_id,
                 listen_source_key(update.source), update.ready ? "true" : "false", optional_text(update.error));
  stored_ = std::move(update);
  return true;
}

SourceStateRecord SourceState::snapshot() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

std::expected<bool, std::string> SourceRuntime::start(const ListenSource& source, std::uint64_t request_number) {
  if (!counter_->is_current(request_number)) return false;
  stop();
  interrupted_ = std::make_shared<std::atomic<bool>>(false);
  request_number_ = request_number;
  source_ = source;
  report_.reset();
  server_stopped_at_.reset();
  host_started_for_fault_ = false;
  fault_restarts_.clear();
  interruption_text_ = kSourceInterruptedText;
  stall_ = {};
  if (std::holds_alternative<ListenSourceOff>(source) || std::holds_alternative<ListenSourceAppNotRunning>(source)) {
    return false;
  }
  if (std::holds_alternative<ListenSourceMeetingBus>(source)) {
    if (!config_.start_meeting_bus) return std::unexpected(std::string("meeting bus monitor unavailable"));
    auto monitor = config_.start_meeting_bus(counter_, request_number, config_.links);
    if (!monitor) return std::unexpected(monitor.error());
    const bool ready = (*monitor)->snapshot().ready;
    bus_ = std::move(*monitor);
    return ready;
  }
  if (auto started = start_host(); !started) return std::unexpected(started.error());
  return true;
}

std::expected<void, std::string> SourceRuntime::start_host() {
  reaped_.reset();
  auto report = std::make_shared<HostReport>();
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  CaptureContext context{counter_, request_number_, interrupted_, config_.links, report, stopped,
                         config_.controller ? config_.controller->sound_server_cell() : nullptr};
  announced_at_.reset();
  host_started_at_.reset();
  heard_reads_ = 0;
  silent_since_.reset();
  auto child = start_capture_host(config_.host, source_, config_.own_pid, std::move(context));
  if (!child) return std::unexpected(child.error());
  child_ = std::move(*child);
  report_ = std::move(report);
  host_stopped_ = std::move(stopped);
  return {};
}

CaptureContext SourceRuntime::reporting_context() const {
  // The runtime tells its interruptions in the source's state (its next pass publishes them).
  ListenCaptureLinks links = config_.links;
  links.post_notice = nullptr;
  return CaptureContext{counter_, request_number_, interrupted_, std::move(links)};
}

std::string_view SourceRuntime::interruption_text() const noexcept {
  // A host that told its failure marked it before the capture was marked interrupted.
  if (interruption_text_ == kSourceInterruptedText && report_ && report_->failed.load()) return kCaptureFailedNotice;
  return interruption_text_;
}

void SourceRuntime::start_host_anew(base::Clock::time_point now) {
  if (host_stopped_) host_stopped_->store(true);  // its end is not this capture's interruption
  if (child_) {
    child_->stop();
    child_.reset();
  }
  report_.reset();
  stall_.host_said_stalled = false;
  if (stall_.told) ++stall_.reopened;
  host_started_for_fault_ = false;
  if (auto started = start_host(); !started) {
    base::diag_err("ZORVEL_TAP the capture host could not start anew: {}", started.error());
    report_capture_interruption(reporting_context(), CaptureNotice::Interrupted);
    return;
  }
  host_started_at_ = now;
}

bool SourceRuntime::may_restart_for_fault(std::string_view fault, base::Clock::time_point now) {
  std::erase_if(fault_restarts_, [&](base::Clock::time_point at) { return now - at >= kHostFaultWindow; });
  if (fault_restarts_.size() < kHostFaultRestarts) {
    fault_restarts_.push_back(now);
    return true;
  }
  base::diag_err("ZORVEL_TAP the capture host {} after {} hosts were started anew within {} s; not started again",
                 fault, fault_restarts_.size(),
                 std::chrono::duration_cast<std::chrono::seconds>(now - fault_restarts_.front()).count());
  interruption_text_ = kHostKeepsFailingText;
  report_capture_interruption(reporting_context(), CaptureNotice::Interrupted);
  return false;
}

void SourceRuntime::answer_host_end(base::Clock::time_point now) {
  if (!reaped_) reaped_ = ReapedHost{child_->pid(), child_->stop(), now};
  // Its stderr ends once it is gone (unless a process it left holds it: then the limit answers).
  if (!report_->events_ended.load() && now - reaped_->at < kHostEventsDrainLimit) return;
  const pid_t pid = reaped_->pid;
  const std::optional<platform::ExitStatus> status = reaped_->status;
  reaped_.reset();
  child_.reset();
  // A host that failed says why before it exits with a failing code (its error line has been or
  // is being read): that, or an end that cannot be told, interrupts the capture, as the end of its
  // PCM always did.
  const bool failed = interrupted() || !status || (status->exited && status->code != 0);
  const bool ended_again =
      host_started_for_fault_ && host_started_at_ && now - *host_started_at_ < kCaptureStallLimit;
  if (failed || ended_again) {
    if (status && !failed) {
      base::diag_err("ZORVEL_TAP the capture host started anew ended again ({}); not started again",
                     platform::exit_status_text(*status));
    }
    report_capture_interruption(reporting_context(), CaptureNotice::Interrupted);
    return;
  }
  const std::string fault = fmt::format("pid={} ended ({})", pid, platform::exit_status_text(*status));
  if (!may_restart_for_fault(fault, now)) return;
  base::diag_err("ZORVEL_TAP the capture host {}; started anew", fault);
  start_host_anew(now);
  host_started_for_fault_ = true;
}

bool SourceRuntime::host_hangs(base::Clock::time_point now, bool paused, bool announced_now) {
  // What the host wrote moves its reader's count, or waits in the pipe for a reader that is late.
  const std::uint64_t reads = report_->pcm_reads.load();
  const bool heard = reads != heard_reads_ || child_->pcm_waiting();
  heard_reads_ = reads;
  // A stopped server holds the count (a host started while it stands still could not connect);
  // and the limit runs from the format line once it came.
  if (heard || paused || announced_now || !silent_since_) {
    silent_since_ = heard ? std::nullopt : std::optional(now);
    return false;
  }
  const auto limit = announced_at_ ? std::chrono::milliseconds(kCaptureStallLimit) : kHostAnnouncedWithin;
  return now - *silent_since_ >= limit;
}

bool SourceRuntime::host_sent_since_last_look() const noexcept {
  return child_ && report_ && (report_->pcm_reads.load() != heard_reads_ || child_->pcm_waiting());
}

CaptureDelivery SourceRuntime::answer_host_hang(base::Clock::time_point now) {
  const std::string fault =
      fmt::format("pid={} sent nothing for {} ms", child_->pid(),
                  std::chrono::duration_cast<std::chrono::milliseconds>(now - *silent_since_).count());
  if (host_stopped_) host_stopped_->store(true);  // its end is not this capture's interruption
  child_->stop();
  child_.reset();
  if (!may_restart_for_fault(fault, now)) return CaptureDelivery::Unchanged;
  base::diag_err("ZORVEL_TAP the capture host {}; started anew", fault);
  // Told as the capture's stall: the new host ends it by saying its recordings deliver (or by
  // saying nothing of them for longer than telling a stall takes it: nothing plays).
  const bool told = stall_.told;
  stall_.told = true;
  start_host_anew(now);
  host_started_for_fault_ = true;
  return told || !child_ ? CaptureDelivery::Unchanged : CaptureDelivery::Stalled;
}

CaptureDelivery SourceRuntime::look_at_capture(base::Clock::time_point now) {
  if (!child_ || !report_) return CaptureDelivery::Unchanged;
  if (!host_started_at_) host_started_at_ = now;
  const bool paused = config_.controller && config_.controller->sound_server().paused;
  if (paused) server_stopped_at_ = now;
  // A host that ended while the sound server stands still is started anew once it runs: one
  // started meanwhile could not connect. (A host that told its failure is answered at once.)
  if (report_->ended.load()) {
    if (!paused || interrupted()) answer_host_end(now);
    return CaptureDelivery::Unchanged;
  }
  if (interrupted()) return CaptureDelivery::Unchanged;
  const bool announced_now = !announced_at_ && report_->announced.load();
  if (announced_now) announced_at_ = now;
  if (host_hangs(now, paused, announced_now)) return answer_host_hang(now);
  const HostDelivery word = report_->delivery.load();
  if (stall_.told) {
    if (word == HostDelivery::Stalled && !stall_.host_said_stalled) {
      stall_.host_said_stalled = true;
      stall_.host_since = now;
    }
    // The stall ends when a host says its recordings deliver (again, or, started anew, from its
    // first delivery), or when one started anew says nothing for longer than telling a stall would
    // take it: it records no stream that plays. (A host started in place of one that hung is no
    // different: until its recordings deliver, the capture delivers no audio.)
    const bool quiet_host = stall_.reopened > 0 && word == HostDelivery::Untold && announced_at_ &&
                            now - *announced_at_ >= kQuietHostLimit;
    if (word == HostDelivery::Delivering || quiet_host) {
      stall_ = {};
      return CaptureDelivery::Back;
    }
    // A host whose recordings still deliver nothing a stall limit after it said so is started
    // anew: its new recordings of the streams that play are fed if the old ones are not. A
    // stopped server holds that.
    if (paused) stall_.host_since = now;
    if (stall_.host_said_stalled && now - stall_.host_since >= kCaptureStallLimit) {
      start_host_anew(now);
      if (child_) base::diag_err("ZORVEL_TAP the capture host's recordings deliver nothing; started anew");
    }
    return CaptureDelivery::Unchanged;
  }
  if (word != HostDelivery::Stalled || paused ||
      (server_stopped_at_ && now - *server_stopped_at_ < kCaptureStallLimit)) {
    return CaptureDelivery::Unchanged;
  }
  stall_.told = true;
  stall_.host_said_stalled = true;
  stall_.host_since = now;
  return CaptureDelivery::Stalled;
}

std::optional<MeetingBusState> SourceRuntime::bus_state() const {
  if (!bus_) return std::nullopt;
  return bus_->snapshot();
}

SourceRuntime::~SourceRuntime() {
  if (host_stopped_) host_stopped_->store(true);
}

void SourceRuntime::stop() {
  bus_.reset();
  if (host_stopped_) host_stopped_->store(true);
  if (child_) {
    child_->stop();
    child_.reset();
  }
  reaped_.reset();
}

namespace {

void source_control_worker(ListenSource initial, SourceState& state, base::Generation& counter,
                           SourceRuntime& runtime, base::Receiver<SourceRequest>& requests,
                           base::Sender<std::monostate>& started, std::function<void()>& on_first_pass,
                           const std::atomic<bool>& stop, const base::Clock& clock) {
  SourceRequest current{std::move(initial), 0};
  bool new_request = true;
  bool first = true;
  while (!stop.load()) {
    while (auto taken = requests.try_receive()) {
      current = std::move(*taken);
      new_request = true;
    }
    if (new_request && counter.is_current(current.request_id)) {
      auto result = runtime.start(current.source, current.request_id);
      state.publish({current.source, result ? std::nullopt : std::optional<std::string>(result.error()),
                     current.request_id, 0, 0, result && *result});
    }
    if (auto bus = runtime.bus_state()) {
      state.publish({current.source, bus->error ? std::optional<std::string>(bus->error->text) : std::nullopt,
                     current.request_id, bus->interruptions, 0, bus->ready, bus->stalled});
    }
    switch (runtime.look_at_capture(clock.now())) {
      case CaptureDelivery::Unchanged: break;
      case CaptureDelivery::Stalled: {
        const std::string_view why = std::holds_alternative<ListenSourceSystem>(current.source)
                                         ? kSystemAudioStalledText
                                         : kApplicationAudioStalledText;
        state.publish({current.source, std::string(why), current.request_id, 0, 0, true, true});
        break;
      }
      case CaptureDelivery::Back:
        state.publish({current.source, std::nullopt, current.request_id, 0, 0, true, false});
        break;
    }
    if (runtime.interrupted()) {
      state.publish({current.source, std::string(runtime.interruption_text()), current.request_id, 1, 0, false});
    }
    if (first) {
      (void)started.try_send(std::monostate{});
      started.reset();
      if (on_first_pass) std::exchange(on_first_pass, {})();
      first = false;
    }
    auto next = requests.receive_blocking_for(std::chrono::milliseconds(50), clock);
    if (next) {
      current = std::move(*next);
      new_request = true;
    } else if (next.error() == base::ReceiveError::Timeout) {
      new_request = false;
    } else {
      break;
    }
  }
  runtime.stop();
}

}  // namespace

SourceControl::~SourceControl() {
  if (stop_) stop_->store(true);
  requests_.reset();
  if (worker_.joinable()) worker_.join();
}

std::expected<std::uint64_t, std::string> SourceControl::select(ListenSource source) {
  const std::uint64_t n = counter_->bump();
  state_->publish({source, std::nullopt, n, 0, 0, false});
  if (requests_.try_send(SourceRequest{std::move(source), n}) == base::SendStatus::Closed) {
    return std::unexpected(std::string("source control worker closed"));
  }
  return n;
}

bool SourceControl::initialised() const {
  if (initialised_->load()) return true;
  if (start_notice_ && start_notice_->try_receive()) initialised_->store(true);
  return initialised_->load();
}

std::expected<SourceControl, std::string> spawn_source_control(ListenSource initial,
                                                               std::shared_ptr<base::Generation> request_counter,
                                                               std::unique_ptr<SourceRuntime> runtime,
                                                               const base::Clock& clock,
                                                               std::optional<base::Clock::duration> first_pass_wait,
                                                               std::function<void()> on_first_pass) {
  SourceControl control;
  control.counter_ = std::move(request_counter);
  control.state_ = std::make_shared<SourceState>(control.counter_);
  control.stop_ = std::make_shared<std::atomic<bool>>(false);
  auto [request_sender, request_receiver] = base::unbounded_channel<SourceRequest>();
  auto [start_sender, start_receiver] = base::channel<std::monostate>(1);
  control.requests_ = std::move(request_sender);

  struct WorkerInputs {
    ListenSource initial;
    std::unique_ptr<SourceRuntime> runtime;
    base::Receiver<SourceRequest> requests;
    base::Sender<std::monostate> started;
    std::function<void()> on_first_pass;
  };
  auto inputs = std::make_shared<WorkerInputs>(WorkerInputs{std::move(initial), std::move(runtime),
                                                            std::move(request_receiver), std::move(start_sender),
                                                            std::move(on_first_pass)});
  auto thread = base::start_named_thread(
      "source-control", [inputs, state = control.state_, counter = control.counter_, stop = control.stop_, &clock] {
        source_control_worker(std::move(inputs->initial), *state, *counter, *inputs->runtime, inputs->requests,
                              inputs->started, inputs->on_first_pass, *stop, clock);
        // Everything the worker owned ends with it, even while a SourceControl still exists.
        inputs->requests.reset();
        inputs->started.reset();
        inputs->on_first_pass = {};
        inputs->runtime.reset();
      });
  if (!thread) {
    return std::unexpected(fmt::format("source control worker: {}", thread.error()));
  }
  control.worker_ = std::move(*thread);
  std::optional<base::Clock::time_point> deadline;
  if (first_pass_wait) deadline = clock.now() + *first_pass_wait;
  auto started = start_receiver.receive_blocking_until(clock, deadline);
  if (started) {
    control.initialised_->store(true);
  } else if (started.error() == base::ReceiveError::Timeout) {
    control.start_notice_ = std::make_shared<base::Receiver<std::monostate>>(std::move(start_receiver));
  } else {
    control.worker_.join();
    return std::unexpected(std::string("source control exited during initialization"));
  }
  return control;
}

}  // namespace zorvel::audio
