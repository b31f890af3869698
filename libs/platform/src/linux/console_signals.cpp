/*
 * Turns SIGINT, SIGTERM, SIGHUP and SIGQUIT into a stop request that the program can see in two
 * ways: a flag to poll and an eventfd that becomes readable. The handler sets both, and resetting
 * clears both so that a later signal counts anew. The descriptor is -1 until the handler has been
 * installed.
 */
#include "zorvel/platform/console_signals.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>

#include "zorvel/platform/process.hpp"

namespace zorvel::platform {

namespace {

std::atomic<bool> stop_requested{false};
std::atomic<int> stop_fd{-1};
// A signal handler may only touch atomics that are lock-free; a lock could be held by the very
// thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int) {
  // write() may change errno, which the interrupted code might be about to read.
  const int saved_errno = errno;
  stop_requested.store(true);
  const int fd = stop_fd.load();
  if (fd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
  }
  errno = saved_errno;
}

std::mutex install_mutex;
bool installed = false;

}  // namespace

std::expected<void, std::string> install_console_stop_handler() {
  std::lock_guard lock(install_mutex);
  if (installed) return {};
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(context_error("console stop handler", errno));
  // Published before the handlers are set, so the first signal already finds the descriptor.
  stop_fd.store(fd);

  if (auto ignored = ignore_broken_pipe(); !ignored) return ignored;

  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    if (::sigaction(signal, &stop, nullptr) != 0)
      return std::unexpected(context_error("console stop handler", errno));
  }
  installed = true;
  return {};
}

std::expected<void, std::string> ignore_broken_pipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (::sigaction(SIGPIPE, &ignore, nullptr) != 0)
    return std::unexpected(context_error("console stop handler", errno));
  return {};
}

bool console_stop_requested() noexcept { return stop_requested.load(); }

int console_stop_fd() noexcept { return stop_fd.load(); }

void reset_console_stop_request() noexcept {
  stop_requested.store(false);
  const int fd = stop_fd.load();
  if (fd >= 0) {
    std::uint64_t value = 0;
    // One read takes the whole count back to zero, say 3 after three signals; being non-blocking,
    // it returns at once when none is pending.
    [[maybe_unused]] const auto n = ::read(fd, &value, sizeof value);
  }
}

}  // namespace zorvel::platform
