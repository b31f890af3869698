#pragma once
// Which processes count as applications for the list mode.

#include <expected>
#include <optional>
#include <set>
#include <string>

#include "zorvel/platform/process.hpp"

namespace zorvel::audio_host {

using platform::ProcessId;

// The processes that own visible top-level windows on the X display `display_name` (the
// DISPLAY convention; nullptr for $DISPLAY). The windows are the window manager's client list
// (_NET_CLIENT_LIST) or, without one, the mapped children of the root window; each names its
// process through _NET_WM_PID, and windows of another machine (WM_CLIENT_MACHINE) are skipped.
// Nothing when the display cannot be opened.
std::optional<std::expected<std::set<ProcessId>, std::string>> x11_window_owners(
    const char* display_name);

// With an X display: its window owners. Without one: the processes that own audio streams.
// Failures read "enumerate application windows: ..." or "enumerate audio streams: ...".
std::expected<std::set<ProcessId>, std::string> application_owners();

// The local host name, as programs report it for their windows and streams.
std::string local_host_name();

}  // namespace zorvel::audio_host
