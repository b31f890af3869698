#include "window/ui_handoff.hpp"

namespace zorvel::app {

std::uint64_t unix_ms(std::chrono::system_clock::time_point now) noexcept {
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto sub_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  return static_cast<std::uint64_t>(seconds.count()) * 1000 + static_cast<std::uint64_t>(sub_ns.count()) / 1'000'000;
}

}  // namespace zorvel::app
