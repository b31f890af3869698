#pragma once
// The per-user settings folder and the folder for exported files, computed from the process
// environment on every call. Nothing is cached, created or examined on disk.

#include "zorvel/platform/user_folders.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace zorvel::app {

// The environment, the XDG variables' clean-up and the separator are the platform's
// (user_folders.hpp).
using platform::drop_relative_xdg_folders;
using platform::EnvLookup;
using platform::kPathSeparator;
using platform::process_environment;

// Appends `right` after `separator`, except when `left` is empty or already ends in "\" or
// "/"; `right` is appended as written ("AppData/Roaming" keeps its forward slash).
std::string join_path(char separator, std::string_view left, std::string_view right);

// The settings folder: `APPDATA` joined with "Zorvel"; else `USERPROFILE` joined with
// "AppData/Roaming" and "Zorvel". Without either: on Windows the error, elsewhere
// the platform's Config folder joined with "Zorvel": `XDG_CONFIG_HOME`, else `HOME` joined with
// ".config". A variable set to the empty text counts as set, HOME too, except XDG_CONFIG_HOME,
// which counts only when it is an absolute path: the XDG rules treat an empty or relative value
// as unset.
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
