#pragma once
// Start-up marks for finding where the time to the first frame goes. With the environment
// variable ZORVEL_STARTUP_TRACE set, each mark writes one line to standard error:
//   ZORVEL_STARTUP_TRACE <name> <seconds on CLOCK_MONOTONIC> <processor seconds of this thread>
// so a bench that noted the monotonic time of the exec can place every mark after it, and tell
// the work done from the time spent waiting for the processor on a busy machine. Without the
// variable a mark costs one load of a flag.

#include <string_view>

namespace zorvel::base {

bool startup_trace_enabled() noexcept;

void startup_mark(std::string_view name) noexcept;

}  // namespace zorvel::base
