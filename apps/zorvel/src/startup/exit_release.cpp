/*
 * Tears the workers down on a detached thread while the caller waits for a limited time. Both
 * sides share one state block with the workers, the done flag and the name of the current step,
 * and whichever lets go last frees it. A late release goes on in the background, and the caller's
 * error names the step it had reached.
 */
#include "startup/exit_release.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

namespace zorvel::app {
namespace {

// Workers no exit thread could release: kept, still running, until the process ends (never
// destroyed, so nothing reaches a worker that is gone).
void keep_running(std::unique_ptr<ExitWorkers> workers) {
  // Allocated and never deleted, so no static destructor runs at process end to destroy the kept
  // workers.
  static auto* const mutex = new std::mutex;
  static auto* const kept = new std::vector<std::unique_ptr<ExitWorkers>>;
  std::lock_guard lock(*mutex);
  kept->push_back(std::move(workers));
}

}  // namespace

void ExitWorkers::release(std::atomic<const char*>& releasing) {
  auto step = [&releasing](const char* name, auto&& body) {
    // The name is stored before the step runs, so a step that blocks can be named by the waiting
    // thread.
    releasing.store(name);
    body();
  };
  // Both stops come before either handle is destroyed, so the catalogue is already told to stop
  // while the engine's release may still be waiting.
  step("engine", [&] {
    if (engine) engine->stop();
  });
  step("audio catalogue", [&] {
    if (catalog) catalog->stop();
  });
  step("engine", [&] { engine.reset(); });
  step("subsystem threads", [&] {
    // Reset one by one, since destroying a vector does not promise first-to-last order.
    for (auto& handle : subsystems) handle.reset();
  });
  step("session archive", [&] {
    for (auto& owner : archive) owner.reset();
  });
  step("listen source", [&] { source_control.reset(); });
  step("audio catalogue", [&] { catalog.reset(); });
  step("microphone monitor", [&] { microphone.reset(); });
  step("virtual microphone monitor", [&] { virtual_mic.reset(); });
  step("output monitor", [&] { output.reset(); });
  step("account jobs", [&] { account_jobs.reset(); });
  releasing.store(nullptr);
}

std::expected<void, std::string> release_within(std::unique_ptr<ExitWorkers> workers, std::chrono::milliseconds limit,
                                                const base::ThreadStart& start_thread) {
  // Shared with the exit thread, which may outlive this wait.
  struct Release {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::atomic<const char*> releasing{"engine"};
    std::unique_ptr<ExitWorkers> workers;  // the exit thread's alone once it runs
  };
  auto release = std::make_shared<Release>();
  release->workers = std::move(workers);
  auto thread = start_thread("exit", [release] {
    release->workers->release(release->releasing);
    // The emptied holder is destroyed before done is set, so success means that nothing of the
    // workers is left.
    release->workers.reset();
    std::lock_guard lock(release->mutex);
    release->done = true;
    release->changed.notify_all();
  });
  if (!thread) {
    // The state block still owns the workers because the thread body that would have released them
    // never ran.
    keep_running(std::move(release->workers));
    return std::unexpected(fmt::format("left running: no exit thread ({})", thread.error()));
  }
  thread->detach();
  std::unique_lock lock(release->mutex);
  // The flag is checked under the mutex before sleeping, so a release that finished before this
  // wait began is not missed.
  if (release->changed.wait_for(lock, limit, [&] { return release->done; })) return {};
  // With a limit of 5000 ms and the archive still closing, the error reads "still running after
  // 5000 ms: session archive". Null means the steps are over but done was not yet set.
  const char* releasing = release->releasing.load();
  return std::unexpected(
      fmt::format("still running after {} ms: {}", limit.count(), releasing != nullptr ? releasing : "the last one"));
}

}  // namespace zorvel::app
