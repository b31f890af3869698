#pragma once
// The processes that count as applications: those that own visible top-level windows.

#include <expected>
#include <set>
#include <string>

#include "zorvel/platform/process.hpp"

namespace zorvel::platform {

// With an X display ($DISPLAY): the processes that own its visible top-level windows. The windows
// are the window manager's client list (_NET_CLIENT_LIST) or, without one, the mapped children of
// the root window; each names its process through _NET_WM_PID, and windows of another machine
// (WM_CLIENT_MACHINE) are skipped. Without a display, or one that cannot be opened: the processes
// that own playback streams (process_audio.hpp). Failures read "enumerate application windows:
// ..." or "enumerate audio streams: ...".
std::expected<std::set<ProcessId>, std::string> application_owners();

}  // namespace zorvel::platform
