#include "zorvel/audio/controller.hpp"

#include "device_stream.hpp"

#include "zorvel/audio/capture_stall.hpp"

#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/oneshot.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace zorvel::audio {

struct AudioController::Shared {
  std::atomic<bool> shut{false};
  // Guards every answer and `ended`; `changed` tells of an answer, the shutdown and the end.
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;

  void end() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    changed.notify_all();
  }
};

base::Clock::time_point SoundServerCell::turn_clock_now() const noexcept {
  return (clock_ != nullptr ? *clock_ : base::real_clock()).now();
}

std::pair<bool, std::uint64_t> SoundServerCell::held_turns() const noexcept {
  std::lock_guard lock(turn_mutex_);
  const bool overdue = turn_began_ && turn_clock_now() - *turn_began_ >= answer_limit_;
  const bool held = overdue || opening_unanswered_;
  if (held && !held_spell_) {
    held_spell_ = true;
    ++held_spells_;
    stops_.fetch_add(1);
  }
  return {held, held_spells_};
}

std::optional<base::Clock::duration> SoundServerCell::turn_unanswered_in() const noexcept {
  std::lock_guard lock(turn_mutex_);
  if (!turn_began_) return std::nullopt;
  const base::Clock::duration waited = turn_clock_now() - *turn_began_;
  return std::max(base::Clock::duration(answer_limit_) - waited, base::Clock::duration::zero());
}

void SoundServerCell::turn_begins() noexcept {
  {
    std::lock_guard lock(turn_mutex_);
    turn_began_ = turn_clock_now();
  }
  turns_.modify([](std::uint64_t& count) { ++count; });
}

void SoundServerCell::turn_ends() noexcept {
  (void)held_turns();  // a turn that ends unanswered was a spell, however briefly it was read
  std::lock_guard lock(turn_mutex_);
  turn_began_.reset();
  if (!opening_unanswered_) held_spell_ = false;
}

void SoundServerCell::opening_unanswered() noexcept {
  std::lock_guard lock(turn_mutex_);
  opening_unanswered_ = true;
}

void SoundServerCell::opening_answered() noexcept {
  std::lock_guard lock(turn_mutex_);
  opening_unanswered_ = false;
}

namespace {

using RequestSender = base::Sender<std::optional<AudioRequest>>;
using RequestReceiver = base::Receiver<std::optional<AudioRequest>>;
using StartReport = std::expected<std::string, std::string>;

constexpr auto kRequestWait = std::chrono::milliseconds(250);

constexpr std::string_view kControllerClosed = "audio controller closed";
constexpr std::string_view kControllerExited = "audio controller exited during operation";

// The output and capture streams open and not ended.
std::pair<std::uint32_t, std::uint32_t> open_streams(const AudioControlState& state) {
  std::uint32_t outputs = 0;
  std::uint32_t captures = 0;
  for (const auto& [id, stream] : state.streams) {
    if (is_terminal(stream.status->current_state())) continue;
    ++(stream.direction == DeviceDirection::Output ? outputs : captures);
  }
  return {outputs, captures};
}

// Ends every open stream as lost and releases the library context whose server has gone.
void release_lost_backend(AudioControlState& state) {
  for (auto& [id, stream] : state.streams) stream.mark_lost();
  state.streams.clear();  // each stream's owner finds it ended; closing it later finds nothing
  state.backend.reset();
}

// The control thread's library context and the tries for a new one while there is none.
class ContextKeeper {
 public:
  ContextKeeper(AudioControlState& state, const BackendFactory& factory, const AudioControllerOptions& options,
                SoundServerCell& sound_server, const base::Clock& clock)
      : state_(state), factory_(factory), options_(options), sound_server_(sound_server), clock_(clock),
        retry_delay_(options.reconnect_first_delay) {}

