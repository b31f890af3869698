#pragma once
// The two-way session's state code, written beside every status line (session_status_code):
// the interface reads the code, never the text, which is written in the interface language.

#include "zorvel/ui/main_window.hpp"

#include <QString>

namespace zorvel::ui {

enum class SessionStatusCode : int {
  Other = 0,               // any other line (ready, started, notices)
  Connecting = 1,          // a start is under way
  ConnectionFailed = 2,    // the session could not connect or broke off
  ConfigurationError = 3,  // the session cannot start as configured
  Stopped = 4,             // the user stopped the session
};

// Writes the status line and its code in one step.
inline void set_session_status(MainWindow& window, SessionStatusCode code, const QString& text) {
  window.set_session_status_code(static_cast<int>(code));
  window.set_status_text(text);
}

}  // namespace zorvel::ui
