#include "zorvel/platform/sound_server.hpp"

#include "linux/libpulse_overrides.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <cstdint>
#include <thread>

namespace zorvel::platform {

struct SoundServerWatch::Impl {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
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
      impl->question = pulse::ask_server_info(impl->context, Impl::on_probe_answer, impl);
      impl->asked_at = now;
    } else if (now - impl->asked_at >= impl->probe_limit && impl->answering.exchange(false)) {
      if (impl->on_answers) impl->on_answers(false);
    }
    pa_context_rttime_restart(impl->context, event, now + impl->probe_interval);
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
  static void on_state(pa_context* context, void* data) {
    auto* impl = static_cast<Impl*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
      pa_context_set_subscribe_callback(context, Impl::on_event, impl);
      if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
        pa_operation_unref(op);
      }
    }
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && !impl->lost.exchange(true)) {
      if (impl->on_lost) impl->on_lost();
    }
  }

  // Runs on the loop's thread (its lock held) for each subscribed event.
  static void on_event(pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* data) {
    auto* impl = static_cast<Impl*>(data);
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    if (impl->on_server_changed) impl->on_server_changed();
  }

  ~Impl() {
    if (loop != nullptr) {
      pa_threaded_mainloop_lock(loop);
      if (question != nullptr) {
        pa_operation_cancel(question);
        pa_operation_unref(question);
        question = nullptr;
      }
      if (probe != nullptr) {
        pa_threaded_mainloop_get_api(loop)->time_free(probe);
        probe = nullptr;
      }
      if (context != nullptr) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
      }
      pa_threaded_mainloop_unlock(loop);
      pa_threaded_mainloop_stop(loop);
      pa_threaded_mainloop_free(loop);
    }
  }

  // The state as the loop's thread last set it; the caller holds no loop lock.
  pa_context_state_t state() {
    pa_threaded_mainloop_lock(loop);
    const pa_context_state_t s = pa_context_get_state(context);
    pa_threaded_mainloop_unlock(loop);
    return s;
  }
  int error() {
    pa_threaded_mainloop_lock(loop);
    const int error = pa_context_errno(context);
    pa_threaded_mainloop_unlock(loop);
    return error;
  }
  std::string reason() { return pa_strerror(error()); }
};

SoundServerWatch::SoundServerWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool SoundServerWatch::lost() const noexcept { return impl_->lost.load(); }

void SoundServerWatch::on_lost(std::function<void()> on_lost) {
  pa_threaded_mainloop_lock(impl_->loop);
  impl_->on_lost = std::move(on_lost);
  const bool already = impl_->lost.load();
  pa_threaded_mainloop_unlock(impl_->loop);
  if (already && impl_->on_lost) impl_->on_lost();
}

void SoundServerWatch::on_server_changed(std::function<void()> on_change) {
  pa_threaded_mainloop_lock(impl_->loop);
  impl_->on_server_changed = std::move(on_change);
  pa_threaded_mainloop_unlock(impl_->loop);
}

void SoundServerWatch::watch_answers(std::chrono::milliseconds interval, std::chrono::milliseconds limit,
                                     std::function<void(bool answering)> on_change) {
  const auto usec = [](std::chrono::milliseconds ms) {
    return static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(ms).count());
  };
  pa_threaded_mainloop_lock(impl_->loop);
  impl_->on_answers = std::move(on_change);
  impl_->probe_interval = usec(interval);
  impl_->probe_limit = usec(limit);
  if (impl_->probe == nullptr) {
    impl_->probe = pa_context_rttime_new(impl_->context, pa_rtclock_now(), Impl::on_probe, impl_.get());
  }
  pa_threaded_mainloop_unlock(impl_->loop);
}

bool SoundServerWatch::answering() const noexcept { return impl_->answering.load(); }

