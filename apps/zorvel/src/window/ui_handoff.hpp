#pragma once
// Reports from worker threads and the engine to the main window.
//
// Workers hold a window handle (the interface thread's identity and a weak window reference)
// and post closures to the interface event loop; every closure first proves that it runs on
// the window's own thread and that the window still exists, and a report that belongs to a
// session that was restarted or stopped meanwhile (its generation counter moved on) is dropped
// instead of shown. The window-touching effect of a report is found by argument-dependent
// lookup on the window type, so this header stays free of the interface toolkit:
//
//   void apply_session_status(MainWindow& window, const std::string& text);
//     stop_translation, translating false, status_text "访问校验失败", notice_text the text.

#include "zorvel/base/generation.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace zorvel::app {

inline constexpr std::string_view kAccessCheckFailedStatus = "访问校验失败";

// Queues a closure on the interface event loop; false when no event loop takes it (the closure
// is then dropped with its data).
using UiPoster = std::function<bool(std::function<void()>)>;

// Posts `action(window)` to run on the interface thread only while `counter` still holds
// `expected` there and `handle.upgrade()` yields the window (on its own thread). The answer
// is whether the event loop took the closure; the caller usually ignores it.
template <typename Handle, typename Action>
bool post_if_current(const UiPoster& post, Handle handle, std::shared_ptr<const base::Generation> counter,
                     std::uint64_t expected, Action action) {
  if (!post) return false;
  return post([handle = std::move(handle), counter = std::move(counter), expected,
               action = std::move(action)]() mutable {
    if (!counter->is_current(expected)) return;
    auto window = handle.upgrade();
    if (!window) return;
    action(*window);
  });
}

// The access-check notice of a start or an account check that failed: stops the session in
// the window with `text` as its notice, unless the session was restarted meanwhile.
template <typename Handle>
void post_session_status(const UiPoster& post, Handle handle, std::shared_ptr<const base::Generation> counter,
                         std::uint64_t expected, std::string text) {
  (void)post_if_current(post, std::move(handle), std::move(counter), expected,
                        [text = std::move(text)](auto& window) { apply_session_status(window, text); });
}

// Wraps a window handler so that it runs only on the thread that made the window handle and
// only while the window exists, with the window as its first argument.
template <typename Handle, typename Body>
auto guarded(Handle handle, Body body) {
  return [handle = std::move(handle), body = std::move(body)](auto&&... args) {
    if (auto window = handle.upgrade()) body(*window, std::forward<decltype(args)>(args)...);
  };
}

// Milliseconds since 1970-01-01 00:00:00 UTC of `now`; 0 before the epoch.
std::uint64_t unix_ms(std::chrono::system_clock::time_point now) noexcept;
inline std::uint64_t unix_now_ms() noexcept { return unix_ms(std::chrono::system_clock::now()); }

}  // namespace zorvel::app
