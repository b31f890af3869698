/*
 * Keeps one pending action for the Qt event loop; a restart replaces it and begins the delay
 * again.
 */
#include "common/notice_timer.hpp"

#include <QObject>
#include <QTimer>

namespace zorvel::app {
namespace {

class QtNoticeTimer : public NoticeTimer {
 public:
  QtNoticeTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // Emptying the member before the call lets the action call restart() without its new action
      // being wiped afterwards.
      auto action = std::move(action_);
      action_ = nullptr;
      if (action) action();
    });
  }

  void restart(std::chrono::milliseconds delay, std::function<void()> action) override {
    action_ = std::move(action);
    timer_.start(delay);
  }

 private:
  QTimer timer_;
  std::function<void()> action_;
};

}  // namespace

std::shared_ptr<NoticeTimer> make_qt_notice_timer() { return std::make_shared<QtNoticeTimer>(); }

}  // namespace zorvel::app
