// The capture's watch on what its recordings deliver, on a clock of the test's own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery_watch.hpp"
#include "protocol.hpp"

namespace zh = zorvel::audio_host;
using namespace std::chrono_literals;

namespace {

// Looks at the recordings' deliveries one look interval apart: each step gives the frames so far
// and the streams that play; the lines the watch writes are collected with the step they came at
// (the limit counts from the last look at which the frames moved).
struct Step {
  std::uint64_t frames;
  std::size_t playing;
};

std::vector<std::pair<std::size_t, std::string>> run(const std::vector<Step>& steps) {
  zh::DeliveryWatch watch;
  auto now = std::chrono::steady_clock::time_point(1h);
  std::vector<std::pair<std::size_t, std::string>> lines;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (auto line = watch.look({steps[i].frames, steps[i].playing}, now); !line.empty()) lines.emplace_back(i, line);
    now += zh::kDeliveryLookInterval;
  }
  return lines;
}

// `n` looks of a recording that delivers `per_look` frames a look from `from` on.
std::vector<Step> steps(std::size_t n, std::uint64_t from, std::uint64_t per_look, std::size_t playing) {
  std::vector<Step> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({from + i * per_look, playing});
  return out;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr std::size_t kLooksToLimit = zorvel::audio::kCaptureStallLimit / zh::kDeliveryLookInterval;  // 6
constexpr std::size_t kLooksToFirstLimit =
    (zorvel::audio::kCaptureStallLimit + zorvel::audio::kFirstDeliveryAllowance) / zh::kDeliveryLookInterval;  // 10

// Its first delivery is told once (a capture started anew says so as soon as its recordings are
// fed), a stall once, and the delivery after it once.
TEST(DeliveryWatch, TellsTheFirstDeliveryAndOnceWhenThePlayingStreamsStopDeliveringAndOnceWhenTheyDeliverAgain) {
  const std::string stalled = zh::stalled_line();
  const std::string delivering = zh::delivering_line();
  using Lines = std::vector<std::pair<std::size_t, std::string>>;
  const struct {
    const char* what;
    std::vector<Step> steps;
    Lines lines;
  } cases[] = {
      {"a recording that delivers", steps(20, 0, 24000, 1), {{1, delivering}}},
      {"nothing plays", steps(20, 0, 0, 0), {}},
      {"a paused stream's recording", steps(3, 0, 24000, 1) + steps(20, 72000, 0, 0), {{1, delivering}}},
      {"a stream that starts later, and one more", steps(3, 0, 0, 0) + steps(3, 0, 24000, 1) + steps(5, 72000, 24000, 2),
       {{4, delivering}}},
      {"delivering, then silent past the limit, then delivering again",
       steps(3, 0, 24000, 1) + steps(10, 72000, 0, 1) + steps(3, 96000, 24000, 1),
       {{1, delivering}, {3 + kLooksToLimit, stalled}, {13, delivering}}},
      {"a new recording's first audio comes late, within the allowance",
       steps(kLooksToFirstLimit, 0, 0, 1) + steps(5, 24000, 24000, 1), {{kLooksToFirstLimit, delivering}}},
      {"a new recording that never delivers", steps(kLooksToFirstLimit + 5, 0, 0, 1), {{kLooksToFirstLimit, stalled}}},
      {"a new recording that delivers only after its stall was told",
       steps(kLooksToFirstLimit + 2, 0, 0, 1) + steps(5, 24000, 24000, 1),
       {{kLooksToFirstLimit, stalled}, {kLooksToFirstLimit + 2, delivering}}},
      {"a stall is over once nothing plays", steps(2, 0, 24000, 1) + steps(8, 48000, 0, 1) + steps(2, 48000, 0, 0),
       {{1, delivering}, {2 + kLooksToLimit, stalled}, {10, delivering}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.steps), c.lines) << c.what;
}

TEST(DeliveryWatch, LinesAreCompactEvents) {
  EXPECT_EQ(zh::stalled_line(), "{\"event\":\"stalled\"}\n");
  EXPECT_EQ(zh::delivering_line(), "{\"event\":\"delivering\"}\n");
}

}  // namespace
