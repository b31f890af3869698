#pragma once
// ThreadCount: how many of a kind of detached thread still run. A detached thread is waited for
// by nobody; only the exit waits, within its own time limit, so that none still runs while the
// process tears down its statics.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace zorvel::app {

class ThreadCount {
 public:
  void started();
  void ended();
  // Blocks until no counted thread runs.
  void wait_until_none();
  // As wait_until_none, for at most `limit`: false when some still ran then.
  bool wait_until_none_for(std::chrono::milliseconds limit);
  std::size_t running() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t running_ = 0;
};

}  // namespace zorvel::app
