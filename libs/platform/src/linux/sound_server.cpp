#include "zorvel/platform/sound_server.hpp"

#include "linux/libpulse_overrides.hpp"
#include "linux/pulse_connection.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>

#include <cstdint>

namespace zorvel::platform {

struct SoundServerWatch::Impl {
  pulse::ThreadedConnection connection;
  std::atomic<bool> lost{false};
  std::function<void()> on_lost;            // set and run under the loop's lock
  std::function<void()> on_server_changed;  // likewise

  // The answer watch (watch_answers), all under the loop's lock but `answering`.
  std::function<void(bool)> on_answers;
  pa_time_event* probe = nullptr;
  pa_operation* question = nullptr;  // the question waiting for its answer
  pa_usec_t asked_at = 0;
  pa_usec_t probe_interval = 0;
  pa_usec_t probe_limit = 0;
  std::atomic<bool> answering{true};

  // Runs on the loop's thread at each turn of the answer watch: asks when nothing is asked, and
  // takes an overdue question as a server that does not answer.
  static void on_probe(pa_mainloop_api*, pa_time_event* event, const timeval*, void* data) {
    auto* impl = static_cast<Impl*>(data);
    const pa_usec_t now = pa_rtclock_now();
    if (impl->question == nullptr) {
      impl->question = pulse::ask_server_info(impl->context(), Impl::on_probe_answer, impl);
      impl->asked_at = now;
    } else if (now - impl->asked_at >= impl->probe_limit && impl->answering.exchange(false)) {
      if (impl->on_answers) impl->on_answers(false);
    }
    pa_context_rttime_restart(impl->context(), event, now + impl->probe_interval);
  }

  // Runs on the loop's thread with the answer to the watch's question (null: it failed, and is
  // asked again at the next turn).
  static void on_probe_answer(pa_context*, const pa_server_info* info, void* data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->question != nullptr) {
      pa_operation_unref(impl->question);
      impl->question = nullptr;
    }
    if (info != nullptr && !impl->answering.exchange(true) && impl->on_answers) impl->on_answers(true);
  }

  // Runs on the loop's thread (its lock held): a connection that failed or ended is lost for good;
  // a ready one listens for changes of the server's own settings (its default devices).
  void on_state(pa_context_state_t state) {
    if (state == PA_CONTEXT_READY) {
      pa_context_set_subscribe_callback(context(), Impl::on_event, this);
      if (pa_operation* op = pa_context_subscribe(context(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
        pa_operation_unref(op);
      }
    }
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && !lost.exchange(true)) {
      if (on_lost) on_lost();
    }
  }

  // Runs on the loop's thread (its lock held) for each subscribed event.
  static void on_event(pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* data) {
    auto* impl = static_cast<Impl*>(data);
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    if (impl->on_server_changed) impl->on_server_changed();
  }

  ~Impl() {
    connection.close([this] {
      if (question != nullptr) {
        pa_operation_cancel(question);
        pa_operation_unref(question);
        question = nullptr;
      }
      if (probe != nullptr) {
        pa_threaded_mainloop_get_api(connection.loop())->time_free(probe);
        probe = nullptr;
      }
    });
  }

  pa_context* context() const { return connection.context(); }
};

SoundServerWatch::SoundServerWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool SoundServerWatch::lost() const noexcept { return impl_->lost.load(); }

void SoundServerWatch::on_lost(std::function<void()> on_lost) {
  bool already = false;
  {
    pulse::ThreadedConnection::Lock lock(impl_->connection);
    impl_->on_lost = std::move(on_lost);
    already = impl_->lost.load();
  }
  if (already && impl_->on_lost) impl_->on_lost();
}

void SoundServerWatch::on_server_changed(std::function<void()> on_change) {
  pulse::ThreadedConnection::Lock lock(impl_->connection);
  impl_->on_server_changed = std::move(on_change);
}

void SoundServerWatch::watch_answers(std::chrono::milliseconds interval, std::chrono::milliseconds limit,
                                     std::function<void(bool answering)> on_change) {
  const auto usec = [](std::chrono::milliseconds ms) {
    return static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(ms).count());
  };
  pulse::ThreadedConnection::Lock lock(impl_->connection);
  impl_->on_answers = std::move(on_change);
  impl_->probe_interval = usec(interval);
  impl_->probe_limit = usec(limit);
  if (impl_->probe == nullptr) {
    impl_->probe = pa_context_rttime_new(impl_->context(), pa_rtclock_now(), Impl::on_probe, impl_.get());
  }
}

