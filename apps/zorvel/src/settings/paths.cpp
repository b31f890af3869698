#include "settings/paths.hpp"

#include <cstdlib>

#include "zorvel/base/diagnostics.hpp"

namespace zorvel::app {

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

void drop_relative_xdg_folders() {
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '/') ::unsetenv(name);
  }
}

std::string join_path(char separator, std::string_view left, std::string_view right) {
  std::string result(left);
  if (!left.empty() && left.back() != '\\' && left.back() != '/') result.push_back(separator);
  result.append(right);
  return result;
}

std::string_view missing_settings_folder_message(char separator) {
  if (separator == '\\') return "APPDATA or USERPROFILE is required for Zorvel settings";
  return "APPDATA, USERPROFILE, XDG_CONFIG_HOME or HOME is required for Zorvel settings";
}

std::expected<std::string, std::string> settings_dir(const EnvLookup& env, char separator) {
  std::string base;
  if (auto appdata = env("APPDATA")) {
    base = std::move(*appdata);
  } else if (auto profile = env("USERPROFILE")) {
    base = join_path(separator, *profile, "AppData/Roaming");
  } else if (separator == '\\') {
    return std::unexpected(std::string(missing_settings_folder_message(separator)));
  } else if (auto config = env("XDG_CONFIG_HOME"); config && config->starts_with('/')) {
    base = std::move(*config);  // an empty or relative XDG_CONFIG_HOME counts as unset, as XDG says
  } else if (auto home = env("HOME")) {
    base = join_path(separator, *home, ".config");
  } else {
    return std::unexpected(std::string(missing_settings_folder_message(separator)));
  }
  return join_path(separator, base, "Zorvel");
}

std::expected<std::string, std::string> downloads_dir(const EnvLookup& env, char separator) {
  std::string base;
  if (auto profile = env("USERPROFILE")) {
    base = std::move(*profile);
  } else if (auto home = env("HOME")) {
    base = std::move(*home);
  } else {
    auto settings = settings_dir(env, separator);
    if (!settings) return settings;
    base = std::move(*settings);
  }
  return join_path(separator, base, "Downloads");
}

std::string settings_dir_or_exit() {
  auto folder = settings_dir(process_environment());
  if (!folder) {
    base::write_diag_line(base::DiagStream::Err, folder.error());
    std::exit(EXIT_FAILURE);
  }
  return std::move(*folder);
}

}  // namespace zorvel::app
