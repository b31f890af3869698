/*
 * Names threads and runs an io_context on a thread of its own. start_named_thread sets the name
 * from inside the new thread before the body runs, and RuntimeThread::start uses it to run the
 * context's loop. stop() ends that loop, and join() or the destructor then waits for the thread.
 */
#include "zorvel/base/runtime_thread.hpp"

#include <pthread.h>

#include <array>
#include <system_error>

namespace zorvel::base {

namespace {

thread_local std::string t_thread_name;

std::string full_name(std::string_view role) {
  std::string name = "zorvel-";
  name.append(role);
  return name;
}

}  // namespace

std::string kernel_thread_name(std::string_view full_name) {
  // Linux allows 16 bytes for a thread name with its terminator and refuses a longer one outright,
  // so it is cut: "zorvel-network-io" becomes "zorvel-network-".
  return std::string(full_name.substr(0, 15));
}

void set_current_thread_name(std::string_view role) {
  t_thread_name = full_name(role);
  ::pthread_setname_np(::pthread_self(), kernel_thread_name(t_thread_name).c_str());
}

std::string_view current_thread_name() {
  if (t_thread_name.empty()) {
    // A thread that was not named here asks the kernel and keeps the answer. The returned view
    // points into this thread's own string, so it must not outlive the thread or a renaming.
    std::array<char, 16> buffer{};
    if (::pthread_getname_np(::pthread_self(), buffer.data(), buffer.size()) == 0) {
      t_thread_name = buffer.data();
    }
  }
  return t_thread_name;
}

std::expected<std::thread, std::string> start_named_thread(std::string_view role,
                                                           std::function<void()> body) {
  try {
    return std::thread([role = std::string(role), body = std::move(body)] {
      set_current_thread_name(role);
      body();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(full_name(role) + ": " + e.what());
  }
}

RuntimeThread::RuntimeThread(std::string name)
    : name_(std::move(name)), work_(io_.get_executor()) {}

std::expected<std::unique_ptr<RuntimeThread>, std::string> RuntimeThread::start(
    std::string_view role) {
  std::unique_ptr<RuntimeThread> runtime(new RuntimeThread(full_name(role)));
  RuntimeThread* self = runtime.get();
  auto thread = start_named_thread(role, [self] { self->io_.run(); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  runtime->thread_ = std::move(*thread);
  return runtime;
}

void RuntimeThread::stop() noexcept {
  io_.stop();
}

void RuntimeThread::join() {
  if (thread_.joinable() && !in_this_thread()) thread_.join();
}

RuntimeThread::~RuntimeThread() {
  stop();
  if (thread_.joinable()) {
    if (in_this_thread()) {
      // A thread cannot join itself, and destroying a std::thread that is still joinable
      // terminates the process.
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

}  // namespace zorvel::base
