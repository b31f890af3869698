#include "common/job_runner.hpp"

namespace zorvel::app {

JobRunner::JobRunner(JobSystem system) : system_(std::move(system)) {}

JobRunner::~JobRunner() {
  abort_all();
  running_.wait();
}

std::expected<void, std::string> JobRunner::spawn(std::function<boost::asio::awaitable<void>()> make,
                                                   std::function<void(std::string)> failed) {
  // Listed before its thread starts, so an abort meanwhile reaches it as it begins.
  std::list<Job>::iterator listed;
  {
    std::lock_guard lock(mutex_);
    listed = jobs_.emplace(jobs_.end());
  }
  auto unlist = [this, listed] {
    std::lock_guard lock(mutex_);
    jobs_.erase(listed);
  };
  auto body = [listed, unlist, make = std::move(make), failed = std::move(failed),
               make_runtime = system_.make_runtime, this]() mutable {
    std::unique_ptr<boost::asio::io_context> runtime;
    try {
      runtime = make_runtime();
    } catch (const std::exception& e) {
      unlist();
      failed(e.what());
      return;
    }
    // `make` runs here, on the job's thread, in the task's frame.
    auto job = [](std::function<boost::asio::awaitable<void>()> make) -> boost::asio::awaitable<void> {
      co_await make();
    };
    {
      std::lock_guard lock(mutex_);
      listed->task.emplace(base::spawn(runtime->get_executor(), job(std::move(make))));
      if (listed->aborted) listed->task->abort();
    }
    runtime->run();
    // No abort reaches the runtime once it is gone; what the job left running goes with it.
    unlist();
    runtime.reset();
  };
  auto started = base::start_counted_thread(running_, "job", std::move(body), system_.start_thread);
  if (!started) unlist();
  return started;
}

void JobRunner::abort_all() {
  std::lock_guard lock(mutex_);
  for (Job& job : jobs_) {
    job.aborted = true;
    if (job.task) job.task->abort();
  }
}

void JobRunner::end(std::chrono::milliseconds patience) {
  if (running_.wait_until(*system_.clock, system_.clock->now() + patience)) return;
  abort_all();
  running_.wait();
}

JobRunner& account_jobs() {
  static auto* const jobs = new JobRunner();
  return *jobs;
}

const base::WaitGroup& running_jobs() { return account_jobs().running(); }

std::shared_ptr<void> wait_for_jobs_at_exit(std::chrono::milliseconds patience) {
  return base::run_at_release([patience] { account_jobs().end(patience); });
}

}  // namespace zorvel::app
