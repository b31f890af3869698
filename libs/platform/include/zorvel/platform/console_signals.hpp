#pragma once
// Console stop requests for console programs: the signals a terminal, a session manager or a
// parent sends to end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) only set a process-wide
// flag, so the program can stop cleanly. SIGPIPE is ignored, so writing to a closed pipe fails
// with EPIPE instead of ending the program.

#include <expected>
#include <string>

namespace zorvel::platform {

// Installs the handlers (once per process; later calls succeed without doing anything).
// Failure: context_error("console stop handler", ...).
std::expected<void, std::string> install_console_stop_handler();

// Ignores SIGPIPE only (for modes that need no stop handling).
std::expected<void, std::string> ignore_broken_pipe();

// True once one of the stop signals arrived.
bool console_stop_requested() noexcept;

// A descriptor that becomes readable when a stop signal arrives (for poll), or -1 before the
// handlers are installed. Never read from it; it stays readable.
int console_stop_fd() noexcept;

// Clears the flag and drains the descriptor (tests only).
void reset_console_stop_request() noexcept;

}  // namespace zorvel::platform
