#pragma once
// The per-user folders, the environment they are read from, and a short name for a folder that
// is the same however the folder is reached.
//
// Linux follows the XDG base-directory rules. Each folder is its variable when that is set to an
// absolute path (an empty or relative value is ignored, as the rules say), else a place under a
// home folder that the caller gives:
//
//   kind      variable          under the home folder
//   Config    XDG_CONFIG_HOME   .config
//   Data      XDG_DATA_HOME     .local/share
//   State     XDG_STATE_HOME    .local/state
//   Runtime   XDG_RUNTIME_DIR   (none: without the variable there is no runtime folder)
//
// Which home folder serves is the caller's rule: `absolute_home` (HOME when it is an absolute
// path) unless the caller says otherwise. A Windows implementation answers State with
// `%LOCALAPPDATA%` when it is set and not empty.
//
// Nothing here creates or caches anything; the folders are computed on every call.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::platform {

// Reads one environment variable: its value (possibly empty) when set, else nothing.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment, read at each lookup.
EnvLookup process_environment();

// The separator of the platform's paths: '\\' on Windows, '/' elsewhere.
inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

enum class UserFolder { Config, Data, State, Runtime };

// HOME when it is set to an absolute path.
std::optional<std::filesystem::path> absolute_home(const EnvLookup& env);

// The folder of `kind`: its variable when that is an absolute path; else, except for Runtime,
// `home` joined with the kind's place under a home folder. None when neither gives a folder.
std::optional<std::filesystem::path> user_folder(UserFolder kind, const EnvLookup& env,
                                                 const std::optional<std::filesystem::path>& home);
// The same with `absolute_home(env)` as the home folder.
std::optional<std::filesystem::path> user_folder(UserFolder kind, const EnvLookup& env);

// Removes from the process environment every XDG base-directory variable (XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR) that is set to an empty or
// relative path, as the XDG rules say such a value is to be ignored; the libraries the program
// loads (the sound server's client among them) and the programs it starts then ignore it too,
// instead of making folders under the working folder. Call it before any other thread starts.
void drop_relative_xdg_folders();

// A name for `folder` that every path leading to it shares: the first 32 hex digits (lower case)
// of the SHA-256 of its resolved path, which is the path made absolute, with links, "." and ".."
// resolved as far as the folder exists and without a trailing separator. Two folders of one user
// get two names. Creates nothing.
std::string folder_key(const std::filesystem::path& folder);

}  // namespace zorvel::platform
