#pragma once
// The program's own temporary files that a dead process left behind. Every file is written to a
// temporary file beside it and renamed over it; a process that dies between the two (a kill, a
// crash, a power cut) or whose write failed leaves the temporary file, and each one left stays
// for good unless somebody removes it. Start-up removes those whose writer no longer runs:
//
//   settings folder   settings.<pid>.tmp              settings.toml
//                     credentials.<pid>.<n>.tmp       credentials.dpapi
//                     auth.dpapi.<pid>.<hex>.tmp      auth.dpapi
//   sessions folder   <id>.json.<pid>.tmp             <id>.json
//
// A temporary file whose process still runs (another instance of the program writing it now, or
// this process) is never touched, nor is anything that names no process, nor anything but a
// regular file or a symbolic link (a link is removed itself; what it leads to stays).

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvel::app {

// The process that wrote `file_name`, when the name is one of the patterns above.
std::optional<pid_t> temporary_file_owner(std::string_view file_name);

// Whether process `pid` runs (this process included).
bool process_running(pid_t pid);

// Removes the stale temporary files in `settings_folder` and its "sessions" folder; answers the
// files it removed. A file that cannot be removed is left as it is.
std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& settings_folder,
                                                           const std::function<bool(pid_t)>& running = process_running);

}  // namespace zorvel::app
