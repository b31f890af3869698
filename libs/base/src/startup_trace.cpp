/*
 * Writes a diagnostic line with the monotonic time and the calling thread's CPU time when an
 * environment variable is set.
 */
#include "zorvel/base/startup_trace.hpp"

#include "zorvel/base/diagnostics.hpp"

#include <cstdlib>
#include <ctime>

namespace zorvel::base {

bool startup_trace_enabled() noexcept {
  // Looked up once, at the first call; an empty value also counts as set.
  static const bool enabled = std::getenv("ZORVEL_STARTUP_TRACE") != nullptr;
  return enabled;
}

void startup_mark(std::string_view name) noexcept {
  if (!startup_trace_enabled()) return;
  timespec now{};
  timespec used{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  // Zero padding keeps the fraction right: 5000000 ns prints as .005000.
  diag_err("ZORVEL_STARTUP_TRACE {} {}.{:06} {}.{:06}", name, now.tv_sec, now.tv_nsec / 1000, used.tv_sec,
           used.tv_nsec / 1000);
}

}  // namespace zorvel::base