bool SoundServerWatch::answers_within(std::chrono::milliseconds limit) {
  if (impl_->lost.load()) return false;
  struct Answer {
    pa_threaded_mainloop* loop;
    bool answered = false;
  } answer{impl_->loop};
  // Runs on the loop's thread (its lock held); a question that timed out or failed has no
  // information, which counts as no answer.
  const auto on_info = [](pa_context*, const pa_server_info* info, void* data) {
    auto* a = static_cast<Answer*>(data);
    a->answered = info != nullptr;
    pa_threaded_mainloop_signal(a->loop, 0);
  };
  pa_threaded_mainloop_lock(impl_->loop);
  pa_operation* op = pulse::ask_server_info(impl_->context, on_info, &answer);
  if (op == nullptr) {
    pa_threaded_mainloop_unlock(impl_->loop);
    return false;
  }
  // The loop's wait has no limit of its own: a timer event wakes it at the limit.
  struct Timer {
    pa_threaded_mainloop* loop;
    bool fired = false;
  } timer{impl_->loop};
  const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  pa_time_event* wake = pa_context_rttime_new(
      impl_->context, pa_rtclock_now() + static_cast<pa_usec_t>(usec),
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* t = static_cast<Timer*>(data);
        t->fired = true;
        pa_threaded_mainloop_signal(t->loop, 0);
      },
      &timer);
  if (wake == nullptr) {
    pa_operation_cancel(op);
    pa_operation_unref(op);
    pa_threaded_mainloop_unlock(impl_->loop);
    return false;
  }
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !timer.fired) {
    pa_threaded_mainloop_wait(impl_->loop);
  }
  if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
  pa_operation_unref(op);
  pa_threaded_mainloop_get_api(impl_->loop)->time_free(wake);
  const bool answered = answer.answered;
  pa_threaded_mainloop_unlock(impl_->loop);
  return answered;
}

SoundServerWatch::~SoundServerWatch() = default;

std::expected<std::unique_ptr<SoundServerWatch>, std::string> SoundServerWatch::begin() {
  auto impl = std::make_unique<Impl>();
  impl->loop = pa_threaded_mainloop_new();
  if (impl->loop == nullptr) return std::unexpected(std::string(kSoundServerUnreachablePrefix) + "no main loop");
  pa_threaded_mainloop_set_name(impl->loop, "zorvel-sound-watch");
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Zorvel");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "zorvel");
  impl->context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(impl->loop), "Zorvel", properties);
  pa_proplist_free(properties);
  if (impl->context == nullptr) return std::unexpected(std::string(kSoundServerUnreachablePrefix) + "no context");
  pa_context_set_state_callback(impl->context, Impl::on_state, impl.get());
  if (pa_context_connect(impl->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(std::string(kSoundServerUnreachablePrefix) + pa_strerror(pa_context_errno(impl->context)));
  }
  if (pa_threaded_mainloop_start(impl->loop) < 0) {
    return std::unexpected(std::string(kSoundServerUnreachablePrefix) + "no main loop thread");
  }
  return std::unique_ptr<SoundServerWatch>(new SoundServerWatch(std::move(impl)));
}

std::expected<bool, std::string> SoundServerWatch::ready(std::chrono::milliseconds limit) {
  // A server that is there answers within milliseconds; one that is not fails at once.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pa_context_state_t state = impl_->state();
    if (state == PA_CONTEXT_READY) return true;
    // libpulse gives the connection up when the server has not answered it within its own 30 s:
    // the server still has not answered.
    if (!PA_CONTEXT_IS_GOOD(state) && impl_->error() == PA_ERR_TIMEOUT) {
      return std::unexpected(std::string(kSoundServerTimedOut));
    }
    if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(std::string(kSoundServerUnreachablePrefix) + impl_->reason());
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::expected<std::unique_ptr<SoundServerWatch>, std::string> SoundServerWatch::connect(
    std::chrono::milliseconds limit) {
  auto watch = begin();
  if (!watch) return watch;
  const auto ready = (*watch)->ready(limit);
  if (!ready) return std::unexpected(ready.error());
  if (!*ready) return std::unexpected(std::string(kSoundServerTimedOut));
  return watch;
}

}  // namespace zorvel::platform
