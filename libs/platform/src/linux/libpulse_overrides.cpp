#include "linux/libpulse_overrides.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zorvel::platform::pulse {
namespace {

// libpulse's own definition of `name`: the next one after this program's.
template <typename Function>
Function libpulse_definition(const char* name) {
  void* symbol = ::dlvsym(RTLD_NEXT, name, "PULSE_0");
  if (symbol == nullptr) symbol = ::dlsym(RTLD_NEXT, name);
  return reinterpret_cast<Function>(symbol);
}

// The threaded loops of the process and the contexts made on them: the loop whose lock a
// stream's question waits for.
class ThreadedLoops {
 public:
  // A loop that a question is waiting on, kept from being freed until the question is done.
  class Held {
   public:
    Held(ThreadedLoops* owner, pa_threaded_mainloop* loop) : owner_(owner), loop_(loop) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      if (loop_ != nullptr) owner_->let_go(loop_);
    }
    pa_threaded_mainloop* loop() const noexcept { return loop_; }

   private:
    ThreadedLoops* owner_;
    pa_threaded_mainloop* loop_;
  };

  void made(pa_threaded_mainloop* loop, pa_mainloop_api* api) {
    std::lock_guard lock(mutex_);
    loops_.push_back({loop, api, 0});
  }

  // Before libpulse frees `loop`: waits until no question holds it, then forgets it.
  void freeing(pa_threaded_mainloop* loop) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] {
      auto it = find(loop);
      return it == loops_.end() || it->questions == 0;
    });
    std::erase_if(loops_, [loop](const Loop& l) { return l.loop == loop; });
    std::erase_if(contexts_, [loop](const Context& c) { return c.loop == loop; });
  }

  // A context made on `api`: on a threaded loop it is noted with it. A context at the address of
  // one freed before replaces its note.
  void context_made(pa_context* context, pa_mainloop_api* api) {
    std::lock_guard lock(mutex_);
    std::erase_if(contexts_, [context](const Context& c) { return c.context == context; });
    const auto loop = std::ranges::find(loops_, api, &Loop::api);
    if (loop == loops_.end()) return;
    // The notes of contexts freed since are never taken back (libpulse does not say when a
    // context goes): the oldest go first once there are many. A context that lost its note
    // is asked as libpulse answers.
    if (contexts_.size() >= kContextNotes) contexts_.erase(contexts_.begin());
    contexts_.push_back({context, loop->loop});
  }

  // The loop that `context` runs on (none when it is not a threaded loop's), held.
  Held loop_of(const pa_context* context) {
    std::lock_guard lock(mutex_);
    const auto noted = std::ranges::find(contexts_, context, &Context::context);
    if (noted == contexts_.end()) return Held(this, nullptr);
    const auto loop = find(noted->loop);
    if (loop == loops_.end()) return Held(this, nullptr);
    ++loop->questions;
    return Held(this, loop->loop);
  }

 private:
  static constexpr std::size_t kContextNotes = 64;
  struct Loop {
    pa_threaded_mainloop* loop;
    pa_mainloop_api* api;
    std::size_t questions;  // held by questions now
  };
  struct Context {
    const pa_context* context;
    pa_threaded_mainloop* loop;
  };

  std::vector<Loop>::iterator find(pa_threaded_mainloop* loop) { return std::ranges::find(loops_, loop, &Loop::loop); }

  void let_go(pa_threaded_mainloop* loop) {
    {
      std::lock_guard lock(mutex_);
      if (auto it = find(loop); it != loops_.end()) --it->questions;
    }
    idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<Loop> loops_;
  std::vector<Context> contexts_;  // oldest first
};

// Never destroyed: libraries free their loops and contexts as the process ends.
ThreadedLoops& threaded_loops() {
  static auto* const loops = new ThreadedLoops;
  return *loops;
}

using AskServerInfo = pa_operation* (*)(pa_context*, pa_server_info_cb_t, void*);

// A question asked for another library: its callback and data, kept until libpulse is done with
// the question.
struct Question {
  pa_server_info_cb_t callback;
  void* userdata;
};

// Runs on the loop's thread (its lock held): an answer passes as it is; a question that failed is
// answered with the server's own names for its default devices, which a later question about a
// device by name resolves to whatever the defaults are then.
void answer(pa_context* context, const pa_server_info* info, void* data) {
  const auto* question = static_cast<const Question*>(data);
  if (question->callback == nullptr) return;
  if (info != nullptr) {
    question->callback(context, info, question->userdata);
    return;
  }
  pa_server_info defaults{};
  defaults.default_sink_name = "@DEFAULT_SINK@";
  defaults.default_source_name = "@DEFAULT_SOURCE@";
  question->callback(context, &defaults, question->userdata);
}

// Runs each time the question's state changes; once it is answered, failed or cancelled (with
// the connection, say), libpulse never uses the question again.
void settle(pa_operation* operation, void* data) {
  if (pa_operation_get_state(operation) != PA_OPERATION_RUNNING) delete static_cast<Question*>(data);
}

}  // namespace

pa_operation* ask_server_info(pa_context* context, pa_server_info_cb_t callback, void* userdata) {
  static const auto ask = libpulse_definition<AskServerInfo>("pa_context_get_server_info");
  return ask != nullptr ? ask(context, callback, userdata) : nullptr;
}

