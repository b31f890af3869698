/*
 * Opens libpulse contexts, waits on them with a time limit or a stop check, and tears them down.
 * Both kinds of connection build their context with new_context and end it with end_context before
 * they free the loop it hangs on. On the threaded loop, on_state signals each state change, so
 * that wait looks at its condition again; start has to succeed before a thread locks or waits. On
 * the driven loop nothing moves unless run_until turns it, and connect uses that same method to
 * become ready.
 */
#include "linux/pulse_connection.hpp"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>

namespace zorvel::platform::pulse {

namespace {

// How long one wait of a driven loop lasts before its `should_stop` is asked again.
constexpr int kPollMicroseconds = 50'000;

// Returns null when libpulse cannot make the context; both callers check. The context keeps its
// own copy of the properties, so the list is freed here either way.
pa_context* new_context(pa_mainloop_api* api, Client client) {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, client.name);
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, client.id);
  pa_context* context = pa_context_new_with_proplist(api, client.name, properties);
  pa_proplist_free(properties);
  return context;
}

// Takes the callbacks away and ends the context (with the loop's lock held, on a threaded loop).
void end_context(pa_context*& context) {
  if (context == nullptr) return;
  // The callbacks go first: disconnecting changes the context's state, and that change must not
  // call into an owner that is being torn down.
  pa_context_set_state_callback(context, nullptr, nullptr);
  pa_context_set_subscribe_callback(context, nullptr, nullptr);
  pa_context_disconnect(context);
  pa_context_unref(context);
  context = nullptr;
}

// The pointer borrows from `server`, so it is good only while that string lives, here for the
// length of the connect call.
const char* server_or_default(const std::string& server) { return server.empty() ? nullptr : server.c_str(); }

}  // namespace

std::string Failure::reason() const {
  switch (kind) {
    case Kind::no_loop:
      return "no main loop";
    case Kind::no_context:
      return "no context";
    case Kind::no_thread:
      return "no main loop thread";
    case Kind::failed:
      return pa_strerror(error);
    case Kind::timed_out:
      return "timed out";
    case Kind::loop_failed:
      return "main loop failed";
  }
  // Reached only by a value outside the enum; the switch has no default, so compiler warnings can
  // point at a kind without a text.
  return "main loop failed";
}

// ---------------------------------------------------------------------------------------------
// Threaded loop

std::expected<void, Failure> ThreadedConnection::start(Client client, const char* thread_name,
                                                      StateListener on_state) {
  on_state_ = std::move(on_state);
  // The Failure is built before this runs, so an error number taken from the context is read
  // before close() releases that context.
  const auto fail = [this](Failure failure) {
    close();
    return std::unexpected(failure);
  };
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return fail(Failure{Failure::Kind::no_loop});
  if (thread_name != nullptr) pa_threaded_mainloop_set_name(loop_, thread_name);
  context_ = new_context(pa_threaded_mainloop_get_api(loop_), client);
  if (context_ == nullptr) return fail(Failure{Failure::Kind::no_context});
  // Set before the connect call so that no state change is missed. `this` is the callback's data,
  // so the object has to stay at its address until close().
  pa_context_set_state_callback(context_, ThreadedConnection::on_state, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return fail(Failure{Failure::Kind::failed, pa_context_errno(context_)});
  }
  // The thread starts last: until here no other thread touches the loop or the context, so the
  // setup needs no lock.
  if (pa_threaded_mainloop_start(loop_) < 0) return fail(Failure{Failure::Kind::no_thread});
  running_ = true;
  return {};
}

ThreadedConnection::~ThreadedConnection() { close(); }

void ThreadedConnection::on_state(pa_context* context, void* data) {
  auto* self = static_cast<ThreadedConnection*>(data);
  self->signal();
  if (self->on_state_) self->on_state_(pa_context_get_state(context));
}

