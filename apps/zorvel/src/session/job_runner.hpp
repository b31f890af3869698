#pragma once
// Background jobs: the interface thread never waits on the network. A handler, a timer or the
// start-up packages a request to the hosted service as a job and hands it to
// `run_on_worker_runtime`, which returns at once. The job runs on a new detached thread
// "zorvel-job" with a single-threaded runtime of its own (I/O and timers), from start to end;
// the runtime is then dropped (cancelling whatever the job left running) and the job's one
// result, a value or an error text, is posted to the interface event loop, where the
// continuation runs with the window. The continuation does not run when the window is gone;
// the result is dropped when no event loop exists any more.
//
//   run_on_worker_runtime<Profile>([client] { return run_profile_refresh(client); }, handle,
//       [](ui::MainWindow& window, JobResult<Profile> result) { ... });
//
// Jobs that may be overtaken carry a generation value chosen by their starter; their
// continuations compare it and drop stale results.
//
// Every job counts itself in `running_jobs()` from its start until it has let go of all it
// holds; the exit waits for that count, within its own time limit (`wait_for_jobs_at_exit`).

#include "session/thread_count.hpp"
#include "zorvel/base/runtime_thread.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
  std::function<std::expected<std::thread, std::string>(std::string_view role, std::function<void()> body)>
      start_thread = base::start_named_thread;
  // Builds the job's single-threaded runtime on the job's thread; it may throw.
  std::function<std::unique_ptr<boost::asio::io_context>()> make_runtime = [] {
    return std::make_unique<boost::asio::io_context>(1);
  };
};

// The jobs of this process still running. Never destroyed: a job the exit gave up on may still
// count itself out while the process ends.
ThreadCount& running_jobs();

// A handle whose release waits until no job runs: for the exit's bounded release of workers.
std::shared_ptr<void> wait_for_jobs_at_exit();

// `make_job` is called on the job thread and returns the job's awaitable; `continuation` is
// called as continuation(window, result) on the interface thread with what `window.upgrade()`
// gives there (ui::MainWindowHandle: the main window).
template <typename T, typename MakeJob, typename Handle, typename Continuation>
void run_on_worker_runtime(MakeJob make_job, Handle window, Continuation continuation,
                           JobPoster post = ui::post_to_event_loop, JobSystem system = {}) {
  auto deliver = [window, post, continuation = std::make_shared<Continuation>(std::move(continuation))](
                     JobResult<T> result) {
    (void)post([window, continuation, result = std::move(result)]() mutable {
      auto strong = window.upgrade();
      if (!strong) return;
      (*continuation)(*strong, std::move(result));
    });
  };
  auto body = [make_job = std::optional<MakeJob>(std::move(make_job)), deliver = std::optional(deliver),
               make_runtime = std::move(system.make_runtime)]() mutable {
    JobResult<T> outcome = std::unexpected(std::string("job ended without a result"));
    try {
      const std::unique_ptr<boost::asio::io_context> runtime = make_runtime();
      auto future = boost::asio::co_spawn(*runtime, (*make_job)(), boost::asio::use_future);
      runtime->run();
      outcome = future.get();
    } catch (const std::exception& e) {
      outcome = std::unexpected(std::string(e.what()));
    }
    (*deliver)(std::move(outcome));
    // What the job captured (clients, their connections' contexts) goes before it counts
    // itself out: the exit may tear the process down as soon as the count is zero.
    make_job.reset();
    deliver.reset();
    make_runtime = nullptr;
    running_jobs().ended();
  };
  running_jobs().started();
  auto thread = system.start_thread("job", std::move(body));
  if (!thread) {
    deliver(std::unexpected(thread.error()));
    running_jobs().ended();
    return;
  }
  thread->detach();
}

}  // namespace zorvel::app
