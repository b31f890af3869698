#include "zorvel/ui/main_window_handle.hpp"

#include "zorvel/ui/main_window.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <mutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace zorvel::ui {

namespace {

// A closure is handed to the interface thread through Qt's event queue, whose lock lives in the
// Qt library. A thread sanitizer build of the program does not see that lock, so the hand-over
// is told to it: the posting thread releases the event, the interface thread acquires it.
#if defined(__SANITIZE_THREAD__)
void hand_over(const QEvent* event) { __tsan_release(const_cast<QEvent*>(event)); }
void take_over(const QEvent* event) { __tsan_acquire(const_cast<QEvent*>(event)); }
#else
void hand_over(const QEvent*) {}
void take_over(const QEvent*) {}
#endif

class ClosureEvent final : public QEvent {
 public:
  static QEvent::Type type() {
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
  }
  explicit ClosureEvent(std::function<void()> closure) : QEvent(type()), closure(std::move(closure)) {}
  std::function<void()> closure;
};

class ClosureReceiver final : public QObject {
 public:
  bool event(QEvent* event) override {
    take_over(event);  // before anything of the event is read, its type included
    if (event->type() != ClosureEvent::type()) return QObject::event(event);
    auto closure = std::move(static_cast<ClosureEvent*>(event)->closure);
    if (closure) closure();
    return true;
  }
};

// The receiver of the live interface event loop, if any. Posting holds the lock, so the receiver
// cannot go away between the check and the post.
std::mutex loop_mutex;
QObject* loop_receiver = nullptr;

// Runs `action` with the window when `handle` upgrades on the current thread.
void run_with_window(const MainWindowHandle& handle, const std::function<void(MainWindow&)>& action) {
  if (auto window = upgrade_main_window(handle)) action(*window);
}

}  // namespace

std::shared_ptr<MainWindow> MainWindowHandle::upgrade() const {
  if (std::this_thread::get_id() != thread_) return nullptr;
  return window_.lock();
}

UiEventLoop::UiEventLoop() : receiver_(new ClosureReceiver()) {
  std::lock_guard lock(loop_mutex);
  loop_receiver = receiver_;
}

UiEventLoop::~UiEventLoop() {
  {
    std::lock_guard lock(loop_mutex);
    if (loop_receiver == receiver_) loop_receiver = nullptr;
  }
  // Deleting the receiver deletes the events still queued for it, and the closures with them.
  delete receiver_;
}

bool post_to_event_loop(std::function<void()> closure) {
  std::lock_guard lock(loop_mutex);
  if (loop_receiver == nullptr) return false;
  auto* event = new ClosureEvent(std::move(closure));
  hand_over(event);
  QCoreApplication::postEvent(loop_receiver, event);
  return true;
}

bool post_to_main_window(MainWindowHandle handle, std::function<void(MainWindow&)> action) {
  return post_to_event_loop([handle = std::move(handle), action = std::move(action)] {
    run_with_window(handle, action);
  });
}

UiTimer::~UiTimer() { stop(); }

UiTimer::UiTimer(UiTimer&& other) noexcept : timer_(std::exchange(other.timer_, nullptr)) {}

UiTimer& UiTimer::operator=(UiTimer&& other) noexcept {
  if (this != &other) {
    stop();
    timer_ = std::exchange(other.timer_, nullptr);
  }
  return *this;
}

UiTimer UiTimer::start_repeating(MainWindowHandle handle, std::chrono::milliseconds period,
                                 std::function<void(MainWindow&)> action) {
  UiTimer timer;
  timer.timer_ = new QTimer();
  timer.timer_->setInterval(period);
  QObject::connect(timer.timer_, &QTimer::timeout,
                   [handle = std::move(handle), action = std::move(action)] {
                     run_with_window(handle, action);
                   });
  timer.timer_->start();
  return timer;
}

void UiTimer::start_single_shot(MainWindowHandle handle, std::chrono::milliseconds delay,
                                std::function<void(MainWindow&)> action) {
  QTimer::singleShot(delay, QCoreApplication::instance(),
                     [handle = std::move(handle), action = std::move(action)] {
                       run_with_window(handle, action);
                     });
}

void UiTimer::stop() {
  delete std::exchange(timer_, nullptr);
}

bool UiTimer::active() const { return timer_ != nullptr && timer_->isActive(); }

}  // namespace zorvel::ui
