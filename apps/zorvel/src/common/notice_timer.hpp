#pragma once
// A restartable single-shot timer on the interface thread, for notices that clear themselves
// (the history notice after 1.8 s, the copy toast after 2 s). Restarting replaces the pending
// action, so only the last notice is cleared, a full period after it was shown. Tests use a
// manual timer and fire it themselves.

#include <chrono>
#include <functional>
#include <memory>

namespace zorvel::app {

inline constexpr std::chrono::milliseconds kRecordNoticePeriod{1800};
inline constexpr std::chrono::milliseconds kToastPeriod{2000};

class NoticeTimer {
 public:
  virtual ~NoticeTimer() = default;
  // (Re)starts the timer: `action` runs once after `delay` unless restarted or dropped first.
  virtual void restart(std::chrono::milliseconds delay, std::function<void()> action) = 0;
};

// The real one, a QTimer; interface thread only. Dropping it cancels the pending action.
std::shared_ptr<NoticeTimer> make_qt_notice_timer();

// Fired by hand: the pending action and its delay are kept until fire() runs it.
class ManualNoticeTimer : public NoticeTimer {
 public:
  void restart(std::chrono::milliseconds delay, std::function<void()> action) override {
    delay_ = delay;
    action_ = std::move(action);
  }
  bool pending() const { return static_cast<bool>(action_); }
  std::chrono::milliseconds delay() const { return delay_; }
  void fire() {
    auto action = std::move(action_);
    action_ = nullptr;
    if (action) action();
  }

 private:
  std::chrono::milliseconds delay_{0};
  std::function<void()> action_;
};

}  // namespace zorvel::app
