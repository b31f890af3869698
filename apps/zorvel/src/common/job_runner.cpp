#include "common/job_runner.hpp"

#include <algorithm>

namespace zorvel::app {

JobThread::JobThread(JobSystem system) : system_(std::move(system)) {}

JobThread::~JobThread() {
  abort_all();
  stop();
}

std::expected<void, std::string> JobThread::start_locked() {
  if (thread_.joinable()) return {};
  if (!runtime_) {
    try {
      runtime_ = system_.make_runtime();
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  }
  runtime_->restart();
  work_.emplace(runtime_->get_executor());
  auto thread = system_.start_thread("job", [runtime = runtime_.get()] { runtime->run(); });
  if (!thread) {
    work_.reset();
    return std::unexpected(std::move(thread.error()));
  }
  thread_ = std::move(*thread);
  return {};
}

std::expected<void, std::string> JobThread::spawn(std::function<boost::asio::awaitable<void>()> make) {
  std::lock_guard lock(mutex_);
  if (auto started = start_locked(); !started) return started;
  std::erase_if(jobs_, [](const base::TaskHandle<void>& job) { return job.is_finished(); });
  // `make` runs on the jobs' thread, in the counted frame.
  auto job = [](std::function<boost::asio::awaitable<void>()> make) -> boost::asio::awaitable<void> {
    co_await make();
  };
  jobs_.push_back(base::spawn_counted(running_, runtime_->get_executor(), job(std::move(make))));
  return {};
}

void JobThread::abort_all() {
  std::lock_guard lock(mutex_);
  for (auto& job : jobs_) job.abort();
}

void JobThread::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    work_.reset();
    if (runtime_) runtime_->stop();
    thread = std::move(thread_);
    jobs_.clear();
  }
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  if (thread.joinable()) thread.detach();
}

void JobThread::end(std::chrono::milliseconds patience) {
  if (!running_.wait_for(patience)) {
    abort_all();
    running_.wait();
  }
  stop();
}

JobThread& account_jobs() {
  static auto* const jobs = new JobThread();
  return *jobs;
}

const base::WaitGroup& running_jobs() { return account_jobs().running(); }

std::shared_ptr<void> wait_for_jobs_at_exit(std::chrono::milliseconds patience) {
  return std::shared_ptr<void>(nullptr, [patience](void*) { account_jobs().end(patience); });
}

}  // namespace zorvel::app