bool SoundServerWatch::answering() const noexcept { return impl_->answering.load(); }

bool SoundServerWatch::answers_within(std::chrono::milliseconds limit) {
  if (impl_->lost.load()) return false;
  const pulse::ThreadedConnection& connection = impl_->connection;
  struct Answer {
    const pulse::ThreadedConnection& connection;
    bool answered = false;
  } answer{connection};
  // Runs on the loop's thread (its lock held); a question that timed out or failed has no
  // information, which counts as no answer.
  const auto on_info = [](pa_context*, const pa_server_info* info, void* data) {
    auto* a = static_cast<Answer*>(data);
    a->answered = info != nullptr;
    a->connection.signal();
  };
  pulse::ThreadedConnection::Lock lock(connection);
  pa_operation* op = pulse::ask_server_info(connection.context(), on_info, &answer);
  if (op == nullptr) return false;
  connection.wait(limit, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  const bool overdue = pa_operation_get_state(op) == PA_OPERATION_RUNNING;
  if (overdue) pa_operation_cancel(op);
  pa_operation_unref(op);
  // A question left unanswered for the limit is a server that does not answer, as the answer
  // watch would find a moment later: it says so now, and its next answer says that it answers again.
  if (overdue && impl_->probe != nullptr && impl_->answering.exchange(false) && impl_->on_answers) {
    impl_->on_answers(false);
  }
  return answer.answered;
}

SoundServerWatch::~SoundServerWatch() = default;

namespace {

SoundServerFailure unreachable(const pulse::Failure& failure) {
  return {SoundServerFailure::Kind::unreachable, std::string(kSoundServerUnreachablePrefix) + failure.reason()};
}

SoundServerFailure not_answered() { return {SoundServerFailure::Kind::not_answered, std::string(kSoundServerTimedOut)}; }

}  // namespace

std::expected<std::unique_ptr<SoundServerWatch>, SoundServerFailure> SoundServerWatch::begin() {
  auto impl = std::make_unique<Impl>();
  Impl& watch = *impl;
  if (auto started = watch.connection.start(pulse::kProgramClient, "zorvel-sound-watch",
                                            [&watch](pa_context_state_t state) { watch.on_state(state); });
      !started) {
    return std::unexpected(unreachable(started.error()));
  }
  return std::unique_ptr<SoundServerWatch>(new SoundServerWatch(std::move(impl)));
}

std::expected<bool, SoundServerFailure> SoundServerWatch::ready(std::chrono::milliseconds limit) {
  // A server that is there answers within milliseconds; one that is not fails at once.
  pulse::ThreadedConnection::Lock lock(impl_->connection);
  const auto ready = impl_->connection.wait_ready(limit);
  if (ready) return *ready;
  // libpulse gives the connection up when the server has not answered it within its own 30 s:
  // the server still has not answered.
  if (ready.error().kind == pulse::Failure::Kind::failed && ready.error().error == PA_ERR_TIMEOUT) {
    return std::unexpected(not_answered());
  }
  return std::unexpected(unreachable(ready.error()));
}

std::expected<std::unique_ptr<SoundServerWatch>, SoundServerFailure> SoundServerWatch::connect(
    std::chrono::milliseconds limit) {
  auto watch = begin();
  if (!watch) return watch;
  const auto ready = (*watch)->ready(limit);
  if (!ready) return std::unexpected(ready.error());
  if (!*ready) return std::unexpected(not_answered());
  return watch;
}

}  // namespace zorvel::platform
