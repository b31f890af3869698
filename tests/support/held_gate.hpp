#pragma once
// A gate for fakes that a worker thread calls: the fake records each call under the gate's lock
// and can be held there, while the test waits (bounded) for the calls it expects and then lets
// the held call go on.

#include "command_support.hpp"

#include <condition_variable>
#include <mutex>

namespace zorvel::testing {

struct HeldGate {
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool hold = false;

  // With `lock` holding `mutex`: tells the waiters that something changed, then waits while the
  // gate is held.
  void pass(std::unique_lock<std::mutex>& lock) {
    changed.notify_all();
    changed.wait(lock, [&] { return !hold; });
  }
  // True as soon as `pred` holds (checked under the lock at each change).
  template <typename Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, pred);
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
};

}  // namespace zorvel::testing