  // Takes `made` as the context. Without one the control thread goes on when the factory said
  // the server is not there or has not answered, and tries again later; a refusal of the library
  // is the start's error (later, it is tried again as well).
  std::expected<void, std::string> take(std::expected<std::unique_ptr<Backend>, BackendFailure> made) {
    const bool first = std::exchange(first_, false);
    if (made && !(*made)->connection_lost()) {
      install(std::move(*made));
      return {};
    }
    BackendFailure failure = made ? BackendFailure{BackendFailure::Kind::unreachable, std::string(kSoundServerUnreachable)}
                                  : std::move(made.error());
    if (failure.kind == BackendFailure::Kind::refused && first) return std::unexpected(std::move(failure.text));
    if (failure.text != last_error_) base::diag_err("ZORVEL_AUDIO no library context: {}", failure.text);
    last_error_ = std::move(failure.text);
    if (!missing_since_) missing_since_ = clock_.now();
    switch (failure.kind) {
      case BackendFailure::Kind::not_answered:
        // A server that took the connection answers it once it runs again: looked at again soon.
        sound_server_.set_answering(false);
        retry_delay_ = options_.reconnect_first_delay;
        break;
      case BackendFailure::Kind::unreachable:
      case BackendFailure::Kind::refused:
        sound_server_.lost();
        // The first wait after a loss, then each twice as long as the one before.
        if (!first) retry_delay_ = std::min(retry_delay_ * 2, options_.reconnect_max_delay);
        break;
    }
    next_try_ = clock_.now() + retry_delay_;
    state_.no_context_error = sound_server_.snapshot().reachable ? AudioError::Kind::server_not_responding
                                                                  : AudioError::Kind::server_unreachable;
    return {};
  }

  // The connection of the context was lost: its streams end, and new contexts are tried.
  void lose() {
    release_lost_backend(state_);
    sound_server_.lost();
    state_.no_context_error = AudioError::Kind::server_unreachable;
    missing_since_ = clock_.now();
    last_error_.clear();
    retry_delay_ = options_.reconnect_first_delay;
    next_try_ = clock_.now() + retry_delay_;
    base::diag_err("ZORVEL_AUDIO sound server lost; reconnecting");
  }

  // While there is no context: tries for one once it is due.
  void try_again(base::Clock::time_point now) {
    if (state_.backend || now < next_try_) return;
    (void)take(factory_());
  }

  // How long the control thread may wait for a request before the next try is due.
  std::chrono::milliseconds wait(std::chrono::milliseconds longest) const {
    if (state_.backend) return longest;
    const auto until_try = std::chrono::duration_cast<std::chrono::milliseconds>(next_try_ - clock_.now());
    return std::clamp(until_try, std::chrono::milliseconds(0), longest);
  }

  // Set from the library's thread when a device appears or disappears.
  std::atomic<bool> devices_changed{false};

 private:
  void install(std::unique_ptr<Backend> backend) {
    const bool first = state_.backend_id.empty();
    state_.backend = std::move(backend);
    state_.backend_id = state_.backend->id();
    devices_changed.store(false);
    state_.backend->watch_device_lists(&devices_changed);
    // The cell lives as long as the controller, which outlives this thread's backends.
    state_.backend->watch_connection([cell = &sound_server_] { cell->lost(); });
    state_.backend->watch_answers([cell = &sound_server_](bool answering) { cell->set_answering(answering); });
    if (first) base::diag_err("ZORVEL_AUDIO backend={} binding=0.38.0", state_.backend_id);
    if (missing_since_) {
      sound_server_.returned();
      base::diag_err("ZORVEL_AUDIO sound server back after {} ms",
                     std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - *missing_since_).count());
    }
    missing_since_.reset();
  }

  AudioControlState& state_;
  const BackendFactory& factory_;
  const AudioControllerOptions& options_;
  SoundServerCell& sound_server_;
  const base::Clock& clock_;
  bool first_ = true;
  std::optional<base::Clock::time_point> missing_since_;  // since when there is no context
  std::string last_error_;                                // the text of the factory's last failure
  base::Clock::time_point next_try_{};
  std::chrono::milliseconds retry_delay_;
};

