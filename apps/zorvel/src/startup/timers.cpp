#include "startup/timers.hpp"

#include "zorvel/ui/main_window.hpp"

#include <fmt/format.h>

#include <QString>

namespace zorvel::app {

std::string clock_text(std::chrono::seconds elapsed) {
  const auto seconds = elapsed.count() < 0 ? 0 : elapsed.count();
  return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

void tick_session_clock(ui::MainWindow& window, SessionClock& clock, std::chrono::steady_clock::time_point now) {
  std::string text = "00:00";
  if (window.get_translating() && window.get_session_live()) {
    if (!clock.live_since) clock.live_since = now;
    text = clock_text(std::chrono::duration_cast<std::chrono::seconds>(now - *clock.live_since));
  } else {
    clock.live_since.reset();
  }
  const QString shown = QString::fromStdString(text);
  if (window.get_elapsed_text() != shown) window.set_elapsed_text(shown);
}

void sms_resend_countdown(ui::MainWindow& window) {
  const int seconds = window.get_sms_resend_seconds();
  if (seconds > 0) window.set_sms_resend_seconds(seconds - 1);
}

ui::UiTimer start_session_clock_timer(ui::MainWindowHandle handle, std::shared_ptr<SessionClock> clock) {
  return ui::UiTimer::start_repeating(std::move(handle), kSessionClockPeriod, [clock](ui::MainWindow& window) {
    tick_session_clock(window, *clock, std::chrono::steady_clock::now());
  });
}

ui::UiTimer start_sms_countdown_timer(ui::MainWindowHandle handle) {
  return ui::UiTimer::start_repeating(std::move(handle), kSmsCountdownPeriod, sms_resend_countdown);
}

}  // namespace zorvel::app
