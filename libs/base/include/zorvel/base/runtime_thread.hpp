#pragma once
// Named threads.
//
// Every long-lived worker is a thread named "zorvel-<role>". The kernel keeps only 15
// characters of a thread name, so the full name is also kept by us: current_thread_name()
// returns it for diagnostics ("ZORVEL_... thread=zorvel-audio-control").
//
// A RuntimeThread owns one single-threaded io_context and runs it until stopped; work reaches
// it through post() and spawn() from any thread.
//
//   auto engine = RuntimeThread::start("engine");        // thread "zorvel-engine"
//   if (!engine) diag_err("ZORVEL_ENGINE thread failed: {}", engine.error());
//   auto task = (*engine)->spawn(run_engine_loop(...));

#include "zorvel/base/task.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace zorvel::base {

// The full name of the calling thread: "zorvel-<role>" for threads named through this
// header, otherwise the kernel's name of the thread.
std::string_view current_thread_name();

// Names the calling thread "zorvel-<role>" (the kernel gets the first 15 characters).
void set_current_thread_name(std::string_view role);

// The kernel's 15-character form of "zorvel-<role>".
std::string kernel_thread_name(std::string_view full_name);

// Starts a plain thread named "zorvel-<role>" running `body`. The error is the system's text.
std::expected<std::thread, std::string> start_named_thread(std::string_view role,
                                                           std::function<void()> body);

// What starts a named thread: start_named_thread, or in a test one that fails or holds the body.
using ThreadStart =
    std::function<std::expected<std::thread, std::string>(std::string_view role, std::function<void()> body)>;

class RuntimeThread {
 public:
  using executor_type = boost::asio::io_context::executor_type;

  // Starts the thread "zorvel-<role>" with its io_context running. The error is
  // "<full name>: " followed by the system's text.
  static std::expected<std::unique_ptr<RuntimeThread>, std::string> start(std::string_view role);

  // Stops the runtime and joins the thread (detaches when called on the thread itself).
  ~RuntimeThread();
  RuntimeThread(const RuntimeThread&) = delete;
  RuntimeThread& operator=(const RuntimeThread&) = delete;

  const std::string& name() const noexcept { return name_; }
  executor_type executor() noexcept { return io_.get_executor(); }
  boost::asio::io_context& context() noexcept { return io_; }
  bool in_this_thread() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }

  // Queues `f` to run on the thread.
  template <typename F>
  void post(F&& f) {
    boost::asio::post(io_, std::forward<F>(f));
  }

  template <typename T>
  TaskHandle<T> spawn(boost::asio::awaitable<T> body) {
    return base::spawn(io_.get_executor(), std::move(body));
  }

  // Ends the runtime: the running handler finishes, queued work is not run; tasks still
  // suspended end as Aborted when the runtime is destroyed. Any thread, idempotent.
  void stop() noexcept;
  // Waits for the thread to end (call stop() first). Not from the thread itself.
  void join();

 private:
  explicit RuntimeThread(std::string name);

  std::string name_;
  boost::asio::io_context io_{1};
  boost::asio::executor_work_guard<executor_type> work_;
  std::thread thread_;
};

}  // namespace zorvel::base
