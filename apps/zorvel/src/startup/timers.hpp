#pragma once
// The main window's small periodic jobs that start-up owns: the session clock (250 ms) and the
// SMS resend countdown (1 s). Each tick reaches the window only through its weak handle.

#include "common/shared_cells.hpp"
#include "zorvel/ui/main_window_handle.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

inline constexpr std::chrono::milliseconds kSessionClockPeriod{250};
inline constexpr std::chrono::milliseconds kSmsCountdownPeriod{1000};

// Whole seconds as minutes and seconds, each with at least two digits: 65 -> "01:05",
// 7509 -> "125:09".
std::string clock_text(std::chrono::seconds elapsed);

// One session-clock tick at `now`: while `translating` and `session_live` are both true the cell
// keeps the first instant it saw them and `elapsed_text` shows the time since; otherwise the cell
// is emptied and the text is "00:00". The property is written only when it changes.
void tick_session_clock(ui::MainWindow& window, SessionClock& clock, std::chrono::steady_clock::time_point now);

// One countdown tick: `sms_resend_seconds` lowered by 1 while above 0.
void sms_resend_countdown(ui::MainWindow& window);

ui::UiTimer start_session_clock_timer(ui::MainWindowHandle handle, std::shared_ptr<SessionClock> clock);
ui::UiTimer start_sms_countdown_timer(ui::MainWindowHandle handle);

}  // namespace zorvel::app
