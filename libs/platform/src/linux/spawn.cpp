/*
 * Starts child processes with posix_spawn, follows them until they are reaped, and opens temporary
 * files that have no name. spawn_process sets up pipes, redirections and arguments, then hands the
 * process id and the pipes' read ends to a ChildProcess. Its wait methods store the decoded status
 * in status_, which later calls return instead of asking the kernel again. Failed system calls
 * come back as text in std::expected.
 */
#include "zorvel/platform/spawn.hpp"

#include "zorvel/platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace zorvel::platform {

// Without the self check, reset() would close the very descriptor being moved.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void FileDescriptor::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  // -1 marks "nothing held"; a stale number could later close an unrelated descriptor that was
  // given the same number.
  fd_ = -1;
}

std::string exit_status_text(const ExitStatus& status) {
  if (status.exited) return fmt::format("exit code: {}", status.code);
  // Gives the name without its prefix, or null for an unknown number: code 9 becomes "signal: 9
  // (SIGKILL)".
  const char* name = ::sigabbrev_np(status.code);
  if (name == nullptr) return fmt::format("signal: {}", status.code);
  return fmt::format("signal: {} (SIG{})", status.code, name);
}

namespace {

ExitStatus decode_status(int raw) {
  if (WIFEXITED(raw)) return {true, WEXITSTATUS(raw)};
  if (WIFSIGNALED(raw)) return {false, WTERMSIG(raw)};
  return {false, 0};
}

}  // namespace

// The source is left with no id and no status, so its destructor has no child to kill. Moving the
// optional alone would leave it engaged.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The old child is killed and reaped before its id is overwritten; afterwards nothing could
    // reap it.
    if (running()) (void)kill_and_wait();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

// Blocks until the killed child is reaped; call wait() first to let a child finish its work.
ChildProcess::~ChildProcess() {
  if (running()) (void)kill_and_wait();
}

std::expected<std::optional<ExitStatus>, std::string> ChildProcess::try_wait() {
  if (status_) return status_;
  // waitpid takes -1 as "any child" and 0 as "any in this process group", so either would reap a
  // stranger.
  if (pid_ <= 0) return std::unexpected(std::string("wait child: no child"));
  for (;;) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    // Still running: an empty optional, which is a success and not an error.
    if (r == 0) return std::optional<ExitStatus>{};
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(context_error("wait child", errno));
    }
    status_ = decode_status(raw);
    return status_;
  }
}

// Reads no pipes: a child blocked on a full pipe never ends, so drain its output before waiting.
std::expected<ExitStatus, std::string> ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(std::string("wait child: no child"));
  for (;;) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(context_error("wait child", errno));
    }
    status_ = decode_status(raw);
    return *status_;
  }
}

std::expected<void, std::string> ChildProcess::send_signal(int signal) {
  // A child that has not been reaped keeps its id (as a zombie at worst), so the id cannot name
  // another process here.
  if (!running()) return std::unexpected(std::string("signal child: child already ended"));
  if (::kill(pid_, signal) != 0) return std::unexpected(context_error("signal child", errno));
  return {};
}

// A child that ended on its own before the signal reports its own status, not SIGKILL.
std::expected<ExitStatus, std::string> ChildProcess::kill_and_wait() {
  if (running()) (void)send_signal(SIGKILL);
  return wait();
}

std::expected<ChildProcess, std::string> spawn_process(const std::filesystem::path& program,
                                                       std::span<const std::string> arguments,
                                                       SpawnOutput standard_output, SpawnOutput standard_error) {
  FileDescriptor out_read, out_write, err_read, err_write;
  auto make_pipe = [](FileDescriptor& read_end, FileDescriptor& write_end) -> std::expected<void, std::string> {
    int fds[2];
    // Close-on-exec keeps the original ends out of the child; the dup2 copy on the target lacks
    // the flag and survives.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(context_error("create pipe", errno));
    read_end = FileDescriptor(fds[0]);
    write_end = FileDescriptor(fds[1]);
    return {};
  };
  if (standard_output.kind == SpawnOutput::Kind::Pipe) {
    if (auto r = make_pipe(out_read, out_write); !r) return std::unexpected(r.error());
  }
  if (standard_error.kind == SpawnOutput::Kind::Pipe) {
    if (auto r = make_pipe(err_read, err_write); !r) return std::unexpected(r.error());
  }

  posix_spawn_file_actions_t actions;
  if (const int e = ::posix_spawn_file_actions_init(&actions); e != 0) {
    return std::unexpected(context_error("start process", e));
  }
  struct ActionsGuard {
    posix_spawn_file_actions_t* a;
    ~ActionsGuard() { ::posix_spawn_file_actions_destroy(a); }
  } guard{&actions};

  int e = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  auto add_output = [&](const SpawnOutput& output, int target, const FileDescriptor& pipe_write) {
    switch (output.kind) {
      case SpawnOutput::Kind::Inherit: return 0;
      case SpawnOutput::Kind::Discard:
        return ::posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
      case SpawnOutput::Kind::Pipe: return ::posix_spawn_file_actions_adddup2(&actions, pipe_write.get(), target);
      case SpawnOutput::Kind::Descriptor: return ::posix_spawn_file_actions_adddup2(&actions, output.descriptor, target);
    }
    return EINVAL;
  };
  if (e == 0) e = add_output(standard_output, STDOUT_FILENO, out_write);
  // Actions run in the order added, so a standard_error of descriptor 1 follows standard output's
  // new target.
  if (e == 0) e = add_output(standard_error, STDERR_FILENO, err_write);
  if (e != 0) return std::unexpected(context_error("start process", e));

  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.push_back(program.string());
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  // Pointers are taken only once storage is full, since growing it could move the strings. Program
  // "/bin/ls" with "-l" gives {"/bin/ls", "-l", nullptr}.
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // Does no PATH search, and returns the error number instead of setting errno.
  e = ::posix_spawn(&pid, storage.front().c_str(), &actions, nullptr, argv.data(), environ);
  if (e != 0) return std::unexpected(context_error("start process", e));

  ChildProcess child;
  child.pid_ = pid;
  child.stdout_ = std::move(out_read);
  child.stderr_ = std::move(err_read);
  return child;  // the write ends close here, so the reader sees the end when the child ends
}

std::expected<FileDescriptor, std::string> anonymous_temporary_file(
    const std::optional<std::filesystem::path>& folder) {
  std::string dir;
  if (folder) {
    dir = folder->string();
  } else if (const char* env = std::getenv("TMPDIR"); env != nullptr && *env != '\0') {
    dir = env;
  } else {
    dir = "/tmp";
  }
  // O_TMPFILE takes a folder and creates an unnamed file there, freed with its last descriptor; a
  // filesystem without support for it fails here.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(context_error("temporary file", errno));
  return FileDescriptor(fd);
}

}  // namespace zorvel::platform
