#pragma once
// Generation counters for work that may be overtaken.
//
// Whoever starts a piece of work bumps the counter and stamps the work with the returned
// value; whoever later delivers a result checks `is_current(stamp)` and drops the result
// silently when the counter has moved on. Share one counter between threads through
// `std::shared_ptr<Generation>` (or by reference where the owner outlives every user).
// Every operation is a single atomic access; every check is a fresh read.

#include <atomic>
#include <cstdint>

namespace zorvel::base {

class Generation {
 public:
  explicit Generation(std::uint64_t initial = 0) noexcept : value_(initial) {}
  Generation(const Generation&) = delete;
  Generation& operator=(const Generation&) = delete;

  std::uint64_t current() const noexcept { return value_.load(std::memory_order_acquire); }

  // Advances the counter by one and returns the new value (distinct for concurrent callers).
  std::uint64_t bump() noexcept { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }

  // Advances from `expected` to `expected + 1` only if the counter still holds `expected`.
  bool bump_if(std::uint64_t expected) noexcept {
    return value_.compare_exchange_strong(expected, expected + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire);
  }

  bool is_current(std::uint64_t generation) const noexcept { return current() == generation; }

 private:
  std::atomic<std::uint64_t> value_;
};

}  // namespace zorvel::base
