#pragma once
// What an exit could not write, kept for the next start on the same settings folder: a settings
// change the file lacks, or a rotated sign-in the token file lacks (then the file still holds the
// token the rotation spent, which the next start must not offer to the service as a valid one).
//
// The note lives outside the settings folder, since that folder is what could not be written:
// "exit-<name>.txt" in the platform's State folder joined with "Zorvel" (`$XDG_STATE_HOME/Zorvel`,
// else `~/.local/state/Zorvel` with an absolute HOME; on Windows `%LOCALAPPDATA%\Zorvel`),
// <name> the settings folder's `platform::folder_key` (the first 32 hex digits of the SHA-256 of
// its resolved path), so two settings folders of one user keep their own notes.

#include "settings/paths.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvel::app {

struct ExitNote {
  bool settings_lost = false;
  // The SHA-256 (hex) of the token file's bytes at the exit ("missing" for no file): the spent
  // token it held. None: the sign-in was not lost.
  std::optional<std::string> spent_token_file;
  bool empty() const noexcept { return !settings_lost && !spent_token_file; }
  bool operator==(const ExitNote&) const = default;
};

// Where the note of `settings_folder` goes; none without a state folder.
std::optional<std::filesystem::path> exit_note_path(const EnvLookup& env, const std::filesystem::path& settings_folder);

// The SHA-256 (hex) of the bytes of the file at `path`, "missing" when there is none, or
// "unreadable".
std::string file_fingerprint(const std::filesystem::path& path);

// Writes the note atomically (creating its folder 0700).
std::expected<void, std::string> write_exit_note(const std::filesystem::path& path, const ExitNote& note);

// Reads the note and removes it; none when there is none. A note that cannot be read is removed
// and reads as none.
std::optional<ExitNote> take_exit_note(const std::filesystem::path& path);

}  // namespace zorvel::app
