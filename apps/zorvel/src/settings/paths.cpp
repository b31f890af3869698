#include "settings/paths.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "zorvel/base/diagnostics.hpp"

namespace zorvel::app {
namespace {

// HOME whenever it is set, as written: the settings folder has always taken an empty or relative
// HOME as it is.
std::optional<std::filesystem::path> home_as_set(const EnvLookup& env) {
  if (auto home = env("HOME")) return std::filesystem::path(*home);
  return std::nullopt;
}

}  // namespace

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
  } else if (auto config = platform::user_folder(platform::UserFolder::Config, env, home_as_set(env))) {
    base = config->string();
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
