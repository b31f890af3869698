#include "startup/stale_temporaries.hpp"

#include "account/token_file.hpp"

#include "zorvel/base/clock.hpp"
#include "zorvel/base/diagnostics.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <expected>
#include <string>
#include <system_error>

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

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

std::string system_text(int error_number) { return std::generic_category().message(error_number); }

// Flushes what `path` holds (not followed when it is a link) to the device; the error says why not.
std::expected<void, std::string> sync_file(const fs::path& path, const TokenTakingCalls& calls) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot open it: " + system_text(errno));
  int synced = 0;
  do {
    synced = calls.fsync ? calls.fsync(fd) : ::fsync(fd);
  } while (synced != 0 && errno == EINTR);
  const int error_number = errno;
  ::close(fd);
  if (synced != 0) return std::unexpected("cannot flush it: " + system_text(error_number));
  return {};
}

int rename_file(const TokenTakingCalls& calls, const fs::path& from, const fs::path& to) {
  return calls.rename ? calls.rename(from.c_str(), to.c_str()) : ::rename(from.c_str(), to.c_str());
}

// The writer of a token's temporary file "auth.dpapi.<pid>.<hex>.tmp" (not of a note's).
std::optional<pid_t> token_save_owner(std::string_view name) {
  if (auto middle = between(name, std::string(kAuthTokenFileName) + ".", ".tmp")) return pid_then(*middle, is_hex);
  return std::nullopt;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<pid_t> temporary_file_owner(std::string_view name) {
  if (auto middle = between(name, "settings.", ".tmp")) return pid_of(*middle);
  if (auto middle = between(name, "credentials.", ".tmp")) return pid_then(*middle, is_digit);
  if (auto middle = between(name, "auth.dpapi.refreshing.", ".tmp")) return pid_then(*middle, is_hex);
  if (auto owner = token_save_owner(name)) return owner;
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

InterruptedTokenSave take_interrupted_token_save(const fs::path& settings_folder,
                                                 const std::function<bool(pid_t)>& running,
                                                 const std::optional<platform::SecretStore>& protection,
                                                 const TokenTakingCalls& calls) {
  struct Left {
    fs::path path;
    pid_t owner = 0;
    timespec written{};
  };
  std::vector<Left> left;
  std::error_code error;
  for (fs::directory_iterator it(settings_folder, error), end; !error && it != end; it.increment(error)) {
    const auto owner = token_save_owner(it->path().filename().string());
    struct stat info {};
    if (!owner || running(*owner) || ::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    left.push_back(Left{it->path(), *owner, info.st_mtim});
  }
  if (left.empty()) return {};
  std::ranges::sort(left, [](const Left& a, const Left& b) { return earlier(b.written, a.written); });

  const fs::path target = settings_folder / kAuthTokenFileName;
  struct stat held {};
  const bool target_there = ::lstat(target.c_str(), &held) == 0;
  if (!target_there && errno != ENOENT) return {};
  if (target_there && !S_ISREG(held.st_mode)) return {};  // not ours to replace
  for (const Left& file : left) {
    if (target_there && earlier(file.written, held.st_mtim)) break;  // the rest are older still
    if (!holds_whole_token(file.path, protection)) continue;
    // The token the service may take alone: kept where it is, should any step fail.
    const auto keep = [&](std::string why) {
      base::diag_err("ZORVEL_STARTUP the sign-in that process {}, which no longer runs, was saving ({}) is kept for "
                     "the next start: {}",
                     static_cast<long>(file.owner), file.path.filename().string(), why);
      return InterruptedTokenSave{std::nullopt, file.path};
    };
    if (auto synced = sync_file(file.path, calls); !synced) return keep(synced.error());
    if (target_there && !holds_whole_token(target, protection)) {
      const fs::path kept =
          settings_folder / (std::string(kAuthTokenFileName) + ".unreadable-" + std::to_string(base::unix_ms_now()));
      if (rename_file(calls, target, kept) != 0) {
        return keep(fmt::format("cannot set the unreadable {} aside: {}", kAuthTokenFileName, system_text(errno)));
      }
    }
    if (rename_file(calls, file.path, target) != 0) {
      return keep(fmt::format("cannot rename it to {}: {}", kAuthTokenFileName, system_text(errno)));
    }
    sync_folder(settings_folder);
    base::diag_err("ZORVEL_STARTUP took the sign-in that process {}, which no longer runs, was saving ({}) as {}",
                   static_cast<long>(file.owner), file.path.filename().string(), kAuthTokenFileName);
    return {file.path, std::nullopt};
  }
  return {};
}

std::vector<fs::path> remove_stale_temporaries(const fs::path& settings_folder,
                                               const std::function<bool(pid_t)>& running,
                                               const std::optional<platform::SecretStore>& protection,
                                               const TokenTakingCalls& calls) {
  const InterruptedTokenSave token = take_interrupted_token_save(settings_folder, running, protection, calls);
  std::vector<fs::path> removed;
  for (const fs::path& folder : {settings_folder, settings_folder / "sessions"}) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const fs::path path = it->path();
      const auto owner = temporary_file_owner(path.filename().string());
      if (!owner || running(*owner) || path == token.kept) continue;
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
