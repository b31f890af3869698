#pragma once
// Local time through one seam, and the small time and level helpers of the live page.
//
// The archive's day labels, list times and record times are local; the standard library of
// this compiler has no time-zone database, so the offset of local time from UTC comes from a
// `LocalTimeZone`: the system's (the C library's TZ rules) in the program, a fixed rule in tests.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::app {

class LocalTimeZone {
 public:
  virtual ~LocalTimeZone() = default;
  // Local time minus UTC at `instant`.
  virtual std::chrono::seconds offset_at(std::chrono::sys_seconds instant) const = 0;

  // The local wall-clock reading of `instant` (as a sys_time value, for date arithmetic).
  template <typename Duration>
  std::chrono::sys_time<Duration> to_local(std::chrono::sys_time<Duration> instant) const {
    return instant + offset_at(std::chrono::floor<std::chrono::seconds>(instant));
  }
};

// The process's local time zone (localtime_r).
const LocalTimeZone& system_time_zone() noexcept;

// "%H:%M:%S" of the current local time (the caption rows' time stamps).
std::string local_time_of_day_text(const LocalTimeZone& zone = system_time_zone());
std::string local_time_of_day_text(std::chrono::system_clock::time_point now, const LocalTimeZone& zone);

// English month abbreviation ("Jan".."Dec") of month 1..12, whatever the C locale.
std::string_view english_month_abbreviation(unsigned month) noexcept;

// "YYYY-MM-DD HH:MM:SS" in UTC of milliseconds since the epoch (floor to the second); "时间未知"
// outside the years -9999..9999.
std::string format_epoch_ms_utc(std::int64_t epoch_ms);

// The session timer text: "00:00" (and the slot cleared) when not running; otherwise the
// whole seconds since the slot's instant (set to `now` when empty) as "{:02}:{:02}" of
// minutes (unbounded) and seconds.
std::string elapsed_label(std::optional<std::chrono::steady_clock::time_point>& start, bool running,
                          std::chrono::steady_clock::time_point now);

// The microphone level meter: feeds on every captured block; reports at most every 250 ms.
class MicLevelMeter {
 public:
  struct Report {
    std::string text;  // "等待麦克风输入" or "麦克风输入 -23 dBFS"
    float level = 0.0f;  // 0 at -60 dBFS and below, 1 at 0 dBFS
  };
  explicit MicLevelMeter(std::chrono::steady_clock::time_point start) : last_report_(start) {}

  std::optional<Report> update(const float* samples, std::size_t count, std::chrono::steady_clock::time_point now);

  float level() const noexcept { return level_; }

 private:
  std::chrono::steady_clock::time_point last_report_;
  double sum_squares_ = 0.0;
  std::uint64_t sample_count_ = 0;
  float level_ = 0.0f;
};

}  // namespace zorvel::app