void audio_control_thread(base::OneshotSender<StartReport> report, RequestReceiver requests,
                          const BackendFactory& factory, const AudioControllerOptions& options,
                          SoundServerCell& sound_server, const std::atomic<bool>& shut) {
  const base::Clock& clock = options.clock ? *options.clock : base::real_clock();
  AudioControlState state;
  state.last_stream_id = options.last_stream_id;
  state.diagnostics = options.diagnostics.value_or(audio_diagnostics_enabled());
  state.output_frames = &sound_server.output_frames();
  state.capture_frames = &sound_server.capture_frames();
  state.server_stops = &sound_server.stops();
  state.sound_server = &sound_server;
  sound_server.time_turns(&clock, options.answer_limit);
  ContextKeeper context(state, factory, options, sound_server, clock);
  sound_server.turn_begins();
  auto started = context.take(factory());
  sound_server.turn_ends();
  if (!started) {
    report.send(std::unexpected(std::move(started.error())));
    return;
  }

  if (report.send(state.backend_id)) {
    auto noted = clock.now();
    auto last_presence = clock.now();
    SoundServerPause pause;
    for (;;) {
      auto request = requests.receive_blocking_for(context.wait(kRequestWait), clock);
      // Everything up to the next wait is one turn, which the library may hold.
      sound_server.turn_begins();
      const auto began = clock.now();
      if (request) {
        if (!*request || shut.load()) break;  // the stop request, or the exit's shutdown
        (**request)(state);
      } else if (request.error() == base::ReceiveError::Closed) {
        break;
      }
      request = std::unexpected(base::ReceiveError::Empty);  // release the action here

      auto now = clock.now();
      if (state.backend && state.backend->connection_lost()) context.lose();
      context.try_again(now);
      const bool changed = state.backend && context.devices_changed.exchange(false);
      if (changed) sound_server.devices_changed();
      if (state.backend && !state.streams.empty() &&
          (changed || now - last_presence >= options.presence_interval)) {
        check_stream_presence(state);
        last_presence = now;
      }
      if (const auto took = clock.now() - began; took >= options.answer_limit) {
        base::diag_err("ZORVEL_AUDIO a turn in the audio library waited {} ms for the sound server",
                       std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
      }
      sound_server.turn_ends();

      const auto [outputs, captures] = open_streams(state);
      sound_server.set_open_streams(outputs, captures);
      now = clock.now();
      pause.look(sound_server.snapshot(), sound_server.streams(), now);
      sound_server.set_paused(pause.paused());
      if (state.diagnostics && now - noted >= std::chrono::seconds(1)) {
        for (const auto& [id, stream] : state.streams) stream.diagnostics_line();
        noted = now;
      }
    }
    sound_server.turn_ends();  // the turn of the stop request
  }
  state.streams.clear();  // releases every stream
  state.backend.reset();  // then the library context
  requests.reset();       // requests still queued are dropped unrun
}

}  // namespace

AudioController::AudioController(RequestSender requests, std::string backend, std::thread thread,
                                 std::chrono::milliseconds list_reply_limit,
                                 std::shared_ptr<SoundServerCell> sound_server, std::shared_ptr<Shared> shared)
    : requests_(std::move(requests)),
      list_reply_limit_(list_reply_limit),
      backend_(std::move(backend)),
      sound_server_(std::move(sound_server)),
      shared_(shared ? std::move(shared) : std::make_shared<Shared>()),
      thread_(std::move(thread)) {}

AudioController::~AudioController() { stop(); }

void AudioController::request_stop() noexcept {
  try {
    requests_.try_send(std::optional<AudioRequest>());
  } catch (...) {
  }
}

void AudioController::stop() noexcept {
  request_stop();
  std::lock_guard lock(thread_mutex_);
  if (!thread_.joinable()) return;
  // After the shutdown the thread may wait for the server for long: it ends on its own.
  if (thread_.get_id() == std::this_thread::get_id() || shared_->shut.load()) {
    thread_.detach();
    return;
  }
  try {
    thread_.join();
  } catch (...) {
  }
}

void AudioController::shut_down() noexcept {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->shut.store(true);
  }
  shared_->changed.notify_all();
  request_stop();  // wakes an idle control thread
}

bool AudioController::is_shut_down() const noexcept { return shared_->shut.load(); }

bool AudioController::wait_ended(std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, limit, [&] { return shared_->ended; });
}

template <typename R>
std::expected<R, AudioError> AudioController::request(
    std::move_only_function<std::expected<R, AudioError>(AudioControlState&)> action) {
  if (shared_->shut.load()) return std::unexpected(std::string(kControllerClosed));
  auto answer = std::make_shared<std::optional<std::expected<R, AudioError>>>();
  AudioRequest boxed = [action = std::move(action), answer, shared = shared_](AudioControlState& state) mutable {
    auto result = action(state);
    std::lock_guard lock(shared->mutex);
    *answer = std::move(result);
    shared->changed.notify_all();
  };
  if (requests_.try_send(std::optional<AudioRequest>(std::move(boxed))) != base::SendStatus::Sent) {
    return std::unexpected(std::string(kControllerClosed));
  }
  requests_sent_.fetch_add(1);
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return answer->has_value() || shared_->shut.load() || shared_->ended; });
  if (answer->has_value()) return std::move(**answer);
  return std::unexpected(std::string(shared_->shut.load() ? kControllerClosed : kControllerExited));
}

