#pragma once
// Diagnostic lines: one line, one write. State lines go to standard output, failures and
// counters to standard error. Every line starts with "ZORVEL_<AREA>".

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace zorvel::base {

enum class DiagStream { Out, Err };

// Writes `line` followed by a newline with a single write(2), so lines from several threads
// never interleave. A line that already ends in a newline gets no second one.
void write_diag_line(DiagStream stream, std::string_view line) noexcept;

template <typename... Args>
void diag_out(fmt::format_string<Args...> format, Args&&... args) noexcept {
  try {
    write_diag_line(DiagStream::Out, fmt::format(format, std::forward<Args>(args)...));
  } catch (...) {
  }
}

template <typename... Args>
void diag_err(fmt::format_string<Args...> format, Args&&... args) noexcept {
  try {
    write_diag_line(DiagStream::Err, fmt::format(format, std::forward<Args>(args)...));
  } catch (...) {
  }
}

// True when `count` is a power of two (1, 2, 4, ...): drop counters log only then.
constexpr bool is_power_of_two(unsigned long long count) noexcept {
  return count != 0 && (count & (count - 1)) == 0;
}

}  // namespace zorvel::base
