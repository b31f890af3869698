#pragma once
// Processes: identity (image path and start time) bound to a handle that survives id reuse,
// the parent map of all processes, and ancestry walks over it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::platform {

using ProcessId = std::uint32_t;

// The text of an operating-system failure: the context phrase, ": ", the system's description
// of `error_number` and its symbolic name in parentheses, e.g.
// "open process: No such process (ESRCH)".
std::string context_error(std::string_view context, int error_number);

// An open handle on one process (a pidfd on Linux). It keeps naming the process it was opened
// for after that process ends and its id is given to another one. Not inherited by children.
class ProcessHandle {
 public:
  ProcessHandle() noexcept = default;
  explicit ProcessHandle(int fd) noexcept : fd_(fd) {}
  ProcessHandle(ProcessHandle&& other) noexcept : fd_(other.release()) {}
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle();

  bool valid() const noexcept { return fd_ >= 0; }
  // A descriptor that becomes readable when the process ends (for poll).
  int native() const noexcept { return fd_; }
  int release() noexcept;

  // True when the process has ended, or when its state cannot be queried (an invalid handle
  // counts as ended). Never blocks.
  bool has_exited() const noexcept;
  // Waits at most `timeout` for the process to end; true when it ended (or the wait failed).
  bool wait_exited(std::chrono::milliseconds timeout) const noexcept;

 private:
  int fd_ = -1;
};

// Opens a handle on the running process `pid`. Failure: context_error("open process", ...).
std::expected<ProcessHandle, std::string> open_process(ProcessId pid);

// What identifies one process for its lifetime: its image path and its start time, plus the
// handle through which the caller notices its end.
struct ProcessIdentity {
  ProcessId pid = 0;
  std::string image_path;  // the link target of /proc/<pid>/exe, verbatim
  // Start time in clock ticks since boot (field 22 of /proc/<pid>/stat). Stable for the
  // process's life; the list reports it and a capture request repeats it.
  std::uint64_t creation_time = 0;
  ProcessHandle handle;
};

// Opens `pid` and reads its image path and start time. The handle is opened first, and the
// data is only returned when the handle's process was still alive after it was read, so the
// data cannot belong to a process that reused the id. Failures: "open process",
// "process executable", "process identity", each with the system's error text.
std::expected<ProcessIdentity, std::string> process_identity(ProcessId pid);

// Same image path (compared exactly: Linux paths are case-sensitive) and same start time.
bool identity_matches(const ProcessIdentity& identity, std::string_view expected_image_path,
                      std::uint64_t expected_creation_time);

// The fields of /proc/<pid>/stat that identify a process's place and time. The command name in
// parentheses may itself hold blanks and ")" characters, so the fields are read after the last
// ")". Nothing when the text is malformed.
struct ProcessStat {
  ProcessId parent = 0;
  std::uint64_t start_ticks = 0;
};
std::optional<ProcessStat> parse_process_stat(std::string_view text);

// Process id -> parent process id for every process visible in `proc_root` at one moment.
using ParentMap = std::map<ProcessId, ProcessId>;
// Failure when the folder cannot be read: context_error("process snapshot", ...). Processes that
// end while the folder is walked are left out.
std::expected<ParentMap, std::string> snapshot_parent_map(
    const std::filesystem::path& proc_root = "/proc");

// Whether `ancestor` is `pid` itself or one of its ancestors in `parents`. The walk ends at id
// 0 or at an id without an entry; a repeated id gives the error "cyclic process ancestry".
std::expected<bool, std::string> is_ancestor_or_self(ProcessId ancestor, ProcessId pid,
                                                     const ParentMap& parents);

ProcessId current_process_id() noexcept;

// The name of this machine, as programs give it beside their process ids (a window's
// WM_CLIENT_MACHINE, a sound stream's application.process.host); empty when it cannot be read.
std::string local_host_name();

}  // namespace zorvel::platform
