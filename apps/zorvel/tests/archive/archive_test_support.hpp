#pragma once
// Shared fixtures of the archive tests: a temporary folder, file helpers, instants, and a
// fixed time zone with a daylight-saving rule.

#include "archive/local_time.hpp"
#include "settings/record_json.hpp"

#include "../app_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zorvel::app::testing {

namespace fs = std::filesystem;

inline void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// 2025-03-14T08:15:02.417Z style instants.
inline UtcNanoseconds utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  using namespace std::chrono;
  return UtcNanoseconds{sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
                        milliseconds{ms}};
}

// UTC+1, and UTC+2 from 2025-03-30T01:00Z to 2025-10-26T01:00Z (central European rules of 2025).
class FixedZone final : public LocalTimeZone {
 public:
  explicit FixedZone(int standard_hours = 1, bool summer_time = true)
      : standard_(standard_hours), summer_(summer_time) {}
  std::chrono::seconds offset_at(std::chrono::sys_seconds instant) const override {
    using namespace std::chrono;
    const bool summer = summer_ && instant >= sys_days{2025y / March / 30} + 1h && instant < sys_days{2025y / October / 26} + 1h;
    return hours{standard_ + (summer ? 1 : 0)};
  }

 private:
  int standard_;
  bool summer_;
};

}  // namespace zorvel::app::testing