template <typename R>
std::expected<R, AudioError> AudioController::request_within(
    std::move_only_function<std::expected<R, AudioError>(AudioControlState&)> action,
    std::chrono::milliseconds limit) {
  enum Fate : int { Pending, Answered, GivenUp };
  if (shared_->shut.load()) return std::unexpected(std::string(kControllerClosed));
  auto answer = std::make_shared<std::optional<std::expected<R, AudioError>>>();
  auto fate = std::make_shared<std::atomic<int>>(Pending);
  AudioRequest boxed = [action = std::move(action), answer, fate, unanswered = unanswered_, shared = shared_,
                        server = sound_server_](AudioControlState& state) mutable {
    auto result = action(state);
    {
      std::lock_guard lock(shared->mutex);
      *answer = std::move(result);
      shared->changed.notify_all();
    }
    if (fate->exchange(Answered) == GivenUp) {
      unanswered->fetch_sub(1);
      server->listing_answered_late();
    }
  };
  if (requests_.try_send(std::optional<AudioRequest>(std::move(boxed))) != base::SendStatus::Sent) {
    return std::unexpected(std::string(kControllerClosed));
  }
  requests_sent_.fetch_add(1);
  // Up to the limit, and no longer than until the control thread's turn under way is known to be
  // held by a server that does not answer (the turns are looked at again at each wake).
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool server_silent = false;
  std::unique_lock lock(shared_->mutex);
  const auto done = [&] { return answer->has_value() || shared_->shut.load() || shared_->ended; };
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto wake = deadline;
    if (const auto held_in = sound_server_->turn_unanswered_in()) {
      if (*held_in == base::Clock::duration::zero()) {
        server_silent = true;
        break;
      }
      wake = std::min(wake, now + *held_in);
    }
    shared_->changed.wait_until(lock, wake, done);
  }
  if (answer->has_value()) return std::move(**answer);
  if (shared_->shut.load()) return std::unexpected(std::string(kControllerClosed));
  if (shared_->ended) return std::unexpected(std::string(kControllerExited));
  // The answer is written under the lock held here, before its fate: it has not come yet.
  int pending = Pending;
  if (fate->compare_exchange_strong(pending, GivenUp)) unanswered_->fetch_add(1);
  if (server_silent || sound_server_->turn_unanswered()) return std::unexpected(sound_server_not_responding());
  return std::unexpected(audio_control_not_answering());
}

std::expected<std::vector<AudioDeviceInfo>, AudioError> AudioController::list_devices(DeviceDirection direction,
                                                                                     ListingWait wait) {
  auto action = [direction](AudioControlState& state) { return list_devices_request(state, direction); };
  if (wait == ListingWait::ForAnswer) return request<std::vector<AudioDeviceInfo>>(std::move(action));
  // A server known not to answer lists nothing: the control thread is not waited for (it may be
  // held by that server inside the library).
  if (const SoundServerState server = sound_server(); server.reachable && !server.answering) {
    return std::unexpected(sound_server_not_responding());
  }
  if (!answering()) return std::unexpected(audio_control_not_answering());
  return request_within<std::vector<AudioDeviceInfo>>(std::move(action), list_reply_limit_);
}

std::expected<AudioStream, AudioError> AudioController::open_stream(
    DeviceSelector selector, DeviceDirection direction, std::optional<BlockSink> sink,
    std::optional<PlaybackConsumer> playback) {
  auto opened = request<OpenedStream>(
      [selector = std::move(selector), direction, sink = std::move(sink),
       playback = std::move(playback)](AudioControlState& state) mutable {
        return open_device_stream(state, selector, direction, std::move(sink), std::move(playback));
      });
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The controller's own handle: the caller reached it through one.
  AudioStream stream(std::move(opened->device), shared_from_this(), std::move(opened->status),
                     opened->id, opened->rate, opened->channels, std::move(opened->playback),
                     std::move(opened->capture_stats));
  return stream;
}

AudioStream::AudioStream(AudioDeviceInfo device, std::shared_ptr<AudioController> controller,
                         std::shared_ptr<StreamStatus> status, std::uint64_t id, std::uint32_t rate,
                         std::uint16_t channels, std::shared_ptr<PlaybackQueue> playback,
                         std::shared_ptr<CaptureStats> capture_stats)
    : device_(std::move(device)),
      controller_(std::move(controller)),
      status_(std::move(status)),
      id_(id),
      rate_(rate),
      channels_(channels),
      playback_(std::move(playback)),
      capture_stats_(std::move(capture_stats)) {}

AudioStream::AudioStream(AudioStream&& other) noexcept
    : device_(std::move(other.device_)),
      controller_(std::move(other.controller_)),
      status_(std::move(other.status_)),
      id_(other.id_),
      rate_(other.rate_),
      channels_(other.channels_),
      playback_(std::move(other.playback_)),
      capture_stats_(std::move(other.capture_stats_)),
      closed_(std::exchange(other.closed_, true)) {}

