#include "archive/local_time.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace zorvel::app {
namespace {

using namespace std::chrono;

class SystemTimeZone final : public LocalTimeZone {
 public:
  seconds offset_at(sys_seconds instant) const override {
    const std::time_t t = static_cast<std::time_t>(instant.time_since_epoch().count());
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return seconds{0};
    return seconds{local.tm_gmtoff};
  }
};

std::string time_of_day(sys_time<nanoseconds> local) {
  const hh_mm_ss time{floor<seconds>(local - floor<days>(local))};
  return fmt::format("{:02}:{:02}:{:02}", time.hours().count(), time.minutes().count(), time.seconds().count());
}

}  // namespace

const LocalTimeZone& system_time_zone() noexcept {
  static const SystemTimeZone* zone = new SystemTimeZone();  // outlives every thread at exit
  return *zone;
}

std::string local_time_of_day_text(const LocalTimeZone& zone) {
  return local_time_of_day_text(system_clock::now(), zone);
}

std::string local_time_of_day_text(system_clock::time_point now, const LocalTimeZone& zone) {
  return time_of_day(zone.to_local(time_point_cast<nanoseconds>(now)));
}

std::string_view english_month_abbreviation(unsigned month) noexcept {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? kMonths[month - 1] : std::string_view("???");
}

std::string format_epoch_ms_utc(std::int64_t epoch_ms) {
  // Floor division: -1 ms is the last second of 1969.
  std::int64_t secs = epoch_ms / 1000;
  if (epoch_ms % 1000 < 0) --secs;
  const sys_seconds instant{seconds{secs}};
  constexpr sys_seconds kFirst{sys_days{year{-9999} / January / 1}};
  constexpr sys_seconds kPastLast{sys_days{year{10000} / January / 1}};
  if (instant < kFirst || instant >= kPastLast) return "时间未知";
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const int y = static_cast<int>(date.year());
  const hh_mm_ss time{instant - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), time.hours().count(), time.minutes().count(),
                     time.seconds().count());
}

std::string elapsed_label(std::optional<steady_clock::time_point>& start, bool running, steady_clock::time_point now) {
  if (!running) {
    start.reset();
    return "00:00";
  }
  if (!start) start = now;
  const auto elapsed = now > *start ? duration_cast<seconds>(now - *start).count() : 0;
  return fmt::format("{:02}:{:02}", elapsed / 60, elapsed % 60);
}

std::optional<MicLevelMeter::Report> MicLevelMeter::update(const float* samples, std::size_t count,
                                                           steady_clock::time_point now) {
  for (std::size_t i = 0; i < count; ++i) {
    const double s = samples[i];
    sum_squares_ += s * s;
  }
  sample_count_ += count;
  if (now - last_report_ < milliseconds(250)) return std::nullopt;
  const double mean = sum_squares_ / static_cast<double>(std::max<std::uint64_t>(sample_count_, 1));
  const double rms = std::sqrt(mean);
  level_ = mean > 0 && std::isfinite(rms) ? static_cast<float>(std::clamp((20.0 * std::log10(rms) + 60.0) / 60.0, 0.0, 1.0))
                                          : 0.0f;
  sum_squares_ = 0.0;
  sample_count_ = 0;
  last_report_ = now;
  Report report;
  report.level = level_;
  // A NaN rms is not below the floor: it reports its (meaningless) figure, as the rule reads.
  if (rms < 0.0001) {
    report.text = "等待麦克风输入";
  } else {
    report.text = fmt::format("麦克风输入 {:.0f} dBFS", 20.0 * std::log10(rms));
  }
  return report;
}

}  // namespace zorvel::app
