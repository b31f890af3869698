// The program's pa_stream_get_latency on a playback stream of a threaded loop, on the test sound
// session: a question asked without the loop's lock that meets the loop's thread reading the
// server's timing answer waits for that thread, however long it takes, and never waits on the
// loop's own thread.

#include "linux/libpulse_overrides.hpp"

#include "pulse_session.hpp"

#include <gtest/gtest.h>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/sample.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <semaphore>
#include <thread>
#include <tuple>

namespace zorvel::platform::pulse {
namespace {

using namespace std::chrono_literals;

// A corked playback stream on a threaded loop of its own, ready, its timing known.
class LatencyOnThreadedLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    zorvel::testing::ensure_pulse_environment();
    loop = pa_threaded_mainloop_new();
    ASSERT_NE(loop, nullptr);
    ASSERT_EQ(pa_threaded_mainloop_start(loop), 0);
    pa_threaded_mainloop_lock(loop);
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "latency-test");
    pa_context_set_state_callback(context, signal_context, loop);
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && pa_context_get_state(context) != PA_CONTEXT_READY) {
      pa_threaded_mainloop_wait(loop);
    }
    const bool connected = pa_context_get_state(context) == PA_CONTEXT_READY;
    if (connected) {
      const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
      stream = pa_stream_new(context, "latency", &spec, nullptr);
      pa_stream_set_state_callback(stream, signal_stream, loop);
      pa_stream_connect_playback(stream, nullptr, nullptr,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE |
                                                                PA_STREAM_INTERPOLATE_TIMING),
                                 nullptr, nullptr);
      while (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && pa_stream_get_state(stream) != PA_STREAM_READY) {
        pa_threaded_mainloop_wait(loop);
      }
      if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        pa_operation* timing = pa_stream_update_timing_info(stream, signal_success, loop);
        while (timing != nullptr && pa_operation_get_state(timing) == PA_OPERATION_RUNNING) {
          pa_threaded_mainloop_wait(loop);
        }
        if (timing != nullptr) pa_operation_unref(timing);
      }
    }
    const bool ready = stream != nullptr && pa_stream_get_state(stream) == PA_STREAM_READY;
    pa_threaded_mainloop_unlock(loop);
    ASSERT_TRUE(connected) << "the test sound session answers";
    ASSERT_TRUE(ready) << "the playback stream is ready";
  }

  void TearDown() override {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    if (stream != nullptr) {
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context != nullptr) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  static void signal_context(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void signal_stream(pa_stream*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void signal_success(pa_stream*, int, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
};

// libpulse's question as it behaves while the loop's thread reads the next timing answer: no
// data until that thread is done.
struct TimingUpdate {
  static inline std::atomic<bool> reading{false};
  static inline std::binary_semaphore met{0};
  static int ask(pa_stream*, pa_usec_t* usec, int* negative) {
    if (reading.load()) {
      met.release();
      return -PA_ERR_NODATA;
    }
    *usec = 4321;
    *negative = 0;
    return 0;
  }
};

int no_data(pa_stream*, pa_usec_t*, int*) { return -PA_ERR_NODATA; }

TEST_F(LatencyOnThreadedLoop, AQuestionThatMeetsTheTimingAnswerBeingReadWaitsForTheLoopAndIsAnswered) {
  // The loop's thread holds its lock while it reads the answer; here it takes its time (a loaded
  // machine).
  pa_threaded_mainloop_lock(loop);
  TimingUpdate::reading.store(true);
  auto asked = std::async(std::launch::async, [this] {
    pa_usec_t usec = 0;
    int negative = 1;
    const int rc = ask_stream_latency(TimingUpdate::ask, stream, &usec, &negative);
    return std::tuple(rc, usec, negative);
  });
  ASSERT_TRUE(TimingUpdate::met.try_acquire_for(20s));
  EXPECT_EQ(asked.wait_for(200ms), std::future_status::timeout)
      << "the question gave up while the loop's thread was still reading the timing answer";
  TimingUpdate::reading.store(false);
  pa_threaded_mainloop_unlock(loop);

  ASSERT_EQ(asked.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(asked.get(), std::tuple(0, pa_usec_t{4321}, 0));
}

// Where the lock is held already, a question without data is answered at once, as it is: on the
// loop's own thread (which must not take its lock again), and by a caller that holds the lock.
TEST_F(LatencyOnThreadedLoop, AQuestionAskedUnderTheLoopsLockIsAnsweredAsItIs) {
  struct Outcome {
    pa_stream* stream;
    std::binary_semaphore done{0};
    int rc = 0;
    int negative = 1;
    void ask() {
      pa_usec_t usec = 0;
      rc = ask_stream_latency(no_data, stream, &usec, &negative);
    }
  };
  {
    SCOPED_TRACE("on the loop's thread");
    auto outcome = std::make_shared<Outcome>(stream);
    pa_threaded_mainloop_lock(loop);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    api->defer_new(
        api,
        [](pa_mainloop_api* a, pa_defer_event* event, void* data) {
          a->defer_free(event);
          auto* asked = static_cast<std::shared_ptr<Outcome>*>(data);
          (*asked)->ask();
          (*asked)->done.release();
          delete asked;
        },
        new std::shared_ptr<Outcome>(outcome));
    pa_threaded_mainloop_unlock(loop);
    ASSERT_TRUE(outcome->done.try_acquire_for(20s));
    EXPECT_EQ(outcome->rc, -PA_ERR_NODATA);
    EXPECT_EQ(outcome->negative, 0);
  }
  {
    SCOPED_TRACE("by a caller holding the lock");
    auto outcome = std::make_shared<Outcome>(stream);
    std::thread asker([this, outcome] {
      pa_threaded_mainloop_lock(loop);
      outcome->ask();
      pa_threaded_mainloop_unlock(loop);
      outcome->done.release();
    });
    if (!outcome->done.try_acquire_for(20s)) {
      asker.detach();
      FAIL() << "the question waited for the lock its own caller holds";
    }
    asker.join();
    EXPECT_EQ(outcome->rc, -PA_ERR_NODATA);
    EXPECT_EQ(outcome->negative, 0);
  }
}

// A stream whose connection has ended wants nothing written (libpulse alone answers (size_t)-1,
// which libcubeb takes for a request of that many bytes); while the stream was ready it wanted
// whole frames.
TEST_F(LatencyOnThreadedLoop, AStreamWhoseConnectionEndedWantsNothingWritten) {
  pa_threaded_mainloop_lock(loop);
  const std::size_t ready = pa_stream_writable_size(stream);
  const std::size_t frame = pa_frame_size(pa_stream_get_sample_spec(stream));
  // The server ends the test's own connection when asked on it.
  pa_operation* kill = pa_context_kill_client(context, pa_context_get_index(context), nullptr, nullptr);
  if (kill != nullptr) pa_operation_unref(kill);
  while (kill != nullptr && PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_threaded_mainloop_wait(loop);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  const std::size_t ended = pa_stream_writable_size(stream);
  pa_threaded_mainloop_unlock(loop);
  EXPECT_EQ(ready % frame, 0u) << ready;
  ASSERT_NE(kill, nullptr) << "the server was asked to end the connection";
  EXPECT_EQ(state, PA_STREAM_FAILED);
  EXPECT_EQ(ended, 0u);
}

}  // namespace
}  // namespace zorvel::platform::pulse