AudioStream& AudioStream::operator=(AudioStream&& other) noexcept {
  if (this != &other) {
    close();
    device_ = std::move(other.device_);
    controller_ = std::move(other.controller_);
    status_ = std::move(other.status_);
    id_ = other.id_;
    rate_ = other.rate_;
    channels_ = other.channels_;
    playback_ = std::move(other.playback_);
    capture_stats_ = std::move(other.capture_stats_);
    closed_ = std::exchange(other.closed_, true);
  }
  return *this;
}

std::expected<std::uint32_t, std::string> AudioStream::output_latency() const {
  if (!controller_) return std::unexpected(std::string("audio stream closed"));
  const std::uint64_t id = id_;
  auto latency = controller_->request<std::uint32_t>(
      [id](AudioControlState& state) -> std::expected<std::uint32_t, AudioError> {
        auto it = state.streams.find(id);
        if (it == state.streams.end()) return std::unexpected(std::string("audio stream closed"));
        auto frames = it->second.output_latency();
        if (!frames) return std::unexpected(std::move(frames.error()));
        return *frames;
      });
  if (!latency) return std::unexpected(std::move(latency.error().text));
  return *latency;
}

bool AudioStream::has_ended() const noexcept {
  return status_ && is_terminal(status_->current_state());
}

void AudioStream::close() noexcept {
  if (closed_ || !controller_) return;
  closed_ = true;
  const std::uint64_t id = id_;
  try {
    (void)controller_->request<bool>([id](AudioControlState& state) -> std::expected<bool, AudioError> {
      auto node = state.streams.extract(id);
      if (!node.empty()) node.mapped().release();
      return true;
    });
  } catch (...) {
  }
}

std::expected<std::shared_ptr<AudioController>, std::string> start_audio_control_thread(
    BackendFactory factory, AudioControllerOptions options) {
  auto [requests_tx, requests_rx] = base::unbounded_channel<std::optional<AudioRequest>>();
  auto [report_tx, report_rx] = base::oneshot<StartReport>();
  // The thread body must be copyable; its move-only parts travel in one shared box.
  struct Box {
    base::OneshotSender<StartReport> report;
    RequestReceiver requests;
    BackendFactory factory;
    AudioControllerOptions options;
    std::shared_ptr<SoundServerCell> sound_server;
    std::shared_ptr<AudioController::Shared> shared;
  };
  auto box = std::make_shared<Box>(Box{std::move(report_tx), std::move(requests_rx), std::move(factory), options,
                                       std::make_shared<SoundServerCell>(),
                                       std::make_shared<AudioController::Shared>()});
  auto thread = base::start_named_thread("audio-control", [box]() mutable {
    auto report = std::move(box->report);
    auto requests = std::move(box->requests);
    try {
      audio_control_thread(std::move(report), std::move(requests), box->factory, box->options, *box->sound_server,
                           box->shared->shut);
    } catch (...) {
      // A failure escaping the audio library ends this thread only: its state is released on
      // the way out, a starter gets "audio control thread exited", waiting callers "audio
      // controller exited during operation".
    }
    box->shared->end();
  });
  if (!thread) return std::unexpected("audio control thread: " + thread.error());

  auto report = report_rx.receive_blocking();
  if (!report) {
    thread->detach();
    return std::unexpected(std::string("audio control thread exited"));
  }
  if (!*report) {
    thread->join();
    return std::unexpected(std::move(report->error()));
  }
  auto controller =
      std::make_shared<AudioController>(std::move(requests_tx), std::move(**report), std::move(*thread),
                                        options.list_reply_limit, box->sound_server, box->shared);
  return controller;
}

std::expected<std::shared_ptr<AudioController>, std::string> audio_controller() {
  // Never destroyed: the control thread runs until the process ends.
  static auto* registry_mutex = new std::mutex;
  static auto* registry = new std::shared_ptr<AudioController>;
  std::lock_guard lock(*registry_mutex);
  // A controller shut down by an exit serves no later start in this process.
  if (*registry && !(*registry)->is_shut_down()) return *registry;
  auto started = start_audio_control_thread(pulse_backends());
  if (!started) return std::unexpected(std::move(started.error()));
  *registry = *started;
  return *registry;
}

std::expected<AudioStream, AudioError> open_output_stream_request(
    const std::shared_ptr<AudioController>& controller, const DeviceSelector& selector,
    PlaybackConsumer playback) {
  return controller->open_stream(selector, DeviceDirection::Output, std::nullopt, std::move(playback));
}

}  // namespace zorvel::audio
