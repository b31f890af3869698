/*
 * Holds the job count on the heap, and makes a null shared_ptr whose deleter waits on it.
 */
#include "session/job_runner.hpp"

namespace zorvel::app {

ThreadCount& running_jobs() {
  static auto* const jobs = new ThreadCount();
  return *jobs;
}

std::shared_ptr<void> wait_for_jobs_at_exit() {
  return std::shared_ptr<void>(nullptr, [](void*) { running_jobs().wait_until_none(); });
}

}  // namespace zorvel::app
