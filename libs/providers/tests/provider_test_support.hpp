#pragma once
// Shared pieces of the provider tests: a runtime thread to run sessions on, environment
// overrides, and a ManualClock driver.

#include "zorvel/base/clock.hpp"
#include "zorvel/base/runtime_thread.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace zorvel::providers::testing {

// Sets or unsets environment variables for the life of the object and restores them after.
// Every proxy variable is unset first, so the machine's own proxy settings do not leak in.
class ScopedEnv {
 public:
  ScopedEnv() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      unset(name);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    if (saved_.contains(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// The end of a coroutine run by TestRuntime: its value, or the text of what it threw.
template <typename T>
class TestTask {
 public:
  bool is_finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
  }

 private:
  friend class TestRuntime;
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::optional<T> value;
    std::string failure;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A runtime thread for sessions; blocking helpers for the test thread.
class TestRuntime {
 public:
  TestRuntime() {
    auto thread = base::RuntimeThread::start("provider-test");
    if (!thread) throw std::runtime_error(thread.error());
    thread_ = std::move(*thread);
  }
  ~TestRuntime() {
    thread_->stop();
    thread_->join();
  }

  template <typename T>
  TestTask<T> spawn(boost::asio::awaitable<T> body) {
    TestTask<T> task;
    boost::asio::co_spawn(thread_->executor(), std::move(body),
                          [state = task.state_](std::exception_ptr e, T value) {
                            {
                              std::lock_guard lock(state->mutex);
                              if (e) {
                                try {
                                  std::rethrow_exception(e);
                                } catch (const std::exception& ex) {
                                  state->failure = ex.what();
                                } catch (...) {
                                  state->failure = "unknown exception";
                                }
                              } else {
                                state->value.emplace(std::move(value));
                              }
                              state->done = true;
                            }
                            state->cv.notify_all();
                          });
    return task;
  }

  // Runs `body` to its end (real time, at most `timeout`).
  template <typename T>
  T run(boost::asio::awaitable<T> body, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    auto task = spawn(std::move(body));
    return join(task, timeout);
  }

  template <typename T>
  static T join(TestTask<T>& task, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    auto& state = *task.state_;
    std::unique_lock lock(state.mutex);
    if (!state.cv.wait_for(lock, timeout, [&] { return state.done; })) throw std::runtime_error("task did not end in time");
    if (!state.value) throw std::runtime_error("task failed: " + state.failure);
    return std::move(*state.value);
  }

  boost::asio::any_io_executor executor() { return thread_->executor(); }

 private:
  std::unique_ptr<base::RuntimeThread> thread_;
};

// Waits (real time) until `pred` holds.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

}  // namespace zorvel::providers::testing