bool ThreadedConnection::wait(std::chrono::milliseconds limit, const std::function<bool()>& done) const {
  if (done()) return true;
  // The loop's wait has no limit of its own: a timer event wakes it at the limit.
  struct Timer {
    pa_threaded_mainloop* loop;
    bool fired = false;
  } timer{loop_};
  // A negative limit counts as zero, since the cast to the unsigned pa_usec_t would turn it into a
  // huge delay.
  const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  pa_time_event* wake = pa_context_rttime_new(
      context_, pa_rtclock_now() + static_cast<pa_usec_t>(usec > 0 ? usec : 0),
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        auto* t = static_cast<Timer*>(data);
        t->fired = true;
        pa_threaded_mainloop_signal(t->loop, 0);
      },
      &timer);
  // Without the timer a wait could last forever, so the answer is given at once.
  if (wake == nullptr) return done();
  while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
  // The event points at `timer` on this stack frame, so it must be freed before returning, also
  // when `done` came first.
  pa_threaded_mainloop_get_api(loop_)->time_free(wake);
  // Asked once more, so a condition that came true together with the limit still counts.
  return done();
}

std::expected<bool, Failure> ThreadedConnection::wait_ready(std::chrono::milliseconds limit) const {
  // Settled means ready or beyond hope; a context still connecting or authorizing is good but not
  // ready, so the wait goes on.
  const auto settled = [this] {
    const pa_context_state_t state = pa_context_get_state(context_);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  };
  if (!wait(limit, settled)) return false;
  if (pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
  return std::unexpected(Failure{Failure::Kind::failed, pa_context_errno(context_)});
}

void ThreadedConnection::close(const std::function<void()>& last) {
  if (loop_ == nullptr) return;
  // While the thread does not run, as after a failed start, there is nobody to lock out and
  // nothing to stop.
  if (running_) pa_threaded_mainloop_lock(loop_);
  if (last) last();
  end_context(context_);
  if (running_) {
    // The lock is given back before the stop, which joins the loop's thread; that thread needs the
    // lock to finish.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
  }
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  running_ = false;
}

// ---------------------------------------------------------------------------------------------
// Driven loop

DrivenConnection::DrivenConnection(Client client, std::function<bool()> should_stop)
    : client_(client), should_stop_(std::move(should_stop)) {}

DrivenConnection::~DrivenConnection() {
  // Context before loop: the context releases its events through the loop's API.
  end_context(context_);
  if (loop_ != nullptr) pa_mainloop_free(loop_);
}

int DrivenConnection::error() const { return context_ != nullptr ? pa_context_errno(context_) : PA_ERR_INTERNAL; }

std::expected<void, Failure> DrivenConnection::connect(const std::string& server) {
  loop_ = pa_mainloop_new();
  if (loop_ == nullptr) return std::unexpected(Failure{Failure::Kind::no_loop});
  context_ = new_context(pa_mainloop_get_api(loop_), client_);
  if (context_ == nullptr) return std::unexpected(Failure{Failure::Kind::no_context});
  if (pa_context_connect(context_, server_or_default(server), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(Failure{Failure::Kind::failed, error()});
  }
  auto settled = run_until([this] {
    const pa_context_state_t state = pa_context_get_state(context_);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  if (!settled) return settled;
  // run_until asks `done` before it looks at the state, so a refused connection counts as settled
  // and comes back as success; this check tells it from a ready one.
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) return std::unexpected(Failure{Failure::Kind::failed, error()});
  return {};
}

std::expected<void, Failure> DrivenConnection::run_until(const std::function<bool()>& done) {
  while (!done()) {
    if (should_stop_ && should_stop_()) return std::unexpected(Failure{Failure::Kind::timed_out});
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      return std::unexpected(Failure{Failure::Kind::failed, error()});
    }
    // One turn of the loop: wait up to 50 ms for events, then run their callbacks. A turn without
    // events is no error; the loop then asks `done` and `should_stop_` again.
    if (pa_mainloop_prepare(loop_, kPollMicroseconds) < 0 || pa_mainloop_poll(loop_) < 0 ||
        pa_mainloop_dispatch(loop_) < 0) {
      return std::unexpected(Failure{Failure::Kind::loop_failed, error()});
    }
  }
  return {};
}

}  // namespace zorvel::platform::pulse
