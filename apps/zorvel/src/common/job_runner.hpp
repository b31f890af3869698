#pragma once
// Background jobs: the interface thread never waits on the network. A handler, a timer or the
// start-up packages a request to the hosted service as a job and hands it to
// `run_on_worker_runtime`, which returns at once. The job runs as an abortable task (base::spawn)
// on a new detached thread "zorvel-job" with a single-threaded runtime of its own (I/O and
// timers), from start to end: a job may block its thread (opening the browser waits for the
// opener) without holding up another. The runtime is then dropped (cancelling whatever the job
// left running) and the job's one result, a value or an error text, is posted to the interface
// event loop, where the continuation runs with the window. The continuation does not run when the window is gone;
// the result is dropped when no event loop exists any more.
//
//   run_on_worker_runtime<Profile>([client] { return run_profile_refresh(client); }, handle,
//       [](ui::MainWindow& window, JobResult<Profile> result) { ... });
//
// Jobs that may be overtaken carry a generation value chosen by their starter; their
// continuations compare it and drop stale results.
//
// Every job counts itself in `running_jobs()` from its start until it has let go of all it
// holds. The exit gives the jobs still running a moment to end, then aborts them and waits for
// their end, within its own time limit (`wait_for_jobs_at_exit`).

#include "zorvel/base/clock.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/base/task.hpp"
#include "zorvel/base/wait_group.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <list>
#include <optional>
#include <string>
#include <utility>

namespace zorvel::app {

template <typename T>
using JobResult = std::expected<T, std::string>;

// Queues a closure on the interface event loop; false when none takes it.
using JobPoster = std::function<bool(std::function<void()>)>;

// What a job needs from the system: a thread of its own and a runtime on it. Tests put failing
// ones in their place; a failure reaches the continuation as the error text.
struct JobSystem {
  // Starts the job's thread "zorvel-<role>" (the error is the system's text).
  base::ThreadStart start_thread = base::start_named_thread;
  // Builds the job's single-threaded runtime on the job's thread; it may throw.
  std::function<std::unique_ptr<boost::asio::io_context>()> make_runtime = [] {
    return std::make_unique<boost::asio::io_context>(1);
  };
  // The clock of the exit's patience (`JobRunner::end`); it must outlive the runner.
  const base::Clock* clock = &base::real_clock();
};

// The running jobs, each a task on a thread and runtime of its own, that the exit can abort.
class JobRunner {
 public:
  explicit JobRunner(JobSystem system = {});
  // Aborts the jobs still running and waits for their end (not from a job).
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Starts a job: on its own thread, `make` is called and the task it gives spawned on the
  // job's runtime; counted in `running()` until the thread has let go of all of it. When the
  // runtime cannot be built, `failed` is called there with the error text instead; when the
  // thread cannot be started, the error is the system's text (neither is then called).
  std::expected<void, std::string> spawn(std::function<boost::asio::awaitable<void>()> make,
                                         std::function<void(std::string)> failed);

  // The jobs still running.
  const base::WaitGroup& running() const noexcept { return running_; }
  // Asks every job still running to end at its current or next wait, also one whose thread has
  // not begun it yet (it is aborted as it begins). Any thread.
  void abort_all();
  // Waits up to `patience` (on the system's clock) for the jobs to end by themselves, then
  // aborts those still running and waits for their end (a job blocked outside a wait keeps this
  // waiting).
  void end(std::chrono::milliseconds patience);

 private:
  // A job from its spawn until its runtime is gone: its task once its thread has begun it.
  struct Job {
    bool aborted = false;
    std::optional<base::TaskHandle<void>> task;
  };

  JobSystem system_;
  base::WaitGroup running_;
  std::mutex mutex_;
  std::list<Job> jobs_;  // guarded by mutex_
};

// The jobs of this process. Never destroyed: a job the exit gave up on may still count itself
// out while the process ends.
JobRunner& account_jobs();
const base::WaitGroup& running_jobs();

// How long the exit lets the jobs still running end by themselves (a sign-out on its way)
// before it aborts them; the rest of the exit's limit is for their end.
inline constexpr std::chrono::milliseconds kJobPatienceAtExit{1000};

// A handle whose release ends the jobs (`JobRunner::end` with `patience`): for the exit's
// bounded release of workers.
std::shared_ptr<void> wait_for_jobs_at_exit(std::chrono::milliseconds patience = kJobPatienceAtExit);

namespace detail {

template <typename T, typename MakeJob, typename Deliver>
boost::asio::awaitable<void> run_job(MakeJob make_job, Deliver deliver) {
  JobResult<T> outcome = std::unexpected(std::string("job ended without a result"));
  try {
    outcome = co_await make_job();
  } catch (const std::exception& e) {
    outcome = std::unexpected(std::string(e.what()));
  }
  deliver(std::move(outcome));
}

}  // namespace detail

// `make_job` is called on the job's thread and returns the job's awaitable; `continuation` is
// called as continuation(window, result) on the interface thread with what `window.upgrade()`
// gives there (ui::MainWindowHandle: the main window).
template <typename T, typename MakeJob, typename Handle, typename Continuation>
void run_on_worker_runtime(MakeJob make_job, Handle window, Continuation continuation,
                           JobPoster post = ui::post_to_event_loop, JobRunner& jobs = account_jobs()) {
  auto deliver = [window, post, continuation = std::make_shared<Continuation>(std::move(continuation))](
                     JobResult<T> result) {
    (void)post([window, continuation, result = std::move(result)]() mutable {
      auto strong = window.upgrade();
      if (!strong) return;
      (*continuation)(*strong, std::move(result));
    });
  };
  // What the job captures (clients, their connections' contexts) goes with its frame, before it
  // counts itself out: the exit may tear the process down as soon as the count is zero.
  auto spawned = jobs.spawn(
      [make_job = std::move(make_job), deliver]() mutable {
        return detail::run_job<T>(std::move(make_job), std::move(deliver));
      },
      [deliver](std::string error) { deliver(std::unexpected(std::move(error))); });
  if (!spawned) deliver(std::unexpected(std::move(spawned.error())));
}

}  // namespace zorvel::app
