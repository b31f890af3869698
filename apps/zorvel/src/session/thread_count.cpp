/*
 * Counts running threads under one mutex and wakes the waiters through a condition variable at
 * each end.
 */
#include "session/thread_count.hpp"

namespace zorvel::app {

void ThreadCount::started() {
  std::lock_guard lock(mutex_);
  ++running_;
}

// Needs one earlier started() per call: the count is unsigned, so going below 0 would wrap it.
void ThreadCount::ended() {
  std::lock_guard lock(mutex_);
  --running_;
  changed_.notify_all();
}

void ThreadCount::wait_until_none() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return running_ == 0; });
}

bool ThreadCount::wait_until_none_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return running_ == 0; });
}

std::size_t ThreadCount::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace zorvel::app