int ask_stream_latency(AskLatency ask, pa_stream* stream, pa_usec_t* usec, int* negative) {
  int sign = 0;
  int rc = ask != nullptr ? ask(stream, usec, &sign) : -PA_ERR_NOTIMPLEMENTED;
  if (rc == -PA_ERR_NODATA && pa_stream_get_state(stream) == PA_STREAM_READY) {
    // Asked without the loop's lock while the loop's thread reads the next timing answer, or
    // the timing is not known: under the lock the answer is whole. On the loop's own thread the
    // lock is held already, and the answer stands.
    const ThreadedLoops::Held held = threaded_loops().loop_of(pa_stream_get_context(stream));
    if (held.loop() != nullptr && pa_threaded_mainloop_in_thread(held.loop()) == 0) {
      pa_threaded_mainloop_lock(held.loop());
      sign = 0;
      rc = ask(stream, usec, &sign);
      pa_threaded_mainloop_unlock(held.loop());
    }
  }
  if (negative != nullptr) *negative = rc == 0 ? sign : 0;
  return rc;
}

}  // namespace zorvel::platform::pulse

// In front of libpulse's for every caller in the process, libcubeb among them
// (libpulse_overrides.hpp says why).

extern "C" pa_operation* pa_context_get_server_info(pa_context* context, pa_server_info_cb_t callback,
                                                    void* userdata) {
  using namespace zorvel::platform::pulse;
  auto* question = new Question{callback, userdata};
  pa_operation* operation = ask_server_info(context, answer, question);
  if (operation == nullptr) {
    delete question;
    return nullptr;
  }
  pa_operation_set_state_callback(operation, settle, question);
  return operation;
}

extern "C" int pa_stream_get_latency(pa_stream* stream, pa_usec_t* usec, int* negative) {
  using namespace zorvel::platform::pulse;
  static const auto ask = libpulse_definition<AskLatency>("pa_stream_get_latency");
  return ask_stream_latency(ask, stream, usec, negative);
}

extern "C" size_t pa_stream_writable_size(const pa_stream* stream) {
  using namespace zorvel::platform::pulse;
  static const auto ask = libpulse_definition<size_t (*)(const pa_stream*)>("pa_stream_writable_size");
  const size_t wanted = ask != nullptr ? ask(stream) : static_cast<size_t>(-1);
  return wanted == static_cast<size_t>(-1) ? 0 : wanted;
}

extern "C" void pa_context_set_subscribe_callback(pa_context* context, pa_context_subscribe_cb_t callback,
                                                  void* userdata) {
  using namespace zorvel::platform::pulse;
  static const auto set = libpulse_definition<void (*)(pa_context*, pa_context_subscribe_cb_t, void*)>(
      "pa_context_set_subscribe_callback");
  if (context != nullptr && set != nullptr) set(context, callback, userdata);
}

extern "C" pa_operation* pa_context_subscribe(pa_context* context, pa_subscription_mask_t mask,
                                              pa_context_success_cb_t callback, void* userdata) {
  using namespace zorvel::platform::pulse;
  static const auto subscribe =
      libpulse_definition<pa_operation* (*)(pa_context*, pa_subscription_mask_t, pa_context_success_cb_t, void*)>(
          "pa_context_subscribe");
  return context != nullptr && subscribe != nullptr ? subscribe(context, mask, callback, userdata) : nullptr;
}

extern "C" pa_threaded_mainloop* pa_threaded_mainloop_new() {
  using namespace zorvel::platform::pulse;
  static const auto make = libpulse_definition<pa_threaded_mainloop* (*)()>("pa_threaded_mainloop_new");
  pa_threaded_mainloop* loop = make != nullptr ? make() : nullptr;
  if (loop != nullptr) threaded_loops().made(loop, pa_threaded_mainloop_get_api(loop));
  return loop;
}

extern "C" void pa_threaded_mainloop_free(pa_threaded_mainloop* loop) {
  using namespace zorvel::platform::pulse;
  static const auto free_loop = libpulse_definition<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_free");
  threaded_loops().freeing(loop);
  if (free_loop != nullptr) free_loop(loop);
}

extern "C" pa_context* pa_context_new(pa_mainloop_api* api, const char* name) {
  using namespace zorvel::platform::pulse;
  static const auto make = libpulse_definition<pa_context* (*)(pa_mainloop_api*, const char*)>("pa_context_new");
  pa_context* context = make != nullptr ? make(api, name) : nullptr;
  if (context != nullptr) threaded_loops().context_made(context, api);
  return context;
}

extern "C" pa_context* pa_context_new_with_proplist(pa_mainloop_api* api, const char* name,
                                                    const pa_proplist* proplist) {
  using namespace zorvel::platform::pulse;
  static const auto make = libpulse_definition<pa_context* (*)(pa_mainloop_api*, const char*, const pa_proplist*)>(
      "pa_context_new_with_proplist");
  pa_context* context = make != nullptr ? make(api, name, proplist) : nullptr;
  if (context != nullptr) threaded_loops().context_made(context, api);
  return context;
}
