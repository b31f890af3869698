#pragma once
// Opening a web address in the user's default browser.
//
// Linux: `xdg-open` (found on PATH) is started with the address as its one argument through
// posix_spawn, never a shell. The caller waits at most `launcher_limit`: exit code 0 is
// success, another code or a failed start is a failure, and a launcher still running when the
// limit passes counts as opened (xdg-open may run a browser in the foreground and never
// return); it is then left running and reaped in the background when it ends.
//
// Blocks the calling thread for up to `launcher_limit`: never call it on the interface thread.
// Only http and https addresses are handed on; anything else fails without starting a process.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace zorvel::platform {

inline constexpr std::chrono::milliseconds kBrowserLauncherLimit{10'000};

// Nothing, or a text for the diagnostics saying why the browser could not be opened.
std::expected<void, std::string> open_in_browser(std::string_view address,
                                                 std::chrono::milliseconds launcher_limit = kBrowserLauncherLimit);

}  // namespace zorvel::platform
