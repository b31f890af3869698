// The program's pa_stream_get_latency, in front of libpulse's for libcubeb: the sign flag is
// always set, also when the question fails.

#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <memory>

namespace {

struct LoopContextStream {
  LoopContextStream() {
    loop.reset(pa_mainloop_new());
    context = pa_context_new(pa_mainloop_get_api(loop.get()), "stream-latency-test");
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    stream = pa_stream_new(context, "latency", &spec, nullptr);
  }
  ~LoopContextStream() {
    if (stream != nullptr) pa_stream_unref(stream);
    if (context != nullptr) pa_context_unref(context);
  }
  struct FreeLoop {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
  };
  std::unique_ptr<pa_mainloop, FreeLoop> loop;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
};

TEST(StreamLatency, AFailedQuestionClearsTheSignFlagItWasGiven) {
  LoopContextStream fixture;
  ASSERT_NE(fixture.stream, nullptr);
  // A stream that is not connected: libpulse refuses the question before it looks at the flag,
  // which libcubeb passes uninitialised and then asserts on.
  pa_usec_t usec = 7;
  int negative = 1;
  EXPECT_EQ(pa_stream_get_latency(fixture.stream, &usec, &negative), -PA_ERR_BADSTATE);
  EXPECT_EQ(negative, 0);
  EXPECT_EQ(pa_context_errno(fixture.context), PA_ERR_BADSTATE);
}

}  // namespace
