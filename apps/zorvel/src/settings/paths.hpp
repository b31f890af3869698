#pragma once
// The per-user settings folder and the folder for exported files, computed from the process
// environment on every call. Nothing is cached, created or examined on disk.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::app {

// Looks up one environment variable: its value (possibly empty) when set, else nothing.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
EnvLookup process_environment();

// Removes from the process environment every XDG base-directory variable (XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR) that is set to an empty or
// relative path, as the XDG rules say such a value is to be ignored; the libraries the program
// loads (the sound server's client among them) and the programs it starts then ignore it too,
// instead of making folders under the working folder. Call it before any other thread starts.
void drop_relative_xdg_folders();

// The platform's separator: '\\' on Windows, '/' elsewhere.
inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

// Appends `right` after `separator`, except when `left` is empty or already ends in "\" or
// "/"; `right` is appended as written ("AppData/Roaming" keeps its forward slash).
std::string join_path(char separator, std::string_view left, std::string_view right);

// The settings folder: `APPDATA` joined with "Zorvel"; else `USERPROFILE` joined with
// "AppData/Roaming" and "Zorvel". Without either: on Windows the error, elsewhere
// `XDG_CONFIG_HOME` joined with "Zorvel", else `HOME` joined with ".config" and "Zorvel".
// A variable set to the empty text counts as set, except XDG_CONFIG_HOME, which counts only
// when it is an absolute path: the XDG rules treat an empty or relative value as unset.
std::expected<std::string, std::string> settings_dir(const EnvLookup& env,
                                                     char separator = kPathSeparator);

// `USERPROFILE`, else `HOME`, else the settings folder, joined with "Downloads".
std::expected<std::string, std::string> downloads_dir(const EnvLookup& env,
                                                      char separator = kPathSeparator);

// The error text when no variable gives a settings folder.
std::string_view missing_settings_folder_message(char separator = kPathSeparator);

// settings_dir of the process environment; when it fails, writes the message to standard
// error and ends the program with a failure status.
std::string settings_dir_or_exit();

}  // namespace zorvel::app
