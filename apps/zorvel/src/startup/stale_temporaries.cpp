#include "startup/stale_temporaries.hpp"

#include "zorvel/base/diagnostics.hpp"

#include <cerrno>
#include <csignal>
#include <charconv>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvel::app {

namespace fs = std::filesystem;

namespace {

bool all_of(std::string_view text, bool (*accept)(char)) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!accept(c)) return false;
  }
  return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }
bool is_id_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; }

std::optional<pid_t> pid_of(std::string_view digits) {
  if (!all_of(digits, is_digit) || digits.size() > 10) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 0x7fffffff) return std::nullopt;
  return static_cast<pid_t>(value);
}

// `name` without `prefix` and `suffix`, when it has both.
std::optional<std::string_view> between(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return std::nullopt;
  }
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

// "<pid>.<tail>" with a tail of `accept` characters: the pid.
std::optional<pid_t> pid_then(std::string_view middle, bool (*accept)(char)) {
  const auto dot = middle.find('.');
  if (dot == std::string_view::npos || !all_of(middle.substr(dot + 1), accept)) return std::nullopt;
  return pid_of(middle.substr(0, dot));
}

}  // namespace

std::optional<pid_t> temporary_file_owner(std::string_view name) {
  if (auto middle = between(name, "settings.", ".tmp")) return pid_of(*middle);
  if (auto middle = between(name, "credentials.", ".tmp")) return pid_then(*middle, is_digit);
  if (auto middle = between(name, "auth.dpapi.", ".tmp")) return pid_then(*middle, is_hex);
  if (auto middle = between(name, "", ".tmp")) {
    const auto marker = middle->rfind(".json.");
    if (marker == std::string_view::npos || !all_of(middle->substr(0, marker), is_id_char)) return std::nullopt;
    return pid_of(middle->substr(marker + 6));
  }
  return std::nullopt;
}

bool process_running(pid_t pid) {
  if (pid == ::getpid()) return true;
  return ::kill(pid, 0) == 0 || errno == EPERM;  // EPERM: it runs, as another user
}

std::vector<fs::path> remove_stale_temporaries(const fs::path& settings_folder,
                                               const std::function<bool(pid_t)>& running) {
  std::vector<fs::path> removed;
  for (const fs::path& folder : {settings_folder, settings_folder / "sessions"}) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const fs::path path = it->path();
      const auto owner = temporary_file_owner(path.filename().string());
      if (!owner || running(*owner)) continue;
      // A symbolic link goes too (only the link: what it leads to stays); a folder or anything
      // else under such a name is not the program's and stays.
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) continue;
      if (::unlink(path.c_str()) == 0) {
        base::diag_err("ZORVEL_STARTUP removed the temporary file {} of process {}, which no longer runs",
                       path.filename().string(), static_cast<long>(*owner));
        removed.push_back(path);
      }
    }
  }
  return removed;
}

}  // namespace zorvel::app
