/*
 * Identifies processes through pidfds and /proc, and answers ancestry questions from a snapshot of
 * parent ids. A pidfd is opened before a process's /proc entries are read and polled afterwards,
 * which ties the data to one process even though ids are reused. The stat parser serves both the
 * identity and the snapshot. System call failures become text through context_error, while the
 * small readers hand back the bare errno for their callers to word.
 */
#include "zorvel/platform/process.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace zorvel::platform {

namespace {

// Reads a small /proc file whole; errno is kept for the caller on failure.
std::expected<std::string, int> read_small_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string text;
  char buffer[4096];
  // Reads until end of file instead of asking for the size first, because /proc files report a
  // size of 0.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::expected<std::string, int> read_link(const std::filesystem::path& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    // readlink cuts a long target short without an error, so a result that fills the buffer may be
    // incomplete. It is read again at double the size, from 256 up to 65536 bytes, and only a
    // shorter result is accepted.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    if (target.size() >= 65536) return std::unexpected(ENAMETOOLONG);
    target.resize(target.size() * 2);
  }
}

// Accepts only text that is a number from end to end: "12" passes, while "", "-1", "12a" and a
// value too large for T fail. After a failure `out` may still have been written, as with "12a".
template <typename T>
bool parse_unsigned(std::string_view text, T& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

// For ESRCH and the context "open process" this gives "open process: No such process (ESRCH)". A
// number the C library does not know gives "errno N" in place of the name.
std::string context_error(std::string_view context, int error_number) {
  const char* description = ::strerrordesc_np(error_number);
  const char* name = ::strerrorname_np(error_number);
  const std::string code = name ? std::string(name) : fmt::format("errno {}", error_number);
  if (description == nullptr || *description == '\0') return fmt::format("{}: {}", context, code);
  return fmt::format("{}: {} ({})", context, description, code);
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// The caller owns the returned descriptor; the handle is left at -1, so its destructor closes
// nothing.
int ProcessHandle::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool ProcessHandle::has_exited() const noexcept { return wait_exited(std::chrono::milliseconds(0)); }

bool ProcessHandle::wait_exited(std::chrono::milliseconds timeout) const noexcept {
  // An empty handle, such as one moved from, counts as ended.
  if (fd_ < 0) return true;
  // A pidfd becomes readable when its process ends, so poll returns 0 only if the process
  // outlasted the timeout.
  pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A failed wait counts as ended, like a wait that did not time out.
    return ready != 0;
  }
}

std::expected<ProcessHandle, std::string> open_process(ProcessId pid) {
  // A larger id would turn negative in the cast to pid_t, so it is reported as no such process.
  if (pid == 0 || pid > static_cast<ProcessId>(std::numeric_limits<pid_t>::max()))
    return std::unexpected(context_error("open process", ESRCH));
  // Called through syscall(2): the C library's declaration lacks C linkage in this release.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));  // close-on-exec
  if (fd < 0) return std::unexpected(context_error("open process", errno));
  return ProcessHandle(fd);
}

std::optional<ProcessStat> parse_process_stat(std::string_view text) {
  // The command name in parentheses may itself hold spaces and ")", so fields are counted from the
  // last one. In "7 (a) b) S 1 ..." the token "S" becomes field 3 and "1" field 4, the parent.
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After ") ": field 3 (state), 4 (ppid), ... 22 (starttime).
  std::string_view rest = text.substr(close + 1);
  ProcessStat stat;
  int field = 2;
  bool have_parent = false;
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(" \n");
    const std::string_view token = rest.substr(0, end);
    ++field;
    if (field == 4) {
      if (!parse_unsigned(token, stat.parent)) return std::nullopt;
      have_parent = true;
    } else if (field == 22) {
      if (!have_parent || !parse_unsigned(token, stat.start_ticks)) return std::nullopt;
      return stat;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::expected<ProcessIdentity, std::string> process_identity(ProcessId pid) {
  auto handle = open_process(pid);
  if (!handle) return std::unexpected(handle.error());
  const std::filesystem::path dir = std::filesystem::path("/proc") / std::to_string(pid);

  auto image = read_link(dir / "exe");
  if (!image) return std::unexpected(context_error("process executable", image.error()));

  auto stat_text = read_small_file(dir / "stat");
  if (!stat_text) return std::unexpected(context_error("process identity", stat_text.error()));
  const auto stat = parse_process_stat(*stat_text);
  if (!stat) return std::unexpected(context_error("process identity", EPROTO));

  // Until the handle's process has ended its id cannot be reused, so data read while it is
  // still running is that process's data.
  if (handle->has_exited()) return std::unexpected(context_error("open process", ESRCH));

  ProcessIdentity identity;
  identity.pid = pid;
  identity.image_path = std::move(*image);
  identity.creation_time = stat->start_ticks;
  identity.handle = std::move(*handle);
  return identity;
}

// The id is not compared: a later process that reuses it is told apart by its start time, in clock
// ticks since boot.
bool identity_matches(const ProcessIdentity& identity, std::string_view expected_image_path,
                      std::uint64_t expected_creation_time) {
  return identity.image_path == expected_image_path &&
         identity.creation_time == expected_creation_time;
}

std::expected<ParentMap, std::string> snapshot_parent_map(const std::filesystem::path& proc_root) {
  std::error_code ec;
  std::filesystem::directory_iterator it(proc_root, ec);
  if (ec) return std::unexpected(context_error("process snapshot", ec.value()));
  ParentMap parents;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(context_error("process snapshot", ec.value()));
    ProcessId pid = 0;
    // Skips entries that are not processes, such as "self" or "meminfo".
    if (!parse_unsigned(it->path().filename().native(), pid) || pid == 0) continue;
    const auto text = read_small_file(it->path() / "stat");
    if (!text) continue;  // ended meanwhile
    const auto stat = parse_process_stat(*text);
    if (!stat) continue;
    parents[pid] = stat->parent;
  }
  return parents;
}

// Walks up from `pid`: with parents 30→20 and 20→10, asking whether 10 is an ancestor of 30 visits
// 30, 20, 10 and gives true. Reaching 0 or an id absent from the map gives false.
std::expected<bool, std::string> is_ancestor_or_self(ProcessId ancestor, ProcessId pid,
                                                     const ParentMap& parents) {
  std::set<ProcessId> visited;
  ProcessId current = pid;
  for (;;) {
    if (current == 0) return false;
    if (current == ancestor) return true;
    // The snapshot is not taken at one instant, so with reused ids its entries can form a loop;
    // this ends the walk.
    if (!visited.insert(current).second) return std::unexpected(std::string("cyclic process ancestry"));
    const auto found = parents.find(current);
    if (found == parents.end()) return false;
    current = found->second;
  }
}

ProcessId current_process_id() noexcept { return static_cast<ProcessId>(::getpid()); }

std::string local_host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte stays zero, so the name is terminated even if cut short. On failure the result
  // is empty, and pulse::stream_owner then skips its host comparison.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace zorvel::platform
