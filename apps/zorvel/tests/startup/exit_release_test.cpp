// The exit's release of the workers: on the thread "zorvel-exit" in a fixed order, within its
// limit, and never on the interface thread, also when no exit thread can be started.

#include "startup/exit_release.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;

// Where and in which order the handles were let go.
struct Releases {
  struct Release {
    std::string name;
    std::thread::id thread;
    std::string thread_name;
  };
  std::mutex mutex;
  std::vector<Release> seen;

  // A handle whose release is noted as `name`, after `before` (run on the releasing thread).
  static std::shared_ptr<void> handle(std::shared_ptr<Releases> into, std::string name,
                                      std::function<void()> before = {}) {
    return std::shared_ptr<void>(nullptr, [into = std::move(into), name = std::move(name),
                                           before = std::move(before)](void*) {
      if (before) before();
      char thread_name[16] = {};
      ::pthread_getname_np(::pthread_self(), thread_name, sizeof thread_name);
      std::lock_guard lock(into->mutex);
      into->seen.push_back({name, std::this_thread::get_id(), thread_name});
    });
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const Release& r : seen) names.push_back(r.name);
    return names;
  }
};

TEST(ExitRelease, ReleasesEveryWorkerOnTheExitThreadInItsOrderTheAccountJobsLast) {
  auto releases = std::make_shared<Releases>();
  auto workers = std::make_unique<ExitWorkers>();
  workers->account_jobs = Releases::handle(releases, "account jobs");
  workers->archive = {Releases::handle(releases, "archive"), Releases::handle(releases, "meeting captions")};
  workers->subsystems = {Releases::handle(releases, "voice library"), Releases::handle(releases, "venue")};

  ASSERT_TRUE(release_within(std::move(workers), 20s));
  EXPECT_EQ(releases->names(),
            (std::vector<std::string>{"voice library", "venue", "archive", "meeting captions", "account jobs"}));
  for (const Releases::Release& r : releases->seen) {
    EXPECT_NE(r.thread, std::this_thread::get_id()) << r.name << " was released on the interface thread";
    EXPECT_EQ(r.thread_name, "zorvel-exit") << r.name;
  }
}

// A worker whose release has not ended at the limit is named, and the release goes on without
// the caller.
TEST(ExitRelease, TheWorkerStillBeingReleasedAtTheLimitIsNamed) {
  struct Case {
    const char* late;  // the handle whose release waits
    const char* named;
  };
  for (const Case c : {Case{"subsystem", "subsystem threads"}, Case{"archive", "session archive"},
                       Case{"account jobs", "account jobs"}}) {
    SCOPED_TRACE(c.late);
    struct Sync {
      std::binary_semaphore entered{0};
      std::binary_semaphore go{0};
      std::binary_semaphore finished{0};
    };
    auto sync = std::make_shared<Sync>();
    auto releases = std::make_shared<Releases>();
    auto late = [&](const char* which) -> std::function<void()> {
      if (std::string_view(which) != c.late) return {};
      return [sync] {
        sync->entered.release();
        sync->go.acquire();
      };
    };
    auto workers = std::make_unique<ExitWorkers>();
    workers->subsystems = {Releases::handle(releases, "subsystem", late("subsystem"))};
    workers->archive = {Releases::handle(releases, "archive", late("archive"))};
    workers->account_jobs = Releases::handle(releases, "account jobs", [sync, before = late("account jobs")] {
      if (before) before();
      sync->finished.release();
    });
    // The exit thread has reached the late release before the limit is waited for.
    const base::ThreadStart start = [sync](std::string_view role, std::function<void()> body) {
      auto thread = base::start_named_thread(role, std::move(body));
      if (thread) sync->entered.acquire();
      return thread;
    };

    const auto released = release_within(std::move(workers), 0ms, start);
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error(), fmt::format("still running after 0 ms: {}", c.named));
    sync->go.release();
    ASSERT_TRUE(sync->finished.try_acquire_for(20s)) << "the release did not go on after the limit";
  }
}

// Without a thread to release them on, the workers are not released on the caller's thread,
// where nothing would bound the wait: they are left running, and the exit says so.
TEST(ExitRelease, WithoutAnExitThreadNoWorkerIsReleasedAndTheExitSaysSo) {
  auto releases = std::make_shared<Releases>();
  auto workers = std::make_unique<ExitWorkers>();
  workers->subsystems = {Releases::handle(releases, "voice library")};
  workers->account_jobs = Releases::handle(releases, "account jobs");
  const base::ThreadStart no_thread = [](std::string_view, std::function<void()>) -> std::expected<std::thread, std::string> {
    return std::unexpected(std::string("zorvel-exit: Resource temporarily unavailable"));
  };

  const auto released = release_within(std::move(workers), 20s, no_thread);
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error(), "left running: no exit thread (zorvel-exit: Resource temporarily unavailable)");
  EXPECT_TRUE(releases->names().empty()) << "released on the caller's thread: " << releases->names().front();
}

}  // namespace
}  // namespace zorvel::app
