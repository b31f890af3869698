#include "zorvel/ui/main_window_handle.hpp"

#include "zorvel/ui/main_window.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <mutex>

namespace zorvel::ui {

namespace {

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
  QCoreApplication::postEvent(loop_receiver, new ClosureEvent(std::move(closure)));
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
