#pragma once
// One connection to the user's sound server through libpulse: the context, the loop that runs it,
// how it becomes ready and how it ends. Every libpulse client of this library connects through
// it, on one of two loops:
//
//  - ThreadedConnection: a threaded loop, with a thread of its own. The context's callbacks run on
//    that thread with the loop's lock held; every other touch of the context takes the lock
//    (`Lock`). The sound-server watch and the recording of playback streams use it.
//  - DrivenConnection: a loop of its own that the calling thread drives while it waits
//    (`run_until`), for work that blocks its caller. The virtual devices and the listing of the
//    playback streams use it.
//
// Both connect to the server the session's clients use (PULSE_SERVER and the client
// configuration) unless a server is named, and never start one. Each caller words its own
// errors from a Failure.

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace zorvel::platform::pulse {

// How a connection names itself to the server (application.name and application.id).
struct Client {
  const char* name;
  const char* id;
};
inline constexpr Client kProgramClient{"Zorvel", "zorvel"};
inline constexpr Client kAudioHostClient{"zorvel_audio_host", "zorvel.audio-host"};

// Why a connection is not there, or no longer.
struct Failure {
  enum class Kind {
    no_loop,      // the loop could not be made
    no_context,   // the context could not be made
    no_thread,    // the threaded loop's thread did not start
    failed,       // the server refused the connection, was not there, or ended it: `error` says why
    timed_out,    // the limit passed, or the caller asked to stop, first
    loop_failed,  // the driven loop could not wait
  };
  Kind kind;
  int error = 0;  // libpulse's PA_ERR_* of the context (`failed`, `loop_failed`)

  // "no main loop", "no context", "no main loop thread", libpulse's text for `error` (`failed`),
  // "timed out", "main loop failed".
  std::string reason() const;
};

// A context on a threaded loop.
class ThreadedConnection {
 public:
  // Runs on the loop's thread, its lock held, at each change of the context's state (the waits
  // of the connection are woken first).
  using StateListener = std::function<void(pa_context_state_t)>;

  ThreadedConnection() = default;
  ThreadedConnection(const ThreadedConnection&) = delete;
  ThreadedConnection& operator=(const ThreadedConnection&) = delete;
  // close()
  ~ThreadedConnection();

  // Makes the loop (its thread named `thread_name` unless null) and the context, asks for the
  // connection and starts the loop's thread, without waiting for the server. Once. Failures:
  // no_loop, no_context, failed (the request was refused at once), no_thread; the connection is
  // closed then.
  std::expected<void, Failure> start(Client client, const char* thread_name, StateListener on_state = {});

  pa_threaded_mainloop* loop() const noexcept { return loop_; }
  pa_context* context() const noexcept { return context_; }

  // The loop's lock, for a thread other than the loop's own.
  class Lock {
   public:
    explicit Lock(const ThreadedConnection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Wakes the waits (lock held).
  void signal() const { pa_threaded_mainloop_signal(loop_, 0); }

  // With the lock held, from a thread other than the loop's: waits until `done` holds or `limit`
  // has passed, and says whether it holds. `done` is looked at again each time the loop is
  // signalled (every change of the context's state signals; the caller's callbacks call signal).
  bool wait(std::chrono::milliseconds limit, const std::function<bool()>& done) const;

  // With the lock held: waits at most `limit` for the connection to be ready. True once it is,
  // false while the server has not answered it yet, `failed` once it failed or ended.
  std::expected<bool, Failure> wait_ready(std::chrono::milliseconds limit) const;

  // The context's last error (PA_ERR_*), with the lock held.
  int error() const { return pa_context_errno(context_); }

  // Ends the connection, from a thread other than the loop's: `last` runs with the lock held (the
  // caller's streams, timers and questions end there), then the context's callbacks are taken
  // away and it is disconnected, then the loop's thread is stopped. Once; later calls do nothing.
  void close(const std::function<void()>& last = {});

 private:
  static void on_state(pa_context* context, void* data);

  StateListener on_state_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;  // the loop's thread runs
};

// A context on a loop that the caller's thread drives. Not for use from several threads.
class DrivenConnection {
 public:
  // `should_stop` is asked while the loop waits (at least every 50 ms); true ends the wait as
  // timed_out. Empty: never.
  explicit DrivenConnection(Client client, std::function<bool()> should_stop = {});
  DrivenConnection(const DrivenConnection&) = delete;
  DrivenConnection& operator=(const DrivenConnection&) = delete;
  // Takes the context's callbacks away, disconnects and frees the loop.
  ~DrivenConnection();

  // Connects to `server` (empty: the user's own) and drives the loop until the connection is
  // ready. Failures: no_loop, no_context, failed, timed_out, loop_failed.
  std::expected<void, Failure> connect(const std::string& server = {});

  // Drives the loop until `done` holds. Failures: failed (the connection ended), timed_out,
  // loop_failed.
  std::expected<void, Failure> run_until(const std::function<bool()>& done);

  pa_context* context() const noexcept { return context_; }
  // The context's last error (PA_ERR_*); PA_ERR_INTERNAL without a context.
  int error() const;

 private:
  Client client_;
  std::function<bool()> should_stop_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace zorvel::platform::pulse
