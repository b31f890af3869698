#pragma once
// Reaching the main window from code that runs later or on another thread.
//
// Such code keeps only a MainWindowHandle: a weak reference that remembers the thread that made
// it (the interface thread). It posts closures to the interface event loop; a closure upgrades
// the handle when it runs and does nothing when it runs on another thread or the window is gone.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class QObject;
class QTimer;

namespace zorvel::ui {

class MainWindow;

class MainWindowHandle {
 public:
  MainWindowHandle() = default;
  MainWindowHandle(std::weak_ptr<MainWindow> window, std::thread::id thread)
      : window_(std::move(window)), thread_(thread) {}

  // The window, or none: on any thread but the one that made the handle, or once the window is
  // gone. Never keeps the window alive by itself.
  std::shared_ptr<MainWindow> upgrade() const;

 private:
  std::weak_ptr<MainWindow> window_;
  std::thread::id thread_;
};

inline std::shared_ptr<MainWindow> upgrade_main_window(const MainWindowHandle& handle) {
  return handle.upgrade();
}

// The interface event loop as a destination for closures. Made on the interface thread once the
// QGuiApplication exists and kept until the event loop has ended; while none exists, posted
// closures are dropped with their data. Closures still queued when it ends are dropped too.
class UiEventLoop {
 public:
  UiEventLoop();
  ~UiEventLoop();
  UiEventLoop(const UiEventLoop&) = delete;
  UiEventLoop& operator=(const UiEventLoop&) = delete;

 private:
  QObject* receiver_;
};

// Queues `closure` on the interface event loop; any thread. False when no loop takes it (the
// closure is dropped at once).
bool post_to_event_loop(std::function<void()> closure);

// Queues `action` to run on the interface thread with the window: it runs only if the handle
// upgrades there. False when no loop takes it.
bool post_to_main_window(MainWindowHandle handle, std::function<void(MainWindow&)> action);

// Interface-thread timers that reach the window only through a handle: when one fires on another
// thread or after the window is gone it does nothing.
class UiTimer {
 public:
  UiTimer() = default;
  ~UiTimer();
  UiTimer(UiTimer&& other) noexcept;
  UiTimer& operator=(UiTimer&& other) noexcept;

  // A timer that fires every `period` until this object is dropped or stopped. Interface thread.
  static UiTimer start_repeating(MainWindowHandle handle, std::chrono::milliseconds period,
                                 std::function<void(MainWindow&)> action);
  // Fires once after `delay`; lives on its own. Interface thread.
  static void start_single_shot(MainWindowHandle handle, std::chrono::milliseconds delay,
                                std::function<void(MainWindow&)> action);

  void stop();
  bool active() const;

 private:
  QTimer* timer_ = nullptr;
};

}  // namespace zorvel::ui
