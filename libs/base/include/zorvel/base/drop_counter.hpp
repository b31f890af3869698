#pragma once
// Counting items dropped at a full queue.
//
// A full queue never blocks its producer: the item is dropped and counted, and the count is
// written to standard error when it reaches a power of two (1, 2, 4, 8, ...), so a steady
// overload costs a handful of lines, not one per item.
//
//   DropCounter drops("ZORVEL_MIC forward_queue_dropped_chunks=");
//   send_or_drop(forward_tx, std::move(block), drops);   // logs "...=1", "...=2", "...=4"

#include "zorvel/base/channel.hpp"
#include "zorvel/base/diagnostics.hpp"

#include <atomic>
#include <cstdint>
#include <string>

namespace zorvel::base {

class DropCounter {
 public:
  // `line_prefix` is written followed by the count, e.g. "ZORVEL_X dropped=".
  explicit DropCounter(std::string line_prefix) : prefix_(std::move(line_prefix)) {}

  // Counts one drop (any thread, never blocks beyond one write) and returns the new count.
  std::uint64_t record() noexcept {
    const std::uint64_t count = count_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (is_power_of_two(count)) diag_err("{}{}", prefix_, count);
    return count;
  }
  std::uint64_t count() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  std::string prefix_;
  std::atomic<std::uint64_t> count_{0};
};

// Offers `item` without waiting: Full drops it and counts the drop; Closed drops it silently
// (nobody is listening). Returns the send outcome.
template <typename T>
SendStatus send_or_drop(Sender<T>& sender, T&& item, DropCounter& drops) {
  const SendStatus status = sender.try_send(std::move(item));
  if (status == SendStatus::Full) drops.record();
  return status;
}

}  // namespace zorvel::base
