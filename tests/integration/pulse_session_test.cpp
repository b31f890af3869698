// The private PulseAudio session that integration tests run against: its devices exist, and a
// tone played into the microphone feed arrives on the microphone.

#include "tone.hpp"

#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// unique_ptr skips the deleter for null, so a stream that failed to open is never passed to
// pa_simple_free.
struct SimpleDeleter {
  void operator()(pa_simple* s) const { pa_simple_free(s); }
};
using Simple = std::unique_ptr<pa_simple, SimpleDeleter>;

// Returns null after recording a test failure; ASSERT_NE cannot be used in a function that returns
// a value, so callers check the result.
Simple open_stream(pa_stream_direction_t direction, const char* device, int channels) {
  pa_sample_spec sample_spec{};
  sample_spec.format = PA_SAMPLE_S16LE;
  sample_spec.rate = 48000;
  sample_spec.channels = static_cast<uint8_t>(channels);
  pa_buffer_attr attr{};
  // The largest 32-bit value asks the server for its own default.
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  // Asks for 20 ms fragments to keep recording latency low: 48000 / 50 = 960 frames of 2 bytes, or
  // 1920 bytes for mono.
  attr.fragsize = 48000 / 50 * 2 * static_cast<uint32_t>(channels);
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "zorvel-tests", direction, device, "pulse session test", &sample_spec,
                               nullptr, &attr, &error);
  EXPECT_NE(s, nullptr) << "cannot open " << device << ": " << pa_strerror(error);
  return Simple(s);
}

TEST(PulseSession, EnvironmentPointsAtThePrivateServer) {
  const char* server = std::getenv("PULSE_SERVER");
  ASSERT_NE(server, nullptr);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(server).rfind("unix:", 0), 0u);
}

TEST(PulseSession, ToneIntoTheMicrophoneFeedArrivesOnTheMicrophone) {
  constexpr int rate = 48000;
  // Recording opens before the player starts, so that the beginning of the tone is not missed.
  Simple record = open_stream(PA_STREAM_RECORD, "ZorvelMicrophone", 1);
  ASSERT_TRUE(record);

  const std::vector<int16_t> tone = zorvel::testing::sine_s16(1000.0, rate, 1.5, 0.5);
  // Playback needs its own thread because the read below blocks until two seconds have been
  // captured.
  std::thread player([&tone] {
    Simple play = open_stream(PA_STREAM_PLAYBACK, "ZorvelMicFeed", 1);
    if (!play) return;
    int error = 0;
    pa_simple_write(play.get(), tone.data(), tone.size() * sizeof(int16_t), &error);
    // Without draining, freeing the stream could cut off samples still buffered.
    pa_simple_drain(play.get(), &error);
  });

  // Two seconds of the microphone hold the whole tone plus the start-up latency.
  std::vector<int16_t> captured(static_cast<size_t>(rate) * 2);
  int error = 0;
  const int rc = pa_simple_read(record.get(), captured.data(), captured.size() * sizeof(int16_t), &error);
  // Joined before the assertion, which may return early; destroying a joinable thread would end
  // the process.
  player.join();
  ASSERT_EQ(rc, 0) << pa_strerror(error);

  // Judge the loudest 0.5 s window: the tone must be there at its level and frequency.
  const std::vector<float> samples = zorvel::testing::s16_to_float(captured);
  const size_t window = rate / 2;
  double best_rms = 0.0;
  size_t best_start = 0;
  // Windows of 24000 samples move by 6000, giving 13 starts from 0 to 72000. The 72000-sample tone
  // is long enough for one to fall wholly inside it.
  for (size_t start = 0; start + window <= samples.size(); start += window / 4) {
    const double level = zorvel::testing::rms(std::span(samples).subspan(start, window));
    if (level > best_rms) best_rms = level, best_start = start;
  }
  // A sine's RMS is its amplitude over the square root of 2, here about 0.354, so levels from
  // about 0.304 to 0.404 pass.
  EXPECT_NEAR(best_rms, 0.5 / std::sqrt(2.0), 0.05);
  const std::array<double, 5> candidates{250.0, 500.0, 1000.0, 2000.0, 4000.0};
  // dominant_of returns one of the candidates unchanged, so exact comparison works.
  EXPECT_EQ(zorvel::testing::dominant_of(std::span(samples).subspan(best_start, window), candidates, rate), 1000.0);
}

}  // namespace
