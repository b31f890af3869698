#pragma once
// Child processes started directly (posix_spawn) from an argument vector: no shell is involved,
// so no argument can change what is run. The child's standard output and standard error can each
// be inherited, discarded, sent to a pipe read by the caller, or sent to a descriptor the caller
// owns. Every descriptor this file opens in the parent is close-on-exec, so a child sees only the
// three standard streams it was given.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace zorvel::platform {

// An owned file descriptor, closed when dropped.
class FileDescriptor {
 public:
  FileDescriptor() noexcept = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  bool valid() const noexcept { return fd_ >= 0; }
  int get() const noexcept { return fd_; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() noexcept;

 private:
  int fd_ = -1;
};

// Where one of the child's output streams goes.
struct SpawnOutput {
  enum class Kind : std::uint8_t { Inherit, Discard, Pipe, Descriptor };
  Kind kind = Kind::Inherit;
  int descriptor = -1;  // for Descriptor: the caller's descriptor (dup'ed into the child)

  static SpawnOutput inherit() { return {}; }
  static SpawnOutput discard() { return {Kind::Discard, -1}; }
  static SpawnOutput pipe() { return {Kind::Pipe, -1}; }
  static SpawnOutput to(int fd) { return {Kind::Descriptor, fd}; }
};

// How a finished child ended, as waitpid reports it.
struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise by the signal
  int code = 0;         // the exit code or the signal number
  bool success() const noexcept { return exited && code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// "exit code: 3", or "signal: 9 (SIGKILL)".
std::string exit_status_text(const ExitStatus& status);

// One started child. Dropping a child that was not waited for kills it (SIGKILL) and reaps it,
// so no zombie is left behind.
class ChildProcess {
 public:
  ChildProcess() noexcept = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const noexcept { return pid_; }
  bool running() const noexcept { return pid_ > 0 && !status_; }

  // The read ends of the pipes asked for (invalid otherwise); take them to hand them on.
  FileDescriptor& stdout_pipe() noexcept { return stdout_; }
  FileDescriptor& stderr_pipe() noexcept { return stderr_; }

  // Without waiting: the status when the child has ended, nothing while it runs, or the system's
  // error text ("wait child: ...").
  std::expected<std::optional<ExitStatus>, std::string> try_wait();
  // Blocks until the child ends.
  std::expected<ExitStatus, std::string> wait();
  // Sends `signal` to a child that has not been reaped yet; the system's error text on failure.
  std::expected<void, std::string> send_signal(int signal);
  // SIGKILL, then wait.
  std::expected<ExitStatus, std::string> kill_and_wait();

 private:
  friend std::expected<ChildProcess, std::string> spawn_process(const std::filesystem::path&,
                                                                std::span<const std::string>, SpawnOutput,
                                                                SpawnOutput);
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  FileDescriptor stdout_;
  FileDescriptor stderr_;
};

// Starts `program` (a path; not searched in PATH) with `arguments` (without the program name,
// which the child gets as its first argument), standard input /dev/null, and the two outputs as
// asked. The child is a direct child of the calling process. Failure: the system's error text,
// e.g. "start process: No such file or directory (ENOENT)".
std::expected<ChildProcess, std::string> spawn_process(const std::filesystem::path& program,
                                                       std::span<const std::string> arguments,
                                                       SpawnOutput standard_output = SpawnOutput::inherit(),
                                                       SpawnOutput standard_error = SpawnOutput::inherit());

// An anonymous read-write file (removed when closed), close-on-exec, in `folder` or, without one,
// in $TMPDIR (else /tmp). Failure: "temporary file: ..." with the system's text.
std::expected<FileDescriptor, std::string> anonymous_temporary_file(
    const std::optional<std::filesystem::path>& folder = std::nullopt);

}  // namespace zorvel::platform
