#pragma once
// The program's own temporary files that a dead process left behind. Every file is written to a
// temporary file beside it and renamed over it; a process that dies between the two (a kill, a
// crash, a power cut) or whose write failed leaves the temporary file, and each one left stays
// for good unless somebody removes it. Start-up removes those whose writer no longer runs:
//
//   settings folder   settings.<pid>.tmp                         settings.toml
//                     credentials.<pid>.<n>.tmp                  credentials.dpapi
//                     auth.dpapi.<pid>.<hex>.tmp                 auth.dpapi
//                     auth.dpapi.refreshing.<pid>.<hex>.tmp      auth.dpapi.refreshing
//   sessions folder   <id>.json.<pid>.tmp                        <id>.json
//
// One of them is not thrown away: a refresh token's rotation retires the old token at the service
// the moment it issues the new one, so a copy killed between writing the new token's temporary
// file and renaming it over auth.dpapi leaves the only token that still works in that file. The
// newest whole one (protected for this user, a UTF-8 token) of a writer that no longer runs is
// renamed over auth.dpapi when auth.dpapi is missing or not newer; what auth.dpapi held goes (an
// auth.dpapi that cannot be read is kept aside as auth.dpapi.unreadable-<unix ms>). Its content
// was written before the kill, so the file is the old token or the new one, never a mix. When it
// cannot be taken (flushing it or a rename fails), it stays where it is, standard error says why
// (the file's name and the failing step, never its content), and the next start tries again.
//
// A temporary file whose process still runs (another instance of the program writing it now, or
// this process) is never touched, nor is anything that names no process, nor anything but a
// regular file or a symbolic link (a link is removed itself; what it leads to stays).

#include "zorvel/platform/secret_store.hpp"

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

// The calls that take a token over auth.dpapi; tests put failing ones in place. Empty: the
// system's.
struct TokenTakingCalls {
  std::function<int(int fd)> fsync;                             // as fsync(2)
  std::function<int(const char* from, const char* to)> rename;  // as rename(2)
};

struct InterruptedTokenSave {
  std::optional<std::filesystem::path> taken;  // the temporary file that is auth.dpapi now
  std::optional<std::filesystem::path> kept;   // the one that could not be taken: left for the next start
};

// Takes the token that a dead writer was saving (above) over auth.dpapi in `settings_folder`.
// `protection` none: the current user's.
InterruptedTokenSave take_interrupted_token_save(const std::filesystem::path& settings_folder,
                                                 const std::function<bool(pid_t)>& running = process_running,
                                                 const std::optional<platform::SecretStore>& protection = std::nullopt,
                                                 const TokenTakingCalls& calls = {});

// Takes an interrupted token save (take_interrupted_token_save), then removes the stale temporary
// files in `settings_folder` and its "sessions" folder but a token kept for the next start;
// answers the files it removed. A file that cannot be removed is left as it is.
std::vector<std::filesystem::path> remove_stale_temporaries(
    const std::filesystem::path& settings_folder, const std::function<bool(pid_t)>& running = process_running,
    const std::optional<platform::SecretStore>& protection = std::nullopt, const TokenTakingCalls& calls = {});

}  // namespace zorvel::app
