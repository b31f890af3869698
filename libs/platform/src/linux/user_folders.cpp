// Linux per-user folders: the XDG base-directory variables, else places under the home folder.

#include "zorvel/platform/user_folders.hpp"

#include <cstdlib>

namespace zorvel::platform {
namespace {

// A value that names a folder: set, not empty and absolute. The XDG rules ignore any other.
bool is_absolute_value(const std::optional<std::string>& value) {
  return value && !value->empty() && value->front() == '/';
}

struct FolderRule {
  const char* variable;
  const char* under_home;  // nullptr: no place under the home folder
};

FolderRule rule_of(UserFolder kind) {
  switch (kind) {
    case UserFolder::Config:
      return {"XDG_CONFIG_HOME", ".config"};
    case UserFolder::Data:
      return {"XDG_DATA_HOME", ".local/share"};
    case UserFolder::State:
      return {"XDG_STATE_HOME", ".local/state"};
    case UserFolder::Runtime:
      break;
  }
  return {"XDG_RUNTIME_DIR", nullptr};
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::filesystem::path> absolute_home(const EnvLookup& env) {
  if (auto home = env("HOME"); is_absolute_value(home)) return std::filesystem::path(*home);
  return std::nullopt;
}

std::optional<std::filesystem::path> user_folder(UserFolder kind, const EnvLookup& env,
                                                 const std::optional<std::filesystem::path>& home) {
  const FolderRule rule = rule_of(kind);
  if (auto value = env(rule.variable); is_absolute_value(value)) return std::filesystem::path(*value);
  if (rule.under_home == nullptr || !home) return std::nullopt;
  return *home / rule.under_home;
}

std::optional<std::filesystem::path> user_folder(UserFolder kind, const EnvLookup& env) {
  return user_folder(kind, env, absolute_home(env));
}

void drop_relative_xdg_folders() {
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '/') ::unsetenv(name);
  }
}

}  // namespace zorvel::platform
