/*
 * Checks the UTC text of an epoch time, the elapsed-time label and the microphone level report
 * against fixed expected values. Every time is passed in as an argument, so no test has to sleep.
 * elapsed_label and the meter carry state from call to call, which makes the order of calls part
 * of each test.
 */
#include "archive/local_time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

TEST(EpochText, FormatsUtcSecondsAndRefusesYearsPast9999) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // Milliseconds round down, not toward zero: -1 gives the last second of 1969, and 999 ms past
  // second 02 still shows 02.
  const Case cases[] = {
      {0, "1970-01-01 00:00:00"},
      {-1, "1969-12-31 23:59:59"},
      {1'741'940'102'999, "2025-03-14 08:15:02"},
      {253'402'300'799'999, "9999-12-31 23:59:59"},
      {253'402'300'800'000, "时间未知"},
      {INT64_MIN, "时间未知"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_epoch_ms_utc(c.ms), c.text) << c.ms;
}

TEST(ElapsedLabel, CountsWholeSecondsFromTheFirstRunningTick) {
  std::optional<steady::time_point> start;
  const steady::time_point t0{1h};
  EXPECT_EQ(elapsed_label(start, true, t0), "00:00");
  EXPECT_EQ(elapsed_label(start, true, t0 + 59900ms), "00:59");
  EXPECT_EQ(elapsed_label(start, true, t0 + 60s), "01:00");
  EXPECT_EQ(elapsed_label(start, true, t0 + 125min + 7s), "125:07");
  EXPECT_EQ(elapsed_label(start, true, t0 - 5s), "00:00") << "never negative";
  // Not running clears start as well as the label, so the next running call sets a fresh one.
  EXPECT_EQ(elapsed_label(start, false, t0 + 200s), "00:00");
  EXPECT_FALSE(start);
  EXPECT_EQ(elapsed_label(start, true, t0 + 300s), "00:00") << "a new start counts from zero";
  EXPECT_EQ(elapsed_label(start, true, t0 + 301s), "00:01");
}

TEST(MicLevelMeter, ReportsEvery250MillisecondsAtTheEarliest) {
  const steady::time_point t0{1h};
  MicLevelMeter meter(t0);
  const std::vector<float> silence(960, 0.0f);
  std::vector<bool> reported;
  // Reports fall at 300 and 600 ms: at 500 ms only 200 have passed since the last one.
  for (int i = 1; i <= 6; ++i) reported.push_back(meter.update(silence.data(), silence.size(), t0 + i * 100ms).has_value());
  EXPECT_EQ(reported, (std::vector<bool>{false, false, true, false, false, true}));

  MicLevelMeter quiet(t0);
  auto report = quiet.update(silence.data(), silence.size(), t0 + 250ms);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->text, "等待麦克风输入");
  EXPECT_EQ(report->level, 0.0f);

  std::vector<float> square(960);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 1.0f : -1.0f;
  MicLevelMeter loud(t0);
  report = loud.update(square.data(), square.size(), t0 + 250ms);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->text, "麦克风输入 0 dBFS");
  EXPECT_EQ(report->level, 1.0f);

  std::vector<float> tone(960, 0.0707946f);  // -23 dBFS
  MicLevelMeter speech(t0);
  report = speech.update(tone.data(), tone.size(), t0 + 300ms);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->text, "麦克风输入 -23 dBFS");
  // (-23 + 60) / 60 = 37/60, on a scale where 0 dBFS is 1.
  EXPECT_NEAR(report->level, 37.0f / 60.0f, 1e-4);
}

}  // namespace
}  // namespace zorvel::app
